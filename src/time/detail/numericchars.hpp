// Character classes of period text: which code points count as numeric
// (the Unicode general categories Nd, Nl and No).
#pragma once

namespace jorvane::time::detail {

// Whether a code point is numeric in the Unicode sense (Unicode 14 tables).
[[nodiscard]] bool is_numeric(char32_t code_point);

}  // namespace jorvane::time::detail
