// A request for the past fixing of an index on one date.
#pragma once

#include "indices/marketindex.hpp"
#include "time/date.hpp"

namespace jorvane::core::marketdatahandling {

struct FixingRequest {
  indices::MarketIndex market_index;
  time::Date date;
  // A fixing the provider cannot find is left out rather than failing the request.
  bool allow_missing = false;

  friend bool operator==(const FixingRequest&, const FixingRequest&) = default;
};

}  // namespace jorvane::core::marketdatahandling
