#include "currencies/detail/trim.hpp"

#include <cstddef>
#include <cstdint>

namespace jorvane::currencies::detail {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the well-formed UTF-8 sequence text[pos, pos + len); false when it is not one.
bool decode(std::string_view text, std::size_t pos, std::size_t len, char32_t& out) {
  if (len == 0 || pos + len > text.size()) return false;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[pos + i]); };
  const std::uint8_t lead = byte(0);
  std::size_t need = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    need = 1;
    c = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    need = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    need = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    need = 4;
    c = lead & 0x07;
  } else {
    return false;
  }
  if (need != len) return false;
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return false;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms are not characters (C0 A0 is no blank).
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < smallest[len]) return false;
  out = c;
  return true;
}

std::size_t lead_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  for (;;) {
    if (text.empty()) return text;
    const std::size_t len = lead_length(static_cast<std::uint8_t>(text.front()));
    char32_t c = 0;
    if (!decode(text, 0, len, c) || !is_white_space(c)) break;
    text.remove_prefix(len);
  }
  for (;;) {
    if (text.empty()) return text;
    // Step back over at most three continuation bytes to the start of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    char32_t c = 0;
    if (!decode(text, start, text.size() - start, c) || !is_white_space(c)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace jorvane::currencies::detail
