/*
 * Reads the required inputs in a set order, settles the rate definition and makes the futures
 * directly, with no schedule or legs to generate. The first absent input, or a failed index
 * lookup, is returned as the error.
 */
#include "instruments/rates/makeratefutures.hpp"

#include <utility>

#include "indices/rateindex.hpp"

namespace jorvane::instruments {

using utils::required;

utils::Result<RateFutures> MakeRateFutures::build() && {
  std::string identifier = JV_TRY(required(std::move(identifier_), "Identifier"));
  indices::MarketIndex index = JV_TRY(required(std::move(market_index_), "Market index"));
  const time::Date start = JV_TRY(required(start_date_, "Start date"));
  const time::Date end = JV_TRY(required(end_date_, "End date"));
  const double price = JV_TRY(required(futures_price_, "Futures price"));
  // The index is looked up only when no definition is given.
  const rates::RateDefinition definition =
      rate_definition_ ? *rate_definition_ : JV_TRY(index.rate_index_details())->rate_definition();
  // The index is moved here, so a definition that comes from it has to be copied out beforehand.
  return RateFutures(std::move(identifier), std::move(index), price, contract_size_.value_or(2500.0), definition,
                     start, end);
}

}  // namespace jorvane::instruments
