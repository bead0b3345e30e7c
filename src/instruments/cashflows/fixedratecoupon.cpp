#include "instruments/cashflows/fixedratecoupon.hpp"

#include <type_traits>

#include "ad/scalar.hpp"

namespace jorvane::instruments {

template <ad::Scalar T>
utils::Result<T> FixedRateCoupon<T>::accrued_amount(time::Date from, time::Date to) const {
  const double y = rate.day_counter().year_fraction(from, to);
  const double c = y * notional;
  if constexpr (std::is_same_v<T, double>) {
    return rate.rate() * c;
  } else {
    // The accrual is a constant: no tape input of its own; nor is the
    // amount a statement when the rate is a constant (a kept trade's).
    const auto amount = rate.rate() * c;
    if (!rate.rate().has_node()) return ad::Dual::constant(amount.fwd());
    return ad::Dual(amount);
  }
}

template <ad::Scalar T>
FixedRateCoupon<T> FixedRateCoupon<T>::from(FixedRateCoupon<double>&& plain)
  requires std::same_as<T, ad::Dual>
{
  return {rates::InterestRate<ad::Dual>(ad::Dual(plain.rate.rate()), plain.rate.rate_definition()), plain.notional,
          plain.start_accrual_date, plain.end_accrual_date, plain.payment_date};
}

#define JV_INSTANCES(S) template struct FixedRateCoupon<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
