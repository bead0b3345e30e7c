// Proleptic Gregorian day arithmetic on a signed day count (day 0 is
// 1970-01-01), after the era-based civil-date algorithms (H. Hinnant,
// "chrono-compatible low-level date algorithms"). Intermediates are 64-bit so
// that every year of the supported range converts without overflow.
#pragma once

#include <cstdint>

namespace jorvane::time::detail {

inline constexpr std::int32_t min_year = -262143;
inline constexpr std::int32_t max_year = 262142;

struct CivilDate {
  std::int32_t year;
  std::uint32_t month;  // 1 to 12
  std::uint32_t day;    // 1 to 31
};

constexpr bool is_leap_year(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr std::uint32_t days_in_year(std::int64_t year) { return is_leap_year(year) ? 366 : 365; }

constexpr std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) {
  constexpr std::uint8_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return lengths[month - 1];
}

constexpr bool is_valid_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  return year >= min_year && year <= max_year && month >= 1 && month <= 12 && day >= 1 &&
         day <= days_in_month(year, static_cast<std::uint32_t>(month));
}

// Floor division, for negative years and day counts.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Day count of a valid civil date.
constexpr std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;                                     // [0, 399]
  const std::int64_t mp = (month + 9) % 12;                                   // March = 0
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;                      // [0, 365]
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;             // [0, 146096]
  return era * 146097 + doe - 719468;
}

constexpr CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;                                  // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);           // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<std::uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<std::int32_t>(year), month, day};
}

// 0 = Sunday ... 6 = Saturday; 1970-01-01 was a Thursday.
constexpr std::uint32_t weekday_from_days(std::int64_t days) {
  const std::int64_t w = (days + 4) % 7;
  return static_cast<std::uint32_t>(w < 0 ? w + 7 : w);
}

// 1-based day of the year.
constexpr std::uint32_t day_of_year(const CivilDate& d) {
  constexpr std::uint16_t before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  std::uint32_t n = before[d.month - 1] + d.day;
  if (d.month > 2 && is_leap_year(d.year)) ++n;
  return n;
}

// The same for a valid date of the supported range, whose count fits 32 bits.
constexpr std::int32_t serial_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day) {
  return static_cast<std::int32_t>(days_from_civil(year, month, day));
}

inline constexpr std::int32_t min_serial = serial_from_civil(min_year, 1, 1);
inline constexpr std::int32_t max_serial = serial_from_civil(max_year, 12, 31);

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(days_from_civil(min_year, 1, 1) > INT32_MIN && days_from_civil(max_year, 12, 31) < INT32_MAX);

}  // namespace jorvane::time::detail
