// The spot value of an index on a simulated path, resolved by the LGM market model.
#pragma once

#include "indices/marketindex.hpp"
#include "time/date.hpp"

namespace jorvane::core::marketdatahandling {

struct SpotRequest {
  indices::MarketIndex index;
  time::Date date;  // the observation date

  [[nodiscard]] indices::MarketIndex market_index() const { return index; }
};

}  // namespace jorvane::core::marketdatahandling
