/*
 * Evaluates the straight line through the two pillars around x and instantiates it for the listed
 * scalar types.
 */
#include "math/interpolation/linearinterpolator.hpp"

#include "math/interpolation/detail/pillars.hpp"

namespace jorvane::math {

template <ad::Scalar S>
utils::Result<S> LinearInterpolator::interpolate(const S& x, std::span<const S> xs, std::span<const S> ys,
                                                 bool allow_extrapolation) {
  JV_CHECK(detail::check_segment_pillars(x, xs, ys, allow_extrapolation));
  // With pillars (1, 10) and (3, 20), x = 2 and a at lo, this gives 10 * 1 / 2 + 10 = 15.
  const auto [lo, hi, a] = detail::find_segment(x, xs);
  // One statement, so the Dual instance records one node.
  S value = ((ys[hi] - ys[lo]) * (x - xs[a])) / (xs[hi] - xs[lo]) + ys[a];
  return value;
}

#define JV_INSTANCES(S) \
  template utils::Result<S> LinearInterpolator::interpolate<S>(const S&, std::span<const S>, std::span<const S>, bool);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
