// The closed forms of the Hull-White factor that the model, its calibration
// and its parameters share.
#pragma once

#include <cmath>

namespace jorvane::models::hullwhite::detail {

// Below this speed the formulas take their limits as alpha goes to 0.
inline constexpr double kNoReversion = 1e-12;

// B(s, u) = (1 - exp(-a tau)) / a as a function of tau = u - s, tau itself
// without reversion; expm1 keeps small a accurate, so that the limit is
// reached continuously.
[[nodiscard]] inline double b_factor(double a, double tau) {
  if (std::fabs(a) < kNoReversion) return tau;
  return -std::expm1(-a * tau) / a;
}

// The integral of exp(-2a (t - u)) over (lo, hi]: what a unit sigma on that
// piece adds to the factor's variance at t.
[[nodiscard]] inline double variance_weight(double a, double lo, double hi, double t) {
  if (!(lo < hi)) return 0.0;
  if (std::fabs(a) < kNoReversion) return hi - lo;
  return std::exp(-2.0 * a * (t - hi)) * -std::expm1(-2.0 * a * (hi - lo)) / (2.0 * a);
}

}  // namespace jorvane::models::hullwhite::detail
