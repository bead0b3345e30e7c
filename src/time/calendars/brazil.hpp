// The Brazilian calendars: national settlement days and the exchange's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "time/calendars/traits.hpp"

namespace jorvane::time {

class Brazil : public CalendarKind<Brazil> {
 public:
  enum class Market : std::uint8_t { Settlement = 0, Exchange = 1 };

  Brazil() = default;
  explicit Brazil(Market market, HolidaySets holidays = {}) : CalendarKind(std::move(holidays)), market_(market) {}

  [[nodiscard]] Market market() const { return market_; }

  // Weekdays that are not fixed-date holidays read the Easter table, so they
  // abandon outside 1901 to 2199.
  [[nodiscard]] bool impl_is_business_day(Date date) const;
  [[nodiscard]] bool reads_easter_table() const { return true; }
  // The same answer from the rule's business-day table.
  [[nodiscard]] bool lookup_business_day(Date date) const;
  [[nodiscard]] std::string impl_name() const;

  // 31 December, or Friday 29 or 30 December when the 31st is on a weekend;
  // abandons with "valid date for last business day calculation" for a day
  // that does not exist.
  [[nodiscard]] static bool is_last_business_day_of_year(std::uint32_t day, std::uint32_t month, std::int32_t year);

 private:
  Market market_ = Market::Settlement;
};

[[nodiscard]] std::string_view name(Brazil::Market market);

}  // namespace jorvane::time
