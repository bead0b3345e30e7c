// The United States calendars, one rule set per market.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "time/calendars/traits.hpp"

namespace jorvane::time {

class BusinessDayTable;

class UnitedStates : public CalendarKind<UnitedStates> {
 public:
  enum class Market : std::uint8_t {
    Settlement = 0,
    LiborImpact = 1,
    Nyse = 2,
    GovernmentBond = 3,
    Nerc = 4,
    FederalReserve = 5,
    Sofr = 6,
  };

  UnitedStates() : UnitedStates(Market::Sofr) {}
  explicit UnitedStates(Market market, HolidaySets holidays = {})
      : CalendarKind(std::move(holidays)), market_(market), table_(&table_of(market)) {}

  [[nodiscard]] Market market() const { return market_; }

  // The market's own rule. Sofr, GovernmentBond and Nyse read the Easter table
  // for Good Friday, so their weekdays outside 1901 to 2199 abandon.
  [[nodiscard]] bool impl_is_business_day(Date date) const;
  [[nodiscard]] bool reads_easter_table() const;
  // The same answer from the rule's business-day table.
  [[nodiscard]] bool lookup_business_day(Date date) const;
  [[nodiscard]] std::string impl_name() const;

 private:
  static const BusinessDayTable& table_of(Market market);

  Market market_;
  // The market's table, found once here rather than on every lookup.
  const BusinessDayTable* table_;
};

[[nodiscard]] std::string_view name(UnitedStates::Market market);

}  // namespace jorvane::time
