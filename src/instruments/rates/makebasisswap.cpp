/*
 * Turns the collected inputs into a basis swap in two stages. leg_requests checks the leg inputs
 * and prepares a builder for each leg; build then checks the identifier and the notional, builds
 * the legs and moves the parts into the swap. leg_requests is const and leaves the inputs in
 * place, while build consumes them.
 */
#include "instruments/rates/makebasisswap.hpp"

#include <utility>

#include "instruments/detail/inputchecks.hpp"

namespace jorvane::instruments {

using utils::required;

template <ad::Scalar T>
utils::Result<std::array<MakeLeg<T>, 2>> MakeBasisSwap<T>::leg_requests() const {
  const double notional = JV_TRY(required(notional_, "Notional"));
  const time::Date start = JV_TRY(required(start_date_, "Start date"));
  const time::Date maturity = JV_TRY(required(maturity_date_, "Maturity date"));
  const currencies::Currency currency = JV_TRY(required(currency_, "Currency"));
  JV_CHECK(utils::check_set(pay_market_index_, "Pay market index"));
  JV_CHECK(utils::check_set(receive_market_index_, "Receive market index"));
  // The one place the trade's side acts on a basis swap.
  const core::Side pay_side = core::opposite(side_.value_or(core::Side::LongReceive));
  const detail::LegTerms terms{0,
                               notional,
                               start,
                               maturity,
                               pay_leg_frequency_.value_or(time::Frequency::Quarterly),
                               pay_side,
                               core::AssetClass::InterestRate,
                               currency,
                               this->conventions()};
  // Both legs share one notional and currency; only the frequency can differ, for example
  // Quarterly against a default of Quarterly unless set.
  const detail::LegTerms receive_terms =
      terms.second(notional, receive_leg_frequency_.value_or(time::Frequency::Quarterly), currency);
  // The pay request must stay first, since build unpacks the array by position.
  return std::array{
      detail::floating(detail::bullet_leg<T>(terms), pay_spread_.value_or(0.0), *pay_market_index_),
      detail::floating(detail::bullet_leg<T>(receive_terms), receive_spread_.value_or(0.0), *receive_market_index_)};
}

template <ad::Scalar T>
utils::Result<BasisSwap<T>> MakeBasisSwap<T>::build() && {
  // Success here guarantees that the notional, currency and both indices are set, which the
  // dereferences below rely on.
  auto [pay_request, receive_request] = JV_TRY(leg_requests());
  std::string identifier = JV_TRY(required(std::move(identifier_), "Identifier"));
  // Runs after the identifier check, so a missing identifier is reported before a NaN notional.
  JV_CHECK(detail::check_finite(*notional_, "Basis swap notional"));
  Leg<T> pay_leg = JV_TRY(std::move(pay_request).build());
  Leg<T> receive_leg = JV_TRY(std::move(receive_request).build());
  // The indices are moved out only now, after leg_requests has read them for the legs.
  return BasisSwap<T>(std::move(identifier), std::move(pay_leg), std::move(receive_leg), std::move(*pay_market_index_),
                      std::move(*receive_market_index_), *currency_);
}

#define JV_INSTANCES(S) template class MakeBasisSwap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
