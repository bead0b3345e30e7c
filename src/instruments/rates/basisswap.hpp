// A single-currency float-for-float swap, and its trade wrapper.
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

// The pay leg (leg index 0) on one index against the receive leg (leg index 1)
// on another, with one notional, pair of dates, calendar and currency.
template <ad::Scalar T>
class BasisSwap {
 public:
  BasisSwap(std::string identifier, Leg<T> pay_leg, Leg<T> receive_leg, indices::MarketIndex pay_market_index,
            indices::MarketIndex receive_market_index, currencies::Currency currency)
      : identifier_(std::move(identifier)),
        legs_{std::move(pay_leg), std::move(receive_leg)},
        pay_market_index_(std::move(pay_market_index)),
        receive_market_index_(std::move(receive_market_index)),
        currency_(currency) {}

  [[nodiscard]] const std::string& identifier() const { return identifier_; }
  // The pay leg first.
  [[nodiscard]] const std::array<Leg<T>, 2>& legs() const { return legs_; }
  [[nodiscard]] const indices::MarketIndex& pay_market_index() const { return pay_market_index_; }
  [[nodiscard]] const indices::MarketIndex& receive_market_index() const { return receive_market_index_; }
  [[nodiscard]] currencies::Currency currency() const { return currency_; }

 private:
  std::string identifier_;
  std::array<Leg<T>, 2> legs_;
  indices::MarketIndex pay_market_index_;
  indices::MarketIndex receive_market_index_;
  currencies::Currency currency_;
};

// The trade's side is applied once, by the builder, to the legs (PayShort
// turns both around); valuations read the legs' sides and never sign the
// trade again by this field.
struct BasisSwapTrade {
  BasisSwap<ad::Dual> basis_swap;
  double notional;
  time::Date trade_date;
  core::Side side;
};

#define JV_INSTANCES(S) extern template class BasisSwap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
