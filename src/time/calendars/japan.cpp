/*
 * Decides Japanese business days in two layers. The first knows the holidays the law names, by
 * date, weekday or equinox; the second adds weekends, new-year bank holidays, days between two
 * holidays and substitutes for Sunday holidays. The second asks the first about neighbouring
 * dates, so a derived holiday never counts as a neighbour that creates another.
 */
#include "time/calendars/japan.hpp"

#include <cmath>

#include "time/calendars/businessdaytable.hpp"

namespace jorvane::time {
namespace {

// Day of month of the equinox from the usual linear approximation:
// C + 0.242194 (Y - 1980) - (leap days since 1980).
std::uint32_t equinox_day(std::int32_t year, bool vernal) {
  using detail::floor_div;
  // For March 2024: 20.8431 + 44 * 0.242194 is about 31.50, less 491 - 480 = 11 leap days, gives
  // 20.50 and so the 20th. 480 is the leap count up to 1980.
  const double c = vernal ? (year >= 1980 ? 20.8431 : 20.8357) : (year >= 1980 ? 23.2488 : 23.2588);
  const std::int64_t leaps = floor_div(year, 4) - floor_div(year, 100) + floor_div(year, 400);
  const double v = std::fma(static_cast<double>(year - 1980), 0.242194, c) - static_cast<double>(leaps - 480);
  const double day = std::floor(v);
  // Far from 1980 the value can drop below one; 0 matches no day of the month, and a negative
  // double must not be cast to unsigned.
  return day > 0.0 ? static_cast<std::uint32_t>(day) : 0;
}

// Days 8 to 14 hold the second Monday of a month, days 15 to 21 the third.
bool monday_between(Weekday w, std::uint32_t d, std::uint32_t first, std::uint32_t last) {
  return w == Weekday::Monday && d >= first && d <= last;
}

}  // namespace

bool Japan::national_holiday(Date date) {
  static constexpr std::int32_t law_start = detail::serial_from_civil(1948, 7, 20);
  if (date.serial() < law_start) return false;
  const auto [y, m, d, dd, w] = day_parts(date);
  switch (m) {
    case 1:
      return d == 1 || (y >= 2000 ? monday_between(w, d, 8, 14) : d == 15);
    case 2:
      return (d == 11 && y >= 1967) || (d == 23 && y >= 2020) || (d == 24 && y == 1989);
    case 3:
      return d == equinox_day(y, true);
    case 4:
      return d == 29 || (d == 10 && y == 1959);
    case 5:
      return d == 3 || d == 5 || (d == 4 && y >= 2007) || (d == 1 && y == 2019);
    case 6:
      return d == 9 && y == 1993;
    case 7:
      if (y == 2020) return d == 23 || d == 24;  // moved for the Olympic Games
      if (y == 2021) return d == 22 || d == 23;
      if (y >= 2003) return monday_between(w, d, 15, 21);
      return y >= 1996 && d == 20;
    case 8:
      if (y == 2020) return d == 10;
      if (y == 2021) return d == 8;
      return y >= 2016 && d == 11;
    case 9:
      if (d == equinox_day(y, false)) return true;
      if (y >= 2003) return monday_between(w, d, 15, 21);
      return y >= 1966 && d == 15;
    case 10:
      if (y == 2019) return d == 22 || monday_between(w, d, 8, 14);
      // In these two years the October holiday is the later of the two July days above.
      if (y == 2020 || y == 2021) return false;
      if (y >= 2000) return monday_between(w, d, 8, 14);
      return y >= 1966 && d == 10;
    case 11:
      return d == 3 || d == 23 || (d == 12 && y == 1990);
    case 12:
      return d == 23 && y >= 1989 && y <= 2018;
    default:
      return false;
  }
}

bool Japan::impl_is_business_day(Date date) const {
  const auto [y, m, d, dd, w] = day_parts(date);
  if (is_saturday_or_sunday(w)) return false;
  if ((m == 1 && d <= 3) || (m == 12 && d == 31)) return false;  // bank holidays
  if (national_holiday(date)) return false;
  // Both rules below begin after 1973 and need the day before to be a
  // holiday, so it is asked once.
  static constexpr std::int32_t substitutes_from = detail::serial_from_civil(1973, 4, 12);
  if (date.serial() < substitutes_from) return true;
  const Date before = date - 1;
  if (!national_holiday(before)) return true;
  static constexpr std::int32_t between_holidays_from = detail::serial_from_civil(1986, 1, 1);
  // Tuesday 22 September 2015 is closed this way, between the third Monday on the 21st and the
  // equinox on the 23rd.
  if (date.serial() >= between_holidays_from && national_holiday(date + 1)) return false;
  // A holiday on a Sunday moves to the next day that is not a holiday; from
  // 2007 across a run of holidays.
  static constexpr std::int32_t runs_from = detail::serial_from_civil(2007, 1, 1);
  Date c = before;
  // Wednesday 6 May 2009: the walk goes back over the holidays of the 5th and 4th and stops at
  // Sunday the 3rd, itself a holiday, so the 6th is closed. Before 2007 only the day before is
  // looked at, so a substitute can only be a Monday.
  if (date.serial() >= runs_from) {
    while (c.weekday() != Weekday::Sunday && national_holiday(c)) c -= 1;
  }
  return !(c.weekday() == Weekday::Sunday && national_holiday(c));
}

bool Japan::lookup_business_day(Date date) const { return rule_table<Japan>().is_business_day(date); }

}  // namespace jorvane::time
