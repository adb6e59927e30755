/*
 * Runs HTTP requests on one worker thread that owns a libcurl multi handle. Public calls only
 * queue commands under a mutex and wake the poll. The thread runs those commands, drives the
 * transfers and posts every answer to the main loop, so callbacks run there and never on the
 * worker. A request goes through create, then send (answered with the response head), then
 * read_body again and again until the end or a failure; cancel may come at any point, and a body's
 * id is its request's id. Bodies are buffered per transfer, libcurl is paused above a high mark
 * and resumed below a low one, and transfers left quiet too long are failed.
 */
#include "services/http/http_service.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velomir::http {
namespace {

constexpr const char* kCancelled = "Request cancelled";

// One curl_global_init for the process, before the first worker starts.
void ensure_curl_initialised() {
  // C++ runs this initialiser once, and safely across threads. If it throws, the next call tries
  // again.
  static const bool initialised = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw std::runtime_error("libcurl could not be initialised");
    }
    return true;
  }();
  (void)initialised;
}

// Leading spaces and tabs are cut, and at the end CR and LF too, so a header line loses its line
// ending.
std::string trim(std::string_view text) {
  const auto* begin = text.begin();
  const auto* end = text.end();
  while (begin != end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end != begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) --end;
  return {begin, end};
}

bool is_redirect_status(long status) {
  // Only these statuses are followed as redirects; 300 and 304 are delivered as final responses.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "30 seconds", or "500 ms" for the short limits of tests.
std::string idle_text(std::chrono::milliseconds limit) {
  // Examples: 30000 gives "30 seconds", 1000 gives "1 second", and 1500 gives "1500 ms".
  if (limit.count() % 1000 == 0) {
    const auto seconds = limit.count() / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  }
  return std::to_string(limit.count()) + " ms";
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// RFC 9110's token: the characters a method or a header name may hold.
bool is_token(std::string_view text) {
  static constexpr std::string_view kPunctuation = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kPunctuation.find(c) != std::string_view::npos;
  });
}

}  // namespace

// Returns the first problem found, or nothing. Header lines are built from names and values as
// given, so a line break or NUL in a value could split or cut the line libcurl sends.
std::optional<std::string> request_problem(const Request& request) {
  if (!is_token(request.method)) return "the method \"" + request.method + "\" is not a valid HTTP method";
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return "the header name \"" + name + "\" is not a valid HTTP header name";
    // The explicit length of 3 is needed because a plain literal would end at its NUL.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return "the value of the header \"" + name + "\" holds a line break or a NUL character";
    }
  }
  return std::nullopt;
}

// Gives the standard phrase for a known status, or an empty string. deliver_head falls back to it
// when the status line carries no reason, as HTTP/2 status lines do not.
std::string reason_phrase(long status) {
  static const std::map<long, const char*> phrases = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {429, "Too Many Requests"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
  };
  const auto found = phrases.find(status);
  return found == phrases.end() ? std::string() : found->second;
}

// Owns the multi handle and every transfer; runs on its own thread.
class HttpService::Worker {
 public:
  // The thread starts last, because run uses multi_, which must already exist.
  Worker(core::MainLoop& loop, Limits limits) : loop_(loop), limits_(limits) {
    ensure_curl_initialised();
    multi_ = curl_multi_init();
    if (multi_ == nullptr) throw std::runtime_error("libcurl multi handle could not be created");
    thread_ = std::thread([this] { run(); });
  }

