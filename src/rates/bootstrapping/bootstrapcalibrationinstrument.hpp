// Residuals of calibration instruments on one bootstrap step: the value of
// the instrument on the step's curves minus its quote, in the quote's own
// units, and the derivative of that residual with respect to the quote.
// Plain doubles throughout; the sensitivities of a solved curve come from
// these numbers by the implicit-function theorem.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "instruments/cashflows/leg.hpp"
#include "quotes/calibrationinstrument.hpp"
#include "quotes/calibrationpricing.hpp"
#include "rates/bootstrapping/bootstrappedcurve.hpp"
#include "rates/bootstrapping/bootstrapstep.hpp"
#include "utils/errors.hpp"

namespace jorvane::rates::bootstrapping {

struct BootstrapStepEvaluation {
  const BootstrapStep& step;

  // Residual of one instrument; zero when the step's curves reprice its quote.
  [[nodiscard]] utils::Result<double> price(const quotes::CalibrationInstrument& instrument) const;
  // d residual / d quote value.
  [[nodiscard]] utils::Result<double> sensitivity(const quotes::CalibrationInstrument& instrument) const;
  // Residuals in list order; a failure carries the quote identifier.
  [[nodiscard]] utils::Result<std::vector<double>> residual(
      std::span<const quotes::CalibrationInstrument> instruments) const;

  // Fixes each floating coupon it values (the coupon keeps the rate).
  [[nodiscard]] utils::Result<double> leg_pv(const instruments::Leg<double>& leg, const BootstrappedCurve& discount,
                                             const BootstrappedCurve* forward) const;
  // Each leg on its own discount and forward curves.
  [[nodiscard]] utils::Result<double> fixed_float_pv(const instruments::Leg<double>& a,
                                                     const instruments::Leg<double>& b) const;
  // Discounted coupons and redemptions per `units` of disbursed notional.
  [[nodiscard]] utils::Result<double> fixed_leg_price(const instruments::Leg<double>& leg,
                                                      const BootstrappedCurve& curve, double units) const;
  // The same price on a curve built from the yield y under the leg's rate definition.
  [[nodiscard]] utils::Result<double> yield_price(const instruments::Leg<double>& leg, double units, double y) const;
};

// Σ side × year fraction × notional × df over the fixed coupons.
[[nodiscard]] utils::Result<double> fixed_leg_annuity(const instruments::Leg<double>& leg, const BootstrapStep& step);
// The same over the floating coupons.
[[nodiscard]] utils::Result<double> floating_leg_annuity(const instruments::Leg<double>& leg,
                                                         const BootstrapStep& step);

// (domestic, foreign) of a cross-currency swap kind.
[[nodiscard]] std::pair<currencies::Currency, currencies::Currency> cross_currency_pair(
    const quotes::CalibrationInstrumentType& type);

static_assert(quotes::CalibrationInstrumentPricer<BootstrapStepEvaluation>);
static_assert(quotes::CalibrationProcess<BootstrapStepEvaluation>);

}  // namespace jorvane::rates::bootstrapping
