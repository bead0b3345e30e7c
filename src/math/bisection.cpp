/*
 * Finds a root by halving a bracket whose ends have opposite signs. `bisection_solve` evaluates
 * both ends, then keeps the half where the sign still changes; an objective error or a
 * cancellation ends the search at once.
 */
#include "math/bisection.hpp"

#include <cmath>
#include <limits>

#include "utils/cancellation.hpp"

namespace jorvane::math {

double midpoint(double lo, double hi) {
  constexpr double kHalfMax = std::numeric_limits<double>::max() / 2;
  // Adding first would overflow for large ends: 1.5e308 twice sums to infinity, while the halves
  // give 1.5e308.
  if (std::fabs(lo) <= kHalfMax && std::fabs(hi) <= kHalfMax) return (lo + hi) * 0.5;
  return lo * 0.5 + hi * 0.5;
}

}  // namespace jorvane::math

namespace jorvane::math::detail {

namespace {

// +0 counts as positive and -0 as negative; NaN matches no sign.
bool same_sign(double a, double b) {
  return !std::isnan(a) && !std::isnan(b) && std::signbit(a) == std::signbit(b);
}

}  // namespace

utils::Result<OptimizerSolution<double>> bisection_solve(double lower, double upper, double tolerance,
                                                         std::int64_t max_iterations, ScalarObjective objective) {
  double f_lo = JV_TRY(objective(lower));
  const double f_hi = JV_TRY(objective(upper));
  if (same_sign(f_lo, f_hi)) {
    return std::unexpected(utils::JVError::solver("Bisection requires a sign change over the bracket."));
  }
  double lo = lower;
  double hi = upper;
  for (std::int64_t i = 0; i < max_iterations; ++i) {
    JV_CHECK(utils::poll_cancellation());
    const double mid = midpoint(lo, hi);
    const double f_mid = JV_TRY(objective(mid));
    if (std::fabs(f_mid) < tolerance) {
      return OptimizerSolution<double>{std::nullopt, mid, f_mid, false};
    }
    // `lo` keeps the sign of `f_lo`. For x - 0.3 on [0, 1], 0.5 gives 0.2 and becomes `hi`, then
    // 0.25 gives -0.05 and becomes `lo`.
    if (same_sign(f_mid, f_lo)) {
      lo = mid;
      f_lo = f_mid;
    } else {
      hi = mid;
    }
  }
  // The bracket shrank after the last evaluation, so its new midpoint needs its own value.
  const double mid = midpoint(lo, hi);
  const double f_mid = JV_TRY(objective(mid));
  return OptimizerSolution<double>{std::nullopt, mid, f_mid, true};
}

}  // namespace jorvane::math::detail