  // stopping_ is set under the lock and the poll is woken, so run returns at its next check. Only
  // after the join does this thread touch the transfers and free the handles.
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    for (auto& [id, transfer] : transfers_) detach(*transfer);
    curl_multi_cleanup(multi_);
  }

  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  std::uint64_t create(Request request) {
    // The id is taken at once from the atomic, so the caller can send with it straight away.
    // Commands run in queue order, so that send finds the transfer its create made.
    const std::uint64_t id = next_id_.fetch_add(1);
    enqueue([this, id, request = std::move(request)]() mutable { on_create(id, std::move(request)); });
    return id;
  }

  void send(std::uint64_t id, core::Callback<ResponseHead> done) {
    enqueue([this, id, done = std::move(done)]() mutable { on_send(id, std::move(done)); });
  }

  void read_body(std::uint64_t id, core::Callback<Chunk> done) {
    enqueue([this, id, done = std::move(done)]() mutable { on_read(id, std::move(done)); });
  }

  void cancel(std::uint64_t id) {
    enqueue([this, id] { on_cancel(id); });
  }

  Stats stats() const {
    std::lock_guard lock(stats_mutex_);
    return stats_;
  }

 private:
  enum class Phase { created, sending, streaming, finished };

  // Its address is given to libcurl as the private pointer, the header and write data and the
  // error buffer. That is why it lives behind a unique_ptr and must keep its easy handle only
  // while it exists; remove detaches before erasing.
  struct Transfer {
    std::uint64_t id = 0;
    Phase phase = Phase::created;
    Request request;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};
    Worker* worker = nullptr;
    // When a byte last arrived, or the transfer started or resumed.
    std::chrono::steady_clock::time_point last_activity;

    // Header block of the response being received; reset at each redirection.
    std::string status_line;
    HeaderList headers;
    bool head_delivered = false;

    // Reads move body_offset forward instead of erasing from the front each time. serve_read
    // compacts the string.
    std::string body;  // bytes not yet handed to the page, from body_offset
    std::size_t body_offset = 0;
    bool paused = false;
    std::optional<std::string> failure;  // set when the transfer ended in error

    core::Callback<ResponseHead> pending_send;
    core::Callback<Chunk> pending_read;

    [[nodiscard]] std::size_t buffered() const { return body.size() - body_offset; }
  };

  void enqueue(std::function<void()> command) {
    {
      std::lock_guard lock(mutex_);
      commands_.push_back(std::move(command));
    }
    // Wakes curl_multi_poll so a new command runs without waiting for the poll timeout.
    curl_multi_wakeup(multi_);
  }

  template <typename T>
  void complete(core::Callback<T>& callback, core::Result<T> result) {
    if (!callback) return;
    loop_.post([callback = std::move(callback), result = std::move(result)]() mutable { callback(std::move(result)); });
    callback = nullptr;
  }

  // Each pass runs queued commands first, so a new send is added before curl_multi_perform. It
  // then handles finished transfers, updates stats, ends idle transfers and waits in the poll
  // until woken or timed out.
  void run() {
    for (;;) {
      std::deque<std::function<void()>> commands;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        commands.swap(commands_);
      }
      for (auto& command : commands) command();

      int running = 0;
      curl_multi_perform(multi_, &running);
      drain_finished();
      update_stats();

      end_idle_transfers();

      int ignored = 0;
      curl_multi_poll(multi_, nullptr, 0, poll_timeout_ms_, &ignored);
    }
  }

  void on_create(std::uint64_t id, Request request) {
    auto transfer = std::make_unique<Transfer>();
    transfer->id = id;
    transfer->request = std::move(request);
    transfer->worker = this;
    transfers_.emplace(id, std::move(transfer));
  }

  Transfer* find(std::uint64_t id) {
    const auto found = transfers_.find(id);
    return found == transfers_.end() ? nullptr : found->second.get();
  }

  void on_send(std::uint64_t id, core::Callback<ResponseHead> done) {
    Transfer* transfer = find(id);
    if (transfer == nullptr) {
      complete(done, core::Result<ResponseHead>(core::Error{"Unknown or finished request"}));
      return;
    }
    if (transfer->phase != Phase::created) {
      complete(done, core::Result<ResponseHead>(core::Error{"Request already sent"}));
      return;
    }
    transfer->pending_send = std::move(done);
    // If start fails, the transfer is dropped, freeing whatever start had already set up.
    if (auto problem = start(*transfer)) {
      complete(transfer->pending_send, core::Result<ResponseHead>(core::Error{*problem}));
      remove(id);
    }
  }

  void on_read(std::uint64_t id, core::Callback<Chunk> done) {
    Transfer* transfer = find(id);
    // A body can be read only after its head has been delivered, and only one read may wait at a
    // time.
    if (transfer == nullptr || !transfer->head_delivered) {
      complete(done, core::Result<Chunk>(core::Error{"Unknown or finished response body"}));
      return;
    }
    if (transfer->pending_read) {
      complete(done, core::Result<Chunk>(core::Error{"A read of this body is already waiting"}));
      return;
    }
    transfer->pending_read = std::move(done);
    serve_read(*transfer);
  }

  // Unknown ids are ignored. Both waiting callbacks get the cancellation error, and remove frees
  // the easy handle, which also takes it out of the multi handle.
  void on_cancel(std::uint64_t id) {
    Transfer* transfer = find(id);
    if (transfer == nullptr) return;
    complete(transfer->pending_send, core::Result<ResponseHead>(core::Error{kCancelled}));
    complete(transfer->pending_read, core::Result<Chunk>(core::Error{kCancelled}));
    remove(id);
  }

  // Answers a waiting read if there is something to answer with.
  void serve_read(Transfer& transfer) {
    if (!transfer.pending_read) return;
    if (transfer.buffered() > 0) {
      const std::size_t take = std::min(transfer.buffered(), limits_.chunk_max_bytes);
      Chunk chunk;
      const auto* begin = reinterpret_cast<const std::uint8_t*>(transfer.body.data()) + transfer.body_offset;
      chunk.bytes.assign(begin, begin + take);
      transfer.body_offset += take;
      if (transfer.body_offset == transfer.body.size()) {
        transfer.body.clear();
        transfer.body_offset = 0;
      } else if (transfer.body_offset > limits_.buffer_high_bytes) {
        transfer.body.erase(0, transfer.body_offset);
        transfer.body_offset = 0;
      }
      complete(transfer.pending_read, core::Result<Chunk>(std::move(chunk)));
      // Resuming resets last_activity, so time spent paused for the page never counts as server
      // idleness.
      if (transfer.paused && transfer.buffered() <= limits_.buffer_low_bytes) {
        transfer.paused = false;
        transfer.last_activity = std::chrono::steady_clock::now();
        curl_easy_pause(transfer.easy, CURLPAUSE_CONT);
      }
      return;
    }
    // A finished transfer with nothing buffered answers with its failure or, on success, with the
    // empty chunk built with true. Either way it is removed, so later reads get the unknown-body
    // error.
    if (transfer.phase != Phase::finished) return;  // wait for more bytes
    if (transfer.failure) {
      complete(transfer.pending_read, core::Result<Chunk>(core::Error{*transfer.failure}));
    } else {
      complete(transfer.pending_read, core::Result<Chunk>(Chunk{{}, true}));
    }
    remove(transfer.id);
  }

  // Configures and adds the easy handle. Returns a problem text on failure.
  std::optional<std::string> start(Transfer& transfer) {
    // CURLOPT_PRIVATE lets drain_finished get back to the Transfer. The protocol lists keep
    // requests and redirects to http and https. NOSIGNAL is needed because transfers run off the
    // main thread.
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return "Could not create an HTTP transfer";
    transfer.easy = easy;
    const Request& request = transfer.request;

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error_buffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // libcurl reads a connect timeout of 0 as its own default, so the value is held at 1 ms or
    // more.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, request.connect_timeout_ms));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    // An empty encoding string asks for every encoding libcurl supports and has it decode the
    // body.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // Hides a proxy's CONNECT response from the header callback, so it is never taken as the
    // response head.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (request.max_redirections > 0) {
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, request.max_redirections);
    }
    if (request.proxy) curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy->c_str());
    if (request.accept_invalid_certs) curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    if (request.accept_invalid_hostnames) curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);

    // HEAD is done with NOBODY, GET is libcurl's default, and any other method is sent as a custom
    // request.
    if (iequals(request.method, "HEAD")) {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (!iequals(request.method, "GET")) {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // POSTFIELDS does not copy the data. request.data is kept in the Transfer, so it lives as long
    // as the handle. Setting it switches libcurl to POST, so a GET with a body is set back to GET.
    if (request.data) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.data->size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.data->data());
      if (iequals(request.method, "GET")) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
    }
    for (const auto& [name, value] : request.headers) {
      // "Name;" is libcurl's way to send a header with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      transfer.header_list = curl_slist_append(transfer.header_list, line.c_str());
    }
    // The page decides about Expect; libcurl would otherwise add it to bodies.
    transfer.header_list = curl_slist_append(transfer.header_list, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.header_list);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::on_header_line);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::on_body_bytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

    // If adding fails, the easy handle and header list stay on the transfer and on_send's remove
    // frees them.
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) return "Could not start the HTTP transfer";
    transfer.phase = Phase::sending;
    transfer.last_activity = std::chrono::steady_clock::now();
    return std::nullopt;
  }

  // Called by libcurl on the worker thread for every header line, including
  // those of redirect and informational responses.
  static size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    transfer.last_activity = std::chrono::steady_clock::now();
    try {
      if (transfer.head_delivered) return length;  // trailers
      const std::string_view line(data, length);
      if (line.rfind("HTTP/", 0) == 0) {
        transfer.status_line = trim(line);
        transfer.headers.clear();
      } else if (line == "\r\n" || line == "\n") {
        transfer.worker->on_head_complete(transfer);
      } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
      }
      return length;
    } catch (...) {
      return 0;  // aborts the transfer
    }
  }

  // Interim 1xx heads are skipped, except 101. With redirects on, a 3xx that has a Location is
  // left to libcurl: a 302 with Location and a limit of 5 is followed, while a 302 without
  // Location is delivered as final.
  void on_head_complete(Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200 && status != 101) return;  // interim response, more follows
    if (transfer.request.max_redirections > 0 && is_redirect_status(status)) {
      const bool has_location = std::any_of(transfer.headers.begin(), transfer.headers.end(),
                                            [](const auto& header) { return iequals(header.first, "location"); });
      if (has_location) return;  // libcurl follows it, or fails once the limit is passed
    }
    deliver_head(transfer, status);
  }

  void deliver_head(Transfer& transfer, long status) {
    ResponseHead head;
    head.status = status;
    // "HTTP/1.1 200 OK": the reason is what follows the code.
    const auto first_space = transfer.status_line.find(' ');
    const auto second_space =
        first_space == std::string::npos ? std::string::npos : transfer.status_line.find(' ', first_space + 1);
    head.status_text = second_space == std::string::npos ? "" : trim(transfer.status_line.substr(second_space + 1));
    if (head.status_text.empty()) head.status_text = reason_phrase(status);
    char* effective_url = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective_url);
    // The effective URL is the one after any redirects.
    head.url = effective_url != nullptr ? effective_url : transfer.request.url;
    head.headers = transfer.headers;
    head.body_id = transfer.id;
    transfer.head_delivered = true;
    transfer.phase = Phase::streaming;
    complete(transfer.pending_send, core::Result<ResponseHead>(std::move(head)));
  }

  // Called by libcurl on the worker thread with body bytes.
  static size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    Worker& worker = *transfer.worker;
    transfer.last_activity = std::chrono::steady_clock::now();
    try {
      if (!transfer.head_delivered) {
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        worker.deliver_head(transfer, status);
      }
      // The check looks only at what is already buffered, so one callback can push the buffer past
      // the mark, and the next one pauses.
      if (transfer.buffered() >= worker.limits_.buffer_high_bytes) {
        transfer.paused = true;
        return CURL_WRITEFUNC_PAUSE;  // libcurl keeps these bytes and offers them again on resume
      }
      transfer.body.append(data, length);
      // Appending and then serving lets a read that is already waiting be answered at once.
      worker.serve_read(transfer);
      return length;
    } catch (...) {
      return 0;
    }
  }

  void drain_finished() {
    int remaining = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &remaining)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      if (transfer == nullptr) continue;
      const CURLcode code = message->data.result;
      std::optional<std::string> failure;
      if (code != CURLE_OK) {
        // libcurl's own error text is preferred, with the generic text for the code as the
        // fallback.
        failure = transfer->error_buffer[0] != '\0' ? std::string(transfer->error_buffer)
                                                    : std::string(curl_easy_strerror(code));
      }
      finish(*transfer, std::move(failure));
    }
  }

  // Ends a transfer that libcurl finished or that waited too long. A failure
  // before the head fails the send; one after it fails the next read.
  void finish(Transfer& transfer, std::optional<std::string> failure) {
    // With no head yet and no failure, as can happen for a response without a body, the head is
    // delivered here. detach then frees the easy handle at once, while any buffered body stays for
    // later reads.
    transfer.phase = Phase::finished;
    transfer.failure = std::move(failure);
    if (!transfer.head_delivered) {
      if (transfer.failure) {
        complete(transfer.pending_send, core::Result<ResponseHead>(core::Error{*transfer.failure}));
        remove(transfer.id);
        return;
      }
      long status = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
      deliver_head(transfer, status);
    }
    detach(transfer);
    serve_read(transfer);
  }

  // A server that accepted the connection and then went quiet would otherwise
  // hold the transfer, and whoever waits on it, for ever.
  void end_idle_transfers() {
    const auto now = std::chrono::steady_clock::now();
    // Idle transfers are collected first because finish can remove a transfer, and erasing from
    // transfers_ in the middle of the loop would break the iteration.
    std::vector<Transfer*> idle;
    for (const auto& [id, transfer] : transfers_) {
      // Paused transfers wait on the page, not the server, and created or finished ones have
      // nothing in flight, so none of these can go idle.
      const bool waiting_on_server = transfer->easy != nullptr && !transfer->paused &&
                                     (transfer->phase == Phase::sending || transfer->phase == Phase::streaming);
      if (waiting_on_server && now - transfer->last_activity >= limits_.idle_timeout) idle.push_back(transfer.get());
    }
    for (Transfer* transfer : idle) finish(*transfer, idle_failure_);
  }

  // The null checks let this run more than once, from finish, remove or the destructor.
  void detach(Transfer& transfer) {
    if (transfer.easy != nullptr) {
      curl_multi_remove_handle(multi_, transfer.easy);
      curl_easy_cleanup(transfer.easy);
      transfer.easy = nullptr;
    }
    if (transfer.header_list != nullptr) {
      curl_slist_free_all(transfer.header_list);
      transfer.header_list = nullptr;
    }
  }

  void remove(std::uint64_t id) {
    const auto found = transfers_.find(id);
    if (found == transfers_.end()) return;
    detach(*found->second);
    transfers_.erase(found);
  }

  void update_stats() {
    Stats stats;
    stats.transfers = transfers_.size();
    for (const auto& [id, transfer] : transfers_) {
      stats.buffered_bytes += transfer->buffered();
    }
    std::lock_guard lock(stats_mutex_);
    // peak_transfer_buffer only ever grows, keeping the largest single buffer seen over all
    // passes.
    stats.peak_transfer_buffer = stats_.peak_transfer_buffer;
    for (const auto& [id, transfer] : transfers_) {
      stats.peak_transfer_buffer = std::max(stats.peak_transfer_buffer, transfer->buffered());
    }
    stats_ = stats;
  }

  core::MainLoop& loop_;
  const Limits limits_;
  // Often enough to notice an idle transfer within a tenth of its limit.
  const long poll_timeout_ms_ = std::clamp(static_cast<long>(limits_.idle_timeout.count() / 10), 10L, 1000L);
  const std::string idle_failure_ = "The server sent nothing for " + idle_text(limits_.idle_timeout);
  CURLM* multi_ = nullptr;
  std::thread thread_;
  // Atomic because create runs on callers' threads without taking the mutex.
  std::atomic<std::uint64_t> next_id_{1};

  std::mutex mutex_;  // guards commands_ and stopping_
  std::deque<std::function<void()>> commands_;
  bool stopping_ = false;

  // Only the worker thread touches this map, so it needs no lock.
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;  // worker thread only

  mutable std::mutex stats_mutex_;
  Stats stats_;
};

HttpService::HttpService(core::MainLoop& loop, Limits limits) : worker_(std::make_unique<Worker>(loop, limits)) {}
HttpService::~HttpService() = default;

std::uint64_t HttpService::create(Request request) { return worker_->create(std::move(request)); }
void HttpService::send(std::uint64_t request_id, core::Callback<ResponseHead> done) {
  worker_->send(request_id, std::move(done));
}
void HttpService::read_body(std::uint64_t body_id, core::Callback<Chunk> done) {
  worker_->read_body(body_id, std::move(done));
}
void HttpService::cancel_request(std::uint64_t request_id) { worker_->cancel(request_id); }
// A body's id is its request's id, so cancelling a body is the same command as cancelling its
// request.
void HttpService::cancel_body(std::uint64_t body_id) { worker_->cancel(body_id); }
Stats HttpService::stats() const { return worker_->stats(); }

}  // namespace velomir::http
