// One guide document from its raw bytes to the compact form: unpacking (gzip, xz), decoding to
// UTF-8, reading XMLTV and applying the guide rules, fed piece by piece. Holds the programmes
// read so far, never the document; a document whose declared encoding cannot be settled before
// its end is kept in an anonymous temporary file meanwhile.
//
// Not thread-safe; one document per instance.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "services/guide/compact_guide.hpp"
#include "services/guide/inflate.hpp"
#include "services/guide/text_decoding.hpp"
#include "services/guide/xmltv_reader.hpp"

namespace velomir::guide {

struct DocumentLimits {
  EntityLimits entities;
  std::uint64_t unpacked_bytes = 8ull << 30;  // what a compressed guide may unpack to
};

enum class Outcome {
  ok,
  refused,      // entity limits: no reader may read it
  failed,       // damaged or too large: nothing else can read it either
  unsupported,  // the page's own reader must read it
};

struct DocumentResult {
  Outcome outcome = Outcome::ok;
  std::string message;                // for anything but ok
  std::vector<std::uint8_t> compact;  // for ok
};

class GuideDocument {
 public:
  explicit GuideDocument(DocumentLimits limits = {});
  ~GuideDocument();
  GuideDocument(const GuideDocument&) = delete;
  GuideDocument& operator=(const GuideDocument&) = delete;

  // False once reading has stopped early; the rest of the document need not be fed.
  bool feed(std::span<const std::uint8_t> bytes);
  DocumentResult finish(double written_at = 0);

  [[nodiscard]] std::size_t programmes() const { return builder_.programmes(); }

 private:
  // The unpacking front for the compression the first bytes show.
  std::unique_ptr<Inflater> make_inflater();
  void unpacked(std::span<const std::uint8_t> bytes);
  void decoded(std::span<const std::uint8_t> bytes, bool last);
  void fail(Outcome outcome, std::string message);
  [[nodiscard]] bool stopped() const { return outcome_ != Outcome::ok || reader_status_ != ReadStatus::reading; }

  DocumentLimits limits_;
  std::vector<std::uint8_t> magic_;  // the first bytes, until the compression is known
  std::unique_ptr<Inflater> inflater_;
  std::vector<std::uint8_t> head_;  // the first unpacked bytes, until the encoding is known
  std::optional<SniffedEncoding> encoding_;
  std::optional<TextDecoder> decoder_;
  std::FILE* spool_ = nullptr;  // while a declared encoding waits for the end
  Utf8Validator validator_;
  std::string text_;
  GuideBuilder builder_;
  XmltvReader reader_;
  ReadStatus reader_status_ = ReadStatus::reading;
  Outcome outcome_ = Outcome::ok;
  std::string message_;
};

}  // namespace velomir::guide
