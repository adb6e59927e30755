/*
 * Runs each guide load as a pipeline between the main thread and a reading thread of its own. The
 * main thread pulls body chunks from the HTTP service, one read at a time, and queues them under
 * the load's mutex. The reading thread feeds them to a GuideDocument, posts read_next back as the
 * queue drains, and posts the outcome so that status and result are set on the main thread. wait
 * and publish answer one pending waiter per load, and open_cache turns a cache file into a ready
 * load. Posted work finds its load by id in loads_, so after release it does nothing.
 */
#include "services/guide/guide_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace velomir::guide {
namespace {

// The smallest progress step publish answers: one MiB.
constexpr std::uint64_t kProgressStepBytes = 1u << 20;

double now_ms() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::optional<std::uint64_t> content_length(const http::HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    // Header names match without regard to case. The first Content-Length decides, and a value
    // stoull rejects gives no total.
    if (name.size() != 14 || strncasecmp(name.c_str(), "content-length", 14) != 0) continue;
    try {
      return std::stoull(value);
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : text) {
    // Each byte becomes two lowercase hex digits, high nibble first: "ab" becomes "6162".
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

LoadStatus::Failure failure_of(Outcome outcome) {
  switch (outcome) {
    case Outcome::refused:
      return LoadStatus::Failure::refused;
    case Outcome::failed:
      return LoadStatus::Failure::damaged;
    default:
      // Every other outcome, unsupported included, maps to unsupported; the caller passes only
      // outcomes that are not ok.
      return LoadStatus::Failure::unsupported;
  }
}

}  // namespace

std::string write_file_whole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::filesystem::path target(path);
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) return error.message();
  std::string temporary = path + ".XXXXXX";
  // mkstemp fills in the X's in place, so the temporary file sits in the target's folder and the
  // rename below stays within one file system.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return std::strerror(errno);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t got = ::write(fd, bytes.data() + written, bytes.size() - written);
    // An interrupted write is retried; any other failure removes the temporary file and returns
    // the error text.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(temporary.c_str());
      return why;
    }
    written += static_cast<std::size_t>(got);
  }
  // The rename is tried only after a successful close, so the target is replaced only by a fully
  // written file.
  if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    return why;
  }
  return {};
}

struct GuideService::Load {
  std::uint64_t id = 0;
  std::string cache_key;
  std::uint64_t body_id = 0;
  // Set when the response head arrives, and cleared whenever the body is cancelled or ends; it
  // says whether cancel_body is still owed.
  bool body_open = false;
  bool reading = false;  // a read_body is under way
  bool finished_download = false;
  // status is the live state; answered is the last one handed to a waiter, which publish compares
  // against.
  LoadStatus status;
  LoadStatus answered;
  bool answered_once = false;
  // At most one pending wait; publish moves it out when it answers.
  core::Callback<LoadStatus> waiting;

  // Shared with the reading thread, under `mutex`.
  std::mutex mutex;
  std::condition_variable more;
  std::deque<std::vector<std::uint8_t>> queue;
  std::size_t queued_bytes = 0;
  bool input_ended = false;
  bool cancelled = false;
  bool stopped_early = false;  // the reader needs no more input
  // Set under the lock on the main thread; read() copies the pointer under the same lock.
  std::shared_ptr<std::vector<std::uint8_t>> result;
  // Started by load or open_cache; the reading thread of load holds a raw pointer to this Load.
  std::thread thread;

  // Setting cancelled and joining makes the thread leave its wait and end before the Load it
  // points at is freed.
  ~Load() {
    {
      std::lock_guard lock(mutex);
      cancelled = true;
    }
    more.notify_all();
    if (thread.joinable()) thread.join();
  }
};

GuideService::GuideService(core::MainLoop& loop, http::HttpService& http, std::string cache_directory,
                           ServiceLimits limits)
    : loop_(loop), http_(http), cache_directory_(std::move(cache_directory)), limits_(limits) {}

GuideService::~GuideService() {
  for (auto& [id, load] : loads_) {
    // Open downloads are cancelled here; each Load's destructor joins its thread when its last
    // reference goes.
    if (load->body_open) http_.cancel_body(load->body_id);
  }
}

