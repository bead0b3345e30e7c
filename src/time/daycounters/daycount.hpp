// The interface of a day-count convention: a number of days between two dates
// and the matching fraction of a year. Either order of the dates is accepted;
// an end before the start gives a negative result.
#pragma once

#include <concepts>
#include <cstdint>

#include "time/date.hpp"

namespace jorvane::time {

template <class T>
concept DayCount = requires(Date start, Date end) {
  { T::day_count(start, end) } -> std::same_as<std::int64_t>;
  { T::year_fraction(start, end) } -> std::same_as<double>;
};

}  // namespace jorvane::time
