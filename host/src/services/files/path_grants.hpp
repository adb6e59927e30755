// Paths the user picked in an open or save dialog during this run. The file
// service accepts these and nothing else. Main thread only.
//
// Paths are compared in canonical form: the real path of the parent folder
// (symlinks resolved, at grant and again at each use) joined with the last
// component. A path with a ".." component is never accepted, so
// "<granted folder>/link/../a.json" cannot reach through a symlink, and a
// folder swapped for a link after the dialog no longer matches.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velomir::files {

// The canonical form described above; null for a relative path, a path with
// a ".." component, or one whose parent folder does not exist.
std::optional<std::string> canonical_path(std::string_view path);

class PathGrants {
 public:
  void grant(std::string_view path);
  // The canonical form of `path` when it is granted, else null. File
  // operations use this form, not the spelling the page sent.
  [[nodiscard]] std::optional<std::string> resolve(std::string_view path) const;
  [[nodiscard]] bool contains(std::string_view path) const { return resolve(path).has_value(); }

 private:
  std::set<std::string> paths_;
};

}  // namespace velomir::files
