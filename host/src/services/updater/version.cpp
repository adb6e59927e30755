/*
 * Parses version strings of the form major.minor.patch, with an optional "-" pre-release part and
 * "+" build part, and orders them by semantic-versioning precedence. parse_version validates every
 * part and keeps the full text, build metadata included, but compare_versions ignores the build
 * part. Core numbers compare numerically, then pre-release identifiers one by one.
 */
#include "services/updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace velomir::updater {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits without a leading zero (other than "0" itself).
std::optional<std::uint64_t> number(std::string_view text) {
  // "007" is refused for its leading zero, and a value past the uint64 range, such as twenty
  // nines, fails in from_chars.
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty text gives one empty part, which
// the callers' checks then refuse.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Numeric identifiers sort below alphanumeric ones. Two numbers compare by length and then by
// digits, so "9" < "10" without any conversion; this depends on there being no leading zeros,
// which parse_version ensures.
int compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // Compare as numbers without overflow: the longer (no leading zeros) is larger.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order == 0 ? 0 : 1);
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (text.empty() || text.size() > kMaxVersionLength) return std::nullopt;
  std::string_view rest = text;
  // The build part is split off first, so a hyphen inside it, as in "1.2.3+build-5", is not read
  // as a pre-release. An empty build such as "1.2.3+" fails as one empty identifier.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (const auto part : split(rest.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return std::nullopt;
    }
    rest = rest.substr(0, plus);
  }
  std::string_view pre;
  // The first hyphen starts the pre-release, and later hyphens belong to its identifiers, as in
  // "1.0.0-rc-1".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]);
  const auto minor = number(core[1]);
  const auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;

  Version version{*major, *minor, *patch, {}, std::string(text)};
  if (!pre.empty()) {
    for (const auto part : split(pre, '.')) {
      // Numeric pre-release identifiers may not have leading zeros, so "01" is refused.
      if (!is_identifier(part) || (is_digits(part) && !number(part))) return std::nullopt;
      version.pre_release.emplace_back(part);
    }
  }
  return version;
}

// Returns -1, 0 or 1.
int compare_versions(const Version& a, const Version& b) {
  for (const auto& [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A release is newer than any of its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  // Shared identifiers decide first; if they are all equal, the longer list is newer, so
  // 1.0.0-alpha < 1.0.0-alpha.1.
  const std::size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (const int order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) return order;
  }
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

}  // namespace velomir::updater
