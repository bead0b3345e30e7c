// Our own strftime-style formatter and parser of calendar days. Only the
// date conversions are supported; the parser reports one of the seven
// DateParseKinds and never reads past its input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/errors.hpp"

namespace jorvane::time::detail {

// The text of a day count under a format, or none when the format holds a
// conversion that cannot be rendered (or a lone % at its end). What it writes
// `parse_days` reads back as the same day under the same format whenever the
// format names the year fully (%Y, or %C with %y), compact formats included.
[[nodiscard]] std::optional<std::string> format_days(std::int32_t serial, std::string_view format);

// The day count of a text under a format.
[[nodiscard]] std::expected<std::int32_t, utils::DateParseKind> parse_days(std::string_view text,
                                                                           std::string_view format);

}  // namespace jorvane::time::detail
