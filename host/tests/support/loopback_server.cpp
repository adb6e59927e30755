#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace velomir::testing {
namespace {

int listen_on_loopback(int backlog, int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

// Reads until the blank line that ends the head, giving up if the peer closes first or the head
// passes 1 << 20 (1,048,576) bytes. Any body bytes read with it are discarded. "GET /a?b=1
// HTTP/1.1" gives method "GET" and target "/a?b=1"; header names are lower-cased, leading spaces
// are cut from values, a repeated name keeps its last value and lines with no colon are skipped.
bool read_request(int fd, ServerRequest& request) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    head.append(buffer, static_cast<size_t>(got));
    if (head.size() > 1 << 20) return false;
  }
  const auto line_end = head.find("\r\n");
  const std::string line = head.substr(0, line_end);
  const auto space1 = line.find(' ');
  const auto space2 = line.find(' ', space1 + 1);
  request.method = line.substr(0, space1);
  request.target = line.substr(space1 + 1, space2 - space1 - 1);
  size_t position = line_end + 2;
  while (position < head.size()) {
    const auto next = head.find("\r\n", position);
    // An empty line, where the next CRLF starts right at position, marks the end of the headers.
    if (next == position || next == std::string::npos) break;
    const std::string header = head.substr(position, next - position);
    const auto colon = header.find(':');
    if (colon != std::string::npos) {
      std::string name = header.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string value = header.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers[name] = value;
    }
    position = next + 2;
  }
  return true;
}

}  // namespace

// Waits at most 200 ms at a time for the socket to take data, so stopping_ is rechecked even when
// the peer never reads. MSG_NOSIGNAL turns a closed peer into a false return instead of SIGPIPE,
// and partial sends just move the view forward.
bool Connection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping_) return false;
    pollfd waiting{fd_, POLLOUT, 0};
    if (::poll(&waiting, 1, 200) <= 0) continue;
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// Extra headers are sent verbatim, and Content-Length and the body are left out for 204 and 304.
// Connection: close is always sent, which matches the one-request-per-connection threads. The
// results of both writes are ignored.
void Connection::respond(int status, std::string_view reason, std::string_view body,
                         const std::vector<std::string>& extra_headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& header : extra_headers) head += header + "\r\n";
  if (status != 204 && status != 304) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  write(head);
  if (status != 204 && status != 304) write(body);
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = listen_on_loopback(64, &port_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// Order matters. Joining the acceptor first guarantees no more threads or descriptors are added.
// Shutting down each connection then wakes any recv or poll it is blocked in, so the joins finish.
// connections_ is joined without the lock because the only thread that appends to it has ended.
LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (const int fd : connection_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& thread : connections_) thread.join();
  ::close(listen_fd_);
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// The 100 ms poll lets the loop notice stopping_ without a connection arriving. Each descriptor is
// recorded under mutex_ before its thread starts, so the destructor can shut it down.
void LoopbackServer::accept_loop() {
  while (!stopping_) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connection_fds_.push_back(fd);
    // The handler runs only for a complete request head. Afterwards the write side is half-closed
    // and input is drained until the peer closes or stays quiet for 500 ms.
    connections_.emplace_back([this, fd] {
      ServerRequest request;
      if (read_request(fd, request)) {
        Connection connection(fd, stopping_);
        handler_(request, connection);
      }
      ::shutdown(fd, SHUT_WR);
      char drain[256];
      pollfd waiting_close{fd, POLLIN, 0};
      // Let the client read to the end before the socket goes away.
      while (::poll(&waiting_close, 1, 500) > 0 && ::recv(fd, drain, sizeof drain, 0) > 0) {
      }
      ::close(fd);
    });
  }
}

// With a backlog of zero, four non-blocking connects are made and their results ignored, since
// they return at once. The 50 ms sleep gives those handshakes time to reach the queue before a
// test connects.
BlackholeListener::BlackholeListener() {
  listen_fd_ = listen_on_loopback(0, &port_);
  // Fill the accept queue so that further handshakes get no answer.
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers_.push_back(fd);
  }
  ::usleep(50000);
}

BlackholeListener::~BlackholeListener() {
  for (const int fd : fillers_) ::close(fd);
  ::close(listen_fd_);
}

// Takes a kernel-chosen free port, then closes the listener so nothing listens there when the
// number is returned.
int unused_port() {
  int port = 0;
  const int fd = listen_on_loopback(1, &port);
  ::close(fd);
  return port;
}

}  // namespace velomir::testing
