// Natural cubic spline interpolation: rebuilt from the pillars on every call
// of `interpolate`, or evaluated from moments the caller keeps.
#pragma once

#include <span>
#include <vector>

#include "ad/dual.hpp"
#include "utils/errors.hpp"

namespace jorvane::math {

struct CubicSplineInterpolator {
  // The natural cubic spline through the pillars at x; outside the range
  // (with extrapolation allowed) the end segment's cubic continues. Two
  // pillars give the straight line through them.
  template <class S>
  [[nodiscard]] static utils::Result<S> interpolate(const S& x, std::span<const S> xs, std::span<const S> ys,
                                                    bool allow_extrapolation);

  // The spline at x from moments computed for the same pillars (ignored for
  // two pillars): `interpolate` is this after its checks, to the last bit.
  // Needs at least two pillars, equal lengths and x inside the range or
  // extrapolation allowed.
  template <class S>
  [[nodiscard]] static S evaluate(const S& x, std::span<const S> xs, std::span<const S> ys,
                                  std::span<const S> moments);

  // The second derivatives of the spline at the pillars (zero at both ends).
  [[nodiscard]] static utils::Result<std::vector<double>> compute_moments_f64(std::span<const double> xs,
                                                                              std::span<const double> ys);
  [[nodiscard]] static utils::Result<std::vector<ad::Dual>> compute_moments_dual(std::span<const ad::Dual> xs,
                                                                                 std::span<const ad::Dual> ys);
};

extern template double CubicSplineInterpolator::evaluate<double>(const double&, std::span<const double>,
                                                                std::span<const double>, std::span<const double>);
extern template ad::Dual CubicSplineInterpolator::evaluate<ad::Dual>(const ad::Dual&, std::span<const ad::Dual>,
    std::span<const ad::Dual>, std::span<const ad::Dual>);
extern template utils::Result<double> CubicSplineInterpolator::interpolate<double>(const double&,
                                                                                   std::span<const double>,
                                                                                   std::span<const double>, bool);
extern template utils::Result<ad::Dual> CubicSplineInterpolator::interpolate<ad::Dual>(const ad::Dual&,
    std::span<const ad::Dual>, std::span<const ad::Dual>, bool);

}  // namespace jorvane::math
