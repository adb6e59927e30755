// File operations for paths the page is allowed to use. Which paths those are
// is decided before a call gets here (the permission set and PathGrants).
// Errors name the path and the reason in plain words.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/core/result.hpp"

namespace velomir::files {

struct DirEntry {
  std::string name;
  bool is_directory = false;
  bool is_file = false;
  bool is_symlink = false;
};

core::Result<std::string> read_text_file(const std::string& path);
// Writes a new file beside the target under a random name (created with
// O_EXCL | O_NOFOLLOW, so nothing planted there is opened or followed),
// flushes it to disk and renames it over the target. A failed write leaves
// the old contents in place; a symlink at the target is replaced, not
// followed.
core::Result<core::Unit> write_text_file(const std::string& path, const std::string& contents);
// The same, with the temporary names to try given by the caller (tests).
core::Result<core::Unit> write_text_file(const std::string& path, const std::string& contents,
                                         const std::function<std::string()>& next_temporary_name);
core::Result<std::vector<std::uint8_t>> read_file(const std::string& path);
core::Result<std::vector<std::string>> read_text_file_lines(const std::string& path);
core::Result<std::vector<DirEntry>> read_dir(const std::string& path);
core::Result<core::Unit> make_dir(const std::string& path, bool recursive);
bool exists(const std::string& path);

}  // namespace velomir::files