std::string GuideService::cache_path(const std::string& cache_key) const {
  return cache_directory_ + "/guides/" + hex(cache_key) + ".guide";
}

std::uint64_t GuideService::load(http::Request request, std::string cache_key) {
  auto load = std::make_shared<Load>();
  load->id = next_id_++;
  load->cache_key = std::move(cache_key);
  loads_.emplace(load->id, load);
  const std::uint64_t request_id = http_.create(std::move(request));
  // The callback holds only a weak pointer, so a load released before the head arrives is ignored.
  std::weak_ptr<Load> weak = load;
  http_.send(request_id, [this, weak](core::Result<http::ResponseHead> head) {
    const auto load = weak.lock();
    if (!load) return;
    if (!head.ok()) return fail(*load, LoadStatus::Failure::network, head.error());
    load->body_id = head.value().body_id;
    load->body_open = true;
    const long status = head.value().status;
    // Any status outside 2xx cancels the body and fails, keeping the status for the page.
    if (status < 200 || status > 299) {
      http_.cancel_body(load->body_id);
      load->body_open = false;
      return fail(*load, LoadStatus::Failure::http_status, "EPG download failed: " + std::to_string(status), status);
    }
    load->status.total = content_length(head.value().headers);
    publish(*load);
    // The reading thread: unpacks and reads what the download hands it, then caches the result.
    load->thread = std::thread([this, load = load.get(), limits = limits_.document, loop = &loop_, id = load->id,
                                path = cache_path(load->cache_key)] {
      // The thread works on copies of the limits, loop, id and path. An exception becomes a
      // damaged failure posted to the main thread and found by id, in case the load was released.
      try {
        read_document(*load, limits, *loop, id, path);
      } catch (const std::exception& error) {
        loop->post([this, id, why = std::string(error.what())] {
          const auto found = loads_.find(id);
          if (found != loads_.end())
            fail(*found->second, LoadStatus::Failure::damaged, "The guide could not be read: " + why);
        });
      }
    });
    // Starts the first body read; on_chunk keeps the reads going from there.
    read_next(load);
  });
  return load->id;
}

void GuideService::read_document(Load& load_ref, const DocumentLimits& limits, core::MainLoop& main, std::uint64_t id,
                                 const std::string& path) {
  Load* load = &load_ref;
  core::MainLoop* loop = &main;
  {  // NOLINT(readability-braces-around-statements): keeps the document's lifetime to the read
    GuideDocument document(limits);
    bool early = false;
    for (;;) {
      std::vector<std::uint8_t> piece;
      {
        std::unique_lock lock(load->mutex);
        // Wakes for cancellation, for the end of input or for a queued piece.
        load->more.wait(lock, [&] { return load->cancelled || load->input_ended || !load->queue.empty(); });
        // A cancelled load ends without finish, so nothing is cached or posted.
        if (load->cancelled) return;
        // Input has ended and the queue is drained, so the whole body has been taken.
        if (load->queue.empty()) break;
        piece = std::move(load->queue.front());
        load->queue.pop_front();
        load->queued_bytes -= piece.size();
      }
      // Room again: the download may go on.
      loop->post([this, id] {
        // Runs on the main thread; a load that was released is simply not found.
        const auto found = loads_.find(id);
        if (found != loads_.end()) read_next(found->second);
      });
      // Once feed says the reader needs no more, pieces are still drained but no longer fed, and
      // stopped_early lets read_next end the download.
      if (!early && !document.feed(piece)) {
        early = true;
        std::lock_guard lock(load->mutex);
        load->stopped_early = true;
      }
    }
    DocumentResult result = document.finish(now_ms());
    std::string cache_problem;
    // The cache file is written on this thread, before the result is posted, and only for an ok
    // outcome.
    if (result.outcome == Outcome::ok) cache_problem = write_file_whole(path, result.compact);
    auto compact = std::make_shared<std::vector<std::uint8_t>>(std::move(result.compact));
    loop->post([this, id, outcome = result.outcome, message = std::move(result.message), compact, cache_problem] {
      const auto found = loads_.find(id);
      if (found == loads_.end()) return;
      Load& load = *found->second;
      // An outcome that is not ok becomes the matching Failure; fail ignores a load that has
      // already failed.
      if (outcome != Outcome::ok) return fail(load, failure_of(outcome), message);
      if (!cache_problem.empty()) {
        // The cache is an optimisation: the guide still loads.
        std::fprintf(stderr, "[EPG] the guide could not be cached: %s\n", cache_problem.c_str());
      }
      const CompactCounts counts = compact_guide_counts(*compact);
      load.status.state = LoadStatus::State::ready;
      load.status.bytes = compact->size();
      load.status.keys = counts.keys;
      load.status.programmes = counts.programmes;
      // The counts and the time are read back from the compact form itself, as open_cache does for
      // a cached one.
      load.status.written_at = compact_guide_written_at(*compact);
      {
        std::lock_guard lock(load.mutex);
        load.result = compact;
      }
      publish(load);
    });
  }
}

