// The Japanese calendar: national holidays, the bank holidays of the new year
// and the substitute holidays.
#pragma once

#include <string>

#include "time/calendars/traits.hpp"

namespace jorvane::time {

class Japan : public CalendarKind<Japan> {
 public:
  Japan() = default;
  explicit Japan(HolidaySets holidays) : CalendarKind(std::move(holidays)) {}

  [[nodiscard]] bool impl_is_business_day(Date date) const;
  // The same answer from the rule's business-day table.
  [[nodiscard]] bool lookup_business_day(Date date) const;
  [[nodiscard]] std::string impl_name() const { return "Japan"; }

  // A holiday of the national holiday law (none before 20 July 1948), without
  // the days between two holidays and the substitutes.
  [[nodiscard]] static bool national_holiday(Date date);
};

}  // namespace jorvane::time
