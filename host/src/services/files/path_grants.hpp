// Paths the user picked in an open or save dialog during this run. The file
// service accepts these and nothing else. Main thread only.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace velomir::files {

class PathGrants {
 public:
  void grant(std::string_view path);
  // True for a granted path, compared after lexical normalisation.
  [[nodiscard]] bool contains(std::string_view path) const;

 private:
  std::set<std::string> paths_;
};

}  // namespace velomir::files
