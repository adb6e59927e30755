/*
 * Drives the HTTP service against a loopback server whose routes redirect, echo, stall, hang,
 * trickle or stream large bodies. Each request goes through create and then send, whose callback
 * delivers the response head. The body is then pulled chunk by chunk with read_body using the
 * head's body_id, until a chunk marked end. The tests run the shared TestLoop until a callback
 * fires, and they check redirects, headers, cancellation, network errors, the idle limit, memory
 * under a slow reader and many requests at once.
 */
#include "services/http/http_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "support/loopback_server.hpp"
#include "support/test_loop.hpp"

namespace velomir::http {
namespace {

using namespace std::chrono_literals;
using testing::Connection;
using testing::LoopbackServer;
using testing::ServerRequest;

// Serves the routes the tests below need.
void routes(const ServerRequest& request, Connection& connection) {
  const std::string& target = request.target;
  // For /hop/3 the chain is /hop/3, /hop/2, /hop/1 and then /landed, three redirects in all.
  if (target.rfind("/hop/", 0) == 0) {  // /hop/N redirects N times, then lands on /landed
    const int left = std::stoi(target.substr(5));
    const std::string next = left <= 1 ? "/landed" : "/hop/" + std::to_string(left - 1);
    connection.respond(302, "Found", "", {"Location: " + next});
  } else if (target == "/landed") {
    connection.respond(200, "OK", "landed");
  } else if (target == "/no-content") {
    connection.respond(204, "No Content", "");
  } else if (target == "/not-modified") {
    connection.respond(304, "Not Modified", "");
  } else if (target == "/echo") {
    std::string body = request.method + "\n";
    // Echoes the method and every request header as name=value lines, so the client side can check
    // what went out.
    for (const auto& [name, value] : request.headers) body += name + "=" + value + "\n";
    connection.respond(200, "OK", body, {"X-Reply: yes"});
  } else if (target == "/slow-head") {
    // Holds the head back for 3 seconds, longer than the cancel test waits.
    std::this_thread::sleep_for(3s);
    connection.respond(200, "OK", "late");
  } else if (target.rfind("/bytes/", 0) == 0) {  // /bytes/N streams N bytes of a known pattern
    const std::uint64_t total = std::stoull(target.substr(7));
    // Writes the head by hand with an exact Content-Length, then streams the body without building
    // it all in memory.
    connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n");
    std::string block(1 << 16, '\0');
    // Byte i of each 64 KiB block is i % 251, so byte k of the body is (k % 65536) % 251, the
    // formula the large-body test checks.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 251);
    for (std::uint64_t sent = 0; sent < total;) {
      const auto now = std::min<std::uint64_t>(block.size(), total - sent);
      // Stops once a write fails, such as when the client has gone.
      if (!connection.write(std::string_view(block).substr(0, now))) return;
      sent += now;
    }
  } else if (target == "/stall") {  // some body, then nothing
    // Promises 100000000 bytes but sends 1 MiB and then sleeps, so the body stalls long before its
    // stated length.
    connection.write("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
    connection.write(std::string(1 << 20, 'x'));
    std::this_thread::sleep_for(5s);
  } else if (target == "/hang") {  // accepted, never answered
    std::this_thread::sleep_for(3s);
  } else if (target == "/trickle") {  // one byte every 150 ms: slow, never idle
    // Eight bytes 150 ms apart take 1.2 s in all, but no single gap reaches a 400 ms idle limit.
    connection.write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n");
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(150ms);
      if (!connection.write("t")) return;
    }
  } else if (target.rfind("/id/", 0) == 0) {
    connection.respond(200, "OK", target.substr(4));
  } else {
    connection.respond(404, "Not Found", "missing");
  }
}

class HttpServiceTest : public ::testing::Test {
 protected:
  struct Outcome {
    std::optional<ResponseHead> head;
    std::string error;
  };

  // Creates the request, sends it and runs the loop until the callback fires; if the loop times
  // out, the outcome comes back empty.
  Outcome send(Request request) {
    Outcome outcome;
    bool finished = false;
    const auto id = service.create(std::move(request));
    service.send(id, [&](core::Result<ResponseHead> result) {
      if (result.ok())
        outcome.head = result.value();
      else
        outcome.error = result.error();
      finished = true;
    });
    EXPECT_TRUE(loop.run_until([&] { return finished; }));
    return outcome;
  }

