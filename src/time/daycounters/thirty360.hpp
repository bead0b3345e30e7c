// The 30/360 counts: months of 30 days and years of 360.
#pragma once

#include <cstdint>

#include "time/date.hpp"

namespace jorvane::time {

// 30/360 US: the 31st becomes the 30th as in the plain count, and the last
// day of February counts as the 30th (at the end only when the start is the
// last day of February too).
struct Thirty360US {
  [[nodiscard]] static std::int64_t day_count(Date start, Date end);
  [[nodiscard]] static double year_fraction(Date start, Date end) {
    return static_cast<double>(day_count(start, end)) / 360.0;
  }
};

// The plain 30/360 count (bond basis): a 31st start becomes the 30th, and a
// 31st end too when the start is then the 30th.
[[nodiscard]] std::int64_t thirty360_day_count(Date start, Date end);

}  // namespace jorvane::time
