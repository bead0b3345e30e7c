// The option formulas the library shares: the Black terms, the Black call and
// put and the Bachelier call. Prices are undiscounted, in units of the
// forward; discount factors and annuities are the caller's.
#pragma once

#include <utility>

#include "ad/dual.hpp"
#include "utils/errors.hpp"

namespace jorvane::models {

// The plain formulas take (F, K, sigma, T).
[[nodiscard]] utils::Result<std::pair<double, double>> d1_d2(double forward, double strike, double sigma,
                                                             double time_to_expiry);
[[nodiscard]] utils::Result<double> black_call(double forward, double strike, double sigma, double time_to_expiry);
// sigma is the absolute (normal) volatility; any sign of forward and strike.
[[nodiscard]] utils::Result<double> bachelier_call(double forward, double strike, double sigma, double time_to_expiry);

// The sensitivity formulas take (F, sigma, K, T). A volatility of either sign
// of zero gives the limits from above: the intrinsic value, with the limiting
// delta and vega.
[[nodiscard]] utils::Result<std::pair<ad::Dual, ad::Dual>> d1_d2_ad(const ad::Dual& forward, const ad::Dual& sigma,
                                                                    double strike, double time_to_expiry);
[[nodiscard]] utils::Result<ad::Dual> black_call_ad(const ad::Dual& forward, const ad::Dual& sigma, double strike,
                                                    double time_to_expiry);
[[nodiscard]] utils::Result<ad::Dual> black_put_ad(const ad::Dual& forward, const ad::Dual& sigma, double strike,
                                                   double time_to_expiry);

}  // namespace jorvane::models
