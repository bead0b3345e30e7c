// A cross-currency swap of a floating domestic leg against a floating foreign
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
class FloatFloatCrossCurrencySwap {
 public:
  FloatFloatCrossCurrencySwap(std::string identifier, Leg<T> domestic_leg, Leg<T> foreign_leg,
                              currencies::Currency domestic_currency, currencies::Currency foreign_currency,
                              indices::MarketIndex domestic_market_index, indices::MarketIndex foreign_market_index)
      : identifier_(std::move(identifier)),
        legs_{std::move(domestic_leg), std::move(foreign_leg)},
        domestic_market_index_(std::move(domestic_market_index)),
        foreign_market_index_(std::move(foreign_market_index)),
        domestic_currency_(domestic_currency),
        foreign_currency_(foreign_currency) {}

  [[nodiscard]] const std::string& identifier() const { return identifier_; }
  // The domestic leg, then the foreign leg.
  [[nodiscard]] const std::array<Leg<T>, 2>& legs() const { return legs_; }
  [[nodiscard]] const indices::MarketIndex& domestic_market_index() const { return domestic_market_index_; }
  [[nodiscard]] const indices::MarketIndex& foreign_market_index() const { return foreign_market_index_; }
  [[nodiscard]] currencies::Currency domestic_currency() const { return domestic_currency_; }
  [[nodiscard]] currencies::Currency foreign_currency() const { return foreign_currency_; }

 private:
  std::string identifier_;
  std::array<Leg<T>, 2> legs_;
  indices::MarketIndex domestic_market_index_;
  indices::MarketIndex foreign_market_index_;
  currencies::Currency domestic_currency_;
  currencies::Currency foreign_currency_;
};

// The notionals and the side are those the legs were built with.
struct FloatFloatCrossCurrencySwapTrade {
  FloatFloatCrossCurrencySwap<ad::Dual> swap;
  double domestic_notional;
  double foreign_notional;
  time::Date trade_date;
  core::Side side;
};

#define JV_INSTANCES(S) extern template class FloatFloatCrossCurrencySwap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
