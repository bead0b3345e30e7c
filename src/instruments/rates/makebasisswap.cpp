#include "instruments/rates/makebasisswap.hpp"

#include <utility>

#include "instruments/detail/inputchecks.hpp"

namespace jorvane::instruments {

using utils::required;

template <ad::Scalar T>
utils::Result<BasisSwap<T>> MakeBasisSwap<T>::build() && {
  const double notional = JV_TRY(required(notional_, "Notional"));
  const time::Date start = JV_TRY(required(start_date_, "Start date"));
  const time::Date maturity = JV_TRY(required(maturity_date_, "Maturity date"));
  const currencies::Currency currency = JV_TRY(required(currency_, "Currency"));
  indices::MarketIndex pay_index = JV_TRY(required(std::move(pay_market_index_), "Pay market index"));
  indices::MarketIndex receive_index = JV_TRY(required(std::move(receive_market_index_), "Receive market index"));
  std::string identifier = JV_TRY(required(std::move(identifier_), "Identifier"));
  JV_CHECK(detail::check_finite(notional, "Basis swap notional"));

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
  Leg<T> pay_leg = JV_TRY(detail::floating(detail::bullet_leg<T>(terms), pay_spread_.value_or(0.0), pay_index).build());
  const detail::LegTerms receive_terms =
      terms.second(notional, receive_leg_frequency_.value_or(time::Frequency::Quarterly), currency);
  Leg<T> receive_leg = JV_TRY(
      detail::floating(detail::bullet_leg<T>(receive_terms), receive_spread_.value_or(0.0), receive_index).build());
  return BasisSwap<T>(std::move(identifier), std::move(pay_leg), std::move(receive_leg), std::move(pay_index),
                      std::move(receive_index), currency);
}

#define JV_INSTANCES(S) template class MakeBasisSwap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
