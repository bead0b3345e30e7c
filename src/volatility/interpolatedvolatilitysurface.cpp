#include "volatility/interpolatedvolatilitysurface.hpp"

#include <utility>

#include <fmt/format.h>

#include "math/interpolation/multilinear.hpp"
#include "volatility/detail/volatilitygrid.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::volatility {

utils::Result<ad::Dual> InterpolatedVolatilitySurface::volatility_from_date(time::Date date, double key) const {
  return volatility_from_period(JV_TRY(detail::expiry_in_days(reference_date(), date)), key);
}

utils::Result<ad::Dual> InterpolatedVolatilitySurface::volatility_from_period(time::Period expiry,
                                                                              double key) const {
  // Every lookup sorts a fresh copy of the nodes: grids are small, and the
  // object keeps no cache that would have to follow the nodes' tape entries.
  std::vector<math::multilinear::GridPoint<2, ad::Dual>> points;
  points.reserve(node_count());
  for (const auto& [period, smile] : volatilities()) {
    const double years = detail::period_years(period);
    for (const auto& [k, vol] : smile) points.push_back({{years, k.value()}, vol});
  }
  auto value =
      math::multilinear::interpolate<2, ad::Dual>({detail::period_years(expiry), key}, std::move(points), flat());
  if (!value) {
    return std::unexpected(utils::JVError::interpolation(
        fmt::format("Could not bilinearly interpolate volatility for expiry {} and key {} on {}", expiry.to_string(),
                    utils::fixed_text(key), market_index())));
  }
  return std::move(*value);
}

}  // namespace jorvane::volatility
