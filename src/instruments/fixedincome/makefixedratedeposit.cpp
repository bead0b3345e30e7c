/*
 * Builds a fixed-rate deposit around one fixed leg that runs from start to maturity. The leg's
 * inputs are checked and described in leg_request, which build calls first; build then adds the
 * identifier, has MakeLeg produce the leg and wraps both with the deposit's own terms.
 */
#include "instruments/fixedincome/makefixedratedeposit.hpp"

#include <utility>

#include "instruments/detail/inputchecks.hpp"
#include "instruments/detail/productlegs.hpp"

namespace jorvane::instruments {

using utils::required;

template <ad::Scalar T>
utils::Result<MakeLeg<T>> MakeFixedRateDeposit<T>::leg_request() const {
  const double notional = JV_TRY(required(notional_, "Notional"));
  const time::Date start = JV_TRY(required(start_date_, "Start date"));
  const time::Date maturity = JV_TRY(required(maturity_date_, "Maturity date"));
  const double rate = JV_TRY(required(rate_, "Rate"));
  const rates::RateDefinition definition = JV_TRY(required(rate_definition_, "Rate definition"));
  const currencies::Currency currency = JV_TRY(required(currency_, "Currency"));
  // Frequency Once: one coupon period from the start to the maturity.
  const detail::LegTerms terms{0,
                               notional,
                               start,
                               maturity,
                               time::Frequency::Once,
                               side_.value_or(core::Side::LongReceive),
                               core::AssetClass::FixedIncome,
                               currency,
                               {}};
  MakeLeg<T> leg = detail::fixed(detail::bullet_leg<T>(terms), rate, definition);
  // Left alone when unset, so the leg request carries no discount index from here.
  if (discount_index_) leg.with_discount_index(*discount_index_);
  return leg;
}

template <ad::Scalar T>
utils::Result<FixedRateDeposit<T>> MakeFixedRateDeposit<T>::build() && {
  // Must run before the return statement moves discount_index_ away, since the leg request reads
  // it. It also means a missing leg input is reported ahead of a missing identifier.
  MakeLeg<T> leg = JV_TRY(leg_request());
  std::string identifier = JV_TRY(required(std::move(identifier_), "Identifier"));
  JV_CHECK(detail::check_finite(*notional_, "Fixed-rate deposit notional"));
  Leg<T> built = JV_TRY(std::move(leg).build());
  // The dates are stored as the caller gave them, not read back from the built leg. With units
  // unset, a price of 99.5 means 99.5 per 100 of principal.
  return FixedRateDeposit<T>(std::move(built), std::move(identifier), std::move(discount_index_),
                             units_.value_or(100.0), *start_date_, *maturity_date_, *currency_);
}

#define JV_INSTANCES(S) template class MakeFixedRateDeposit<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
