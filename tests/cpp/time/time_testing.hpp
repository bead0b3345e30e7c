// Helpers shared by the tests of dates, calendars, day counters and schedules.
#pragma once

#include <cstdint>
#include <string>

#include "time/date.hpp"
#include "utils/errors.hpp"

namespace time_testing {

inline jorvane::time::Date d(std::int32_t y, std::uint32_t m, std::uint32_t day) {
  return jorvane::time::Date(y, m, day);
}

// The abandonment message of a call, or "" when it returns.
template <class F>
std::string abandon_message(F&& f) {
  try {
    f();
  } catch (const jorvane::utils::Abandoned& e) {
    return e.what();
  }
  return "";
}

}  // namespace time_testing
