/*
 * Works out what a coupon pays when its rate is a payoff tree read at the fixing, and turns a
 * plain coupon into one over Dual. A missing fixing, an index without rate details or a failed
 * evaluation comes back as an error instead of an amount.
 */
#include "instruments/cashflows/optionembeddedcoupon.hpp"

#include <type_traits>

#include "ad/scalar.hpp"
#include "indices/rateindex.hpp"

namespace jorvane::instruments {

template <ad::Scalar T>
utils::Result<T> OptionEmbeddedCoupon<T>::accrued_amount(time::Date from, time::Date to) const {
  if (!fixing) return std::unexpected(utils::JVError::not_found("Fixing not set"));
  const indices::RateIndexDetails* details = JV_TRY(market_index.rate_index_details());
  const double y = details->rate_definition().day_counter.year_fraction(from, to);
  const T p = JV_TRY(payoff.eval(*fixing));
  const double c = y * notional;
  // With payoff 0.03, spread 0.01, notional 1000000 and half a year, c is 500000 and the result
  // 20000.
  if constexpr (std::is_same_v<T, double>) {
    return (p + spread) * c;
  } else {
    const ad::Dual rate(p + spread);
    return ad::Dual(rate * ad::Dual(c));
  }
}

// An unset fixing stays unset. Notional and dates remain plain, so no derivative is taken to them.
template <ad::Scalar T>
OptionEmbeddedCoupon<T> OptionEmbeddedCoupon<T>::from(OptionEmbeddedCoupon<double>&& plain)
  requires std::same_as<T, ad::Dual>
{
  std::optional<ad::Dual> fixing;
  if (plain.fixing) fixing = ad::Dual(*plain.fixing);
  ad::Dual spread(plain.spread);
  return {std::move(fixing),      std::move(plain.payoff),  std::move(plain.market_index), plain.notional,
          std::move(spread),      plain.start_accrual_date, plain.end_accrual_date,        plain.payment_date};
}

#define JV_INSTANCES(S) template struct OptionEmbeddedCoupon<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
