// The calendar of the United Kingdom's bank holidays (England and Wales).
#pragma once

#include <cstdint>
#include <string>

#include "time/calendars/traits.hpp"

namespace jorvane::time {

class UnitedKingdom : public CalendarKind<UnitedKingdom> {
 public:
  UnitedKingdom() = default;
  explicit UnitedKingdom(HolidaySets holidays) : CalendarKind(std::move(holidays)) {}

  // Computes its own Easter, so every year works.
  [[nodiscard]] bool impl_is_business_day(Date date) const;
  // The same answer from the rule's business-day table.
  [[nodiscard]] bool lookup_business_day(Date date) const;
  [[nodiscard]] std::string impl_name() const { return "UnitedKingdom(Settlement)"; }

  // Day of year of Easter Monday by the anonymous Gregorian computus, for any year.
  [[nodiscard]] static std::uint32_t easter_monday(std::int32_t year);
};

}  // namespace jorvane::time
