// The metadata a built surface or cube carries besides its nodes: what its
// consumers check before they read the numbers, and how its lookups behave
// outside the grid.
#pragma once

#include "indices/marketindex.hpp"
#include "math/interpolation/interpolator.hpp"
#include "time/date.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::volatility {

struct VolatilityGridSettings {
  indices::MarketIndex market_index;
  time::Date reference_date;  // expiries given as dates are measured from it
  VolatilityType volatility_type = VolatilityType::Black;
  math::ExtrapolationPolicy extrapolation_policy = math::ExtrapolationPolicy::Reject;
  SmileType smile_type = SmileType::Strike;
  SmileGrid smile_grid = SmileGrid::Strike;
};

}  // namespace jorvane::volatility
