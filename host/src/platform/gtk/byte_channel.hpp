// The bridge's byte calls (HTTP body chunks, file bytes) served over HTTP on
// 127.0.0.1. WebKit reads custom-scheme responses in 8 KiB steps with a
// round trip each, which caps a body near 40 MB/s; its network stack reads a
// loopback socket in large blocks instead.
//
// Who may call: the path carries a random token that only our page is given,
// the request's Origin must be one of the page's origins, and every call then
// passes the same permission set as any other bridge call. Main thread only.
#pragma once

#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"

namespace velomir::platform::gtk {

class LoopbackByteChannel {
 public:
  LoopbackByteChannel(std::string window_label, std::vector<std::string> origins);
  ~LoopbackByteChannel();
  LoopbackByteChannel(const LoopbackByteChannel&) = delete;
  LoopbackByteChannel& operator=(const LoopbackByteChannel&) = delete;

  // Listens on a free loopback port. False, with the reason, if it cannot.
  bool start(bridge::Dispatcher& dispatcher, std::string& why);
  // "http://127.0.0.1:<port>/__bridge/<token>/"; empty before start().
  [[nodiscard]] const std::string& base_url() const { return base_url_; }

 private:
  static void on_request(SoupServer* server, SoupServerMessage* message, const char* path, GHashTable* query,
                         gpointer self);
  void handle(SoupServerMessage* message, const char* path, GHashTable* query);

  std::string window_label_;
  std::vector<std::string> origins_;
  std::string token_;
  std::string base_url_;
  SoupServer* server_ = nullptr;
  bridge::Dispatcher* dispatcher_ = nullptr;
};

}  // namespace velomir::platform::gtk
