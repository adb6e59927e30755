/*
 * Tests the embedded asset lookup. A helper builds a Brotli-compressed file table the way the
 * build does. The tests then check which embedded file each requested path resolves to, that
 * decompression restores the original bytes and fails on a cut-short stream, and how
 * percent-decoding and content types by extension behave.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>

#include "assets/lookup.hpp"

namespace velomir::assets {
namespace {

// A small embedded-file table, compressed the way the build does it.
class EmbeddedTable {
 public:
  explicit EmbeddedTable(std::initializer_list<const char*> paths) {
    for (const char* path : paths) {
      const std::string content = std::string("content of ") + path;
      // The buffer starts at Brotli's worst-case bound plus slack, so compression cannot run out
      // of room. On input, size is the capacity; on return, it is the number of bytes written,
      // which the resize below keeps.
      std::string packed(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
      std::size_t size = packed.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                            reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                            reinterpret_cast<std::uint8_t*>(packed.data()));
      packed.resize(size);
      // storage_ and paths_ are deques because each EmbeddedFile points into them. Appending to a
      // deque leaves existing elements where they are, so pointers taken for earlier files stay
      // valid as more are added.
      storage_.push_back(packed);
      paths_.emplace_back(path);
      // Each entry records the path, its content type, the compressed bytes and both the
      // compressed and original sizes.
      files_.push_back({paths_.back(), content_type_for(path),
                        reinterpret_cast<const std::uint8_t*>(storage_.back().data()), storage_.back().size(),
                        content.size()});
    }
  }
  [[nodiscard]] std::span<const EmbeddedFile> files() const { return files_; }

 private:
  std::deque<std::string> storage_;
  std::deque<std::string> paths_;
  std::vector<EmbeddedFile> files_;
};

// Each case pairs a request with the embedded path that should serve it. A path that matches
// nothing falls back to /index.html. A bare name also finds its ".html" file or its folder's
// index.html.
TEST(AssetLookup, RequestedPathsAndServedFiles) {
  const EmbeddedTable table{"/index.html",  "/about.html", "/docs/index.html", "/assets/index-3f9a1c.js",
                            "/my file.txt", "/é.txt"};
  const AssetStore store(table.files());
  const struct {
    const char* requested;
    const char* served;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/settings", "/index.html"},  // not embedded: the page handles its own routes
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/index-3f9a1c.js", "/assets/index-3f9a1c.js"},
      {"/assets/index-3f9a1c.js/", "/assets/index-3f9a1c.js"},  // one trailing slash removed
      {"/assets/index-3f9a1c.js//", "/index.html"},             // only one
      {"/my%20file.txt", "/my file.txt"},
      {"/%C3%A9.txt", "/é.txt"},
      {"/%zz", "/index.html"},  // a bad escape is kept, not rejected
      {"/%FF", "/index.html"},  // invalid UTF-8 is replaced, not rejected
      {"/assets/missing.js", "/index.html"},
  };
  for (const auto& test : cases) {
    const EmbeddedFile* file = store.resolve(test.requested);
    // ASSERT ends the loop at the first null, which the next line would otherwise dereference.
    ASSERT_NE(file, nullptr) << test.requested;
    EXPECT_EQ(file->path, test.served) << test.requested;
  }
}

// With no /index.html there is nothing to fall back to, so an unmatched path gives null while
// "/about" still finds "/about.html".
TEST(AssetLookup, MissingIndexIsNotFound) {
  const EmbeddedTable table{"/about.html"};
  EXPECT_EQ(AssetStore(table.files()).resolve("/settings"), nullptr);
  EXPECT_NE(AssetStore(table.files()).resolve("/about"), nullptr);
}

TEST(AssetLookup, DecompressesToTheOriginalBytes) {
  const EmbeddedTable table{"/index.html"};
  const auto bytes = AssetStore::decompress(table.files()[0]);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes.value(), "content of /index.html");

  EmbeddedFile damaged = table.files()[0];
  // Halving compressed_size cuts the Brotli stream short, so decompress must report failure
  // instead of returning part of the content.
  damaged.compressed_size /= 2;
  EXPECT_FALSE(AssetStore::decompress(damaged).ok());
}

// A malformed escape such as "%zz" or "%4" stays as literal text. A well-formed escape that
// decodes to invalid UTF-8 is replaced; the encoded surrogate's three bytes give three replacement
// sequences.
TEST(PercentDecode, ReplacesInvalidSequences) {
  const struct {
    const char* encoded;
    const char* decoded;
  } cases[] = {
      {"a%20b", "a b"},
      {"%41%62", "Ab"},
      {"%zz", "%zz"},
      {"%4", "%4"},
      {"100%", "100%"},
      {"%C3%A9", "é"},
      {"%FF", "\xEF\xBF\xBD"},
      {"%C3", "\xEF\xBF\xBD"},
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate is not UTF-8
  };
  for (const auto& test : cases) EXPECT_EQ(percent_decode(test.encoded), test.decoded) << test.encoded;
}

// Extensions match regardless of case (".CSS"), and a dot in a folder name does not count when the
// file itself has no extension.
TEST(ContentType, ByExtension) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/main-1a2b.js", "text/javascript"},
      {"/assets/x.CSS", "text/css"},
      {"/icons.svg", "image/svg+xml"},
      {"/favicon.png", "image/png"},
      {"/data.bin", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& test : cases) EXPECT_EQ(content_type_for(test.path), test.type) << test.path;
}

}  // namespace
}  // namespace velomir::assets
