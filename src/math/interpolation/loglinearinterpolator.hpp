// Interpolation linear in the logarithm of the ordinates (piecewise-flat
// forwards when the ordinates are discount factors).
#pragma once

#include <span>

#include "ad/dual.hpp"
#include "ad/scalar.hpp"
#include "utils/errors.hpp"

namespace jorvane::math {

struct LogLinearInterpolator {
  // y_a (y_b / y_a)^w on the segment (a, b) bracketing x, w the position of x
  // in it; the ordinates must be of one sign and non-zero (not checked).
  template <ad::Scalar S>
  [[nodiscard]] static utils::Result<S> interpolate(const S& x, std::span<const S> xs, std::span<const S> ys,
                                                    bool allow_extrapolation);
  // The same on plain abscissas: one recorded statement on the bracketing
  // ordinates, the abscissas never made differentiable.
  [[nodiscard]] static utils::Result<ad::Dual> interpolate_on_plain_grid(double x, std::span<const double> xs,
                                                                         std::span<const ad::Dual> ys,
                                                                         bool allow_extrapolation);
};

#define JV_INSTANCES(S)                                                                                \
  extern template utils::Result<S> LogLinearInterpolator::interpolate<S>(const S&, std::span<const S>, \
                                                                         std::span<const S>, bool);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
