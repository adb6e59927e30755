// HTTP requests for the page, run natively on one libcurl multi handle.
//
// Threads: every public member is called on the main thread. Transfers run on
// the service's own worker thread, which owns the multi handle and every easy
// handle; the main thread only queues commands for it. Completions are posted
// back to the main loop, so callbacks run on the main thread.
//
// Memory: a response body is buffered per transfer up to `buffer_high_bytes`;
// beyond that the transfer is paused until the page has read enough, so a
// slow reader holds the server back instead of growing the buffer.
//
// Waiting: a transfer that receives no byte for `idle_timeout` ends with an
// error, whether it waits for the response head or for more of the body. Time
// spent paused for a slow reader does not count: that wait is the page's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/core/main_loop.hpp"
#include "services/core/result.hpp"

namespace velomir::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::vector<std::uint8_t>> data;
  long max_redirections = 10;  // 0: redirect responses are returned as they are
  long connect_timeout_ms = 15000;
  std::optional<std::string> proxy;  // a proxy URL, passed to libcurl unchanged
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
};

struct ResponseHead {
  long status = 0;
  std::string status_text;
  std::string url;  // after redirections
  HeaderList headers;
  std::uint64_t body_id = 0;
};

// One piece of a body. `end` chunks carry no bytes.
struct Chunk {
  std::vector<std::uint8_t> bytes;
  bool end = false;
};

struct Limits {
  std::size_t chunk_max_bytes = 4u << 20;
  std::size_t buffer_high_bytes = 8u << 20;
  std::size_t buffer_low_bytes = 4u << 20;
  std::chrono::milliseconds idle_timeout{30000};
};

struct Stats {
  std::size_t transfers = 0;
  std::size_t buffered_bytes = 0;  // over all transfers
  std::size_t peak_transfer_buffer = 0;
};

class HttpService {
 public:
  explicit HttpService(core::MainLoop& loop, Limits limits = {});
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  // Returns the request id; nothing goes on the network before send().
  std::uint64_t create(Request request);
  // Completes once the final response head has arrived (redirections followed).
  void send(std::uint64_t request_id, core::Callback<ResponseHead> done);
  // Completes with the next buffered bytes, waiting for some if none are there.
  void read_body(std::uint64_t body_id, core::Callback<Chunk> done);
  void cancel_request(std::uint64_t request_id);
  void cancel_body(std::uint64_t body_id);

  // Snapshot for tests and benchmarks; safe from the main thread.
  [[nodiscard]] Stats stats() const;

 private:
  class Worker;
  std::unique_ptr<Worker> worker_;
};

// Null when the request's method and headers can go on the wire as they
// are, else what is wrong with them. The method and header names must be
// HTTP tokens, and no value may hold CR, LF or NUL: those would end a line
// early and start a header, or a second request, of the sender's choosing.
std::optional<std::string> request_problem(const Request& request);

// Canonical reason phrase, for protocols that send none (HTTP/2 and later).
std::string reason_phrase(long status);

}  // namespace velomir::http
