// The release manifest the update endpoint answers with (docs/updates.md):
//
//   {"version": "0.6.0", "date": "2025-06-01T12:00:00Z", "notes": "- ...",
//    "packages": {"linux-x86_64": {"url": "https://...", "size": 12345678,
//                                  "signature": "<minisign signature file text>"}}}
//
// "date" and "notes" may be left out; members not named here are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/core/result.hpp"
#include "services/updater/version.hpp"

namespace velomir::updater {

struct Release {
  Version version;
  std::string date;
  std::string notes;
  std::string url;
  std::uint64_t size = 0;
  std::string signature;
};

inline constexpr std::size_t kMaxManifestBytes = 1u << 20;
inline constexpr std::uint64_t kMaxPackageBytes = 4ull << 30;

// The package key of this build, such as "linux-x86_64".
std::string platform_name();

core::Result<Release> parse_manifest(std::string_view text, std::string_view platform);

}  // namespace velomir::updater
