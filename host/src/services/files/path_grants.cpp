/*
 * Turns absolute paths without ".." into a canonical form, with the parent folder resolved by
 * realpath and the last component kept as written, and keeps a set of granted canonical forms that
 * resolve() matches exactly.
 */
#include "services/files/path_grants.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace velomir::files {
namespace fs = std::filesystem;

std::optional<std::string> canonical_path(std::string_view path) {
  const fs::path given(path);
  if (!given.is_absolute()) return std::nullopt;
  for (const auto& component : given) {
    if (component == "..") return std::nullopt;
  }
  fs::path normal = given.lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();  // "/a/b/" names the folder "/a/b"
  if (normal == normal.root_path()) return normal.string();
  // realpath allocates with malloc, hence std::free; "/home/u/./docs/a.json" becomes
  // realpath("/home/u/docs") joined with "a.json", so a link named a.json stays unresolved.
  const std::unique_ptr<char, decltype(&std::free)> parent(::realpath(normal.parent_path().c_str(), nullptr),
                                                           &std::free);
  if (parent == nullptr) return std::nullopt;
  return (fs::path(parent.get()) / normal.filename()).string();
}

void PathGrants::grant(std::string_view path) {
  if (auto canonical = canonical_path(path)) paths_.insert(std::move(*canonical));
}

std::optional<std::string> PathGrants::resolve(std::string_view path) const {
  auto canonical = canonical_path(path);
  if (!canonical || paths_.count(*canonical) == 0) return std::nullopt;
  return canonical;
}

}  // namespace velomir::files
