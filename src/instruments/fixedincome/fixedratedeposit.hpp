// A fixed-rate deposit: the notional lent from the start date and repaid with
// one interest amount at maturity; and its trade wrapper.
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

// The rate, its definition, the notional and the side live in the one fixed
// leg. `units` is the principal per which a price is quoted.
template <ad::Scalar T>
class FixedRateDeposit {
 public:
  FixedRateDeposit(Leg<T> leg, std::string identifier, std::optional<indices::MarketIndex> discount_index, double units,
                   time::Date start_date, time::Date maturity_date, currencies::Currency currency)
      : leg_(std::move(leg)),
        identifier_(std::move(identifier)),
        discount_index_(std::move(discount_index)),
        units_(units),
        start_date_(start_date),
        maturity_date_(maturity_date),
        currency_(currency) {}

  [[nodiscard]] const Leg<T>& leg() const { return leg_; }
  [[nodiscard]] const std::string& identifier() const { return identifier_; }
  [[nodiscard]] const std::optional<indices::MarketIndex>& discount_index() const { return discount_index_; }
  [[nodiscard]] double units() const { return units_; }
  [[nodiscard]] time::Date start_date() const { return start_date_; }
  [[nodiscard]] time::Date maturity_date() const { return maturity_date_; }
  [[nodiscard]] currencies::Currency currency() const { return currency_; }

 private:
  Leg<T> leg_;
  std::string identifier_;
  std::optional<indices::MarketIndex> discount_index_;
  double units_;
  time::Date start_date_;
  time::Date maturity_date_;
  currencies::Currency currency_;
};

// The notional and the side are those given to the builder, so they agree
// with the leg; valuations read the leg's side.
template <ad::Scalar T>
struct FixedRateDepositTrade {
  FixedRateDeposit<T> deposit;
  double notional;
  time::Date trade_date;
  core::Side side;
};

#define JV_INSTANCES(S) extern template class FixedRateDeposit<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
