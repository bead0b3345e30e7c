// The calendar on which every day is a business day.
#pragma once

#include <string>

#include "time/calendars/traits.hpp"

namespace jorvane::time {

class NullCalendar : public CalendarKind<NullCalendar> {
 public:
  NullCalendar() = default;
  explicit NullCalendar(HolidaySets holidays) : CalendarKind(std::move(holidays)) {}

  [[nodiscard]] bool impl_is_business_day(Date) const { return true; }
  [[nodiscard]] std::string impl_name() const { return "NullCalendar"; }
  // No day is a weekend day, which matters to the joint calendars it is a member of.
  [[nodiscard]] bool is_weekend(Weekday) const { return false; }
};

}  // namespace jorvane::time
