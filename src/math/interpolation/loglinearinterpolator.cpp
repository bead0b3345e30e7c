#include "math/interpolation/loglinearinterpolator.hpp"

#include <array>
#include <cmath>
#include <type_traits>

#include "ad/tape.hpp"
#include "math/interpolation/detail/pillars.hpp"

namespace jorvane::math {

namespace {

bool has_tangents(const ad::Dual& y) {
  const ad::Fwd2& f = y.fwd();
  return f.value.derivative != 0.0 || f.derivative.value != 0.0 || f.derivative.derivative != 0.0;
}

}  // namespace

template <ad::Scalar S>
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

utils::Result<ad::Dual> LogLinearInterpolator::interpolate_on_plain_grid(double x, std::span<const double> xs,
                                                                        std::span<const ad::Dual> ys,
                                                                        bool allow_extrapolation) {
  JV_CHECK(detail::check_segment_pillars(x, xs, ys, allow_extrapolation));
  const auto [lo, hi, a] = detail::find_segment(x, xs);
  // The weight in plain numbers is what the constant abscissas gave.
  const double w = (x - xs[a]) / (xs[hi] - xs[lo]);
  // Nothing to record: the same operations on the plain values.
  if (!ad::TapeHolder<ad::Fwd2>::recording()) {
    return ad::Dual::constant(ys[a].value() * std::exp(w * std::log(ys[hi].value() / ys[lo].value())));
  }
  const ad::Dual& y_lo = ys[lo];
  const ad::Dual& y_hi = ys[hi];
  if (!has_tangents(y_lo) && !has_tangents(y_hi)) {
    // The template's statement in plain numbers, its tangents being all
    // zero here: the same parents in the same order, each partial by the
    // same operations (the chain from the root down), so the same node.
    const double lo_value = y_lo.value();
    const double hi_value = y_hi.value();
    const double r = hi_value / lo_value;
    const double e = std::exp(w * std::log(r));
    const double v = ys[a].value() * e;
    const double down = ys[a].value() * e * w * (1.0 / r);
    const std::array<ad::Dual, 3> inputs{ys[a], y_hi, y_lo};
    const std::array<double, 3> partials{e, down * (1.0 / lo_value), down * -(hi_value / (lo_value * lo_value))};
    return ad::record_statement(v, inputs, partials);
  }
  ad::Dual value = ys[a] * exp(w * log(y_hi / y_lo));
  return value;
}

#define JV_INSTANCES(S)                                                                                             \
  template utils::Result<S> LogLinearInterpolator::interpolate<S>(const S&, std::span<const S>, std::span<const S>, \
                                                                  bool);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
