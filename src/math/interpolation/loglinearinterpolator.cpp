#include "math/interpolation/loglinearinterpolator.hpp"

#include <cmath>
#include <type_traits>

#include "math/interpolation/detail/pillars.hpp"

namespace jorvane::math {

template <class S>
utils::Result<S> LogLinearInterpolator::interpolate(const S& x, std::span<const S> xs, std::span<const S> ys,
                                                    bool allow_extrapolation) {
  JV_CHECK(detail::check_segment_pillars(x, xs, ys, allow_extrapolation));
  const auto [lo, hi, a] = detail::find_segment(x, xs);
  if constexpr (std::is_same_v<S, double>) {
    const double w = (x - xs[a]) / (xs[hi] - xs[lo]);
    return ys[a] * std::pow(ys[hi] / ys[lo], w);
  } else {
    using std::exp;
    using std::log;
    // The power as exp(w ln r), in one recorded statement.
    S value = ys[a] * exp(((x - xs[a]) / (xs[hi] - xs[lo])) * log(ys[hi] / ys[lo]));
    return value;
  }
}

template utils::Result<double> LogLinearInterpolator::interpolate<double>(const double&, std::span<const double>,
                                                                          std::span<const double>, bool);
template utils::Result<ad::Dual> LogLinearInterpolator::interpolate<ad::Dual>(const ad::Dual&, std::span<const ad::Dual>,
                                                                    std::span<const ad::Dual>, bool);

}  // namespace jorvane::math
