// The Chilean calendar of the Santiago Stock Exchange.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "time/calendars/traits.hpp"

namespace jorvane::time {

class Chile : public CalendarKind<Chile> {
 public:
  enum class Market : std::uint8_t { SSE = 0 };

  Chile() = default;
  explicit Chile(HolidaySets holidays) : CalendarKind(std::move(holidays)) {}

  [[nodiscard]] Market market() const { return Market::SSE; }

  // Weekdays other than 1 January and a Monday 2 January (from 2016) read the
  // Easter table, so they abandon outside 1901 to 2199.
  [[nodiscard]] bool impl_is_business_day(Date date) const;
  [[nodiscard]] bool reads_easter_table() const { return true; }
  // The same answer from the rule's business-day table.
  [[nodiscard]] bool lookup_business_day(Date date) const;
  [[nodiscard]] std::string impl_name() const { return "Chile(SSE)"; }

  // The moving holidays, each answered from the weekday of the given day
  // (which must exist).
  [[nodiscard]] static bool is_independence_day(std::uint32_t day, std::uint32_t month, std::int32_t year);
  [[nodiscard]] static bool is_army_day(std::uint32_t day, std::uint32_t month, std::int32_t year);
  [[nodiscard]] static bool is_discovery_of_two_worlds(std::uint32_t day, std::uint32_t month, std::int32_t year);
  [[nodiscard]] static bool is_reformation_day(std::uint32_t day, std::uint32_t month, std::int32_t year);
  [[nodiscard]] static bool is_saint_peter_and_saint_paul_day(std::uint32_t day, std::uint32_t month,
                                                              std::int32_t year);
};

[[nodiscard]] std::string_view name(Chile::Market market);

}  // namespace jorvane::time
