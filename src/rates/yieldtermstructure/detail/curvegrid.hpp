// The pillar grid of a discount curve: times, factors and what the chosen
// interpolator keeps between queries. The cubic spline is solved once per set
// of factors: in plain doubles when the factors are set, in Dual once per
// recording of the factors (a rewind of the tape or new tape nodes of the
// factors mean a new recording).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ad/scalar.hpp"
#include "math/interpolation/interpolator.hpp"
#include "utils/errors.hpp"

namespace jorvane::rates::detail {

// When the Dual spline moments were recorded: the factors change only
// through `factors_for_update`, which counts the changes, and recorded
// numbers stay valid until the tape rewinds or stops or starts recording.
struct RecordingKey {
  std::uint32_t tape = 0;  // the tape's serial: a later tape at the same address differs
  std::size_t generation = 0;
  bool recording = false;
  std::size_t version = 0;

  friend bool operator==(const RecordingKey&, const RecordingKey&) = default;
};

// The checks every curve makes of its pillars, with their invalid-value
// messages: times strictly increasing from 0 (no zero-length segment), a
// first factor within 1e-12 of one (NaN fails), a second pillar wherever the
// curve extrapolates.
[[nodiscard]] utils::Result<void> check_pillar_times(std::span<const double> times);
[[nodiscard]] utils::Result<void> check_first_factor(double first);
[[nodiscard]] utils::Result<void> check_extrapolation(std::size_t pillars, bool enable_extrapolation);

template <ad::Scalar T>
class CurveGrid {
 public:
  // Equal lengths; times ascending.
  CurveGrid(std::vector<double> times, std::vector<T> factors, math::Interpolator interpolator);

  [[nodiscard]] const std::vector<double>& times() const { return times_; }
  [[nodiscard]] const std::vector<T>& factors() const { return factors_; }
  [[nodiscard]] math::Interpolator interpolator() const { return interpolator_; }
  // Gives the factors to a change in place; the spline follows the new values.
  [[nodiscard]] std::vector<T>& factors_for_update();

  // The interpolated factor at t, or the interpolator's error; outside the
  // pillars only with extrapolation allowed.
  [[nodiscard]] utils::Result<T> at(double t, bool allow_extrapolation) const;

  // d factor(t) / d pillar factor k at the factors' values, one row per time
  // of `at` and one column per pillar; a time at or before 0 reads none.
  // Linear and log-linear read the two pillars of a segment; the spline is
  // linear in its factors, so its weights are the splines of unit factors.
  [[nodiscard]] std::vector<std::vector<double>> factor_weights(std::span<const double> at) const;

 private:
  void refresh_moments() const;
  [[nodiscard]] RecordingKey current_key() const;

  std::vector<double> times_;
  std::vector<T> xs_;  // the times as constants of T
  std::vector<T> factors_;
  math::Interpolator interpolator_;
  mutable std::vector<T> moments_;
  std::size_t version_ = 0;    // changes of the factors
  mutable RecordingKey key_;  // Dual only
};

#define JV_INSTANCES(S) extern template class CurveGrid<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::rates::detail
