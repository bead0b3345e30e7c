// Piecewise-linear interpolation over curve pillars.
#pragma once

#include <span>

#include "ad/scalar.hpp"
#include "utils/errors.hpp"

namespace jorvane::math {

struct LinearInterpolator {
  // The value at x of the line through the segment bracketing x; outside the
  // pillars (with extrapolation allowed) the end segment's line continues.
  template <ad::Scalar S>
  [[nodiscard]] static utils::Result<S> interpolate(const S& x, std::span<const S> xs, std::span<const S> ys,
                                                    bool allow_extrapolation);
};

#define JV_INSTANCES(S)                                                                             \
  extern template utils::Result<S> LinearInterpolator::interpolate<S>(const S&, std::span<const S>, \
                                                                      std::span<const S>, bool);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
