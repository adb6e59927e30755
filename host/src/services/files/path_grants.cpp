#include "services/files/path_grants.hpp"

#include <filesystem>

namespace velomir::files {
namespace {

// Empty when the path is not absolute: relative paths are never granted.
std::string normalise(std::string_view path) {
  const std::filesystem::path parsed(path);
  if (!parsed.is_absolute()) return {};
  return parsed.lexically_normal().string();
}

}  // namespace

void PathGrants::grant(std::string_view path) {
  if (auto normal = normalise(path); !normal.empty()) paths_.insert(std::move(normal));
}

bool PathGrants::contains(std::string_view path) const {
  const auto normal = normalise(path);
  return !normal.empty() && paths_.count(normal) > 0;
}

}  // namespace velomir::files
