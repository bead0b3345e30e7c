// The rate-index convention types are stateless: each answers from one
// constant row, given as its template argument.
#pragma once

#include <cstdint>

#include "indices/rateindex.hpp"
#include "time/calendar.hpp"

namespace jorvane::indices::detail {

// Short names for the rows of the family modules.
using currencies::Currency;
using time::DayCounter;
using time::Frequency;
using Kind = MarketIndex::Kind;

struct RateIndexRow {
  MarketIndex::Kind index;
  currencies::Currency currency;
  time::Calendar (*make_calendar)();
  rates::RateDefinition rate_definition;
  std::int32_t fixing_lag;
  bool in_arrears;
};

// Every rate index answers this quote type; no other code is defined.
inline constexpr std::uint8_t rate_quote_type = 2;

// Every rate index is quoted with simple compounding.
constexpr rates::RateDefinition simple_quote(time::DayCounter day_counter, time::Frequency frequency) {
  return {day_counter, rates::Compounding::Simple, frequency};
}

// The fixing calendars, built anew with empty holiday sets on every call.
[[nodiscard]] time::Calendar sofr_calendar();  // UnitedStates, market Sofr
[[nodiscard]] time::Calendar target_calendar();
[[nodiscard]] time::Calendar united_kingdom_calendar();
[[nodiscard]] time::Calendar japan_calendar();
[[nodiscard]] time::Calendar weekends_only_calendar();
[[nodiscard]] time::Calendar null_calendar();

template <const RateIndexRow& Row>
class TabulatedRateIndex : public RateIndexDetails {
 public:
  std::string_view name() const final { return kind_name(Row.index); }
  std::uint8_t quote_type() const final { return rate_quote_type; }
  currencies::Currency currency() const final { return Row.currency; }
  time::Calendar calendar() const final { return Row.make_calendar(); }
  rates::RateDefinition rate_definition() const final { return Row.rate_definition; }
  std::int32_t fixing_lag() const final { return Row.fixing_lag; }
  MarketIndex market_index() const final { return MarketIndex(Row.index); }
  bool is_in_arrears() const final { return Row.in_arrears; }
};

}  // namespace jorvane::indices::detail
