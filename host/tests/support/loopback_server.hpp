// A scripted HTTP/1.1 server on 127.0.0.1 for tests and benchmarks. Each
// connection runs on its own thread; the handler writes the raw response.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velomir::testing {

struct ServerRequest {
  std::string method;
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
};

class Connection {
 public:
  explicit Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  // False once the peer has gone or the server stops.
  bool write(std::string_view bytes);
  void respond(int status, std::string_view reason, std::string_view body,
               const std::vector<std::string>& extra_headers = {});

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
};

using Handler = std::function<void(const ServerRequest&, Connection&)>;

class LoopbackServer {
 public:
  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url(std::string_view path) const;

 private:
  void accept_loop();

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<int> connection_fds_;
};

// A listening socket whose accept queue is full, so connecting to it hangs
// until the client's connect time-out.
class BlackholeListener {
 public:
  BlackholeListener();
  ~BlackholeListener();
  [[nodiscard]] int port() const { return port_; }

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// A port on 127.0.0.1 with nothing listening.
int unused_port();

}  // namespace velomir::testing
