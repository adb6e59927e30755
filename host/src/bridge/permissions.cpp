/*
 * Decides whether a call may run. `refusal` checks the caller's window, its origin, the grant for
 * the op, the transport, and then the argument the grant's scope names, returning the refusal text
 * or nothing. The grant tables are fixed at compile time, and `main_window_grants` picks the plain
 * list or, with automation, that list plus the test counters. PermissionSet keeps only a span of
 * its grants and a reference to the path grants, so both must outlive it. origin_of and scheme_of
 * read URLs by hand, lower-casing the parts that are compared.
 */
#include "bridge/permissions.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace velomir::bridge {
namespace {

// The char goes through unsigned char because std::tolower on a negative value is undefined.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The scheme of an absolute URL, lower-cased; empty if there is none.
std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  // A colon at the start, or none at all, means there is no scheme: ":x" and "path" both give
  // empty.
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view scheme = url.substr(0, colon);
  // The scheme must start with a letter and hold only letters, digits, '+', '-' and '.', so "1a:x"
  // or "a b:x" give empty.
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return {};
  for (const char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  return lower(scheme);
}

// Each entry names an op, the argument check its scope needs and, when the third field is true,
// that it may also be answered as a byte call. Only http.readBody, guide.read and fs.readFile are
// marked so.
constexpr std::array kMainWindowGrants = {
    Grant{"http.createRequest", Scope::http_url},
    Grant{"http.send", Scope::none},
    Grant{"http.readBody", Scope::none, true},
    Grant{"http.cancelRequest", Scope::none},
    Grant{"http.cancelBody", Scope::none},
    Grant{"guide.load", Scope::http_url},
    Grant{"guide.wait", Scope::none},
    Grant{"guide.read", Scope::none, true},
    Grant{"guide.openCache", Scope::none},
    Grant{"guide.release", Scope::none},
    Grant{"dialog.open", Scope::none},
    Grant{"dialog.save", Scope::none},
    Grant{"dialog.message", Scope::none},
    Grant{"dialog.ask", Scope::none},
    Grant{"dialog.confirm", Scope::none},
    Grant{"fs.readTextFile", Scope::granted_path},
    Grant{"fs.writeTextFile", Scope::granted_path},
    Grant{"fs.readFile", Scope::granted_path, true},
    Grant{"fs.readTextFileLines", Scope::granted_path},
    Grant{"fs.readDir", Scope::granted_path},
    Grant{"fs.mkdir", Scope::granted_path},
    Grant{"fs.exists", Scope::granted_path},
    Grant{"updater.check", Scope::none},
    Grant{"updater.download", Scope::none},
    Grant{"updater.install", Scope::none},
    Grant{"updater.downloadAndInstall", Scope::none},
    Grant{"process.restart", Scope::none},
    Grant{"credentials.save", Scope::none},
    Grant{"credentials.read", Scope::none},
    Grant{"credentials.readMany", Scope::none},
    Grant{"credentials.delete", Scope::none},
    Grant{"notification.isPermissionGranted", Scope::none},
    Grant{"notification.requestPermission", Scope::none},
    Grant{"notification.notify", Scope::none},
    Grant{"notification.pending", Scope::none},
    Grant{"notification.active", Scope::none},
    Grant{"notification.cancel", Scope::none},
    Grant{"notification.cancelAll", Scope::none},
    Grant{"notification.removeActive", Scope::none},
    Grant{"notification.createChannel", Scope::none},
    Grant{"notification.removeChannel", Scope::none},
    Grant{"notification.listChannels", Scope::none},
    Grant{"notification.registerActionTypes", Scope::none},
    Grant{"notification.registerListener", Scope::none},
    Grant{"window.isFullscreen", Scope::none},
    Grant{"window.setFullscreen", Scope::none},
    Grant{"window.innerSize", Scope::none},
    Grant{"window.outerSize", Scope::none},
    Grant{"window.innerPosition", Scope::none},
    Grant{"window.outerPosition", Scope::none},
    Grant{"window.scaleFactor", Scope::none},
    Grant{"window.currentMonitor", Scope::none},
    Grant{"window.primaryMonitor", Scope::none},
    Grant{"window.availableMonitors", Scope::none},
    Grant{"window.cursorPosition", Scope::none},
    Grant{"window.title", Scope::none},
    Grant{"window.theme", Scope::none},
    Grant{"window.isMaximized", Scope::none},
    Grant{"window.isMinimized", Scope::none},
    Grant{"window.isFocused", Scope::none},
    Grant{"window.isDecorated", Scope::none},
    Grant{"window.isResizable", Scope::none},
    Grant{"window.isVisible", Scope::none},
    Grant{"window.isClosable", Scope::none},
    Grant{"window.isMaximizable", Scope::none},
    Grant{"window.isMinimizable", Scope::none},
    Grant{"window.isAlwaysOnTop", Scope::none},
    Grant{"window.isEnabled", Scope::none},
    Grant{"webview.size", Scope::none},
    Grant{"webview.position", Scope::none},
    Grant{"app.name", Scope::none},
    Grant{"app.version", Scope::none},
    Grant{"app.identifier", Scope::none},
    Grant{"resources.close", Scope::none},
};

// Only in builds driven by WebDriver: counters that end-to-end tests read.
constexpr std::array kTestBuildGrants = {
    Grant{"http.stats", Scope::none},
};

// Joins the two tables at compile time into one array. Its size is the sum of theirs, so every
// slot is filled from one of them.
constexpr auto kAutomationGrants = [] {
  std::array<Grant, kMainWindowGrants.size() + kTestBuildGrants.size()> all{};
  std::size_t next = 0;
  for (const Grant& grant : kMainWindowGrants) all[next++] = grant;
  for (const Grant& grant : kTestBuildGrants) all[next++] = grant;
  return all;
}();

}  // namespace

