// The configuration of one volatility surface or cube a pricing context
// builds: its index, the quotes of its grid and three settings. The two
// records have the same fields and record forms under different names.
#pragma once

#include <string>
#include <vector>

#include "indices/marketindex.hpp"
#include "math/interpolation/interpolator.hpp"
#include "utils/record_fwd.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::volatility {

struct VolatilitySurfaceConfiguration {
  indices::MarketIndex market_index = indices::MarketIndex::Kind::SOFR;
  VolatilityType volatility_type = VolatilityType::Black;  // a quote that states a type must state this one
  SmileType smile_type = SmileType::Strike;                // carried for consumers
  std::vector<std::string> quotes;                         // identifiers, in reading order
  math::ExtrapolationPolicy extrapolation_policy = math::ExtrapolationPolicy::Reject;

  friend bool operator==(const VolatilitySurfaceConfiguration&, const VolatilitySurfaceConfiguration&) = default;
};

struct VolatilityCubeConfiguration {
  indices::MarketIndex market_index = indices::MarketIndex::Kind::SOFR;
  VolatilityType volatility_type = VolatilityType::Black;
  SmileType smile_type = SmileType::Strike;
  std::vector<std::string> quotes;
  math::ExtrapolationPolicy extrapolation_policy = math::ExtrapolationPolicy::Reject;

  friend bool operator==(const VolatilityCubeConfiguration&, const VolatilityCubeConfiguration&) = default;
};

}  // namespace jorvane::volatility

namespace jorvane::utils::record {
template <>
struct Record<volatility::VolatilitySurfaceConfiguration> {
  static ReadResult<volatility::VolatilitySurfaceConfiguration> read(const Input& in);
  static json::Value write(const volatility::VolatilitySurfaceConfiguration& configuration);
};
template <>
struct Record<volatility::VolatilityCubeConfiguration> {
  static ReadResult<volatility::VolatilityCubeConfiguration> read(const Input& in);
  static json::Value write(const volatility::VolatilityCubeConfiguration& configuration);
};
}  // namespace jorvane::utils::record
