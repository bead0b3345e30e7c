/*
 * Checks one log-Euler step of an FX spot and of an equity spot under LGM short rates against
 * drifts written out by hand. Each test builds rate models on curves with a closed-form discount
 * factor, hands them to the spot model and compares the log return of a step with curve carry,
 * factor carry, correlation correction, convexity and draw. The curves answer discount factors
 * exactly, so tolerances sit near rounding error. Failures of a curve are expected to come back
 * through the step with the curve's own message.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "models/lgm/lgm_testing.hpp"
#include "models/lgm/lgmequitymodel.hpp"
#include "models/lgm/lgmfxmodel.hpp"
#include "models/lgm/lgmratemodel.hpp"
#include "models/models_support.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::models::lgm::LgmEquityModel;
using jorvane::models::lgm::LgmFxModel;
using jorvane::models::lgm::LgmRateModel;
using jorvane::models::lgm::testing::QuadraticCurve;
using ComponentsLgm = LgmRateModel<double>;

// The schedule has a single entry at time 0, so sigma is constant. The result is dereferenced
// unchecked, so pass only parameters that new_piecewise accepts.
ComponentsLgm components_lgm(double lambda, double sigma,
                             const jorvane::rates::InterestRatesTermStructure<double>& curve) {
  return *ComponentsLgm::new_piecewise(lambda, {{0.0, sigma}}, curve);
}

// Without any volatility the FX path is the covered-interest-parity forward
// S P_f / P_d at every step, on sloped curves, to 30Y in quarterly steps,
// whatever the draws and the correlation.
TEST(LgmFxModel, QuietPathsFollowCoveredInterestParity) {
  // The foreign forward 0.01 - 0.0004 t turns negative after 25 years, so parity is also tested
  // there. At 30Y the exponents are 1.26 and 0.12, giving 1.25 exp(1.14), about 3.91.
  const QuadraticCurve<double> domestic_curve(0.03, 0.0004);
  const QuadraticCurve<double> foreign_curve(0.01, -0.0002);
  const ComponentsLgm domestic = components_lgm(0.03, 0.0, domestic_curve);
  const ComponentsLgm foreign = components_lgm(0.01, 0.0, foreign_curve);
  const LgmFxModel<double> fx(domestic, foreign, 0.0, 1.25, 0.4);
  double spot = fx.spot();
  for (int q = 0; q < 120; ++q) {
    const double t = q / 4.0;
    // Each step starts from the spot the previous one returned, so an error in any step would
    // carry into all later comparisons.
    auto next = fx.evolve_fx_spot_log_euler(spot, 0.0, 0.0, t, 0.25, q % 2 ? 0.3 : -0.7);
    ASSERT_TRUE(next) << next.error().to_string();
    spot = *next;
    // The step covers t to t + 0.25, so parity is taken at its end.
    const double parity = 1.25 * foreign_curve.p(t + 0.25) / domestic_curve.p(t + 0.25);
    ASSERT_NEAR(spot, parity, 1e-12 * parity) << t;
  }
  // Flat 3% against 1%: 30Y of parity is exp(0.6).
  const QuadraticCurve<double> flat3(0.03, 0.0);
  const QuadraticCurve<double> flat1(0.01, 0.0);
  const ComponentsLgm d = components_lgm(0.0, 0.0, flat3);
  const ComponentsLgm f = components_lgm(0.0, 0.0, flat1);
  const LgmFxModel<double> flat(d, f, 0.0, 1.0, 0.0);
  spot = 1.0;
  for (int q = 0; q < 120; ++q) spot = *flat.evolve_fx_spot_log_euler(spot, 0.0, 0.0, q / 4.0, 0.25, 0.0);
  EXPECT_NEAR(spot, std::exp(0.6), 1e-12);
}

// The step against its own drift written out, for the Part's cases.
TEST(LgmFxModel, StepCases) {
  const QuadraticCurve<double> domestic_curve(0.025, 0.0003);
  const QuadraticCurve<double> foreign_curve(0.012, 0.0001);
  const ComponentsLgm domestic = components_lgm(0.03, 0.01, domestic_curve);
  const ComponentsLgm foreign = components_lgm(0.05, 0.012, foreign_curve);
  const ComponentsLgm flat_domestic = components_lgm(0.0, 0.01, domestic_curve);
  const double t = 3.0;
  const double dt = 0.25;
  const double x_d = 0.012;
  const double x_f = -0.008;
  // The two short-rate integrals, the curves' parts exact.
  const auto rate_integral = [&](const ComponentsLgm& m, const QuadraticCurve<double>& c, double x) {
    // The curve part is the exact integral of the forward over the step; for the domestic curve it
    // is 0.08441875 - 0.0777 = 0.00671875. The factor part is frozen at the start of the step and
    // multiplied by dt.
    return std::log(c.p(t) / c.p(t + dt)) + m.H_prime(t) * (x + m.H(t) * m.zeta(t)) * dt;
  };
  const double carry = rate_integral(domestic, domestic_curve, x_d) - rate_integral(foreign, foreign_curve, x_f);
  struct Case {
    const char* name;
    const ComponentsLgm* domestic;
    double fx_vol;
    double rho;
    double dw;
    double expected_log_return;
  };
  const double alpha_h = domestic.alpha(t) * domestic.H(t);
  const double flat_carry =
      rate_integral(flat_domestic, domestic_curve, x_d) - rate_integral(foreign, foreign_curve, x_f);
  // In the convexity terms 0.01 is the FX volatility squared, but in the last case's correlation
  // term it is the domestic sigma. That case's drift beyond carry is (0.0018 - 0.005) * 0.25 =
  // -0.0008. The draw enters as a Brownian increment, with no further scaling by the root of dt.
  const Case cases[] = {
      {"no fx vol", &domestic, 0.0, 0.7, 0.4, carry},
      {"no correlation", &domestic, 0.1, 0.0, 0.4, carry - 0.5 * 0.01 * dt + 0.1 * 0.4},
      {"full", &domestic, 0.1, 0.6, -0.2, carry + (0.6 * 0.1 * alpha_h - 0.5 * 0.01) * dt + 0.1 * -0.2},
      // Without domestic reversion the correction is rho fx_vol sigma_d t.
      {"no reversion", &flat_domestic, 0.1, 0.6, 0.0, flat_carry + (0.6 * 0.1 * 0.01 * t - 0.5 * 0.01) * dt},
  };
  for (const auto& c : cases) {
    const LgmFxModel<double> fx(*c.domestic, foreign, c.fx_vol, 1.3, c.rho);
    EXPECT_NEAR(std::log(*fx.evolve_fx_spot_log_euler(1.3, x_d, x_f, t, dt, c.dw) / 1.3), c.expected_log_return, 1e-15)
        << c.name;
  }
  // Equal models and factors: only the correction and the convexity remain.
  const LgmFxModel<double> same(domestic, domestic, 0.1, 1.3, 0.6);
  // Both rate integrals are the same number and cancel, which allows the tighter tolerance.
  EXPECT_NEAR(std::log(*same.evolve_fx_spot_log_euler(1.3, x_d, x_d, t, dt, 0.1) / 1.3),
              (0.6 * 0.1 * alpha_h - 0.5 * 0.01) * dt + 0.1 * 0.1, 1e-16);
  // No time and no draw: the spot unchanged.
  const LgmFxModel<double> fx(domestic, foreign, 0.1, 1.3, 0.6);
  // Exact equality holds because every term of the exponent is zero.
  EXPECT_EQ(*fx.evolve_fx_spot_log_euler(1.3, x_d, x_f, t, 0.0, 0.0), 1.3);
}

TEST(LgmFxModel, CurveErrorsEndTheStep) {
  const jorvane::models::testing::FunctionCurve short_domestic = jorvane::models::testing::FunctionCurve::sloped(5.0);
  const QuadraticCurve<double> foreign_curve(0.01, 0.0);
  const ComponentsLgm domestic = components_lgm(0.03, 0.01, short_domestic);
  const ComponentsLgm foreign = components_lgm(0.03, 0.01, foreign_curve);
  const LgmFxModel<double> fx(domestic, foreign, 0.1, 1.0, 0.0);
  // The step starts inside the domestic curve at 4.9 but ends at 5.15, so the discount factor at
  // its end is what fails.
  auto beyond = fx.evolve_fx_spot_log_euler(1.0, 0.0, 0.0, 4.9, 0.25, 0.0);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message(), "beyond the test curve");
  auto negative = fx.evolve_fx_spot_log_euler(1.0, 0.0, 0.0, -1.0, 0.25, 0.0);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().message(), "Time must be non-negative");
}

TEST(LgmEquityModel, StepCases) {
  const QuadraticCurve<double> flat(0.03, 0.0);
  const ComponentsLgm quiet = components_lgm(0.03, 0.0, flat);
  // A dividend yield equal to the short rate and no correlation: drift -vol^2/2.
  const LgmEquityModel<double> carry_free(quiet, 0.2, 100.0, 0.03, 0.0);
  // The exponent is -0.01 + 0.06, so the spot ends near 105.13.
  EXPECT_NEAR(*carry_free.evolve_spot_log_euler(100.0, 0.0, 2.0, 0.5, 0.3),
              100.0 * std::exp(-0.5 * 0.04 * 0.5 + 0.2 * 0.3), 1e-12);
  const QuadraticCurve<double> sloped(0.02, 0.0005);
  const ComponentsLgm rates = components_lgm(0.04, 0.01, sloped);
  const LgmEquityModel<double> equity(rates, 0.25, 50.0, 0.01, -0.3);
  const double t = 4.0;
  const double dt = 0.5;
  const double x = 0.02;
  // The dividend yield takes the place of the foreign rate, and 0.0625 is the equity volatility
  // squared. The negative correlation lowers the drift.
  const double expected = std::log(sloped.p(t) / sloped.p(t + dt)) +
                          rates.H_prime(t) * (x + rates.H(t) * rates.zeta(t)) * dt +
                          (-0.3 * 0.25 * rates.alpha(t) * rates.H(t) - 0.01 - 0.5 * 0.0625) * dt + 0.25 * 0.1;
  EXPECT_NEAR(std::log(*equity.evolve_spot_log_euler(50.0, x, t, dt, 0.1) / 50.0), expected, 1e-15);
  EXPECT_EQ(*equity.evolve_spot_log_euler(50.0, x, t, 0.0, 0.0), 50.0);
  // Both ends of this step, -0.5 and -0.25, lie before the curve's start.
  auto negative = equity.evolve_spot_log_euler(50.0, x, -0.5, 0.25, 0.0);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().message(), "Time must be non-negative");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
