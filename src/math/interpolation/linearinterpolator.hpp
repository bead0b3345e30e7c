// Piecewise-linear interpolation over curve pillars.
#pragma once

#include <span>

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

}  // namespace jorvane::math
