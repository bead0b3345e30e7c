// Integer arithmetic that stays in range: rounding a double to an integer
// type without undefined behaviour (a plain cast of NaN, an infinity or 1e300
// is undefined in C++), and the products and sums of byte and count
// estimates, which hold at the largest value rather than wrap.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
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

// a * b and a + b, or the largest value where they would pass it.
[[nodiscard]] constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}
[[nodiscard]] constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

}  // namespace jorvane::utils