  Outcome get(const std::string& url, long max_redirections = 10) {
    Request request;
    request.url = url;
    request.max_redirections = max_redirections;
    return send(std::move(request));
  }

  // Reads the next chunk; nullopt with `error` set on failure.
  std::optional<Chunk> read(std::uint64_t body_id, std::string* error = nullptr) {
    std::optional<Chunk> chunk;
    bool finished = false;
    service.read_body(body_id, [&](core::Result<Chunk> result) {
      if (result.ok())
        chunk = result.value();
      else if (error != nullptr)
        *error = result.error();
      finished = true;
    });
    EXPECT_TRUE(loop.run_until([&] { return finished; }));
    return chunk;
  }

  // Collects chunks until one is marked end; a failed read ends the loop and fails the test,
  // returning what arrived so far.
  std::string read_all(std::uint64_t body_id) {
    std::string body;
    while (auto chunk = read(body_id)) {
      if (chunk->end) return body;
      body.append(chunk->bytes.begin(), chunk->bytes.end());
    }
    ADD_FAILURE() << "body read failed";
    return body;
  }

  testing::TestLoop loop;
  LoopbackServer server{routes};
  // The limits are positional; the large-body test below bounds the transfer buffer by the sum of
  // the second and third, 1 MiB plus 512 KiB.
  HttpService service{loop, Limits{256 * 1024, 1 << 20, 512 * 1024}};
};

TEST_F(HttpServiceTest, ReportsFinalUrlAfterRedirects) {
  // Three redirects fit within the default limit of 10, and the head reports the landing URL, not
  // the one asked for.
  const auto outcome = get(server.url("/hop/3"));
  ASSERT_TRUE(outcome.head) << outcome.error;
  EXPECT_EQ(outcome.head->status, 200);
  EXPECT_EQ(outcome.head->status_text, "OK");
  EXPECT_EQ(outcome.head->url, server.url("/landed"));
  EXPECT_EQ(read_all(outcome.head->body_id), "landed");
}

TEST_F(HttpServiceTest, RedirectLimit) {
  // /hop/3 needs exactly three redirections, so a limit of 3 passes and a limit of 2 fails.
  const auto within = get(server.url("/hop/3"), 3);
  ASSERT_TRUE(within.head) << within.error;
  EXPECT_EQ(within.head->status, 200);

  const auto beyond = get(server.url("/hop/3"), 2);
  EXPECT_FALSE(beyond.head);
  EXPECT_NE(beyond.error.find("redirect"), std::string::npos) << beyond.error;

  // No redirections allowed: the redirect itself is the response.
  const auto none = get(server.url("/hop/1"), 0);
  ASSERT_TRUE(none.head) << none.error;
  EXPECT_EQ(none.head->status, 302);
  EXPECT_EQ(read_all(none.head->body_id), "");
}

TEST_F(HttpServiceTest, ResponsesWithoutBodyEndAtOnce) {
  // 204 and 304 carry no body, so the very first read already reports the end.
  for (const char* path : {"/no-content", "/not-modified"}) {
    const auto outcome = get(server.url(path));
    ASSERT_TRUE(outcome.head) << path << ": " << outcome.error;
    const auto chunk = read(outcome.head->body_id);
    ASSERT_TRUE(chunk);
    EXPECT_TRUE(chunk->end) << path;
  }
}

TEST_F(HttpServiceTest, SendsMethodHeadersAndReturnsResponseHeaders) {
  Request request;
  request.method = "POST";
  request.url = server.url("/echo");
  // Names are sent in mixed case but checked in lower case below, the way the loopback server
  // reports them.
  request.headers = {{"User-Agent", "Velomir"}, {"X-Token", "abc"}};
  request.data = std::vector<std::uint8_t>{'h', 'i'};
  const auto outcome = send(std::move(request));
  ASSERT_TRUE(outcome.head) << outcome.error;
  const std::string body = read_all(outcome.head->body_id);
  EXPECT_NE(body.find("POST\n"), std::string::npos);
  EXPECT_NE(body.find("user-agent=Velomir\n"), std::string::npos);
  EXPECT_NE(body.find("x-token=abc\n"), std::string::npos);
  // The two-byte body "hi" gives a content-length of 2.
  EXPECT_NE(body.find("content-length=2\n"), std::string::npos);
  const auto& headers = outcome.head->headers;
  EXPECT_NE(std::find(headers.begin(), headers.end(), std::pair<std::string, std::string>{"X-Reply", "yes"}),
            headers.end());
}

TEST_F(HttpServiceTest, LineBreaksInTheUrlNeverReachTheWire) {
  // libcurl refuses such a URL itself, so no request (and no injected header) goes out.
  for (const char* injected : {"/echo\r\nX-Injected: 1", "/echo\nX-Injected: 1", "/echo HTTP/1.1\r\nX-Injected: 1"}) {
    const auto outcome = get(server.url(injected));
    EXPECT_FALSE(outcome.head) << injected;
    EXPECT_NE(outcome.error.find("URL"), std::string::npos) << outcome.error;
  }
}

TEST(RequestProblems, MethodAndHeadersMustBeSingleLines) {
  const auto request = [](std::string method, std::string name, std::string value) {
    Request built;
    built.method = std::move(method);
    built.url = "http://127.0.0.1/";
    built.headers = {{std::move(name), std::move(value)}};
    return built;
  };
  const struct {
    Request request;
    bool ok;
  } cases[] = {
      {request("GET", "User-Agent", "Velomir"), true},
      {request("PROPFIND", "X-Empty", ""), true},
      {request("GET", "X-Text", "tab\tand caf\xC3\xA9"), true},
      {request("GET\r\nX-Injected: 1", "A", "1"), false},
      {request("GET / HTTP/1.1\r\nHost: a\r\n\r\nDELETE", "A", "1"), false},
      {request("GE T", "A", "1"), false},
      {request("", "A", "1"), false},
      {request("GET", "X-A\r\nX-B", "1"), false},
      {request("GET", "X A", "1"), false},
      {request("GET", "X:A", "1"), false},
      {request("GET", "", "1"), false},
      {request("GET", "X-A", "1\r\nX-Injected: 1"), false},
      {request("GET", "X-A", "1\nX-Injected: 1"), false},
      {request("GET", "X-A", "1\rX-Injected: 1"), false},
      {request("GET", "X-A",
               std::string("1\0"
                           "2",
                           3)),
       false},
  };
  for (const auto& test : cases) {
    // request_problem returns nothing for an acceptable request and a problem otherwise. The cases
    // reject empty, spaced or multi-line methods and empty, spaced, colon-holding or multi-line
    // header names. They also reject values with CR, LF or NUL, while tabs and UTF-8 in values
    // pass.
    EXPECT_EQ(!request_problem(test.request).has_value(), test.ok)
        << test.request.method << " / " << test.request.headers[0].first << ": " << test.request.headers[0].second;
  }
}

TEST_F(HttpServiceTest, NetworkFailuresFailTheSendWithAText) {
  struct Case {
    const char* name;
    std::string url;
    long connect_timeout_ms;
    const char* expected;  // a case-insensitive pattern: curl's wording varies between versions
  };
  testing::BlackholeListener blackhole;
  // A label longer than 63 characters is rejected by the resolver itself, so
  // no name server is asked.
  const std::string unresolvable = "http://" + std::string(70, 'a') + ".invalid/";
  const Case cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/", 15000, "connect"},
      {"unresolvable", unresolvable, 15000, "resolve"},
      {"connect time-out", "http://127.0.0.1:" + std::to_string(blackhole.port()) + "/", 300, "time ?out|timed out"},
  };
  // Each failure must come within 5 seconds; the black-hole case depends on its 300 ms connect
  // timeout to finish in time.
  for (const auto& test : cases) {
    Request request;
    request.url = test.url;
    request.connect_timeout_ms = test.connect_timeout_ms;
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = send(std::move(request));
    EXPECT_FALSE(outcome.head) << test.name;
    // regex_search with icase, so any wording that contains the pattern anywhere matches.
    EXPECT_TRUE(std::regex_search(outcome.error, std::regex(test.expected, std::regex::icase)))
        << test.name << ": " << outcome.error;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << test.name;
  }
}

TEST_F(HttpServiceTest, CancelBeforeTheHead) {
  Request request;
  request.url = server.url("/slow-head");
  const auto id = service.create(std::move(request));
  std::string error;
  bool finished = false;
  service.send(id, [&](core::Result<ResponseHead> result) {
    error = result.ok() ? "" : result.error();
    finished = true;
  });
  // Lets the request reach the server, which then holds its head for 3 seconds.
  std::this_thread::sleep_for(100ms);
  service.cancel_request(id);
  // The cancel must finish the send within 2 seconds, well before the head would arrive.
  ASSERT_TRUE(loop.run_until([&] { return finished; }, 2s));
  EXPECT_EQ(error, "Request cancelled");
}

TEST_F(HttpServiceTest, CancelInMidBody) {
  const auto outcome = get(server.url("/stall"));
  ASSERT_TRUE(outcome.head) << outcome.error;
  const auto body = outcome.head->body_id;
  std::size_t received = 0;
  // Reads exactly what /stall sends before it sleeps; a chunk marked end here would fail the test.
  while (received < (1u << 20)) {  // everything the server sends before it stalls
    const auto chunk = read(body);
    ASSERT_TRUE(chunk && !chunk->end);
    received += chunk->bytes.size();
  }

  // A read waiting for bytes that never come is answered by the cancel.
  std::optional<std::string> waiting_error;
  service.read_body(body, [&](core::Result<Chunk> result) { waiting_error = result.ok() ? "data" : result.error(); });
  // No answer within 300 ms shows that the read is really waiting.
  EXPECT_FALSE(loop.run_until([&] { return waiting_error.has_value(); }, 300ms));
  service.cancel_body(body);
  ASSERT_TRUE(loop.run_until([&] { return waiting_error.has_value(); }, 2s));
  EXPECT_EQ(*waiting_error, "Request cancelled");

  std::string error;
  // After the cancel the body id is forgotten, so any further read fails with the unknown-body
  // error.
  EXPECT_FALSE(read(body, &error));
  EXPECT_EQ(error, "Unknown or finished response body");
  // The transfer count must drop to zero once the cancelled transfer is cleaned up.
  EXPECT_TRUE(loop.run_until([&] { return service.stats().transfers == 0; }, 2s));
}

// A short idle limit, so the cases below take well under a second each.
class HttpIdleTest : public HttpServiceTest {
 protected:
  // The fourth limit is the idle time, 400 ms here, which the error text quotes.
  HttpService idle_service{loop, Limits{256 * 1024, 1 << 20, 512 * 1024, 400ms}};
};

TEST_F(HttpIdleTest, NoByteForTheIdleLimitEndsTheTransfer) {
  struct Case {
    const char* path;
    std::chrono::milliseconds pause_before_reading;  // the page not reading: the transfer is paused
    const char* expected;                            // the send's or the body's error, or "" for success
  };
  const Case cases[] = {
      {"/hang", 0ms, "The server sent nothing for 400 ms"},
      {"/stall", 0ms, "The server sent nothing for 400 ms"},
      {"/trickle", 0ms, ""},
      {"/bytes/8388608", 1500ms, ""},
  };
  // /hang fails the send, and /stall fails a body read after its first megabyte. /trickle succeeds
  // since each gap is 150 ms, and an 8 MiB body first read after 1.5 s also succeeds, because a
  // paused transfer does not count as idle.
  for (const auto& test : cases) {
    const auto started = std::chrono::steady_clock::now();
    Request request;
    request.url = server.url(test.path);
    const auto id = idle_service.create(std::move(request));
    std::optional<core::Result<ResponseHead>> sent;
    idle_service.send(id, [&](core::Result<ResponseHead> result) { sent = std::move(result); });
    ASSERT_TRUE(loop.run_until([&] { return sent.has_value(); }, 5s)) << test.path;
    std::string error = sent->ok() ? "" : sent->error();
    if (sent->ok()) {
      std::this_thread::sleep_for(test.pause_before_reading);
      for (;;) {
        std::optional<core::Result<Chunk>> chunk;
        idle_service.read_body(sent->value().body_id, [&](core::Result<Chunk> result) { chunk = std::move(result); });
        ASSERT_TRUE(loop.run_until([&] { return chunk.has_value(); }, 5s)) << test.path;
        if (!chunk->ok()) {
          error = chunk->error();
          break;
        }
        if (chunk->value().end) break;
      }
    }
    EXPECT_EQ(error, test.expected) << test.path;
    // Failures must arrive within 2 seconds, soon after the 400 ms limit has passed.
    if (*test.expected != '\0') {
      EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << test.path;
    }
    // Each case must leave no transfer behind before the next one starts.
    EXPECT_TRUE(loop.run_until([&] { return idle_service.stats().transfers == 0; }, 2s)) << test.path;
  }
}

long resident_kib() {
  // Linux only: VmRSS is the resident size in kB, and 0 is returned when the line is missing.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // substr(6) skips "VmRSS:", and stol skips the padding before the number.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

TEST_F(HttpServiceTest, LargeBodyReadSlowlyKeepsMemoryBounded) {
  constexpr std::uint64_t kTotal = 1ull << 30;  // 1 GiB
  const auto outcome = get(server.url("/bytes/" + std::to_string(kTotal)));
  ASSERT_TRUE(outcome.head) << outcome.error;
  // Measured after the head has arrived, so only growth during the body read counts.
  const long resident_before = resident_kib();

  std::uint64_t received = 0;
  std::size_t reads = 0;
  bool pattern_ok = true;
  for (;;) {
    const auto chunk = read(outcome.head->body_id);
    ASSERT_TRUE(chunk);
    if (chunk->end) break;
    // Samples every 4099th byte against the /bytes pattern at its absolute offset, received + i.
    for (std::size_t i = 0; i < chunk->bytes.size(); i += 4099) {
      pattern_ok &= chunk->bytes[i] == static_cast<std::uint8_t>(((received + i) % (1 << 16)) % 251);
    }
    received += chunk->bytes.size();
    // The first reads are slow: the server could send far more meanwhile.
    if (++reads <= 20) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(received, kTotal);
  EXPECT_TRUE(pattern_ok);
  // The buffer never outgrew its high-water mark plus one libcurl write.
  EXPECT_LE(service.stats().peak_transfer_buffer, (1u << 20) + (512u << 10));
#if !defined(__SANITIZE_ADDRESS__)  // its quarantine keeps freed chunks resident on purpose
  // Resident memory may grow by less than 64 MiB while 1 GiB streams through.
  EXPECT_LT(resident_kib() - resident_before, 64 * 1024);
#else
  (void)resident_before;
#endif
}

TEST_F(HttpServiceTest, ManyRequestsAtOnce) {
  constexpr int kCount = 64;
  std::vector<std::uint64_t> ids;
  std::map<std::uint64_t, std::string> bodies;
  int heads = 0;
  int failures = 0;
  // All 64 sends start before the loop runs, so the transfers are in flight together.
  for (int i = 0; i < kCount; ++i) {
    Request request;
    request.url = server.url("/id/" + std::to_string(i));
    const auto id = service.create(std::move(request));
    ids.push_back(id);
    service.send(id, [&, i](core::Result<ResponseHead> result) {
      ++heads;
      if (!result.ok()) ++failures;
      (void)i;
    });
  }
  ASSERT_TRUE(loop.run_until([&] { return heads == kCount; }));
  EXPECT_EQ(failures, 0);
  // Each body must be its own index, which shows that no response landed on another request's body
  // id.
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(read_all(ids[static_cast<std::size_t>(i)]), std::to_string(i));
}

TEST(ReasonPhrase, KnownAndUnknown) {
  EXPECT_EQ(reason_phrase(404), "Not Found");
  // An unknown code gives an empty phrase.
  EXPECT_EQ(reason_phrase(299), "");
}

}  // namespace
}  // namespace velomir::http
