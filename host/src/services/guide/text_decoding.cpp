/*
 * Works out a guide's text encoding from its first bytes and turns the bytes into UTF-8 piece by
 * piece. sniff_encoding looks for a byte-order mark or a UTF-16 "<?", then for the XML
 * declaration's encoding label, which it looks up in the label and single-byte tables; its result
 * sets up a TextDecoder. TextDecoder keeps state between decode calls, so a sequence cut by a
 * piece's end is completed by the next piece, and only a call with `last` set flushes a leftover
 * as U+FFFD. Utf8Validator separately tracks whether the raw stream is valid UTF-8 throughout,
 * carrying a cut sequence in the same way.
 */
#include "services/guide/text_decoding.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "services/core/utf8.hpp"
#include "services/guide/xmltv_rules.hpp"

namespace velomir::guide {
namespace {

constexpr char32_t kReplacement = 0xfffd;

std::string lower_trimmed(std::string_view text) {
  const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// /^<\?xml[ \t\r\n][^>]*?[ \t\r\n]encoding[ \t\r\n]*=[ \t\r\n]*(?:"([^"]*)"|'([^']*)')/
std::optional<std::string> declared_label(std::string_view head) {
  // The text must begin with "<?xml" followed by XML whitespace, so "<?xml-stylesheet" is rejected
  // here.
  if (head.substr(0, 5) != "<?xml" || head.size() < 6 || !is_xml_space(head[5])) return std::nullopt;
  const auto close = head.find('>');
  // With no ">" in the window, npos makes the whole window the declaration.
  const std::string_view declaration = head.substr(0, close);  // [^>]*? cannot pass a ">"
  for (std::size_t at = 5; at < declaration.size(); ++at) {
    // Every whitespace followed by "encoding" is a candidate, and a failed candidate moves on to
    // later ones, as the pattern's lazy match would retry.
    if (!is_xml_space(declaration[at]) || declaration.substr(at + 1, 8) != "encoding") continue;
    std::size_t next = at + 9;
    while (next < declaration.size() && is_xml_space(declaration[next])) ++next;
    if (next >= declaration.size() || declaration[next] != '=') continue;
    ++next;
    while (next < declaration.size() && is_xml_space(declaration[next])) ++next;
    if (next >= head.size() || (head[next] != '"' && head[next] != '\'')) continue;
    // The closing quote is searched in all of head, since a quoted value may contain ">";
    // `encoding="latin1"` yields "latin1".
    const auto end = head.find(head[next], next + 1);
    if (end == std::string_view::npos) continue;
    return std::string(head.substr(next + 1, end - next - 1));
  }
  return std::nullopt;
}

// Where the well-formed UTF-8 from `at` ends: before a malformed sequence, or one the end cuts.
std::size_t well_formed_end(std::span<const std::uint8_t> bytes, std::size_t at) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (at < text.size()) {
    // ASCII, eight bytes at a time.
    while (at + 8 <= text.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, 8);
      // Any byte with its high bit set stops the eight-byte step; memcpy reads the word without
      // alignment concerns.
      if ((word & 0x8080808080808080ull) != 0) break;
      at += 8;
    }
    if (at == text.size()) break;
    const std::size_t length = core::utf8_sequence_length(text, at);
    // A length of 0 marks a sequence that is malformed or cut by the end, and the well-formed run
    // stops before it.
    if (length == 0) return at;
    at += length;
  }
  return at;
}

}  // namespace

