// The reference scanner, a template so the reader's inner loops inline it.
#pragma once

#include <cstddef>
#include <string_view>

namespace velomir::guide {

namespace detail {

// One code point at `at`, and how many bytes it takes; malformed bytes count as one.
char32_t code_point_at(std::string_view text, std::size_t at, std::size_t& length);
// JavaScript's white space and line terminators (the \s of its patterns).
bool is_js_space(char32_t code_point);

inline bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace detail

// /&(#x[0-9a-fA-F]+|#[0-9]+|[^\s&;#]+);/g
template <typename Take>
void for_each_reference(std::string_view text, Take take) {
  std::size_t at = text.find('&');
  while (at != std::string_view::npos) {
    std::size_t end = at + 1;
    bool matched = false;
    if (end < text.size() && text[end] == '#') {
      std::size_t digits = end + 1;
      if (digits < text.size() && text[digits] == 'x') {
        std::size_t hex = digits + 1;
        while (hex < text.size() && detail::is_hex(text[hex])) ++hex;
        if (hex > digits + 1 && hex < text.size() && text[hex] == ';') {
          end = hex;
          matched = true;
        }
      }
      if (!matched) {
        std::size_t decimal = digits;
        while (decimal < text.size() && detail::is_digit(text[decimal])) ++decimal;
        if (decimal > digits && decimal < text.size() && text[decimal] == ';') {
          end = decimal;
          matched = true;
        }
      }
    } else {
      std::size_t name = end;
      while (name < text.size()) {
        const char c = text[name];
        if (c == '&' || c == ';' || c == '#') break;
        std::size_t length = 1;
        if (detail::is_js_space(detail::code_point_at(text, name, length))) break;
        name += length;
      }
      if (name > end && name < text.size() && text[name] == ';') {
        end = name;
        matched = true;
      }
    }
    if (matched) {
      take(text.substr(at + 1, end - at - 1), at, end + 1);
      at = text.find('&', end + 1);
    } else {
      at = text.find('&', at + 1);
    }
  }
}

}  // namespace velomir::guide
