// A quantity that depends on the path of an index over several dates; the
// interface carries it, no market model answers it yet.
#pragma once

#include <vector>

#include "indices/marketindex.hpp"
#include "time/date.hpp"

namespace jorvane::core::marketdatahandling {

struct PathDependentRequest {
  std::vector<time::Date> observation_dates;
  indices::MarketIndex index;
};

}  // namespace jorvane::core::marketdatahandling
