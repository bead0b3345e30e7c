// The one-factor Hull-White short-rate model over plain numbers: closed-form
// zero-bond puts and Jamshidian swaptions under a constant sigma, and
// short-rate paths under the piecewise-constant volatility.
#pragma once

#include <optional>
#include <span>
#include <utility>

#include "models/hullwhite/hullwhitecalibrationrecord.hpp"
#include "models/hullwhite/hullwhitevolatility.hpp"
#include "models/montecarloengine.hpp"
#include "rates/interestratestermstructure.hpp"
#include "utils/errors.hpp"

namespace jorvane::models::hullwhite {

class HullWhite final : public PathGenerator<double> {
 public:
  using Curve = rates::InterestRatesTermStructure<double>;
  // (payment time, accrual fraction) in payment order.
  using FixedLeg = std::span<const std::pair<double, double>>;

  // Without volatility; the curve must outlive the model.
  HullWhite(double alpha, const Curve& curve) : alpha_(alpha), curve_(&curve) {}

  [[nodiscard]] double alpha() const { return alpha_; }
  [[nodiscard]] const Curve& curve() const { return *curve_; }
  [[nodiscard]] const std::optional<HullWhiteTimeDependentVolatility>& vol_func() const { return vol_func_; }
  [[nodiscard]] const std::optional<HullWhiteCalibrationQuality>& calibration_quality() const {
    return calibration_quality_;
  }

  // The one-entry schedule [(0, sigma)]; the calibration rows stay.
  [[nodiscard]] HullWhite with_constant_volatility(double sigma) &&;
  [[nodiscard]] HullWhite with_constant_volatility(double sigma) const& {
    return HullWhite(*this).with_constant_volatility(sigma);
  }
  // What a calibration leaves: its schedule and its rows.
  void set_calibration(HullWhiteTimeDependentVolatility vol_func, HullWhiteCalibrationQuality quality);

  // Time-0 value of a put expiring at t on the unit zero bond maturing at
  // big_t, struck at strike, under the constant sigma and the given curve.
  [[nodiscard]] utils::Result<double> bond_put_price(const Curve& curve, double t, double big_t, double strike,
                                                     double sigma) const;
  // Time-0 value per unit notional of the payer swaption expiring at t0 on
  // the fixed leg at rate strike, the floating leg worth par at t0.
  [[nodiscard]] utils::Result<double> swaption_price(FixedLeg fixed_leg, const Curve& curve, double strike, double t0,
                                                     double sigma) const;

  // The short rate at each time from one normal draw per time; draws and out
  // hold at least one entry per time.
  [[nodiscard]] utils::Result<void> generate(std::span<const double> times, std::span<const double> draws,
                                             std::span<double> out) const override;

 private:
  double alpha_;
  const Curve* curve_;
  std::optional<HullWhiteTimeDependentVolatility> vol_func_;
  std::optional<HullWhiteCalibrationQuality> calibration_quality_;
};

}  // namespace jorvane::models::hullwhite
