/*
 * Maps request paths from the web view to files compiled into the executable and decompresses
 * them. resolve percent-decodes a path and tries several candidate names through find, a linear
 * scan of the table. content_type_for picks a MIME type from the lowercased extension. decompress
 * inflates a brotli entry into a string of its recorded size and reports damage as an error.
 */
#include "assets/lookup.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "services/core/utf8.hpp"

namespace velomir::assets {
namespace {

// Returns -1 for any character that is not a hex digit, so the caller keeps a malformed escape as
// it is.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Index i + 2 must exist: "%2F" has size 3, and at i = 0 the test is 2 < 3.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%41" gives 4 * 16 + 1 = 65, the byte 'A'. Skipping two characters leaves the loop's ++i
        // to step past the escape.
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  std::string decoded;
  decoded.reserve(bytes.size());
  // Second pass over the decoded bytes. Where utf8_sequence_length returns 0, one byte is replaced
  // by the three-byte encoding of U+FFFD and the scan moves on by a single byte; otherwise the
  // whole sequence is copied.
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = core::utf8_sequence_length(bytes, i);
    if (length == 0) {
      decoded += "\xEF\xBF\xBD";
      ++i;
    } else {
      decoded.append(bytes, i, length);
      i += length;
    }
  }
  return decoded;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  const auto dot = path.rfind('.');
  // A dot followed later by a '/' belongs to a directory name, so "/v1.2/app" counts as having no
  // extension.
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
    return "application/octet-stream";
  }
  // The extension keeps its dot and is lowercased, so "logo.PNG" matches ".png".
  std::string extension(path.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [suffix, type] : kTypes) {
    if (suffix == extension) return type;
  }
  return "application/octet-stream";
}

// Exact, case-sensitive comparison in table order. The first entry with the path wins.
const EmbeddedFile* AssetStore::find(std::string_view absolute_path) const {
  const auto found =
      std::find_if(files_.begin(), files_.end(), [&](const EmbeddedFile& file) { return file.path == absolute_path; });
  return found == files_.end() ? nullptr : &*found;
}

const EmbeddedFile* AssetStore::resolve(std::string_view request_path) const {
  // Only one trailing slash is removed, so "a//" becomes "a/".
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // Candidates in order: "/docs/" becomes "docs" and tries /docs, /docs.html, /docs/index.html and
  // then /index.html. Any unknown path therefore falls back to the entry page.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    if (const EmbeddedFile* file = find("/" + candidate)) return file;
  }
  return nullptr;
}

core::Result<std::string> AssetStore::decompress(const EmbeddedFile& file) {
  // The output buffer is exactly the recorded size, and decoding fails if the stream would need
  // more room.
  std::string bytes(file.size, '\0');
  std::size_t decoded_size = bytes.size();
  const auto status = BrotliDecoderDecompress(file.compressed_size, file.compressed, &decoded_size,
                                              reinterpret_cast<std::uint8_t*>(bytes.data()));
  // Output shorter than the recorded size also counts as damage.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file.size) {
    return core::Error{"embedded file " + std::string(file.path) + " is damaged"};
  }
  return bytes;
}

}  // namespace velomir::assets