SniffedEncoding sniff_encoding(std::span<const std::uint8_t> head) {
  // Positions past the end give -1, so a short head never matches a magic byte.
  const auto at = [&](std::size_t i) { return i < head.size() ? static_cast<int>(head[i]) : -1; };
  SniffedEncoding sniffed;
  // A UTF-8 byte-order mark keeps the defaults (utf8, not declared), and the declaration is not
  // read.
  if (at(0) == 0xef && at(1) == 0xbb && at(2) == 0xbf) return sniffed;
  if ((at(0) == 0xfe && at(1) == 0xff) || (at(0) == 0x00 && at(1) == 0x3c && at(2) == 0x00 && at(3) == 0x3f)) {
    sniffed.kind = EncodingKind::utf16be;
    sniffed.name = "utf-16be";
    return sniffed;
  }
  if ((at(0) == 0xff && at(1) == 0xfe) || (at(0) == 0x3c && at(1) == 0x00 && at(2) == 0x3f && at(3) == 0x00)) {
    sniffed.kind = EncodingKind::utf16le;
    sniffed.name = "utf-16le";
    return sniffed;
  }
  // Only the first kSniffBytes (1024) bytes are searched for a declaration.
  const auto window = head.subspan(0, std::min(head.size(), kSniffBytes));
  const std::string_view text(reinterpret_cast<const char*>(window.data()), window.size());
  const auto label = declared_label(text);
  if (!label) return sniffed;
  // Labels are compared lowercased and trimmed, so " ISO-8859-1 " is looked up as "iso-8859-1".
  const std::string wanted = lower_trimmed(*label);
  const auto labels = encoding_labels();
  const auto found =
      std::find_if(labels.begin(), labels.end(), [&](const EncodingLabel& entry) { return entry.label == wanted; });
  // UTF-16 declared in single bytes leaves the document UTF-8.
  if (found != labels.end() && (found->name == "utf-8" || found->name.substr(0, 6) == "utf-16")) return sniffed;
  sniffed.declared = true;
  if (found == labels.end()) {
    // The page's decoder may know a label this table lacks; only a document that is valid UTF-8
    // throughout is certain to read the same here.
    sniffed.kind = EncodingKind::unsupported;
    sniffed.name = wanted;
    return sniffed;
  }
  sniffed.name = std::string(found->name);
  const auto tables = single_byte_tables();
  const auto table = std::find_if(tables.begin(), tables.end(),
                                  [&](const SingleByteTable& entry) { return entry.name == found->name; });
  // A known label without a single-byte table is unsupported as well, and decode then appends
  // nothing for it.
  if (table == tables.end()) {
    sniffed.kind = EncodingKind::unsupported;
  } else {
    sniffed.kind = EncodingKind::single_byte;
    sniffed.table = &*table;
  }
  return sniffed;
}

TextDecoder::TextDecoder(const SniffedEncoding& encoding) : kind_(encoding.kind), table_(encoding.table) {}

void TextDecoder::emit(char32_t code_point, std::string& out) {
  // Only the very first code point can be dropped, and only when it is U+FEFF in a UTF-8 or UTF-16
  // decoder.
  if (first_) {
    first_ = false;
    if (code_point == 0xfeff && kind_ != EncodingKind::single_byte) return;
  }
  append_utf8(out, code_point);
}

void TextDecoder::decode(std::span<const std::uint8_t> bytes, std::string& out, bool last) {
  switch (kind_) {
    case EncodingKind::utf8:
      decode_utf8(bytes, out, last);
      return;
    case EncodingKind::utf16le:
    case EncodingKind::utf16be:
      decode_utf16(bytes, out, last);
      return;
    case EncodingKind::single_byte:
      // Bytes below 0x80 are ASCII; the upper half indexes the table, so 0xe9 reads upper[0x69].
      for (const std::uint8_t byte : bytes) emit(byte < 0x80 ? byte : table_->upper[byte - 0x80], out);
      return;
    case EncodingKind::unsupported:
      return;
  }
}

