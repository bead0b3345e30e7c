// The text of a double in messages and text forms.
#pragma once

#include <string>

namespace jorvane::utils {

// The shortest decimal text that reads back to the same double, never in
// exponent form, whole values without a point: 1000000, 0.05, 0.00001;
// "NaN", "inf", "-inf".
[[nodiscard]] std::string fixed_text(double value);

}  // namespace jorvane::utils
