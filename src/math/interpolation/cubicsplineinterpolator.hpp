// Natural cubic spline interpolation: rebuilt from the pillars on every call
// of `interpolate`, or evaluated from moments the caller keeps.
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

  // The spline at x from moments computed for the same pillars (ignored for
  // two pillars): `interpolate` is this after its checks, to the last bit.
  // Needs at least two pillars, equal lengths and x inside the range or
  // extrapolation allowed.
  template <ad::Scalar S>
  [[nodiscard]] static S evaluate(const S& x, std::span<const S> xs, std::span<const S> ys,
                                  std::span<const S> moments);

  // The moments on plain abscissas, recording two statements per interior
  // pillar; equal to compute_moments_dual up to rounding. Needs n >= 2.
  [[nodiscard]] static std::vector<ad::Dual> compute_moments_on_plain_grid(std::span<const double> xs,
                                                                           std::span<const ad::Dual> ys);

  // The spline on plain abscissas: the weights are plain numbers and the value
  // one recorded statement on the pillar values and moments, where `evaluate`
  // in Dual records a dozen. Equal to `evaluate` up to rounding.
  [[nodiscard]] static ad::Dual evaluate_on_plain_grid(double x, std::span<const double> xs,
                                                       std::span<const ad::Dual> ys, std::span<const ad::Dual> moments);

  // The second derivatives of the spline at the pillars (zero at both ends).
  [[nodiscard]] static utils::Result<std::vector<double>> compute_moments_f64(std::span<const double> xs,
                                                                              std::span<const double> ys);
  [[nodiscard]] static utils::Result<std::vector<ad::Dual>> compute_moments_dual(std::span<const ad::Dual> xs,
                                                                                 std::span<const ad::Dual> ys);
};

#define JV_INSTANCES(S)                                                                                  \
  extern template S CubicSplineInterpolator::evaluate<S>(const S&, std::span<const S>, std::span<const S>,  \
                                                         std::span<const S>);                              \
  extern template utils::Result<S> CubicSplineInterpolator::interpolate<S>(const S&, std::span<const S>, \
                                                                           std::span<const S>, bool);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
