// Helpers shared by the calendar tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "time/calendar.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

#include "time_testing.hpp"

namespace calendars_testing {

using jorvane::time::Calendar;
using jorvane::time::Date;

using time_testing::abandon_message;
using time_testing::d;

// Parses a name the test expects to be valid. A failure is recorded with the parser's message, and
// the default calendar is returned so that the test goes on.
inline Calendar calendar(std::string_view name) {
  auto c = Calendar::try_from(name);
  if (!c) ADD_FAILURE() << name << ": " << c.error().to_string();
  return c ? *std::move(c) : Calendar();
}

struct DayCase {
  Date date;
  bool business_day;
};

// Uses non-fatal checks, so one run reports all wrong dates of a table, each with the calendar's
// name.
inline void expect_days(const Calendar& c, std::span<const DayCase> cases) {
  for (const DayCase& k : cases) {
    EXPECT_EQ(c.is_business_day(k.date), k.business_day)
        << c.impl_name() << " " << k.date.to_string() << (k.business_day ? " should be a business day" : " should be a holiday");
  }
}

// Dates are compared as strings so that a failed comparison prints readable dates.
inline std::vector<std::string> texts(const std::vector<Date>& dates) {
  std::vector<std::string> out;
  for (const Date& x : dates) out.push_back(x.to_string());
  return out;
}

// An error result is recorded as a failure of its own, since the empty list returned for it could
// match an empty expectation.
inline std::vector<std::string> texts(const jorvane::utils::Result<std::vector<Date>>& dates) {
  if (!dates) {
    ADD_FAILURE() << dates.error().to_string();
    return {};
  }
  return texts(*dates);
}

inline std::vector<std::string> texts(std::initializer_list<Date> dates) { return texts(std::vector<Date>(dates)); }

}  // namespace calendars_testing
