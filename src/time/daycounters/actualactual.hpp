// Actual/Actual (ISDA): actual days, each calendar year's share divided by
// that year's length (366 in a Gregorian leap year, else 365).
#pragma once

#include <cstdint>

#include "time/date.hpp"

namespace jorvane::time {

struct ActualActual {
  [[nodiscard]] static std::int64_t day_count(Date start, Date end) { return end - start; }
  [[nodiscard]] static double year_fraction(Date start, Date end);
};

}  // namespace jorvane::time
