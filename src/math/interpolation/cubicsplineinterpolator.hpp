// Natural cubic spline interpolation, rebuilt from the pillars on every call.
#pragma once

#include <span>
#include <vector>

#include "ad/scalar.hpp"
#include "utils/errors.hpp"

namespace jorvane::math {

struct CubicSplineInterpolator {
  // The natural cubic spline through the pillars at x; outside the range
  // (with extrapolation allowed) the end segment's cubic continues. Two
  // pillars give the straight line through them.
  template <ad::Scalar S>
  [[nodiscard]] static utils::Result<S> interpolate(const S& x, std::span<const S> xs, std::span<const S> ys,
                                                    bool allow_extrapolation);

  // The second derivatives of the spline at the pillars (zero at both ends).
  [[nodiscard]] static utils::Result<std::vector<double>> compute_moments_f64(std::span<const double> xs,
                                                                              std::span<const double> ys);
  [[nodiscard]] static utils::Result<std::vector<ad::Dual>> compute_moments_dual(std::span<const ad::Dual> xs,
                                                                                 std::span<const ad::Dual> ys);
};

#define JV_INSTANCES(S)                                                                                  \
  extern template utils::Result<S> CubicSplineInterpolator::interpolate<S>(const S&, std::span<const S>, \
                                                                           std::span<const S>, bool);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
