/*
 * Computes the Actual/Actual year fraction by cutting the span at each first of January, so that
 * days are divided by the length of their own year.
 */
#include "time/daycounters/actualactual.hpp"

#include "time/daycounters/daycount.hpp"

namespace jorvane::time {

static_assert(DayCount<ActualActual>);

namespace {

double basis(std::int32_t year) { return detail::days_in_year(year); }

std::int64_t first_of_january(std::int64_t year) { return detail::days_from_civil(year, 1, 1); }

}  // namespace

double ActualActual::year_fraction(Date start, Date end) {
  const std::int32_t y1 = start.year();
  const std::int32_t y2 = end.year();
  if (y1 == y2) return static_cast<double>(end - start) / basis(y1);
  if (y1 > y2) return -year_fraction(end, start);
  // The first and last years pro rata; every whole year between counts as 1.
  const auto head = static_cast<double>(first_of_january(std::int64_t{y1} + 1) - start.serial());
  const auto tail = static_cast<double>(end.serial() - first_of_january(y2));
  // From 2023-07-01 to 2025-01-01 this is 184/365 + 1 + 0/365; the swap above keeps the middle
  // term from going negative.
  return head / basis(y1) + static_cast<double>(y2 - y1 - 1) + tail / basis(y2);
}

}  // namespace jorvane::time