// The encoding standard's UTF-8 decoder.
void TextDecoder::decode_utf8(std::span<const std::uint8_t> bytes, std::string& out, bool last) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t byte = bytes[i];
    if (needed_ == 0) {
      // Well-formed text goes across as it is; the steps below see only what is not.
      if (!first_) {
        const std::size_t end = well_formed_end(bytes, i);
        if (end > i) {
          out.append(reinterpret_cast<const char*>(bytes.data() + i), end - i);
          i = end;
          continue;
        }
      }
      ++i;
      if (byte < 0x80) {
        emit(byte, out);
      } else if (byte >= 0xc2 && byte <= 0xdf) {
        // The lead byte sets the payload bits and the range of the next byte: E0 needs A0..BF and
        // F0 needs 90..BF (no overlong forms), ED needs 80..9F (no surrogates), F4 needs 80..8F
        // (nothing above U+10FFFF). E2 82 AC builds 2, then 0x82, then 0x20ac.
        needed_ = 1;
        code_ = byte & 0x1f;
      } else if (byte >= 0xe0 && byte <= 0xef) {
        if (byte == 0xe0) lower_ = 0xa0;
        if (byte == 0xed) upper_ = 0x9f;
        needed_ = 2;
        code_ = byte & 0x0f;
      } else if (byte >= 0xf0 && byte <= 0xf4) {
        if (byte == 0xf0) lower_ = 0x90;
        if (byte == 0xf4) upper_ = 0x8f;
        needed_ = 3;
        code_ = byte & 0x07;
      } else {
        emit(kReplacement, out);
      }
      continue;
    }
    // i is not advanced, so the offending byte is read again as a new start; E2 41 gives U+FFFD
    // then "A".
    if (byte < lower_ || byte > upper_) {
      // The byte starts over; the sequence so far is one replacement.
      needed_ = seen_ = 0;
      code_ = 0;
      lower_ = 0x80;
      upper_ = 0xbf;
      emit(kReplacement, out);
      continue;
    }
    ++i;
    lower_ = 0x80;
    upper_ = 0xbf;
    code_ = (code_ << 6) | (byte & 0x3f);
    if (++seen_ == needed_) {
      const char32_t done = code_;
      needed_ = seen_ = 0;
      code_ = 0;
      emit(done, out);
    }
  }
  // Without `last`, an unfinished sequence stays in the state for the next piece.
  if (last && needed_ != 0) {
    needed_ = seen_ = 0;
    code_ = 0;
    lower_ = 0x80;
    upper_ = 0xbf;
    emit(kReplacement, out);
  }
}

// The encoding standard's UTF-16 decoder (shared by both byte orders).
void TextDecoder::decode_utf16(std::span<const std::uint8_t> bytes, std::string& out, bool last) {
  const bool little = kind_ == EncodingKind::utf16le;
  for (const std::uint8_t byte : bytes) {
    // A code unit needs two bytes, which may arrive in different pieces; -1 means none is held.
    if (lead_byte_ < 0) {
      lead_byte_ = byte;
      continue;
    }
    const char32_t unit =
        little ? static_cast<char32_t>(lead_byte_ | (byte << 8)) : static_cast<char32_t>((lead_byte_ << 8) | byte);
    lead_byte_ = -1;
    // A held lead surrogate followed by a trail unit combines: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = U+1F600. Followed by anything else, it becomes U+FFFD and the unit is then handled
    // below.
    if (lead_surrogate_ >= 0) {
      const auto lead = static_cast<char32_t>(lead_surrogate_);
      lead_surrogate_ = -1;
      if (unit >= 0xdc00 && unit <= 0xdfff) {
        emit(0x10000 + ((lead - 0xd800) << 10) + (unit - 0xdc00), out);
        continue;
      }
      emit(kReplacement, out);
    }
    if (unit >= 0xd800 && unit <= 0xdbff) {
      lead_surrogate_ = static_cast<int>(unit);
    } else if (unit >= 0xdc00 && unit <= 0xdfff) {
      emit(kReplacement, out);
    } else {
      emit(unit, out);
    }
  }
  // An odd byte or an unpaired lead surrogate left at the end becomes a single U+FFFD.
  if (last && (lead_byte_ >= 0 || lead_surrogate_ >= 0)) {
    lead_byte_ = lead_surrogate_ = -1;
    emit(kReplacement, out);
  }
}

void Utf8Validator::feed(std::span<const std::uint8_t> bytes) {
  // Once invalid, the stream stays invalid and later pieces are ignored.
  if (!valid_) return;
  std::size_t at = 0;
  // A sequence the last piece cut: complete it from the front of this one.
  while (!pending_.empty() && at < bytes.size()) {
    pending_ += static_cast<char>(bytes[at++]);
    const std::size_t length = core::utf8_sequence_length(pending_, 0);
    // If the sequence found is shorter than the bytes gathered, at steps back so the extra bytes
    // are checked again below.
    if (length != 0) {
      at -= pending_.size() - length;
      pending_.clear();
    } else if (pending_.size() >= kLongestSequence) {
      valid_ = false;
      return;
    }
  }
  // The piece ran out before the cut sequence was complete; it keeps waiting.
  if (!pending_.empty()) return;
  at = well_formed_end(bytes, at);
  // What is left is malformed, unless it is the start of a sequence the next piece completes.
  if (bytes.size() - at >= kLongestSequence) {
    valid_ = false;
    return;
  }
  pending_.assign(reinterpret_cast<const char*>(bytes.data() + at), bytes.size() - at);
}

}  // namespace velomir::guide
