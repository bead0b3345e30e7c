// The calendar whose only holidays are Saturdays and Sundays.
#pragma once

#include <string>

#include "time/calendars/traits.hpp"

namespace jorvane::time {

class WeekendsOnly : public CalendarKind<WeekendsOnly> {
 public:
  WeekendsOnly() = default;
  explicit WeekendsOnly(HolidaySets holidays) : CalendarKind(std::move(holidays)) {}

  [[nodiscard]] bool impl_is_business_day(Date date) const { return !is_saturday_or_sunday(date.weekday()); }
  [[nodiscard]] std::string impl_name() const { return "WeekendsOnly"; }
};

}  // namespace jorvane::time
