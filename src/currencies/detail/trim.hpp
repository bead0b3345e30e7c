// Trimming of Unicode white space, shared by the parsers of currency codes,
// FX pairs and market-index text.
#pragma once

#include <string_view>

namespace jorvane::currencies::detail {

// The text without leading and trailing characters of the Unicode White_Space
// property. Bytes that are not valid UTF-8 are kept as they are.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

}  // namespace jorvane::currencies::detail
