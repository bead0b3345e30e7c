/*
 * Builds a European swaption by first building its underlying swap with MakeSwap and then wrapping
 * the result. Required inputs are read one by one, so the first absent one is the error returned,
 * before any swap is attempted. Errors of the swap builder pass through unchanged.
 */
#include "instruments/rates/makeeuropeanswaption.hpp"

#include <utility>

#include <fmt/format.h>

#include "instruments/rates/makeswap.hpp"

namespace jorvane::instruments {

using utils::required;

template <ad::Scalar T>
utils::Result<EuropeanSwaption<T>> MakeSwaption<T>::build() && {
  const double strike = JV_TRY(required(strike_, "Strike"));
  const time::Date expiry = JV_TRY(required(expiry_date_, "Expiry"));
  std::string identifier = JV_TRY(required(std::move(identifier_), "Identifier"));
  indices::MarketIndex index = JV_TRY(required(std::move(market_index_), "Market index"));
  const currencies::Currency currency = JV_TRY(required(currency_, "Currency"));
  const time::Date tenor_date = JV_TRY(required(swap_tenor_date_, "Swap tenor date"));
  const double notional = JV_TRY(required(notional_, "Notional"));

  MakeSwap<T> swap;
  // The strike doubles as the swap's fixed rate. The index is handed over without a move because
  // the swaption itself takes it at the end.
  swap.with_identifier(fmt::format("{}_underlying", identifier))
      .with_fixed_rate(strike)
      .with_notional(notional)
      .with_start_date(start_date_.value_or(expiry))
      .with_maturity_date(tenor_date)
      .with_market_index(index)
      .with_currency(currency);
  if (rate_definition_) swap.with_rate_definition(*rate_definition_);
  if (fixed_leg_frequency_) swap.with_fixed_leg_frequency(*fixed_leg_frequency_);
  if (floating_leg_frequency_) swap.with_floating_leg_frequency(*floating_leg_frequency_);
  detail::pass_on(this->conventions(), swap);
  Swap<T> underlying = JV_TRY(std::move(swap).build());
  return EuropeanSwaption<T>(std::move(identifier), std::move(underlying), std::move(index), strike, expiry,
                             swaption_type_.value_or(SwaptionType::Payer), currency);
}

// The member definitions live in this source file while the header declares the instances extern,
// so a scalar type left out here would fail at link time.
#define JV_INSTANCES(S) template class MakeSwaption<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
