#include "time/daycounters/thirty360.hpp"

#include "time/daycounters/daycount.hpp"

namespace jorvane::time {

static_assert(DayCount<Thirty360US>);

namespace {

std::int64_t count(const detail::CivilDate& s, std::int64_t d1, const detail::CivilDate& e, std::int64_t d2) {
  return 360 * (std::int64_t{e.year} - s.year) + 30 * (std::int64_t{e.month} - s.month) + (d2 - d1);
}

bool is_last_of_february(const detail::CivilDate& d) {
  return d.month == 2 && d.day == detail::days_in_month(d.year, 2);
}

}  // namespace

std::int64_t thirty360_day_count(Date start, Date end) {
  const auto s = detail::civil_from_days(start.serial());
  const auto e = detail::civil_from_days(end.serial());
  std::int64_t d1 = s.day;
  std::int64_t d2 = e.day;
  if (d1 == 31) d1 = 30;
  if (d2 == 31 && d1 == 30) d2 = 30;
  return count(s, d1, e, d2);
}

std::int64_t Thirty360US::day_count(Date start, Date end) {
  const auto s = detail::civil_from_days(start.serial());
  const auto e = detail::civil_from_days(end.serial());
  const bool start_feb_end = is_last_of_february(s);
  std::int64_t d1 = s.day;
  std::int64_t d2 = e.day;
  // The securities-industry order: the February month end first, so that a
  // 31st end after a February month-end start is counted as the 30th.
  if (start_feb_end && is_last_of_february(e)) d2 = 30;
  if (start_feb_end) d1 = 30;
  if (d2 == 31 && d1 >= 30) d2 = 30;
  if (d1 == 31) d1 = 30;
  return count(s, d1, e, d2);
}

}  // namespace jorvane::time
