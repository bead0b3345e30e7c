// Piecewise-linear interpolation over curve pillars.
#pragma once

#include <span>

#include "ad/dual.hpp"
#include "utils/errors.hpp"

namespace jorvane::math {

struct LinearInterpolator {
  // The value at x of the line through the segment bracketing x; outside the
  // pillars (with extrapolation allowed) the end segment's line continues.
  template <class S>
  [[nodiscard]] static utils::Result<S> interpolate(const S& x, std::span<const S> xs, std::span<const S> ys,
                                                    bool allow_extrapolation);
};

extern template utils::Result<double> LinearInterpolator::interpolate<double>(const double&, std::span<const double>,
                                                                              std::span<const double>, bool);
extern template utils::Result<ad::Dual> LinearInterpolator::interpolate<ad::Dual>(const ad::Dual&,
    std::span<const ad::Dual>, std::span<const ad::Dual>, bool);

}  // namespace jorvane::math
