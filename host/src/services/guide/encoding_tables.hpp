// The encodings a guide may declare, as the page's text decoder knows them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace velomir::guide {

struct SingleByteTable {
  std::string_view name;
  std::array<char32_t, 128> upper;  // the characters of bytes 0x80 to 0xFF
};

struct EncodingLabel {
  std::string_view label;  // lower case
  std::string_view name;   // the decoder's name: "utf-8", "windows-1252", "shift_jis"...
};

std::span<const SingleByteTable> single_byte_tables();
std::span<const EncodingLabel> encoding_labels();

}  // namespace velomir::guide
