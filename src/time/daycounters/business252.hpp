// Business/252: business days of the Brazilian settlement calendar over a
// year of 252 of them.
#pragma once

#include <cstdint>

#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::time {

struct Business252 {
  // The business days d with start <= d < end, so that consecutive periods
  // share no day; negated when the end precedes the start.
  [[nodiscard]] static std::int64_t day_count(Date start, Date end);
  [[nodiscard]] static double year_fraction(Date start, Date end) {
    return static_cast<double>(day_count(start, end)) / 252.0;
  }
  // Whether the calendar covers every day the count walks over (it abandons
  // on any other): InvalidValue naming the dates and the first such day.
  [[nodiscard]] static utils::Result<void> check_span(Date start, Date end);
};

}  // namespace jorvane::time
