// How a path requested by the web view maps to an embedded file.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "assets/embedded_files.hpp"
#include "services/core/result.hpp"

namespace velomir::assets {

// Decodes %XX escapes; a '%' not followed by two hex digits stays as it is and
// bytes that are not valid UTF-8 become U+FFFD, so no path is ever rejected.
std::string percent_decode(std::string_view text);

// The content type served for a file name, from its extension.
std::string_view content_type_for(std::string_view path);

class AssetStore {
 public:
  explicit AssetStore(std::span<const EmbeddedFile> files) : files_(files) {}

  // Applies the lookup rules: one trailing '/' removed, percent-decoded, an
  // empty path meaning index.html; then the path itself, with ".html", with
  // "/index.html", and finally index.html. Null only if index.html is absent.
  [[nodiscard]] const EmbeddedFile* resolve(std::string_view request_path) const;
  [[nodiscard]] const EmbeddedFile* find(std::string_view absolute_path) const;

  [[nodiscard]] static core::Result<std::string> decompress(const EmbeddedFile& file);

 private:
  std::span<const EmbeddedFile> files_;
};

}  // namespace velomir::assets
