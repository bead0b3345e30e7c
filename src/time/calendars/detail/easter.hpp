// Easter by the anonymous Gregorian computus.
#pragma once

#include <cstdint>

#include "time/detail/gregorian.hpp"

namespace jorvane::time::detail {

// Day of year (1-based) of Easter Monday. Floor division and remainders keep
// every step in range for negative (proleptic) years too; for positive years
// they are the usual ones.
constexpr std::uint32_t gregorian_easter_monday(std::int64_t y) {
  const auto mod = [](std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; };
  const std::int64_t a = mod(y, 19), b = floor_div(y, 100), c = mod(y, 100);
  const std::int64_t d = floor_div(b, 4), e = mod(b, 4);
  const std::int64_t f = floor_div(b + 8, 25), g = floor_div(b - f + 1, 3);
  const std::int64_t h = mod(19 * a + b - d - g + 15, 30);
  const std::int64_t i = c / 4, k = c % 4;
  const std::int64_t l = mod(32 + 2 * e + 2 * i - h - k, 7);
  const std::int64_t m = (a + 11 * h + 22 * l) / 451;
  const std::int64_t month = (h + l - 7 * m + 114) / 31;  // 3 or 4
  const std::int64_t day = (h + l - 7 * m + 114) % 31 + 1;
  const std::int64_t leap = is_leap_year(y) ? 1 : 0;
  return static_cast<std::uint32_t>((month == 3 ? 59 : 90) + leap + day + 1);
}

}  // namespace jorvane::time::detail
