// Release versions: MAJOR.MINOR.PATCH with an optional pre-release part
// ("1.2.0-beta.2") and optional build metadata ("+linux"), ordered as
// semantic versioning orders them. A version names a folder of the install,
// so only this strict form is accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velomir::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // empty for a release
  std::string text;                      // as given, build metadata included
};

inline constexpr std::size_t kMaxVersionLength = 64;

// Null unless `text` is a well-formed version of at most kMaxVersionLength characters.
std::optional<Version> parse_version(std::string_view text);

// Negative, zero or positive as `a` is older than, as old as, or newer than `b`.
// Build metadata does not take part.
int compare_versions(const Version& a, const Version& b);

}  // namespace velomir::updater
