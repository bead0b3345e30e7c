// The builder of rate futures; nothing but presence is checked.
#pragma once

#include <optional>
#include <string>

#include "indices/marketindex.hpp"
#include "instruments/rates/ratefutures.hpp"
#include "rates/compounding.hpp"
#include "time/date.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// Defaults: contract size 2500, the index's own rate definition.
class MakeRateFutures {
 public:
  JV_BUILDER_INPUT(MakeRateFutures, futures_price, double)
  JV_BUILDER_INPUT(MakeRateFutures, contract_size, double)
  JV_BUILDER_INPUT(MakeRateFutures, identifier, std::string)
  JV_BUILDER_INPUT(MakeRateFutures, market_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeRateFutures, rate_definition, rates::RateDefinition)
  JV_BUILDER_INPUT(MakeRateFutures, start_date, time::Date)
  JV_BUILDER_INPUT(MakeRateFutures, end_date, time::Date)

  // The futures; the first absent input; "Index is not rate index" when the
  // definition is to come from an index that has none.
  [[nodiscard]] utils::Result<RateFutures> build() &&;

 private:
  std::optional<double> futures_price_;
  std::optional<double> contract_size_;
  std::optional<std::string> identifier_;
  std::optional<indices::MarketIndex> market_index_;
  std::optional<rates::RateDefinition> rate_definition_;
  std::optional<time::Date> start_date_;
  std::optional<time::Date> end_date_;
};

}  // namespace jorvane::instruments
