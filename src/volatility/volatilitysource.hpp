// Volatilities as functions of time for lognormal spot models: a constant
// one, a piecewise-constant one, and the strip of the Black volatilities of a
// calibration basket into forward volatilities.
#pragma once

#include <utility>
#include <vector>

#include "core/marketdatahandling/constructedelementstore.hpp"
#include "models/montecarloengine.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"
#include "volatility/modelcalibration.hpp"

namespace jorvane::volatility {

class ConstantVolatility final : public models::TimeDependentVolatility<double> {
 public:
  explicit ConstantVolatility(double volatility) : volatility_(volatility) {}
  [[nodiscard]] utils::Result<double> vol(double) const override { return volatility_; }
  [[nodiscard]] utils::Result<double> integrated_variance(double from, double to) const override {
    return volatility_ * volatility_ * (to - from);
  }

 private:
  double volatility_;
};

// Each knot's volatility holds from its time, inclusive, to the next knot's
// time; before the first knot the first volatility, from the last on the last.
class PiecewiseConstantVolatility final : public models::TimeDependentVolatility<double> {
 public:
  using Knot = std::pair<double, double>;  // (time, volatility)

  // The schedule must not be empty and its times must increase strictly.
  [[nodiscard]] static utils::Result<PiecewiseConstantVolatility> create(std::vector<Knot> schedule);

  [[nodiscard]] utils::Result<double> vol(double t) const override;
  // Exact over the pieces the interval straddles.
  [[nodiscard]] utils::Result<double> integrated_variance(double from, double to) const override;
  [[nodiscard]] const std::vector<Knot>& schedule() const { return schedule_; }

 private:
  explicit PiecewiseConstantVolatility(std::vector<Knot> schedule) : schedule_(std::move(schedule)) {}
  std::vector<Knot> schedule_;
};

// Reads the Black volatility at each calibration expiry the configuration
// selects from a built surface or cube (at the absolute strike of the basket
// rule or of the quote) and strips the total variances t v^2 into forward
// volatilities, so that the integral of vol^2 from 0 to each expiry is that
// expiry's total variance. Expiries become times under the day counter from
// the evaluation date.
[[nodiscard]] utils::Result<PiecewiseConstantVolatility> bootstrap_black_term_volatility(
    const ModelCalibrationConfiguration& configuration, const core::marketdatahandling::ConstructedElementStore& store,
    time::Date evaluation_date, time::DayCounter day_counter);

// The knots of forward volatilities for Black (time, volatility) pairs sorted
// by time: the first knot at 0, one at each expiry but the last.
[[nodiscard]] utils::Result<std::vector<PiecewiseConstantVolatility::Knot>> strip_forward_variances(
    const std::vector<std::pair<double, double>>& black_volatilities);

}  // namespace jorvane::volatility
