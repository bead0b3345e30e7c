// TARGET, the settlement calendar of the euro area.
#pragma once

#include <string>

#include "time/calendars/traits.hpp"

namespace jorvane::time {

class TARGET : public CalendarKind<TARGET> {
 public:
  TARGET() = default;
  explicit TARGET(HolidaySets holidays) : CalendarKind(std::move(holidays)) {}

  // Reads the Easter table for every date, so years outside 1901 to 2199 abandon.
  [[nodiscard]] bool impl_is_business_day(Date date) const;
  [[nodiscard]] bool reads_easter_table() const { return true; }
  // The same answer from the rule's business-day table.
  [[nodiscard]] bool lookup_business_day(Date date) const;
  [[nodiscard]] std::string impl_name() const { return "TARGET"; }
};

}  // namespace jorvane::time
