/*
 * Builds a fixed-rate bond in two stages. First leg_request checks the leg's inputs and describes
 * the leg to MakeLeg; then build checks the identifier and the numbers, builds the leg and wraps
 * it. Because leg_request is const, the inputs are still in place when build uses them again.
 */
#include "instruments/fixedincome/makefixedratebond.hpp"

#include <utility>

#include "instruments/detail/inputchecks.hpp"

namespace jorvane::instruments {

using utils::required;

template <ad::Scalar T>
utils::Result<MakeLeg<T>> MakeFixedRateBond<T>::leg_request() const {
  const double notional = JV_TRY(required(notional_, "Notional"));
  const time::Date start = JV_TRY(required(start_date_, "Start date"));
  const time::Date maturity = JV_TRY(required(maturity_date_, "Maturity date"));
  const double rate = JV_TRY(required(rate_, "Rate"));
  const rates::RateDefinition definition = JV_TRY(required(rate_definition_, "Rate definition"));
  const currencies::Currency currency = JV_TRY(required(currency_, "Currency"));
  const time::Frequency frequency = payment_frequency_.value_or(time::Frequency::Semiannual);
  // Comes after the presence checks, so a missing currency is reported ahead of an unusable
  // frequency.
  JV_CHECK(detail::check_schedule_frequency(frequency, "Fixed-rate bond payment frequency"));
  // The side is fixed, not an input: the leg is described as received by the holder.
  const detail::LegTerms terms{0,
                               notional,
                               start,
                               maturity,
                               frequency,
                               core::Side::LongReceive,
                               core::AssetClass::FixedIncome,
                               currency,
                               this->conventions()};
  MakeLeg<T> leg = detail::fixed(detail::bullet_leg<T>(terms), rate, definition);
  leg.with_payment_structure(payment_structure_.value_or(PaymentStructure::Bullet));
  if (first_coupon_date_) leg.with_first_coupon_date(*first_coupon_date_);
  if (discount_index_) leg.with_discount_index(*discount_index_);
  return leg;
}

template <ad::Scalar T>
utils::Result<FixedRateBond<T>> MakeFixedRateBond<T>::build() && {
  MakeLeg<T> leg = JV_TRY(leg_request());
  std::string identifier = JV_TRY(required(std::move(identifier_), "Identifier"));
  const double units = units_.value_or(100.0);
  // The dereference holds because leg_request has already failed on an absent notional; the
  // currency and rate definition used below rest on the same check.
  JV_CHECK(detail::check_finite(*notional_, "Fixed-rate bond notional"));
  JV_CHECK(detail::check_finite(units, "Fixed-rate bond units"));
  Leg<T> built = JV_TRY(std::move(leg).build());
  // The index moved out here was also given to the leg in leg_request, so the bond and its leg
  // carry the same one.
  return FixedRateBond<T>(std::move(built), std::move(identifier), std::move(discount_index_), units, *currency_,
                          *rate_definition_);
}

#define JV_INSTANCES(S) template class MakeFixedRateBond<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
