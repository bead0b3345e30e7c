// A cross-currency swap of a fixed domestic leg against a floating foreign
// leg, and its trade wrapper.
#pragma once

#include <array>
#include <string>
#include <utility>

#include "ad/dual.hpp"
#include "ad/scalar.hpp"
#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/leg.hpp"
#include "time/date.hpp"

namespace jorvane::instruments {

// Each leg is a bullet leg in its own currency on its own notional, so each
// carries its own notional exchange at its first and last schedule dates.
template <ad::Scalar T>
class FixFloatCrossCurrencySwap {
 public:
  FixFloatCrossCurrencySwap(std::string identifier, Leg<T> fixed_leg, Leg<T> floating_leg,
                            currencies::Currency domestic_currency, currencies::Currency foreign_currency,
                            indices::MarketIndex floating_index)
      : identifier_(std::move(identifier)),
        legs_{std::move(fixed_leg), std::move(floating_leg)},
        floating_index_(std::move(floating_index)),
        domestic_currency_(domestic_currency),
        foreign_currency_(foreign_currency) {}

  [[nodiscard]] const std::string& identifier() const { return identifier_; }
  // The fixed domestic leg, then the floating foreign leg.
  [[nodiscard]] const std::array<Leg<T>, 2>& legs() const { return legs_; }
  [[nodiscard]] const indices::MarketIndex& floating_index() const { return floating_index_; }
  [[nodiscard]] currencies::Currency domestic_currency() const { return domestic_currency_; }
  [[nodiscard]] currencies::Currency foreign_currency() const { return foreign_currency_; }

 private:
  std::string identifier_;
  std::array<Leg<T>, 2> legs_;
  indices::MarketIndex floating_index_;
  currencies::Currency domestic_currency_;
  currencies::Currency foreign_currency_;
};

// The notionals and the side are those the legs were built with.
struct FixFloatCrossCurrencySwapTrade {
  FixFloatCrossCurrencySwap<ad::Dual> swap;
  double domestic_notional;
  double foreign_notional;
  time::Date trade_date;
  core::Side side;
};

#define JV_INSTANCES(S) extern template class FixFloatCrossCurrencySwap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
