// The bridge's byte calls (HTTP body chunks, file bytes) served over HTTP on
// 127.0.0.1. WebKit reads custom-scheme responses in 8 KiB steps with a
// round trip each, which caps a body near 40 MB/s; its network stack reads a
// loopback socket in large blocks instead.
//
// This is only a transport: who may call what is decided by
// bridge::ByteCalls, the same rules as on the page's scheme. Main thread only.
#pragma once

#include <libsoup/soup.h>

#include <string>

#include "bridge/byte_calls.hpp"

namespace velomir::platform::gtk {

class LoopbackByteChannel {
 public:
  LoopbackByteChannel() = default;
  ~LoopbackByteChannel();
  LoopbackByteChannel(const LoopbackByteChannel&) = delete;
  LoopbackByteChannel& operator=(const LoopbackByteChannel&) = delete;

  // Listens on a free loopback port. False, with the reason, if it cannot.
  bool start(bridge::ByteCalls& calls, std::string& why);
  // "http://127.0.0.1:<port>/__bridge/<token>/"; empty until start() succeeds.
  [[nodiscard]] const std::string& base_url() const { return base_url_; }

 private:
  static void on_request(SoupServer* server, SoupServerMessage* message, const char* path, GHashTable* query,
                         gpointer self);
  void handle(SoupServerMessage* message, const char* path);

  std::string base_url_;
  SoupServer* server_ = nullptr;
  bridge::ByteCalls* calls_ = nullptr;
};

}  // namespace velomir::platform::gtk
