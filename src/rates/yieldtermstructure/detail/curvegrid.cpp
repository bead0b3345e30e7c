#include "rates/yieldtermstructure/detail/curvegrid.hpp"

#include <cmath>
#include <span>
#include <type_traits>

#include "ad/tape.hpp"
#include "math/interpolation/cubicsplineinterpolator.hpp"
#include "math/interpolation/detail/pillars.hpp"

namespace jorvane::rates::detail {

namespace {

bool same_fwd(const ad::Fwd2& a, const ad::Fwd2& b) {
  return a.value.value == b.value.value && a.value.derivative == b.value.derivative &&
         a.derivative.value == b.derivative.value && a.derivative.derivative == b.derivative.derivative;
}

RecordingKey key_of(const std::vector<ad::Dual>& factors) {
  RecordingKey key;
  const auto* tape = ad::TapeHolder<ad::Fwd2>::current();
  key.tape = tape;
  key.generation = tape != nullptr ? tape->generation() : 0;
  key.recording = ad::TapeHolder<ad::Fwd2>::recording();
  key.nodes.reserve(factors.size());
  key.indices.reserve(factors.size());
  key.values.reserve(factors.size());
  for (const ad::Dual& f : factors) {
    key.nodes.push_back(f.node());
    key.indices.push_back(f.index());
    key.values.push_back(f.fwd());
  }
  return key;
}

// Whether moments recorded under `key` still belong to the factors and the tape as they are.
bool still_valid(const RecordingKey& key, const std::vector<ad::Dual>& factors) {
  const auto* tape = ad::TapeHolder<ad::Fwd2>::current();
  if (key.tape != tape || key.recording != ad::TapeHolder<ad::Fwd2>::recording()) return false;
  if (tape != nullptr && key.generation != tape->generation()) return false;
  if (key.nodes.size() != factors.size()) return false;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const ad::Dual& f = factors[i];
    if (key.nodes[i] != f.node() || key.indices[i] != f.index() || !same_fwd(key.values[i], f.fwd())) return false;
  }
  return true;
}

template <class T>
T constant_of(double x) {
  if constexpr (std::is_same_v<T, double>) {
    return x;
  } else {
    return ad::Dual::constant(x);
  }
}

}  // namespace

utils::Result<void> check_pillar_times(std::span<const double> times) {
  for (std::size_t i = 0; i < times.size(); ++i) {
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

template <class T>
CurveGrid<T>::CurveGrid(std::vector<double> times, std::vector<T> factors, math::Interpolator interpolator)
    : times_(std::move(times)), factors_(std::move(factors)), interpolator_(interpolator) {
  if constexpr (!std::is_same_v<T, double>) {
    xs_.reserve(times_.size());
    for (double t : times_) xs_.push_back(ad::Dual::constant(t));
  }
  refresh_moments();
}

template <class T>
std::vector<T>& CurveGrid<T>::factors_for_update() {
  // Plain factors change only through here; the Dual key notices new nodes itself.
  if constexpr (std::is_same_v<T, double>) moments_.clear();
  return factors_;
}

template <class T>
void CurveGrid<T>::refresh_moments() const {
  if (interpolator_ != math::Interpolator::CubicSpline || times_.size() < 3) return;
  if constexpr (std::is_same_v<T, double>) {
    moments_ = *math::CubicSplineInterpolator::compute_moments_f64(times_, factors_);
  } else {
    moments_ = *math::CubicSplineInterpolator::compute_moments_dual(xs_, factors_);
    key_ = key_of(factors_);
  }
}

template <class T>
utils::Result<T> CurveGrid<T>::at(double t, bool allow_extrapolation) const {
  const T x = constant_of<T>(t);
  std::span<const T> xs;
  if constexpr (std::is_same_v<T, double>) {
    xs = times_;
  } else {
    xs = xs_;
  }
  if (interpolator_ != math::Interpolator::CubicSpline || times_.size() < 2) {
    return math::interpolate<T>(interpolator_, x, xs, factors_, allow_extrapolation);
  }
  if (!allow_extrapolation && (t > times_.back() || t < times_.front())) {
    return std::unexpected(utils::JVError::interpolation(math::detail::kOutsideRange));
  }
  if (times_.size() >= 3) {
    if constexpr (std::is_same_v<T, double>) {
      if (moments_.empty()) refresh_moments();
    } else {
      if (!still_valid(key_, factors_)) refresh_moments();
    }
  }
  return math::CubicSplineInterpolator::evaluate<T>(x, xs, factors_, moments_);
}

template class CurveGrid<double>;
template class CurveGrid<ad::Dual>;

}  // namespace jorvane::rates::detail
