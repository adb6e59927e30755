// Byte calls: the bridge operations that answer with raw bytes (HTTP body
// chunks, file bytes), reached by a GET of
//   <transport base>/__bridge/<token>/<op>?args=<percent-encoded JSON object>
// Both transports that carry them (the loopback HTTP channel and, when that
// cannot start, the page's own scheme) hand their requests to one ByteCalls,
// so the rules are the same whichever carries the call:
//   - the path must carry the run's random token, compared in constant time;
//   - the asking page's origin must be one of the page origins;
//   - only GET, and only an `args` query holding one JSON object without
//     duplicate keys;
//   - the call then meets the permission set as a byte-URL caller, which
//     refuses every operation that is not a byte call.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.hpp"

namespace velomir::bridge {

// Where byte calls live under a transport's root.
inline constexpr std::string_view kByteCallPrefix = "/__bridge/";

struct ByteRequest {
  std::string_view method;
  std::string_view path;   // after kByteCallPrefix: "<token>/<op>"
  std::string_view query;  // without the '?'; empty when there is none
  std::string origin;      // of the page that asked; empty when unknown
};

struct ByteAnswer {
  int status = 200;
  std::string content_type;
  Bytes body;
  // For Access-Control-Allow-Origin; empty for answers to strangers.
  std::string allow_origin;
};

class ByteCalls {
 public:
  ByteCalls(Dispatcher& dispatcher, std::string window, std::vector<std::string> origins,
            std::string token = random_token());

  // The secret part of the byte URL base; only our page is given it.
  [[nodiscard]] const std::string& token() const { return token_; }

  // Answers exactly once, now or when the operation completes.
  void serve(const ByteRequest& request, std::function<void(ByteAnswer)> answer);

  // 48 hexadecimal digits from the kernel's random source.
  static std::string random_token();

 private:
  Dispatcher& dispatcher_;
  std::string window_;
  std::vector<std::string> origins_;
  std::string token_;
};

}  // namespace velomir::bridge