void GuideService::read_next(const std::shared_ptr<Load>& load) {
  // No read is issued while the body is closed, while one is already pending, or after the body
  // has ended.
  if (!load->body_open || load->reading || load->finished_download) return;
  {
    std::lock_guard lock(load->mutex);
    // The reader's early stop is acted on here, on the main thread, where the body may be
    // cancelled.
    if (load->stopped_early) {
      // The document ended (its root closed) before the body did: the rest is not needed.
      load->input_ended = true;
      load->more.notify_all();
      http_.cancel_body(load->body_id);
      load->body_open = false;
      return;
    }
    // Back-pressure: with the default 16 MiB limit, reading pauses once that much is queued and
    // resumes when the reading thread takes a piece and posts read_next.
    if (load->queued_bytes >= limits_.queue_high_bytes) return;  // the reading thread asks again
  }
  load->reading = true;
  std::weak_ptr<Load> weak = load;
  http_.read_body(load->body_id, [this, weak](core::Result<http::Chunk> chunk) {
    if (const auto load = weak.lock()) on_chunk(load, std::move(chunk));
  });
}

void GuideService::on_chunk(const std::shared_ptr<Load>& load, core::Result<http::Chunk> chunk) {
  // Cleared first so the read_next at the end can issue the next read.
  load->reading = false;
  if (!chunk.ok()) {
    // A network error stops the reading thread before the load fails.
    load->body_open = false;
    {
      std::lock_guard lock(load->mutex);
      load->cancelled = true;
    }
    load->more.notify_all();
    return fail(*load, LoadStatus::Failure::network, chunk.error());
  }
  http::Chunk piece = std::move(chunk).value();
  // The end of the body: the reading thread finishes once it has drained the queue.
  if (piece.end) {
    load->body_open = false;
    load->finished_download = true;
    load->status.downloaded = true;
    {
      std::lock_guard lock(load->mutex);
      load->input_ended = true;
    }
    load->more.notify_all();
    publish(*load);
    return;
  }
  // received counts bytes as sent, before any unpacking.
  load->status.received += piece.bytes.size();
  {
    std::lock_guard lock(load->mutex);
    load->queued_bytes += piece.bytes.size();
    load->queue.push_back(std::move(piece.bytes));
  }
  load->more.notify_all();
  publish(*load);
  read_next(load);
}

void GuideService::fail(Load& load, LoadStatus::Failure failure, std::string message, long status) {
  // Only a loading load can fail, so the first failure stands and a later one, from the network or
  // from the thread, is dropped.
  if (load.status.state != LoadStatus::State::loading) return;
  load.status.state = LoadStatus::State::failed;
  load.status.failure = failure;
  load.status.message = std::move(message);
  load.status.http_status = status;
  if (load.body_open) {
    http_.cancel_body(load.body_id);
    load.body_open = false;
  }
  {
    std::lock_guard lock(load.mutex);
    // Cancelling makes the reading thread return without finishing the document.
    load.cancelled = true;
  }
  load.more.notify_all();
  publish(load);
}

void GuideService::publish(Load& load) {
  if (!load.waiting) return;
  const LoadStatus& now = load.status;
  const LoadStatus& last = load.answered;
  // Progress is answered in steps of a hundredth of the download (at least a megabyte), so a
  // page that waits again at once is not kept busy by every piece that arrives.
  const std::uint64_t step = std::max<std::uint64_t>(kProgressStepBytes, now.total.value_or(0) / 100);
  // The first status is always answered. After that, a change of state or of downloaded is needed,
  // or enough new bytes.
  const bool changed = !load.answered_once || now.state != last.state || now.downloaded != last.downloaded ||
                       now.received >= last.received + step;
  if (!changed) return;
  load.answered = now;
  load.answered_once = true;
  // The callback is moved out and cleared before it runs, so it may call wait again for the next
  // change.
  auto waiting = std::move(load.waiting);
  load.waiting = nullptr;
  waiting(now);
}

