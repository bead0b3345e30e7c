// Character classes of period text: which code points count as numeric
// (the Unicode general categories Nd, Nl and No), over UTF-8 input.
#pragma once

#include <cstddef>
#include <string_view>

namespace jorvane::time::detail {

// Whether a code point is numeric in the Unicode sense (Unicode 14 tables).
[[nodiscard]] bool is_numeric(char32_t code_point);

// The length in bytes of the UTF-8 character starting at text[pos] and its
// code point; a malformed sequence counts as one character of one byte.
struct Utf8Char {
  char32_t code_point;
  std::size_t size;
  bool valid;
};
[[nodiscard]] Utf8Char next_utf8(std::string_view text, std::size_t pos);

}  // namespace jorvane::time::detail
