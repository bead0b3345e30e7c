/*
 * Builds a floating-rate note from one floating leg on the forward index. As a first step build
 * calls leg_request, which checks the leg's inputs and fills in defaults; the identifier check,
 * the finite notional check and the leg's construction follow, and any failure ends the build.
 */
#include "instruments/fixedincome/makefloatingratenote.hpp"

#include <utility>

#include "instruments/detail/inputchecks.hpp"

namespace jorvane::instruments {

using utils::required;

template <ad::Scalar T>
utils::Result<MakeLeg<T>> MakeFloatingRateNote<T>::leg_request() const {
  const double notional = JV_TRY(required(notional_, "Notional"));
  const time::Date start = JV_TRY(required(start_date_, "Start date"));
  const time::Date maturity = JV_TRY(required(maturity_date_, "Maturity date"));
  const currencies::Currency currency = JV_TRY(required(currency_, "Currency"));
  // Tests presence without taking the value out, as the index is read in place below and moved
  // into the note by build.
  JV_CHECK(utils::check_set(forward_index_, "Forward index"));
  const detail::LegTerms terms{0,
                               notional,
                               start,
                               maturity,
                               payment_frequency_.value_or(time::Frequency::Quarterly),
                               side_.value_or(core::Side::LongReceive),
                               core::AssetClass::FixedIncome,
                               currency,
                               this->conventions()};
  // An unset spread counts as 0.0, which leaves the coupons on the index alone.
  MakeLeg<T> leg = detail::floating(detail::bullet_leg<T>(terms), spread_.value_or(0.0), *forward_index_);
  leg.with_payment_structure(payment_structure_.value_or(PaymentStructure::Bullet));
  if (discount_index_) leg.with_discount_index(*discount_index_);
  if (first_coupon_date_) leg.with_first_coupon_date(*first_coupon_date_);
  return leg;
}

template <ad::Scalar T>
utils::Result<FloatingRateNote<T>> MakeFloatingRateNote<T>::build() && {
  MakeLeg<T> leg = JV_TRY(leg_request());
  std::string identifier = JV_TRY(required(std::move(identifier_), "Identifier"));
  JV_CHECK(detail::check_finite(*notional_, "Floating-rate note notional"));
  Leg<T> built = JV_TRY(std::move(leg).build());
  // Both indices are moved only now, after the leg that was described with them has been built.
  // Dereferencing the forward index rests on the presence check in leg_request.
  return FloatingRateNote<T>(std::move(built), std::move(identifier), std::move(discount_index_),
                             std::move(*forward_index_), units_.value_or(100.0), *currency_);
}

#define JV_INSTANCES(S) template class MakeFloatingRateNote<S>;
// Each scalar in this list gets its definitions here; code using another one would find none in
// the header.
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
