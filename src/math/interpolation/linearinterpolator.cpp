#include "math/interpolation/linearinterpolator.hpp"

#include "math/interpolation/detail/pillars.hpp"

namespace jorvane::math {

template <class S>
utils::Result<S> LinearInterpolator::interpolate(const S& x, std::span<const S> xs, std::span<const S> ys,
                                                 bool allow_extrapolation) {
  JV_CHECK(detail::check_segment_pillars(x, xs, ys, allow_extrapolation));
  const auto [lo, hi, a] = detail::find_segment(x, xs);
  // One statement, so the Dual instance records one node.
  S value = ((ys[hi] - ys[lo]) * (x - xs[a])) / (xs[hi] - xs[lo]) + ys[a];
  return value;
}

template utils::Result<double> LinearInterpolator::interpolate<double>(const double&, std::span<const double>,
                                                                       std::span<const double>, bool);
template utils::Result<ad::Dual> LinearInterpolator::interpolate<ad::Dual>(const ad::Dual&, std::span<const ad::Dual>,
                                                                    std::span<const ad::Dual>, bool);

}  // namespace jorvane::math
