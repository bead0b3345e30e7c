// Strict UTF-8 decoding shared by the text parsers and the JSON reader and
// writer: Unicode's well-formed sequences only, so overlong forms, surrogates,
// code points past U+10FFFF and truncated sequences are all malformed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jorvane::utils {

// One character read from UTF-8 text: its code point and length in bytes.
// A malformed sequence (or a position past the end) reads as U+FFFD of one
// byte with `valid` false, so a caller that steps by `size` always advances.
struct Utf8Char {
  char32_t code_point;
  std::size_t size;
  bool valid;
};

[[nodiscard]] Utf8Char decode_utf8(std::string_view text, std::size_t pos);

// Appends the UTF-8 bytes of a code point (at most U+10FFFF; the caller
// keeps surrogates out).
void append_utf8(std::string& out, char32_t c);

// Whether the whole text is well-formed UTF-8.
[[nodiscard]] bool is_utf8(std::string_view text);

// Whether the byte continues a multi-byte character (10xxxxxx).
[[nodiscard]] constexpr bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace jorvane::utils
