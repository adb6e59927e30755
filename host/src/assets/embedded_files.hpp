// The interface files compiled into the executable. The table itself is
// generated at build time (tools/embed.cpp) from the built interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velomir::assets {

struct EmbeddedFile {
  std::string_view path;  // absolute, e.g. "/index.html"
  std::string_view content_type;
  const std::uint8_t* compressed;  // brotli
  std::size_t compressed_size;
  std::size_t size;  // decompressed
};

// Defined by the generated source.
std::span<const EmbeddedFile> embedded_files();

}  // namespace velomir::assets
