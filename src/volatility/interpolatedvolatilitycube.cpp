/*
 * Looks up a cube volatility by interpolating over expiry, tenor and key, with both periods
 * measured in years. A lookup by date is first turned into a period of days and then follows the
 * period path, which flattens the nested maps into a point list on each call.
 */
#include "volatility/interpolatedvolatilitycube.hpp"

#include <utility>

#include <fmt/format.h>

#include "math/interpolation/multilinear.hpp"
#include "volatility/detail/volatilitygrid.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::volatility {

utils::Result<ad::Dual> InterpolatedVolatilityCube::volatility_from_date(time::Date date, time::Period tenor,
                                                                         double key) const {
  // A date 73 days ahead becomes an expiry of 0.2 years; a day count out of range returns its
  // error here.
  return volatility_from_period(JV_TRY(detail::expiry_in_days(reference_date(), date)), tenor, key);
}

utils::Result<ad::Dual> InterpolatedVolatilityCube::volatility_from_period(time::Period expiry, time::Period tenor,
                                                                           double key) const {
  std::vector<math::multilinear::GridPoint<3, ad::Dual>> points;
  points.reserve(node_count());
  // Map order is not year order: 1Y, 2Y, 6M arrive as 1, 2, 0.5. Periods such as 12M and 1Y stay
  // separate nodes but share a coordinate.
  for (const auto& [period, tenors] : volatilities()) {
    const double years = detail::period_years(period);
    for (const auto& [underlying, smile] : tenors) {
      const double tenor_years = detail::period_years(underlying);
      for (const auto& [k, vol] : smile) points.push_back({{years, tenor_years, k.value()}, vol});
    }
  }
  auto value = math::multilinear::interpolate<3, ad::Dual>(
      {detail::period_years(expiry), detail::period_years(tenor), key}, std::move(points), flat());
  if (!value) {
    return std::unexpected(utils::JVError::interpolation(
        fmt::format("Could not trilinearly interpolate volatility for expiry {}, maturity {} and key {} on {}",
                    expiry.to_string(), tenor.to_string(), utils::fixed_text(key), market_index())));
  }
  return std::move(*value);
}

}  // namespace jorvane::volatility
