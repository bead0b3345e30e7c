/*
 * Decides Chilean business days by a chain of exclusions: weekends, fixed dates, Good Friday, the
 * moving holidays and three single days. The moving-holiday helpers look at a weekday only once
 * month and day have made the date a candidate. Table lookups run the same rule on a
 * default-constructed calendar, so added and removed holidays play no part in them.
 */
#include "time/calendars/chile.hpp"

#include <array>

#include "time/calendars/businessdaytable.hpp"
#include "time/calendars/detail/solstice.hpp"

namespace jorvane::time {
namespace {

using detail::serial_from_civil;

// The 2017 census, the papal visit of 2018 and the bridge day of 2022.
constexpr std::array<std::int32_t, 3> one_off_holidays{serial_from_civil(2017, 4, 19), serial_from_civil(2018, 1, 16),
                                                       serial_from_civil(2022, 9, 16)};

// National Day of Indigenous Peoples: fixed to 21 June in its first year, then
// the day of the June solstice in Santiago's winter time (UTC-4).
bool is_indigenous_peoples_day(std::uint32_t day, std::uint32_t month, std::int32_t year) {
  // The cheap tests come first, so the solstice series is summed for at most two days a year.
  if (month != 6 || (day != 20 && day != 21) || year < 2021) return false;
  if (year == 2021) return day == 21;
  return day == detail::june_solstice_day(year, -4.0);
}

Weekday weekday_of(std::uint32_t day, std::uint32_t month, std::int32_t year) {
  return Date(year, month, day).weekday();
}

}  // namespace

bool Chile::is_independence_day(std::uint32_t day, std::uint32_t month, std::int32_t year) {
  if (month != 9) return false;
  if (day == 18) return true;
  if (day != 17) return false;
  const Weekday w = weekday_of(day, month, year);
  // A 17th joins the 18th to a weekend: Monday 17 September 2018 came before a Tuesday holiday,
  // Friday 17 September 2021 before a Saturday one.
  return (w == Weekday::Monday && year >= 2007) || (w == Weekday::Friday && year >= 2016);
}

bool Chile::is_army_day(std::uint32_t day, std::uint32_t month, std::int32_t year) {
  if (month != 9) return false;
  return day == 19 || (day == 20 && year >= 2007 && weekday_of(day, month, year) == Weekday::Friday);
}

bool Chile::is_discovery_of_two_worlds(std::uint32_t day, std::uint32_t month, std::int32_t year) {
  if (month != 10 || !((day >= 9 && day <= 12) || day == 15)) return false;
  // The holiday of the 12th moves to a Monday: from Tuesday, Wednesday or Thursday back to the
  // 11th, 10th or 9th, from Friday on to the 15th. The 13th and 14th are absent because the 12th
  // is then on a weekend and does not move.
  return weekday_of(day, month, year) == Weekday::Monday;
}

bool Chile::is_reformation_day(std::uint32_t day, std::uint32_t month, std::int32_t year) {
  if (year < 2008) return false;
  const bool candidate = (month == 10 && (day == 31 || day == 27)) || (month == 11 && day == 2);
  if (!candidate) return false;
  const Weekday w = weekday_of(day, month, year);
  // On a Tuesday the holiday moves to the Friday before, on a Wednesday to the Friday after.
  if (month == 10 && day == 31) return w != Weekday::Tuesday && w != Weekday::Wednesday;
  // The 27th is a Friday exactly when the 31st is a Tuesday, as in 2017, and 2 November when it is
  // a Wednesday, as in 2018.
  return w == Weekday::Friday;
}

bool Chile::is_saint_peter_and_saint_paul_day(std::uint32_t day, std::uint32_t month, std::int32_t year) {
  // The same move around 29 June: back to the 28th, 27th or 26th, or from a Friday on to Monday 2
  // July.
  const bool candidate = (month == 6 && day >= 26 && day <= 29) || (month == 7 && day == 2);
  return candidate && weekday_of(day, month, year) == Weekday::Monday;
}

bool Chile::impl_is_business_day(Date date) const {
  const auto [y, m, d, dd, w] = day_parts(date);
  if (is_saturday_or_sunday(w)) return false;
  if (d == 1 && m == 1) return false;
  if (d == 2 && m == 1 && w == Weekday::Monday && y >= 2016) return false;
  if (dd == time::easter_monday(y) - 3) return false;  // Good Friday
  if ((d == 1 && m == 5) || (d == 21 && m == 5) || is_indigenous_peoples_day(d, m, y) ||
      is_saint_peter_and_saint_paul_day(d, m, y) || (d == 16 && m == 7) || (d == 15 && m == 8) ||
      is_independence_day(d, m, y) || is_army_day(d, m, y) || is_discovery_of_two_worlds(d, m, y) ||
      is_reformation_day(d, m, y) || (d == 1 && m == 11) || (d == 8 && m == 12) || (d == 25 && m == 12) ||
      (d == 31 && m == 12)) {
    return false;
  }
  for (const std::int32_t day : one_off_holidays) {
    if (date.serial() == day) return false;
  }
  return true;
}

std::string_view name(Chile::Market) { return "SSE"; }

bool Chile::lookup_business_day(Date date) const { return rule_table<Chile>().is_business_day(date); }

}  // namespace jorvane::time
