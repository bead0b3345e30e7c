/*
 * Decides the bank holidays from weekday and date ranges, the computed Easter, and lists of single
 * years whose holidays were moved or added. The table lookup gives the rule's answers without
 * testing the rows again.
 */
#include "time/calendars/unitedkingdom.hpp"

#include "time/calendars/businessdaytable.hpp"
#include "time/calendars/detail/easter.hpp"

namespace jorvane::time {

std::uint32_t UnitedKingdom::easter_monday(std::int32_t year) { return detail::gregorian_easter_monday(year); }

bool UnitedKingdom::impl_is_business_day(Date date) const {
  const auto [y, m, d, dd, w] = day_parts(date);
  // Finds the static function of this class, which hides the inherited table reader.
  const std::uint32_t em = easter_monday(y);
  if (is_saturday_or_sunday(w)) return false;
  const bool monday = w == Weekday::Monday;
  const bool moved_early_may = y == 1995 || y == 2020;
  // In these years the late May Monday is a business day and two June dates replace it: 27 May
  // 2002 is worked, 3 and 4 June are not.
  const bool june_jubilee = y == 2002 || y == 2012 || y == 2022;
  // Weekend holidays move to the next free weekday. With Christmas 2021 on a Saturday, Monday 27
  // and Tuesday 28 December are both off; in 2022 only Tuesday 27 is added, as Boxing Day is
  // already the Monday.
  if ((d == 1 && m == 1) || (monday && (d == 2 || d == 3) && m == 1)  // New Year's Day
      || dd == em - 3 || dd == em                                      // Good Friday, Easter Monday
      || (!moved_early_may && monday && d <= 7 && m == 5)              // Early May bank holiday
      || (moved_early_may && d == 8 && m == 5)                         // VE Day anniversaries
      || (!june_jubilee && monday && d >= 25 && m == 5)                // Spring bank holiday
      || (m == 6 && ((y == 2002 && (d == 3 || d == 4)) || (y == 2012 && (d == 4 || d == 5)) ||
                     (y == 2022 && (d == 2 || d == 3))))
      || (monday && d >= 25 && m == 8)                                 // Summer bank holiday
      || ((d == 25 || d == 26) && m == 12)                             // Christmas, Boxing Day
      || ((d == 27 || d == 28) && m == 12 && (monday || w == Weekday::Tuesday))
      || (d == 31 && m == 12 && y == 1999) || (d == 29 && m == 4 && y == 2011) ||
      (d == 19 && m == 9 && y == 2022) || (d == 8 && m == 5 && y == 2023)) {
    return false;
  }
  return true;
}

bool UnitedKingdom::lookup_business_day(Date date) const { return rule_table<UnitedKingdom>().is_business_day(date); }

}  // namespace jorvane::time
