// What the bond pricers read of a bond trade, whatever the bond.
#pragma once

#include <optional>
#include <string>

#include "core/trade.hpp"
#include "instruments/fixedincome/bondpricinganchor.hpp"
#include "rates/compounding.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

class BondTerms {
 public:
  virtual ~BondTerms() = default;
  // A copy of the bond's identifier, which labels results.
  [[nodiscard]] virtual std::string identifier() const = 0;
  // The conventions of yield to maturity and modified duration, or the reason
  // the bond has none.
  [[nodiscard]] virtual utils::Result<rates::RateDefinition> yield_rate_definition() const = 0;

 protected:
  BondTerms() = default;
  BondTerms(const BondTerms&) = default;
  BondTerms(BondTerms&&) = default;
  BondTerms& operator=(const BondTerms&) = default;
  BondTerms& operator=(BondTerms&&) = default;
};

// The trade data of a position in any bond, beside the bond itself.
struct BondPosition {
  BondPricingAnchor pricing_anchor;
  double notional;  // the notional the bond was built with
  time::Date trade_date;
  std::optional<time::Date> settlement_date;  // none: the evaluation date
  core::Side side;
  std::optional<time::DayCounter> spread_day_counter;  // none: the pricers' own choice
};

}  // namespace jorvane::instruments