std::string origin_of(std::string_view url) {
  const std::string scheme = scheme_of(url);
  if (scheme.empty()) return {};
  std::string_view rest = url.substr(scheme.size() + 1);
  // Without "//" after the scheme there is no host, so the origin is just the scheme and colon:
  // "data:text" gives "data:".
  if (rest.rfind("//", 0) != 0) return scheme + ":";
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#");
  return scheme + "://" + lower(rest.substr(0, end));
}

PermissionSet::PermissionSet(std::string window, std::vector<std::string> origins, std::span<const Grant> grants,
                             const files::PathGrants& paths)
    : window_(std::move(window)), origins_(std::move(origins)), grants_(grants), paths_(paths) {}

// Both tables are constexpr namespace-scope arrays, so the span stays valid for the whole run.
std::span<const Grant> PermissionSet::main_window_grants(bool automation) {
  if (automation) return kAutomationGrants;
  return kMainWindowGrants;
}

std::optional<std::string> PermissionSet::refusal(const Caller& caller, std::string_view op, const Json& args) const {
  const std::string refused = "Not allowed: " + std::string(op);
  // The window is checked before the origin, so a call from another window is refused on that
  // ground whatever its page.
  if (caller.window != window_) return refused + " (window \"" + caller.window + "\" has no access)";
  if (std::find(origins_.begin(), origins_.end(), caller.origin) == origins_.end()) {
    return refused + " (the page at \"" + caller.origin + "\" has no access)";
  }
  // Grants are searched in order and the first entry with the op is used.
  const auto grant = std::find_if(grants_.begin(), grants_.end(), [&](const Grant& g) { return g.op == op; });
  if (grant == grants_.end()) return refused + " is not a permitted operation";
  // A byte URL can reach only the grants marked as byte calls. Any other granted op is refused
  // there, even from a known page.
  if (caller.transport == Transport::byte_url && !grant->byte_call) {
    return refused + " through a byte URL: only byte calls are answered there";
  }

  switch (grant->scope) {
    case Scope::none:
      return std::nullopt;
    case Scope::http_url: {
      // The url argument is checked here before any handler reads it. A missing or non-text url is
      // refused, and so is any scheme other than http or https. scheme_of lower-cases, so "HTTPS:"
      // passes.
      const auto url = args.find("url");
      if (url == args.end() || !url->is_string()) return refused + " needs a URL";
      const std::string scheme = scheme_of(url->get_ref<const std::string&>());
      if (scheme != "http" && scheme != "https") {
        return refused + " for this URL: only http and https URLs may be requested";
      }
      return std::nullopt;
    }
    case Scope::granted_path: {
      const auto path = args.find("path");
      if (path == args.end() || !path->is_string()) return refused + " needs a path";
      // The path text is handed to paths_.contains as given, and a path not held there is refused.
      if (!paths_.contains(path->get_ref<const std::string&>())) {
        return refused + " for this path: only files chosen in a file dialog during this run may be used";
      }
      return std::nullopt;
    }
  }
  // Reached only when scope holds a value outside the listed cases, which is refused rather than
  // allowed.
  return refused;
}

}  // namespace velomir::bridge
