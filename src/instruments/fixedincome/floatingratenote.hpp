// A floating-rate note: coupons on a market index plus a spread on a notional
// repaid by its payment structure; and its trade wrapper.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "ad/scalar.hpp"
#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/leg.hpp"
#include "time/date.hpp"

namespace jorvane::instruments {

// The notional, spread, dates, schedule and side live in the one floating
// leg, whose coupons are fixed later by the pricer. `units` is the principal
// per which a price is quoted.
template <ad::Scalar T>
class FloatingRateNote {
 public:
  FloatingRateNote(Leg<T> leg, std::string identifier, std::optional<indices::MarketIndex> discount_index,
                   indices::MarketIndex forward_index, double units, currencies::Currency currency)
      : leg_(std::move(leg)),
        identifier_(std::move(identifier)),
        discount_index_(std::move(discount_index)),
        forward_index_(std::move(forward_index)),
        units_(units),
        currency_(currency) {}

  [[nodiscard]] const Leg<T>& leg() const { return leg_; }
  [[nodiscard]] const std::string& identifier() const { return identifier_; }
  [[nodiscard]] const std::optional<indices::MarketIndex>& discount_index() const { return discount_index_; }
  [[nodiscard]] const indices::MarketIndex& forward_index() const { return forward_index_; }
  [[nodiscard]] double units() const { return units_; }
  [[nodiscard]] currencies::Currency currency() const { return currency_; }

 private:
  Leg<T> leg_;
  std::string identifier_;
  std::optional<indices::MarketIndex> discount_index_;
  indices::MarketIndex forward_index_;
  double units_;
  currencies::Currency currency_;
};

// The notional and the side are those given to the builder, so they agree
// with the leg; valuations read the leg's side.
template <ad::Scalar T>
struct FloatingRateNoteTrade {
  FloatingRateNote<T> note;
  double notional;
  time::Date trade_date;
  core::Side side;
};

#define JV_INSTANCES(S) extern template class FloatingRateNote<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
