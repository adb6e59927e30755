// HTTP service throughput against plain libcurl, side by side in one process,
// on the same loopback server and body. Prints MB/s and the ratio.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "services/http/http_service.hpp"
#include "support/loopback_server.hpp"
#include "support/test_loop.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// Body size in bytes, 200,000,000. main divides it by 1e6 to get 200 MB, and through_service
// compares the bytes it received against it.
constexpr std::uint64_t kBodyBytes = 200ull * 1000 * 1000;

// The loopback handler ignores the request and answers every request with the same response. It
// sends a Content-Length header and then that many bytes of 'a' in 1 MiB blocks, so libcurl and
// the service read an identical body.
void serve_body(const velomir::testing::ServerRequest& /*request*/, velomir::testing::Connection& connection) {
  connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBodyBytes) + "\r\n\r\n");
  const std::string block(1 << 20, 'a');
  // The last block is trimmed to what remains: 190 full blocks of 1,048,576 bytes make
  // 199,229,440, so the final write is 770,560 bytes. A failed write ends the response early.
  for (std::uint64_t sent = 0; sent < kBodyBytes; sent += block.size()) {
    if (!connection.write(
            std::string_view(block).substr(0, std::min<std::uint64_t>(block.size(), kBodyBytes - sent)))) {
      return;
    }
  }
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double plain_curl(const std::string& url) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Asks libcurl for a 512 KiB receive buffer, so each write callback can hand over larger pieces.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024L);
  // Returning size * count tells libcurl that every byte was consumed, and the bytes are then
  // thrown away. Returning less would make libcurl abort the transfer.
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION,
      +[](char* /*data*/, size_t size, size_t count, void* /*user*/) { return size * count; });
  // Only curl_easy_perform is timed. Creating the handle and setting its options stay outside the
  // measurement.
  const auto start = Clock::now();
  curl_easy_perform(easy);
  const double elapsed = seconds_since(start);
  curl_easy_cleanup(easy);
  return elapsed;
}

double through_service(const std::string& url) {
  velomir::testing::TestLoop loop;
  velomir::http::HttpService service(loop);
  // The clock starts before the request is created, so the service's time includes creating the
  // request, waiting for the head and reading every chunk.
  const auto start = Clock::now();
  velomir::http::Request request;
  request.url = url;
  const auto id = service.create(request);
  bool headed = false;
  std::uint64_t body_id = 0;
  // Only the head arrives here. The body is read through the body_id it returns.
  service.send(id, [&](auto result) {
    body_id = result.value().body_id;
    headed = true;
  });
  loop.run_until([&] { return headed; });
  std::uint64_t received = 0;
  // Reads the body one chunk at a time. Each read_body is answered before the next one is issued,
  // and the loop ends at the chunk marked end.
  for (bool ended = false; !ended;) {
    bool answered = false;
    service.read_body(body_id, [&](velomir::core::Result<velomir::http::Chunk> chunk) {
      ended = chunk.value().end;
      received += chunk.value().bytes.size();
      answered = true;
    });
    loop.run_until([&] { return answered; });
  }
  const double elapsed = seconds_since(start);
  // A short body is only reported. The time is still returned and counted in the median.
  if (received != kBodyBytes) std::fprintf(stderr, "short body: %llu\n", static_cast<unsigned long long>(received));
  return elapsed;
}

// Takes the vector by value because it sorts it. With the five runs from main, index 5 / 2 = 2 is
// the third sorted time, which is the middle one.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  velomir::testing::LoopbackServer server(serve_body);
  const std::string url = server.url("/body");
  std::vector<double> curl_runs;
  std::vector<double> service_runs;
  for (int run = 0; run < 5; ++run) {  // interleaved, so drift hits both alike
    curl_runs.push_back(plain_curl(url));
    service_runs.push_back(through_service(url));
  }
  // Converts to MB per second: a median of 0.5 s for 200 MB gives 400 MB/s.
  const double megabytes = static_cast<double>(kBodyBytes) / 1e6;
  const double curl_rate = megabytes / median(curl_runs);
  const double service_rate = megabytes / median(service_runs);
  std::printf("200 MB body, libcurl easy handle:        %6.0f MB/s\n", curl_rate);
  std::printf("200 MB body, HTTP service chunk by chunk: %6.0f MB/s\n", service_rate);
  // A ratio above 1 means the service moved the body faster than the plain easy handle.
  std::printf("service / libcurl: %.2f\n", service_rate / curl_rate);
  return 0;
}
