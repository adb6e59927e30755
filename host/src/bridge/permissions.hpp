// Which operations the page may call, from which window and origin, and on
// which URLs and paths. Checked before any operation runs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/message.hpp"
#include "services/files/path_grants.hpp"

namespace velomir::bridge {

// How a call arrived: the script message handler, or a byte URL (the
// loopback channel or the page's scheme).
enum class Transport { message, byte_url };

// Who is calling: the window's label, the origin of the page it shows, and
// the way the call came.
struct Caller {
  std::string window;
  std::string origin;
  Transport transport = Transport::message;
};

enum class Scope {
  none,          // no argument is checked
  http_url,      // args.url must be an http or https URL
  granted_path,  // args.path must have been picked in a dialog during this run
};

struct Grant {
  std::string_view op;
  Scope scope;
  // Answers with raw bytes, so it may also be called through a byte URL.
  // Every other operation is reachable only through the message handler.
  bool byte_call = false;
};

class PermissionSet {
 public:
  PermissionSet(std::string window, std::vector<std::string> origins, std::span<const Grant> grants,
                const files::PathGrants& paths);

  // The table for the window "main" and the interface page. A test build that
  // WebDriver drives also lets the page read the services' test counters.
  static std::span<const Grant> main_window_grants(bool automation = false);

  // Null when the call may go ahead, otherwise the text the page receives.
  [[nodiscard]] std::optional<std::string> refusal(const Caller& caller, std::string_view op, const Json& args) const;

 private:
  std::string window_;
  std::vector<std::string> origins_;
  std::span<const Grant> grants_;
  const files::PathGrants& paths_;
};

// "http://example.com" for "http://example.com:80/a?b"; lower-cased scheme and host.
std::string origin_of(std::string_view url);

}  // namespace velomir::bridge
