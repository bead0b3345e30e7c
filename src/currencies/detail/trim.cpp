#include "currencies/detail/trim.hpp"

#include <cstddef>

#include "utils/utf8.hpp"

namespace jorvane::currencies::detail {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  // A malformed sequence (an overlong C0 A0, say) is no blank and stops the trim.
  while (!text.empty()) {
    const auto ch = utils::decode_utf8(text, 0);
    if (!ch.valid || !is_white_space(ch.code_point)) break;
    text.remove_prefix(ch.size);
  }
  while (!text.empty()) {
    // Step back over at most three continuation bytes to the start of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && utils::is_utf8_continuation(text[start])) --start;
    const auto ch = utils::decode_utf8(text, start);
    if (!ch.valid || start + ch.size != text.size() || !is_white_space(ch.code_point)) break;
    text.remove_suffix(ch.size);
  }
  return text;
}

}  // namespace jorvane::currencies::detail
