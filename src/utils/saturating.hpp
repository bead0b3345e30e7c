// Rounding a double to an integer type without undefined behaviour: a plain
// cast of NaN, an infinity or 1e300 is undefined in C++.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace jorvane::utils {

// Rounds half away from zero and clamps to T's range; NaN gives 0.
template <std::integral T>
[[nodiscard]] T saturating_round(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::round(x);
  // Both bounds are powers of two (or zero), so exact as doubles; the upper
  // one is one past T's largest value.
  constexpr double lowest = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double past_highest = 2.0 * static_cast<double>(std::numeric_limits<T>::max() / 2 + 1);
  if (r <= lowest) return std::numeric_limits<T>::min();
  if (r >= past_highest) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

}  // namespace jorvane::utils
