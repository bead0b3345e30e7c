#include "time/daycounters/business252.hpp"

#include "time/calendars/brazil.hpp"
#include "time/daycounters/daycount.hpp"

namespace jorvane::time {

static_assert(DayCount<Business252>);

namespace {

// Built once: the calendar is never changed, so every thread may read it.
const Brazil& settlement_calendar() {
  static const Brazil calendar(Brazil::Market::Settlement);
  return calendar;
}

// Business days of [from, to), from <= to.
std::int64_t count_business_days(Date from, Date to) {
  const Brazil& calendar = settlement_calendar();
  std::int64_t n = 0;
  for (Date d = from; d < to; d += 1) {
    if (calendar.is_business_day(d)) ++n;
  }
  return n;
}

}  // namespace

std::int64_t Business252::day_count(Date start, Date end) {
  return start <= end ? count_business_days(start, end) : -count_business_days(end, start);
}

}  // namespace jorvane::time
