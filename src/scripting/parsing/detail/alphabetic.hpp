// The Unicode Alphabetic property, for the identifiers of payoff scripts.
#pragma once

namespace jorvane::scripting::detail {

// Whether a code point has the derived property Alphabetic (Unicode 14 tables).
[[nodiscard]] bool is_alphabetic(char32_t code_point);

}  // namespace jorvane::scripting::detail
