// Guides for the page: downloaded through the HTTP service, read as a stream on a thread of
// their own (one per load, ended with it), kept as the compact form and written to the cache
// folder, one file per cache key, replaced whole (a temporary file renamed over it). The page
// reads the compact form in pieces; the document itself is never held.
//
// Threads: every public member is called on the main thread, and callbacks run there. A load's
// reading thread only touches the load's queue and result, under its lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/core/main_loop.hpp"
#include "services/core/result.hpp"
#include "services/guide/guide_document.hpp"
#include "services/http/http_service.hpp"

namespace velomir::guide {

struct LoadStatus {
  enum class State { loading, ready, failed } state = State::loading;
  std::uint64_t received = 0;          // bytes downloaded (as sent, compressed or not)
  std::optional<std::uint64_t> total;  // the response's length, when it gave one
  bool downloaded = false;             // the whole body is in; reading may go on
  std::uint64_t bytes = 0;             // the compact form's size, when ready
  std::uint32_t keys = 0;
  std::uint32_t programmes = 0;
  double written_at = 0;  // when the compact form was cached (ms since the epoch)
  // When failed: what went wrong and the text for it.
  enum class Failure { http_status, network, refused, damaged, unsupported } failure = Failure::network;
  long http_status = 0;
  std::string message;
};

struct ServiceLimits {
  DocumentLimits document;
  std::size_t queue_high_bytes = 16u << 20;  // downloaded bytes waiting for the reader, at most
  std::size_t read_piece_bytes = 4u << 20;   // the most one read() hands over
};

class GuideService {
 public:
  GuideService(core::MainLoop& loop, http::HttpService& http, std::string cache_directory, ServiceLimits limits = {});
  ~GuideService();
  GuideService(const GuideService&) = delete;
  GuideService& operator=(const GuideService&) = delete;

  // Starts downloading and reading; the result is cached under `cache_key` when it reads.
  std::uint64_t load(http::Request request, std::string cache_key);
  // Answers with the status once it differs from the last one answered (or at once the first
  // time): a page waits for progress without asking over and over.
  void wait(std::uint64_t id, core::Callback<LoadStatus> done);
  // Up to `read_piece_bytes` of the compact form from `offset`; empty at its end.
  core::Result<std::vector<std::uint8_t>> read(std::uint64_t id, std::uint64_t offset);
  // The cached compact form for `cache_key`, as a ready load; none when there is no readable one.
  void open_cache(std::string cache_key, core::Callback<std::optional<std::pair<std::uint64_t, LoadStatus>>> done);
  // Ends a load (cancelling its download) or drops an answered one.
  void release(std::uint64_t id);

  // The file that holds the cache for a key (the key is hex-encoded, so any text is safe).
  [[nodiscard]] std::string cache_path(const std::string& cache_key) const;

 private:
  struct Load;
  // The body of a load's reading thread.
  void read_document(Load& load, const DocumentLimits& limits, core::MainLoop& loop, std::uint64_t id,
                     const std::string& path);
  void read_next(const std::shared_ptr<Load>& load);
  void on_chunk(const std::shared_ptr<Load>& load, core::Result<http::Chunk> chunk);
  void publish(Load& load);
  void fail(Load& load, LoadStatus::Failure failure, std::string message, long status = 0);

  core::MainLoop& loop_;
  http::HttpService& http_;
  std::string cache_directory_;
  ServiceLimits limits_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::shared_ptr<Load>> loads_;
};

// Writes `bytes` to `path` through a temporary file in the same folder, renamed over it, so a
// reader never sees half a file. Creates the folder. Empty when written, else why not.
std::string write_file_whole(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace velomir::guide
