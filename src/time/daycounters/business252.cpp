#include "time/daycounters/business252.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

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

// The years of the Easter table, where every day has an answer, as day serials.
constexpr std::int64_t table_first = detail::days_from_civil(1901, 1, 1);
constexpr std::int64_t table_end = detail::days_from_civil(2200, 1, 1);

// before[i] = business days in [table_first, table_first + i): any count
// inside the table's years is one subtraction instead of a walk over the
// days, which year fractions in pricing loops would repeat without end.
const std::vector<std::int32_t>& business_days_before() {
  static const std::vector<std::int32_t> table = [] {
    std::vector<std::int32_t> before;
    before.reserve(static_cast<std::size_t>(table_end - table_first) + 1);
    std::int32_t n = 0;
    before.push_back(n);
    for (std::int64_t serial = table_first; serial < table_end; ++serial) {
      if (settlement_calendar().is_business_day(*Date::from_serial(serial))) ++n;
      before.push_back(n);
    }
    return before;
  }();
  return table;
}

// Business days of [from, to), from <= to.
std::int64_t count_business_days(Date from, Date to) {
  if (table_first <= from.serial() && to.serial() <= table_end) {
    const auto& before = business_days_before();
    return before[static_cast<std::size_t>(to.serial() - table_first)] -
           before[static_cast<std::size_t>(from.serial() - table_first)];
  }
  // Outside those years the calendar answers day by day (and abandons where
  // it needs Easter).
  const Brazil& calendar = settlement_calendar();
  std::int64_t n = 0;
  for (Date d = from; d < to; d += 1) {
    if (calendar.is_business_day(d)) ++n;
  }
  return n;
}

}  // namespace

utils::Result<void> Business252::check_span(Date start, Date end) {
  const Date lo = std::min(start, end);
  const Date hi = std::max(start, end);
  if (hi == lo) return {};
  auto covered = settlement_calendar().check_span(lo, hi - std::int64_t{1});
  if (covered) return {};
  return std::unexpected(
      std::move(covered).error().context(fmt::format("counting Business252 days from {} to {}", start, end)));
}

std::int64_t Business252::day_count(Date start, Date end) {
  return start <= end ? count_business_days(start, end) : -count_business_days(end, start);
}

}  // namespace jorvane::time
