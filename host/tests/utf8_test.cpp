/*
 * Checks `is_utf8` on valid and invalid byte sequences and `utf8_sequence_length` at chosen
 * offsets of one mixed string.
 */
#include "services/core/utf8.hpp"

#include <gtest/gtest.h>

namespace velomir::core {
namespace {

TEST(Utf8, Validation) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"plain", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x93\xBA", true},
      {"\xC3", false},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xE0\x80\xAF", false},
      {"\xF4\x90\x80\x80", false},
      {"\xFF", false},
      // The edges of each range: first and last of the three- and four-byte forms.
      {"\xE0\xA0\x80", true},
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xE2\x82", false},
      {"caf\xC3\xA9\x80", false},
  };
  for (const auto& test : cases) EXPECT_EQ(is_utf8(test.text), test.valid) << test.text;
}

// Offsets 0, 1, 3 and 6 start sequences of one to four bytes. Offsets 2 and 10 fall on bytes that
// do not start a sequence, so the expected length there is 0.
TEST(Utf8, SequenceLengthAtEachPosition) {
  const std::string_view text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBA\x80";
  EXPECT_EQ(utf8_sequence_length(text, 0), 1u);
  EXPECT_EQ(utf8_sequence_length(text, 1), 2u);
  EXPECT_EQ(utf8_sequence_length(text, 3), 3u);
  EXPECT_EQ(utf8_sequence_length(text, 6), 4u);
  EXPECT_EQ(utf8_sequence_length(text, 10), 0u);
  EXPECT_EQ(utf8_sequence_length(text, 2), 0u);
}

}  // namespace
}  // namespace velomir::core
