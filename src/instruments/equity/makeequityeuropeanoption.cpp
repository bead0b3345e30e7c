/*
 * Turns the collected inputs into an option, stopping at the first required one that is absent.
 */
#include "instruments/equity/makeequityeuropeanoption.hpp"

#include <utility>

namespace jorvane::instruments {

using utils::required;

// Callable on an rvalue only, because the identifier and index are moved out of the builder. With
// both identifier and strike unset, the error concerns the identifier, which is tested first.
utils::Result<EquityEuropeanOption> MakeEquityEuropeanOption::build() && {
  std::string identifier = JV_TRY(required(std::move(identifier_), "Identifier"));
  indices::MarketIndex index = JV_TRY(required(std::move(market_index_), "Market index"));
  const time::Date expiry = JV_TRY(required(expiry_date_, "Expiry date"));
  const volatility::Strike strike = JV_TRY(required(strike_, "Strike"));
  const EuroOptionType type = JV_TRY(required(option_type_, "Option type"));
  const currencies::Currency currency = JV_TRY(required(currency_, "Currency"));
  return EquityEuropeanOption(strike, std::move(identifier), std::move(index), expiry, type,
                              day_counter_.value_or(time::DayCounter::Actual360), currency);
}

}  // namespace jorvane::instruments
