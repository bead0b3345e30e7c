// Fixed-rate coupons: simple interest at a fixed rate on a notional over the
// stated accrual dates. Only the rate's day counter enters the amount; its
// compounding and frequency travel with the leg for its consumers.
#pragma once

#include "ad/scalar.hpp"
#include "rates/interestrate.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

template <ad::Scalar T>
struct FixedRateCoupon {
  rates::InterestRate<T> rate;
  double notional;
  time::Date start_accrual_date;
  time::Date end_accrual_date;
  time::Date payment_date;

  [[nodiscard]] utils::Result<T> amount() const { return accrued_amount(start_accrual_date, end_accrual_date); }
  // rate × (year fraction × notional), over the given dates unclipped; never fails.
  [[nodiscard]] utils::Result<T> accrued_amount(time::Date from, time::Date to) const;

  // The rate becomes a fresh tape input while the tape records.
  [[nodiscard]] static FixedRateCoupon from(FixedRateCoupon<double>&& plain)
    requires std::same_as<T, ad::Dual>;
};

#define JV_INSTANCES(S) extern template struct FixedRateCoupon<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
