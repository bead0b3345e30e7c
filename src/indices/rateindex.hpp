// The fixed market conventions of a rate index, as coupons, curves and
// pricers read them.
#pragma once

#include <cstdint>

#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "rates/compounding.hpp"

namespace jorvane::time {
class Calendar;
}

namespace jorvane::indices {

class RateIndexDetails : public MarketIndexDetails {
 public:
  [[nodiscard]] virtual currencies::Currency currency() const = 0;
  // A new calendar on every call, with empty added and removed holidays.
  [[nodiscard]] virtual time::Calendar calendar() const = 0;
  [[nodiscard]] virtual rates::RateDefinition rate_definition() const = 0;
  // In business days.
  [[nodiscard]] virtual std::int32_t fixing_lag() const = 0;
  [[nodiscard]] virtual MarketIndex market_index() const = 0;
  // Overnight indices compound daily fixings over the accrual period and are
  // known only at its end; term indices fix once in advance.
  [[nodiscard]] virtual bool is_in_arrears() const = 0;
};

}  // namespace jorvane::indices
