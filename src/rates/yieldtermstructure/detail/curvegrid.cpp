/*
 * Interpolates discount factors between pillars and reports how much each pillar factor weighs in
 * an interpolated value. Linear and log-linear queries work from the factors alone, while a cubic
 * spline of three or more pillars also needs moments, which are solved once and kept.
 * `factors_for_update` makes the kept moments stale, by emptying them in double and by raising the
 * version in Dual, and the next `at` solves them again.
 */
#include "rates/yieldtermstructure/detail/curvegrid.hpp"

#include <cmath>
#include <span>
#include <type_traits>

#include "ad/tape.hpp"
#include "math/interpolation/cubicsplineinterpolator.hpp"
#include "math/interpolation/detail/pillars.hpp"
#include "math/interpolation/loglinearinterpolator.hpp"

namespace jorvane::rates::detail {

utils::Result<void> check_pillar_times(std::span<const double> times) {
  for (std::size_t i = 0; i < times.size(); ++i) {
    // The first time has to be exactly 0. A NaN fails either comparison, and so does a repeat: 0,
    // 0.5, 0.5 stops at the third time. An empty list passes.
    const bool increasing = i == 0 ? times[0] == 0.0 : times[i] > times[i - 1];
    if (!increasing) {
      return std::unexpected(utils::JVError::invalid_value("Pillar times need to increase strictly from 0"));
    }
  }
  return {};
}

utils::Result<void> check_first_factor(double first) {
  if (!(std::abs(first - 1.0) <= 1e-12)) {
    return std::unexpected(utils::JVError::invalid_value("First discount factor needs to be 1.0"));
  }
  return {};
}

utils::Result<void> check_extrapolation(std::size_t pillars, bool enable_extrapolation) {
  if (pillars < 2 && enable_extrapolation) {
    return std::unexpected(utils::JVError::invalid_value("A curve of one pillar cannot extrapolate"));
  }
  return {};
}

template <ad::Scalar T>
CurveGrid<T>::CurveGrid(std::vector<double> times, std::vector<T> factors, math::Interpolator interpolator)
    : times_(std::move(times)), factors_(std::move(factors)), interpolator_(interpolator) {
  // Only Dual needs the times as constants; in double `at` reads `times_` directly and `xs_` stays
  // empty.
  if constexpr (!std::is_same_v<T, double>) {
    xs_.reserve(times_.size());
    for (double t : times_) xs_.push_back(ad::Dual::constant(t));
  }
  refresh_moments();
}

template <ad::Scalar T>
std::vector<T>& CurveGrid<T>::factors_for_update() {
  // The change is counted when the reference is handed out, not when it is written to. Call this
  // anew for each change: a write through an old reference after a query would leave the spline on
  // the earlier factors.
  ++version_;
  if constexpr (std::is_same_v<T, double>) moments_.clear();
  return factors_;
}

template <ad::Scalar T>
RecordingKey CurveGrid<T>::current_key() const {
  const auto* tape = ad::TapeHolder<ad::Fwd2>::current();
  return {tape != nullptr ? tape->serial() : 0, tape != nullptr ? tape->generation() : 0,
          ad::TapeHolder<ad::Fwd2>::recording(), version_};
}

template <ad::Scalar T>
void CurveGrid<T>::refresh_moments() const {
  // Two pillars have no interior point to solve for, so the moments stay empty.
  if (interpolator_ != math::Interpolator::CubicSpline || times_.size() < 3) return;
  if constexpr (std::is_same_v<T, double>) {
    moments_ = *math::CubicSplineInterpolator::compute_moments_f64(times_, factors_);
  } else {
    moments_ = math::CubicSplineInterpolator::compute_moments_on_plain_grid(times_, factors_);
    // Ties the moments to the tape state and factor version they were solved under; `at` solves
    // again once any part differs.
    key_ = current_key();
  }
}

template <ad::Scalar T>
utils::Result<T> CurveGrid<T>::at(double t, bool allow_extrapolation) const {
  if constexpr (std::is_same_v<T, ad::Dual>) {
    if (interpolator_ == math::Interpolator::LogLinear) {
      return math::LogLinearInterpolator::interpolate_on_plain_grid(t, times_, factors_, allow_extrapolation);
    }
  }
  const T x = ad::constant_of<T>(t);
  std::span<const T> xs;
  if constexpr (std::is_same_v<T, double>) {
    xs = times_;
  } else {
    xs = xs_;
  }
  // A spline of a single pillar also goes this way, while one of two pillars goes on below with
  // empty moments.
  if (interpolator_ != math::Interpolator::CubicSpline || times_.size() < 2) {
    return math::interpolate<T>(interpolator_, x, xs, factors_, allow_extrapolation);
  }
  // The evaluators below are not told whether extrapolation is allowed, so the range is checked
  // here.
  if (!allow_extrapolation && (t > times_.back() || t < times_.front())) {
    return std::unexpected(utils::JVError::interpolation(math::detail::kOutsideRange));
  }
  if (times_.size() >= 3) {
    if constexpr (std::is_same_v<T, double>) {
      if (moments_.empty()) refresh_moments();
    } else {
      if (key_ != current_key()) refresh_moments();
    }
  }
  if constexpr (std::is_same_v<T, double>) {
    return math::CubicSplineInterpolator::evaluate<double>(t, times_, factors_, moments_);
  } else {
    return math::CubicSplineInterpolator::evaluate_on_plain_grid(t, times_, factors_, moments_);
  }
}

template <ad::Scalar T>
std::vector<std::vector<double>> CurveGrid<T>::factor_weights(std::span<const double> at) const {
  const std::size_t m = times_.size();
  std::vector<std::vector<double>> rows(at.size(), std::vector<double>(m, 0.0));
  if (m < 2) return rows;
  if (interpolator_ == math::Interpolator::CubicSpline) {
    std::vector<double> unit(m, 0.0);
    for (std::size_t c = 0; c < m; ++c) {
      unit[c] = 1.0;
      // Column c is the spline through 1 at pillar c and 0 at the others, read at each time. It is
      // built in plain doubles even for a Dual grid, at the cost of one solve per pillar.
      const CurveGrid<double> spline(times_, unit, interpolator_);
      for (std::size_t q = 0; q < at.size(); ++q) {
        if (at[q] > 0.0) rows[q][c] = spline.at(at[q], true).value_or(0.0);
      }
      unit[c] = 0.0;
    }
    return rows;
  }
  const bool logs = interpolator_ == math::Interpolator::LogLinear;
  for (std::size_t q = 0; q < at.size(); ++q) {
    const double t = at[q];
    if (!(t > 0.0)) continue;
    const auto [lo, hi, anchor] = math::detail::find_segment<double>(t, times_);
    // The anchor is the end the value is measured from, and either end gives the same weights. For
    // pillars at 1 and 3 and t = 1.5, anchor lo gives w = 0.25 and anchor hi gives w = -0.75; both
    // lead to 0.75 on lo and 0.25 on hi.
    const double w = (t - times_[anchor]) / (times_[hi] - times_[lo]);
    double d_lo = (anchor == lo ? 1.0 : 0.0) - w;
    double d_hi = (anchor == hi ? 1.0 : 0.0) + w;
    if (logs) {
      // f = f_anchor (f_hi / f_lo)^w: each weight is f times d ln f / d ln f_k over f_k.
      const double y_lo = ad::value(factors_[lo]);
      const double y_hi = ad::value(factors_[hi]);
      const double f = ad::value(factors_[anchor]) * std::pow(y_hi / y_lo, w);
      // With factors 1 and 0.81 and w = 0.5 from lo, f is 0.9 and the weights become 0.45 and
      // about 0.556.
      d_lo *= f / y_lo;
      d_hi *= f / y_hi;
    }
    rows[q][lo] += d_lo;
    rows[q][hi] += d_hi;
  }
  return rows;
}

#define JV_INSTANCES(S) template class CurveGrid<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::rates::detail
