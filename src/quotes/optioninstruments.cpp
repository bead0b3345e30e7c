// Calibration instruments of the option quote kinds, which the model
// calibration prices against market volatilities: equity and FX options,
// caps, caplets and swaptions.
#include <string>
#include <utility>

#include <fmt/format.h>

#include "instruments/equity/makeequityeuropeanoption.hpp"
#include "instruments/fx/makefxeuropeanoption.hpp"
#include "instruments/rates/makecapfloor.hpp"
#include "instruments/rates/makeeuropeanswaption.hpp"
#include "quotes/calibrationinstrumenttype.hpp"
#include "quotes/detail/instrumentinputs.hpp"

namespace jorvane::quotes {

namespace {

using detail::after;
using detail::need;
using detail::need_index;
using instruments::EuroOptionType;
using Kind = CalibrationInstrumentType::Kind;
using time::Date;
using utils::JVError;
using utils::Result;
using volatility::Strike;

// The number a cap or swaption builder takes: the quote value when the
// identifier names no strike, an ATM strike at 0.
double resolved_strike(const std::optional<Strike>& strike, double value) {
  // A quote of 0.03 without a strike gives 0.03, an ATM strike gives 0.0 and an absolute strike of
  // 0.025 gives 0.025. Adding 0.0 changes no other number but turns -0.0 into 0.0. A strike that
  // is not ATM must hold a value, as it is dereferenced without a check.
  if (!strike) return value;
  return strike->kind() == Strike::Kind::Atm ? 0.0 : 0.0 + *strike->value();
}

}  // namespace

// Takes its inputs from the parsed details and stops at the first one that is absent, so the order
// of these checks decides which error a caller sees. The quote value plays no part here: the
// option is defined by the identifier and the reference date alone.
Result<CalibrationInstrumentType> Quote::build_equity_option(Date reference_date, EuroOptionType type) const {
  const QuoteDetails& d = details;
  const Strike strike = JV_TRY(need(d.strike, "Strike on equity option quote"));
  // The expiry is worked out from the tenor; for parsed identifiers option_expiry holds the same
  // period.
  const auto tenor = JV_TRY(need(d.tenor, "Tenor on equity option quote"));
  const auto currency = JV_TRY(need(d.currency, "Currency on equity option quote"));
  indices::MarketIndex index = JV_TRY(need_index(d, "equity option quote"));
  auto option = JV_TRY(instruments::MakeEquityEuropeanOption()
                           .with_identifier(d.identifier)
                           .with_market_index(std::move(index))
                           .with_expiry_date(after(reference_date, tenor))
                           .with_strike(strike)
                           .with_option_type(type)
                           .with_currency(currency)
                           .build());
  // The kind is a template argument and so must be known at compile time, which is why the
  // run-time option type needs a branch. It has to agree with the type given to the builder above.
  if (type == EuroOptionType::Call) return CalibrationInstrumentType::make<Kind::EquityCall>(std::move(option));
  return CalibrationInstrumentType::make<Kind::EquityPut>(std::move(option));
}

// Follows the same steps as the equity option, with a currency pair in place of the index and the
// single currency.
Result<CalibrationInstrumentType> Quote::build_fx_option(Date reference_date, EuroOptionType type) const {
  const QuoteDetails& d = details;
  const Strike strike = JV_TRY(need(d.strike, "Strike on FX option quote"));
  const auto tenor = JV_TRY(need(d.tenor, "Tenor on FX option quote"));
  const auto base = JV_TRY(need(d.base_currency, "Base currency on FX option quote"));
  const auto quote = JV_TRY(need(d.quote_currency, "Quote currency on FX option quote"));
  // Equal currencies are refused here, with both codes in the message, before the builder or
  // FxPair::make sees them.
  if (base == quote) {
    return std::unexpected(JVError::invalid_value(
        fmt::format("FxPair: base and quote must differ, got {}/{}", base, quote)));
  }
  // The pair is made inside the chain; if that fails, JV_TRY returns its error from this function
  // and no option is built.
  auto option = JV_TRY(instruments::MakeFxEuropeanOption()
                           .with_identifier(d.identifier)
                           .with_expiry_date(after(reference_date, tenor))
                           .with_strike(strike)
                           .with_option_type(type)
                           .with_base_currency(base)
                           .with_quote_currency(quote)
                           .with_pair(JV_TRY(indices::FxPair::make(base, quote)))
                           .build());
  if (type == EuroOptionType::Call) return CalibrationInstrumentType::make<Kind::FxCall>(std::move(option));
  return CalibrationInstrumentType::make<Kind::FxPut>(std::move(option));
}

namespace detail {

// Always a cap; quarterly from the reference date unless the identifier names a frequency.
Result<CalibrationInstrumentType> build_cap_floor(const QuoteDetails& d, Date reference, double value) {
  const auto tenor = JV_TRY(need(d.tenor, "Tenor on CapFloor quote"));
  indices::MarketIndex index = JV_TRY(need_index(d, "CapFloor quote"));
  // Called only for its error: an index without rate details is refused here. It must run before
  // the index is moved into the builder.
  JV_CHECK(index.rate_index_details());
  const auto currency = JV_TRY(need(d.currency, "Currency on CapFloor quote"));
  instruments::MakeCapFloor builder;
  // Without a strike in the identifier the quote value becomes the strike, so the same identifier
  // can give caps with different strikes as the quote moves.
  builder.with_strike(resolved_strike(d.strike, value))
      .with_notional(1.0)
      .with_identifier(d.identifier)
      .with_market_index(std::move(index))
      .with_start_date(reference)
      .with_maturity_date(after(reference, tenor))
      .with_cap_floor_type(instruments::CapFloorType::Cap)
      .with_currency(currency);
  // Left unset otherwise, so that the builder's own default frequency applies.
  if (d.first_frequency) builder.with_frequency(*d.first_frequency);
  return CalibrationInstrumentType::make<Kind::CapFloor>(JV_TRY(std::move(builder).build()));
}

// One caplet fixing at the option expiry and accruing over the index tenor.
Result<CalibrationInstrumentType> build_caplet_floorlet(const QuoteDetails& d, Date reference) {
  const auto expiry = JV_TRY(need(d.option_expiry, "Option expiry on CapletFloorlet"));
  const auto index_tenor = JV_TRY(need(d.index_tenor, "Index tenor on CapletFloorlet"));
  indices::MarketIndex index = JV_TRY(need_index(d, "CapletFloorlet quote"));
  const auto currency = JV_TRY(need(d.currency, "Currency on CapletFloorlet"));
  // The two periods are chained: with an expiry of 1Y and an index tenor of 3M, the fixing lies
  // one year after the reference date and the end three months after that fixing.
  const Date fixing = after(reference, expiry);
  const Date end = after(fixing, index_tenor);
  // The fixing date fills two date arguments and the end date the next two, so no lag is put
  // between the dates of either pair. The strike is passed on as a Strike with its kind, not
  // resolved to a number as for caps and swaptions, and defaults to ATM.
  return CalibrationInstrumentType::make<Kind::CapletFloorlet>(d.identifier, fixing, fixing, end, end,
                                                               d.strike.value_or(Strike::atm()), currency,
                                                               std::move(index),
                                                               instruments::CapletFloorletType::Caplet);
}

// The underlying swap starts at the expiry and runs the swap tenor from there.
Result<CalibrationInstrumentType> build_swaption(const QuoteDetails& d, Date reference, double value) {
  const auto expiry = JV_TRY(need(d.option_expiry, "Option expiry on Swaption quote"));
  const auto tenor = JV_TRY(need(d.tenor, "Swap tenor on Swaption quote"));
  const Date expiry_date = after(reference, expiry);
  // Counted from the expiry date, not the reference date: an expiry of 1Y with a tenor of 5Y ends
  // about six years after the reference date.
  const Date swap_end = after(expiry_date, tenor);
  indices::MarketIndex index = JV_TRY(need_index(d, "Swaption quote"));
  const indices::RateIndexDetails* details = JV_TRY(index.rate_index_details());
  const double strike = resolved_strike(d.strike, value);
  const auto currency = JV_TRY(need(d.currency, "Currency on Swaption quote"));
  instruments::MakeSwaption<double> builder;
  // The expiry date serves both as the start of the swap and as the option expiry, so the two
  // cannot drift apart.
  builder.with_strike(strike)
      .with_notional(1.0)
      .with_identifier(d.identifier)
      .with_market_index(std::move(index))
      .with_rate_definition(details->rate_definition())
      .with_start_date(expiry_date)
      .with_swap_tenor_date(swap_end)
      .with_expiry_date(expiry_date)
      .with_currency(currency);
  // The first frequency belongs to the fixed leg and the second to the floating leg. An identifier
  // with one frequency sets the fixed leg only, and a leg without one keeps the builder's default.
  if (d.first_frequency) builder.with_fixed_leg_frequency(*d.first_frequency);
  if (d.second_frequency) builder.with_floating_leg_frequency(*d.second_frequency);
  return CalibrationInstrumentType::make<Kind::EuropeanSwaption>(JV_TRY(std::move(builder).build()));
}

}  // namespace detail

}  // namespace jorvane::quotes
