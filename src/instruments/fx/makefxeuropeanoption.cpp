/*
 * Checks that the inputs are present and wraps the pair in a market index for the option.
 */
#include "instruments/fx/makefxeuropeanoption.hpp"

#include <utility>

namespace jorvane::instruments {

using utils::required;

utils::Result<FxEuropeanOption> MakeFxEuropeanOption::build() && {
  // The order of these checks decides the error: with both strike and pair absent, the strike is
  // reported.
  std::string identifier = JV_TRY(required(std::move(identifier_), "Identifier"));
  const time::Date expiry = JV_TRY(required(expiry_date_, "Expiry date"));
  const volatility::Strike strike = JV_TRY(required(strike_, "Strike"));
  const EuroOptionType type = JV_TRY(required(option_type_, "Option type"));
  const currencies::Currency base = JV_TRY(required(base_currency_, "Base currency"));
  const currencies::Currency quote = JV_TRY(required(quote_currency_, "Quote currency"));
  const indices::FxPair pair = JV_TRY(required(pair_, "FX pair"));
  // Built as an FX index, the kind FxEuropeanOption::pair reads back.
  return FxEuropeanOption(strike, std::move(identifier), indices::MarketIndex::fx(pair), expiry, type,
                          day_counter_.value_or(time::DayCounter::Actual360), base, quote);
}

}  // namespace jorvane::instruments
