/*
 * Turns the collected optional inputs into an equity forward. The first one missing, in the order
 * identifier, market index, delivery date, strike, currency, ends the build with its error; an
 * absent day counter is no error.
 */
#include "instruments/equity/makeequityforward.hpp"

#include <utility>

namespace jorvane::instruments {

using utils::required;

utils::Result<EquityForward> MakeEquityForward::build() && {
  std::string identifier = JV_TRY(required(std::move(identifier_), "Identifier"));
  indices::MarketIndex index = JV_TRY(required(std::move(market_index_), "Market index"));
  const time::Date delivery = JV_TRY(required(delivery_date_, "Delivery date"));
  const double strike = JV_TRY(required(strike_, "Strike"));
  const currencies::Currency currency = JV_TRY(required(currency_, "Currency"));
  return EquityForward(std::move(identifier), std::move(index), strike, delivery,
                       day_counter_.value_or(time::DayCounter::Actual360), currency);
}

}  // namespace jorvane::instruments
