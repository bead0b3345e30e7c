/*
 * Checks UTF-8 decoding on well-formed and malformed byte sequences. A table of single sequences
 * goes through both decode_utf8 and is_utf8, and a second test covers reading at an offset, at the
 * end of the text and from an empty text.
 */
#include "utils/utf8.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace jorvane::utils {
namespace {
namespace JORVANE_THIS_FILE {

struct Case {
  std::string_view text;
  char32_t code_point;
  std::size_t size;
  bool valid;
};

TEST(Utf8, DecodesOnlyWellFormedSequences) {
  const Case cases[] = {
      {"A", U'A', 1, true},
      {"\xC3\xA9", 0xE9, 2, true},
      {"\xE2\x82\xAC", 0x20AC, 3, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\xED\x9F\xBF", 0xD7FF, 3, true},
      {"\xC0\x80", 0xFFFD, 1, false},          // overlong
      {"\xC1\xBF", 0xFFFD, 1, false},          // overlong
      {"\xE0\x9F\xBF", 0xFFFD, 1, false},      // overlong
      {"\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},  // overlong
      {"\xED\xA0\x80", 0xFFFD, 1, false},      // surrogate
      {"\xED\xBF\xBF", 0xFFFD, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0xFFFD, 1, false},
      {"\xE2\x82", 0xFFFD, 1, false},          // truncated
      {"\xE2\x41\xAC", 0xFFFD, 1, false},      // not a continuation
      {"\x80", 0xFFFD, 1, false},              // stray continuation
  };
  for (const auto& c : cases) {
    const Utf8Char ch = decode_utf8(c.text, 0);
    EXPECT_EQ(ch.code_point, c.code_point) << c.text;
    // Each malformed row expects size 1 with U+FFFD, so a caller that steps by size still moves
    // forward and tries again at the next byte.
    EXPECT_EQ(ch.size, c.size) << c.text;
    EXPECT_EQ(ch.valid, c.valid) << c.text;
    // A row holds a single sequence, so the verdict on the whole text must match the one on its
    // first character.
    EXPECT_EQ(is_utf8(c.text), c.valid) << c.text;
  }
}

TEST(Utf8, ReadsAtAnOffsetAndNeverPastTheEnd) {
  // Four bytes in all, with the three-byte character at offset 1, so substr(0, 3) keeps two of its
  // bytes.
  const std::string_view text = "a\xE2\x82\xAC";
  EXPECT_EQ(decode_utf8(text, 1).code_point, 0x20AC);
  EXPECT_FALSE(decode_utf8(text.substr(0, 3), 1).valid);  // cut inside the character
  EXPECT_FALSE(decode_utf8(text, text.size()).valid);
  EXPECT_TRUE(is_utf8(""));
  EXPECT_FALSE(is_utf8("ok\xFF"));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::utils
