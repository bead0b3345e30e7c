// Interpolation linear in the logarithm of the ordinates (piecewise-flat
// forwards when the ordinates are discount factors).
#pragma once

#include <span>

#include "ad/dual.hpp"
#include "utils/errors.hpp"

namespace jorvane::math {

struct LogLinearInterpolator {
  // y_a (y_b / y_a)^w on the segment (a, b) bracketing x, w the position of x
  // in it; the ordinates must be of one sign and non-zero (not checked).
  template <class S>
  [[nodiscard]] static utils::Result<S> interpolate(const S& x, std::span<const S> xs, std::span<const S> ys,
                                                    bool allow_extrapolation);
};

extern template utils::Result<double> LogLinearInterpolator::interpolate<double>(const double&,
                                                                                 std::span<const double>,
                                                                                 std::span<const double>, bool);
extern template utils::Result<ad::Dual> LogLinearInterpolator::interpolate<ad::Dual>(const ad::Dual&,
    std::span<const ad::Dual>, std::span<const ad::Dual>, bool);

}  // namespace jorvane::math
