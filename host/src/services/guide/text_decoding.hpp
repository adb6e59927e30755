// A guide's bytes as UTF-8, decoded as the page's text decoder decodes them (the encoding
// standard's decoders: malformed input becomes U+FFFD, a leading byte-order mark is dropped).
//
// The encoding comes from a byte-order mark, else from the XML declaration, else UTF-8; see
// interface/guide-data/guide-text.ts, whose rules these are. A document that only declares a
// legacy encoding is read as UTF-8 when it is valid UTF-8 throughout, which the caller learns
// only at its end (see Utf8Validator).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "services/guide/encoding_tables.hpp"

namespace velomir::guide {

enum class EncodingKind { utf8, utf16le, utf16be, single_byte, unsupported };

struct SniffedEncoding {
  EncodingKind kind = EncodingKind::utf8;
  const SingleByteTable* table = nullptr;  // for single_byte
  std::string name = "utf-8";
  bool declared = false;  // only declared: valid UTF-8 still wins
};

// How many leading bytes sniffing looks at.
constexpr std::size_t kSniffBytes = 1024;

SniffedEncoding sniff_encoding(std::span<const std::uint8_t> head);

class TextDecoder {
 public:
  explicit TextDecoder(const SniffedEncoding& encoding);
  // Appends the UTF-8 form of `bytes` to `out`; `last` flushes an unfinished sequence.
  void decode(std::span<const std::uint8_t> bytes, std::string& out, bool last);

 private:
  void emit(char32_t code_point, std::string& out);
  void decode_utf8(std::span<const std::uint8_t> bytes, std::string& out, bool last);
  void decode_utf16(std::span<const std::uint8_t> bytes, std::string& out, bool last);

  EncodingKind kind_;
  const SingleByteTable* table_;
  bool first_ = true;
  // UTF-8 state
  int needed_ = 0;
  int seen_ = 0;
  char32_t code_ = 0;
  std::uint8_t lower_ = 0x80;
  std::uint8_t upper_ = 0xbf;
  // UTF-16 state
  int lead_byte_ = -1;
  int lead_surrogate_ = -1;
};

// Whether a byte stream is valid UTF-8 throughout, fed in pieces (the sequences themselves are
// judged by core::utf8_sequence_length).
class Utf8Validator {
 public:
  void feed(std::span<const std::uint8_t> bytes);
  [[nodiscard]] bool valid_at_end() const { return valid_ && pending_.empty(); }

 private:
  static constexpr std::size_t kLongestSequence = 4;
  bool valid_ = true;
  // The start of a sequence cut by the end of the last piece, shorter than kLongestSequence.
  std::string pending_;
};

}  // namespace velomir::guide
