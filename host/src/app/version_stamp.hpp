#pragma once

#include <cstddef>
#include <string_view>

namespace velomir::app {

inline constexpr std::size_t kVersionStampSize = 64;
inline constexpr std::string_view kVersionStampMarker = "VELOMIR_VERSION_STAMP=";

extern const char kVersionStamp[kVersionStampSize];

// The version text that follows the marker.
inline std::string_view stamped_version() { return std::string_view(kVersionStamp + kVersionStampMarker.size()); }

}  // namespace velomir::app
