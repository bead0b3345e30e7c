/*
 * Answers whether a date is a TARGET business day, either by testing the date's parts or by
 * looking it up in the table of that rule's answers.
 */
#include "time/calendars/target.hpp"

#include "time/calendars/businessdaytable.hpp"

namespace jorvane::time {

bool TARGET::impl_is_business_day(Date date) const {
  const DayParts p = day_parts(date);
  // Read before the weekend test, so even a Saturday outside the table's years abandons.
  const std::uint32_t em = time::easter_monday(p.year);
  if (is_saturday_or_sunday(p.weekday)) return false;
  const auto [y, m, d, dd, w] = p;
  const bool from_2000 = y >= 2000;
  // In 2024 `em` is 92, so Good Friday is day 89, 29 March.
  if ((d == 1 && m == 1)                                    // New Year's Day
      || (from_2000 && (dd == em - 3 || dd == em))          // Good Friday, Easter Monday
      || (from_2000 && d == 1 && m == 5)                    // Labour Day
      || (d == 25 && m == 12)                               // Christmas
      || (from_2000 && d == 26 && m == 12)                  // 26 December
      || (d == 31 && m == 12 && (y == 1998 || y == 1999 || y == 2001))) {
    return false;
  }
  return true;
}

bool TARGET::lookup_business_day(Date date) const { return rule_table<TARGET>().is_business_day(date); }

}  // namespace jorvane::time
