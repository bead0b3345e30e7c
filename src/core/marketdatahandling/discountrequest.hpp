// A discount factor from the simulation date to a maturity, resolved on
// simulated paths by the LGM market model.
#pragma once

#include "indices/marketindex.hpp"
#include "time/date.hpp"

namespace jorvane::core::marketdatahandling {

struct DiscountRequest {
  indices::MarketIndex index;  // the discount curve's index
  time::Date date;             // the maturity

  [[nodiscard]] indices::MarketIndex market_index() const { return index; }
};

}  // namespace jorvane::core::marketdatahandling
