// Update packages: a tar archive, gzip-compressed or not, holding the files
// of one version relative to its folder (bin/velomir, share/...). Only
// folders and regular files are accepted; no entry may name a path outside
// the version's folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "services/core/result.hpp"
#include "services/updater/file_ops.hpp"

namespace velomir::updater {

struct UnpackLimits {
  std::size_t max_entries = 10'000;
  std::uint64_t max_total_bytes = 4ull << 30;
  std::size_t max_path_length = 1024;
};

// The entry's path relative to the version's folder: "." parts and a leading
// "./" dropped; absolute paths, ".." parts and empty names refused. An empty
// result stands for the folder itself.
core::Result<fs::path> checked_entry_path(std::string_view name, std::size_t max_length = 1024);

// Unpacks `package` into the existing, empty folder `destination`. On failure
// the folder may hold part of the package; the caller removes it.
core::Result<core::Unit> unpack_package(FileOps& ops, const fs::path& package, const fs::path& destination,
                                        const UnpackLimits& limits = {});

}  // namespace velomir::updater
