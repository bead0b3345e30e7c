#include "models/hullwhite/criticalrate.hpp"

#include "math/bisection.hpp"

namespace jorvane::models::hullwhite {

namespace {

constexpr int kBracketTries = 60;
constexpr int kBisectionSteps = 200;

}  // namespace

utils::Result<double> find_critical_rate(utils::FunctionRef<double(double)> bond_value,
                                         utils::FunctionRef<utils::JVError(UnbracketedCriticalRate)> failure) {
  // Written so that a NaN value fails to bracket.
  double lo = -0.5;
  for (int k = 0; !(bond_value(lo) >= 1.0); ++k) {
    if (k + 1 == kBracketTries) return std::unexpected(failure({true, lo}));
    lo *= 2.0;
  }
  double hi = 0.5;
  for (int k = 0; !(bond_value(hi) <= 1.0); ++k) {
    if (k + 1 == kBracketTries) return std::unexpected(failure({false, hi}));
    hi *= 2.0;
  }
  for (int k = 0; k < kBisectionSteps; ++k) {
    const double mid = math::midpoint(lo, hi);
    // Once the midpoint is an end, this step's update is a fixed point of
    // every later step: stopping here gives the same rate.
    const bool settled = mid == lo || mid == hi;
    if (bond_value(mid) > 1.0) {
      lo = mid;
    } else {
      hi = mid;
    }
    if (settled) break;
  }
  return math::midpoint(lo, hi);
}

}  // namespace jorvane::models::hullwhite
