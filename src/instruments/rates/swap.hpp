// A single-currency fixed-for-floating swap, and its trade wrapper.
#pragma once

#include <array>
#include <string>
#include <utility>

#include "ad/scalar.hpp"
#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/leg.hpp"
#include "time/date.hpp"

namespace jorvane::instruments {

// The fixed leg (leg index 0) and the floating leg (leg index 1) on one
// notional, dates, calendar and currency; each leg carries its own side.
template <ad::Scalar T>
class Swap {
 public:
  Swap(std::string identifier, Leg<T> fixed_leg, Leg<T> floating_leg, indices::MarketIndex market_index,
       currencies::Currency currency)
      : identifier_(std::move(identifier)),
        legs_{std::move(fixed_leg), std::move(floating_leg)},
        market_index_(std::move(market_index)),
        currency_(currency) {}

  [[nodiscard]] const std::string& identifier() const { return identifier_; }
  // The fixed leg first.
  [[nodiscard]] const std::array<Leg<T>, 2>& legs() const { return legs_; }
  // The floating leg's forward index.
  [[nodiscard]] const indices::MarketIndex& market_index() const { return market_index_; }
  [[nodiscard]] currencies::Currency currency() const { return currency_; }

 private:
  std::string identifier_;
  std::array<Leg<T>, 2> legs_;
  indices::MarketIndex market_index_;
  currencies::Currency currency_;
};

// The notional and the side are those the swap was built with: the legs
// already hold them, so valuations read the legs' sides and not this one.
template <ad::Scalar T>
struct SwapTrade {
  Swap<T> swap;
  double notional;
  time::Date trade_date;
  core::Side side;
};

#define JV_INSTANCES(S) extern template class Swap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
