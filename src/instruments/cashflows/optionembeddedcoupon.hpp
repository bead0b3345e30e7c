// Capped and floored floating coupons: the paid rate is a payoff tree
// evaluated at the fixing. The fixing is a plain field: the bond engines
// write it into their own copy of the leg.
#pragma once

#include <optional>

#include "ad/scalar.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/payoffops.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

template <ad::Scalar T>
struct OptionEmbeddedCoupon {
  std::optional<T> fixing;
  PayoffOps payoff;
  indices::MarketIndex market_index;
  double notional;
  T spread;
  time::Date start_accrual_date;
  time::Date end_accrual_date;
  time::Date payment_date;

  // (payoff(fixing) + spread) on the notional, under the index's day counter.
  [[nodiscard]] utils::Result<T> accrued_amount(time::Date from, time::Date to) const;
  [[nodiscard]] utils::Result<T> amount() const { return accrued_amount(start_accrual_date, end_accrual_date); }

  // Fixing and spread become fresh tape inputs while the tape records.
  [[nodiscard]] static OptionEmbeddedCoupon from(OptionEmbeddedCoupon<double>&& plain)
    requires std::same_as<T, ad::Dual>;
};

#define JV_INSTANCES(S) extern template struct OptionEmbeddedCoupon<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