void GuideService::wait(std::uint64_t id, core::Callback<LoadStatus> done) {
  const auto found = loads_.find(id);
  if (found == loads_.end()) return done(core::Error{"Unknown or finished guide load"});
  Load& load = *found->second;
  // A wait already pending is answered with an error and replaced.
  if (load.waiting) load.waiting(core::Error{"Another wait took this one's place"});
  load.waiting = std::move(done);
  // Answers at once if the status differs from the last answer; otherwise the callback stays until
  // publish finds a change.
  publish(load);
}

core::Result<std::vector<std::uint8_t>> GuideService::read(std::uint64_t id, std::uint64_t offset) {
  const auto found = loads_.find(id);
  if (found == loads_.end()) return core::Error{"Unknown or finished guide load"};
  std::shared_ptr<std::vector<std::uint8_t>> result;
  {
    std::lock_guard lock(found->second->mutex);
    result = found->second->result;
  }
  if (!result) return core::Error{"The guide is not ready"};
  // An offset equal to the size gives an empty piece, which marks the end.
  if (offset > result->size()) return core::Error{"Read past the end of the guide"};
  // Example: a 10 MiB form with 4 MiB pieces answers offsets 0, 4 and 8 MiB with 4, 4 and 2 MiB.
  const std::size_t take = std::min<std::size_t>(limits_.read_piece_bytes, result->size() - offset);
  const auto* begin = result->data() + offset;
  return std::vector<std::uint8_t>(begin, begin + take);
}

void GuideService::open_cache(std::string cache_key,
                              core::Callback<std::optional<std::pair<std::uint64_t, LoadStatus>>> done) {
  auto load = std::make_shared<Load>();
  load->id = next_id_++;
  load->cache_key = std::move(cache_key);
  loads_.emplace(load->id, load);
  // The file is read on a thread of its own, and the result reaches the main thread by id through
  // loop_.post.
  load->thread = std::thread([this, id = load->id, path = cache_path(load->cache_key), done = std::move(done)] {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (file) {
      // The file is opened at its end, so tellg gives the size; a failed read clears the bytes, so
      // the file counts as invalid.
      const auto size = static_cast<std::size_t>(file.tellg());
      bytes->resize(size);
      file.seekg(0);
      if (!file.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size))) bytes->clear();
    }
    // A missing, cut or damaged file counts as no cache; the next load replaces it.
    const bool valid = !bytes->empty() && is_valid_compact_guide(*bytes);
    loop_.post([this, id, valid, bytes, done] {
      const auto found = loads_.find(id);
      if (found == loads_.end()) return;
      if (!valid) {
        // An unreadable cache leaves no load behind: the id is dropped and the answer is empty.
        loads_.erase(found);
        return done(std::optional<std::pair<std::uint64_t, LoadStatus>>());
      }
      Load& load = *found->second;
      const CompactCounts counts = compact_guide_counts(*bytes);
      load.status.state = LoadStatus::State::ready;
      load.status.bytes = bytes->size();
      load.status.keys = counts.keys;
      load.status.programmes = counts.programmes;
      load.status.written_at = compact_guide_written_at(*bytes);
      {
        std::lock_guard lock(load.mutex);
        load.result = bytes;
      }
      // The load stays in loads_ as a ready one until it is released.
      done(std::optional(std::pair(id, load.status)));
    });
  });
}

void GuideService::release(std::uint64_t id) {
  const auto found = loads_.find(id);
  if (found == loads_.end()) return;
  // Erasing drops the map's reference; once the last one goes, the Load's destructor stops and
  // joins its thread.
  if (found->second->body_open) http_.cancel_body(found->second->body_id);
  if (found->second->waiting) found->second->waiting(core::Error{"The guide load was released"});
  loads_.erase(found);
}

}  // namespace velomir::guide
