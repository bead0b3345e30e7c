/*
 * Tests Hull-White bond puts, swaptions, volatility schedules and simulated short rates against
 * independent calculations. Prices are compared with a numerical integral over one normal
 * variable, built from the discount curve alone, so the model's own formulas are not reused.
 * Simulated rates are checked for exact drift and variance at each grid time, and then by
 * averaging discount factors over many paths. Models keep a reference to the curve, so the curve
 * is created first and outlives them. Pricing takes sigma as an argument, whereas generate needs a
 * volatility schedule set beforehand.
 */
#include "models/hullwhite/hullwhite.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "models/models_support.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::models::hullwhite::HullWhite;
using jorvane::models::hullwhite::HullWhiteCalibrationRecord;
using jorvane::models::hullwhite::HullWhiteTimeDependentVolatility;
using jorvane::models::testing::FunctionCurve;
using jorvane::models::testing::normal_density;
using jorvane::models::testing::NormalDraws;
using jorvane::models::testing::simpson;
using jorvane::utils::ErrorKind;

constexpr double kDay = 1.0 / 365.0;

// Sensitivity of a bond's log price to the short rate. For a = 0.03 and tau = 5 it is 4.64 rather
// than 5; at a = 0 the quotient is 0/0, so its limit tau is used.
double b_factor(double a, double tau) { return a == 0.0 ? tau : (1.0 - std::exp(-a * tau)) / a; }
// Variance of the mean-reverting factor at t under a constant sigma, with sigma^2 t as the limit
// for zero reversion. A negative a is fine, since numerator and denominator change sign together.
double factor_variance(double a, double sigma, double t) {
  return a == 0.0 ? sigma * sigma * t : sigma * sigma * (1.0 - std::exp(-2.0 * a * t)) / (2.0 * a);
}

// E over the short rate at t of the discounted payoff, as a function of the
// bond prices at t: under the t-forward measure the bond maturing at T is
// P(T)/P(t) exp(-B^2 v / 2 - B sqrt(v) z), z standard normal.
struct GaussianModel {
  // A reference, so the curve must outlive this object.
  const FunctionCurve& curve;
  double a, sigma, t;

  // Falls as z rises, for big_t after t. With a = 0.03, sigma = 0.01, t = 5 and big_t = 10, B is
  // 4.64 and v is 4.32e-4, so one unit of z moves the log price by about 0.096.
  double bond(double big_t, double z) const {
    const double b = b_factor(a, big_t - t);
    const double v = factor_variance(a, sigma, t);
    return curve.p(big_t) / curve.p(t) * std::exp(-0.5 * b * b * v - b * std::sqrt(v) * z);
  }
  // P(t) times the integral of payoff(z) phi(z) over [lo, hi], split at the kink.
  double expectation(const std::function<double(double)>& payoff, double kink) const {
    const auto f = [&](double z) { return payoff(z) * normal_density(z); };
    // Beyond 14 standard deviations the normal density is below 1e-42, so cutting the range there
    // loses nothing visible.
    const double lo = -14.0;
    const double hi = 14.0;
    // Simpson's rule needs a smooth integrand, so the corner of the payoff has to be an end point.
    // A kink outside the range is pulled to its edge and leaves one of the two integrals with zero
    // width.
    const double k = std::clamp(kink, lo, hi);
    return curve.p(t) * (simpson(f, lo, k, 40000) + simpson(f, k, hi, 40000));
  }
};

// The z at which a decreasing function of z crosses a level.
double crossing(const std::function<double(double)>& g, double level) {
  // If the level is not crossed within [-40, 40], the halving runs to one of these ends, which
  // expectation then clamps.
  double lo = -40.0;
  double hi = 40.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (g(mid) > level ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

double bond_put_by_integration(const FunctionCurve& curve, double a, double sigma, double t, double big_t, double k) {
  const GaussianModel m{curve, a, sigma, t};
  // The put pays for z above this point, where the bond has fallen below the strike.
  const double kink = crossing([&](double z) { return m.bond(big_t, z); }, k);
  return m.expectation([&](double z) { return std::max(k - m.bond(big_t, z), 0.0); }, kink);
}

// Each entry is a payment time and its accrual fraction. The first payment falls one accrual after
// t0, not at t0.
std::vector<std::pair<double, double>> annual_leg(double t0, int years, double accrual = 1.0) {
  std::vector<std::pair<double, double>> leg;
  // Rounded to the nearest count: 10 years at 0.5 give 20 payments.
  const int n = static_cast<int>(years / accrual + 0.5);
  for (int i = 1; i <= n; ++i) leg.emplace_back(t0 + i * accrual, accrual);
  return leg;
}

double swaption_by_integration(const FunctionCurve& curve, double a, double sigma, double t0,
                               const std::vector<std::pair<double, double>>& leg, double k) {
  const GaussianModel m{curve, a, sigma, t0};
  const auto coupon_bond = [&](double z) {
    double v = 0.0;
    for (std::size_t i = 0; i < leg.size(); ++i) {
      // Coupons are strike times accrual, and the last one also repays the notional. At a strike
      // of 0.03 over 5 annual payments that is 0.03 four times and then 1.03.
      v += (k * leg[i].second + (i + 1 == leg.size() ? 1.0 : 0.0)) * m.bond(leg[i].first, z);
    }
    return v;
  };
  // The right to pay fixed is worth 1 minus this bond when that is positive, so it is a put on the
  // coupon bond struck at par.
  const double kink = crossing(coupon_bond, 1.0);
  return m.expectation([&](double z) { return std::max(1.0 - coupon_bond(z), 0.0); }, kink);
}

TEST(HullWhiteBondPut, MatchesGaussianIntegration) {
  const FunctionCurve curve = FunctionCurve::sloped();
  struct Case {
    double a, sigma, t, big_t, k;
  };
  const double forward_5_10 = curve.p(10.0) / curve.p(5.0);
  // The first three strikes lie at the forward and 10% to either side; the rest vary the
  // reversion, including zero, negative and a value too small to divide by.
  for (const Case c : {Case{0.03, 0.01, 5.0, 10.0, forward_5_10}, Case{0.03, 0.01, 5.0, 10.0, 0.9 * forward_5_10},
                       Case{0.03, 0.01, 5.0, 10.0, 1.1 * forward_5_10}, Case{0.1, 0.02, 1.0, 2.0, 0.97},
                       Case{-0.02, 0.008, 2.0, 12.0, 0.85}, Case{0.0, 0.01, 3.0, 8.0, 0.9},
                       Case{1e-13, 0.01, 3.0, 8.0, 0.9}, Case{0.5, 0.03, 10.0, 30.0, 0.6}}) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.t << " " << c.big_t << " " << c.k);
    const HullWhite model(c.a, curve);
    const double price = *model.bond_put_price(curve, c.t, c.big_t, c.k, c.sigma);
    // At a = 1e-13 and tau = 5 the term 1 - exp(-a tau) is about 5e-13, while doubles just below 1
    // are 1.1e-16 apart. The reference would keep only a few correct digits, so it takes the limit
    // a = 0.
    const double a_ref = std::fabs(c.a) < 1e-12 ? 0.0 : c.a;
    // A ratio is used so that small out-of-the-money prices are held to the same relative accuracy
    // as large ones.
    EXPECT_NEAR(price / bond_put_by_integration(curve, a_ref, c.sigma, c.t, c.big_t, c.k), 1.0, 1e-8);
  }
}

TEST(HullWhiteBondPut, DegenerateStrikesAndVolatility) {
  const FunctionCurve curve = FunctionCurve::flat(0.03);
  const HullWhite model(0.05, curve);
  // A bond price is positive, so a put struck at or below zero is worthless.
  EXPECT_EQ(*model.bond_put_price(curve, 2.0, 5.0, 0.0, 0.01), 0.0);
  EXPECT_EQ(*model.bond_put_price(curve, 2.0, 5.0, -0.5, 0.01), 0.0);
  // No volatility, or expiry now: the intrinsic value on the forward.
  const double forward = curve.p(5.0) / curve.p(2.0);
  // One pass has no volatility with expiry at 2, the other has volatility but expiry at 0. In the
  // first the value is 1.05 * P(5) - P(5), or 5% of P(5).
  for (double sigma : {0.0, 0.01}) {
    const double t = sigma == 0.0 ? 2.0 : 0.0;
    const double p_t = curve.p(t);
    const double p_big_t = curve.p(5.0);
    EXPECT_NEAR(*model.bond_put_price(curve, t, 5.0, 1.05 * forward, sigma),
                std::max(1.05 * forward * p_t - p_big_t, 0.0), 1e-16);
    EXPECT_EQ(*model.bond_put_price(curve, 2.0, 5.0, 0.95 * forward, 0.0), 0.0);
  }
}

TEST(HullWhiteSwaption, MatchesGaussianIntegration) {
  const FunctionCurve curve = FunctionCurve::sloped();
  struct Case {
    double a, sigma, t0;
    int years;
    double accrual, k;
  };
  // Strikes run from deep in the money to negative. At -0.2 with annual accrual the last payment
  // is still positive, 0.8, so the coupon bond can reach par.
  for (const Case c : {Case{0.03, 0.01, 1.0, 5, 1.0, 0.03}, Case{0.03, 0.01, 10.0, 10, 1.0, 0.04},
                       Case{0.05, 0.012, 5.0, 10, 0.5, 0.01}, Case{0.05, 0.012, 5.0, 10, 0.5, 0.08},
                       Case{0.02, 0.008, 2.0, 5, 1.0, -0.005}, Case{0.02, 0.008, 2.0, 5, 1.0, -0.2},
                       Case{0.0, 0.01, 3.0, 7, 1.0, 0.03}, Case{1e-13, 0.01, 3.0, 7, 1.0, 0.03},
                       Case{-0.01, 0.006, 4.0, 20, 1.0, 0.05}, Case{0.3, 0.02, 0.5, 2, 0.25, 0.02}}) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.t0 << "x" << c.years << " " << c.k);
    const auto leg = annual_leg(c.t0, c.years, c.accrual);
    const HullWhite model(c.a, curve);
    const double price = *model.swaption_price(leg, curve, c.k, c.t0, c.sigma);
    const double a_ref = std::fabs(c.a) < 1e-12 ? 0.0 : c.a;
    EXPECT_NEAR(price / swaption_by_integration(curve, a_ref, c.sigma, c.t0, leg, c.k), 1.0, 1e-8);
  }
}

TEST(HullWhiteSwaption, ContinuousAsReversionVanishes) {
  const FunctionCurve curve = FunctionCurve::sloped();
  const auto leg = annual_leg(5.0, 10);
  const auto price = [&](double a) { return *HullWhite(a, curve).swaption_price(leg, curve, 0.035, 5.0, 0.01); };
  const auto put = [&](double a) { return *HullWhite(a, curve).bond_put_price(curve, 5.0, 15.0, 0.8, 0.01); };
  const double at_zero = price(0.0);
  const double put_at_zero = put(0.0);
  // Negative zero compares equal to zero and must give the same price to the last bit.
  EXPECT_EQ(price(-0.0), at_zero);
  // The sizes lie on both sides of 1e-12, so a jump between the limit form and the general form
  // would show.
  for (double a : {1e-13, -1e-13, 1e-11, -1e-11, 1e-9, 1e-7}) {
    SCOPED_TRACE(a);
    // The allowed change shrinks with a: 2e-6 at 1e-7, but only about 2e-12 at 1e-13, where the
    // 1e-14 leaves room for rounding.
    EXPECT_NEAR(price(a) / at_zero, 1.0, 20.0 * std::fabs(a) + 1e-14);
    EXPECT_NEAR(put(a) / put_at_zero, 1.0, 20.0 * std::fabs(a) + 1e-14);
  }
  EXPECT_TRUE(std::isfinite(at_zero) && at_zero > 0.0);
}

TEST(HullWhiteSwaption, OnePaymentIsOneBondPut) {
  const FunctionCurve curve = FunctionCurve::sloped();
  const HullWhite model(0.04, curve);
  const std::vector<std::pair<double, double>> leg = {{3.0, 1.0}};
  // With c = 1.03, max(1 - c P, 0) equals c * max(1 / c - P, 0), so the swaption is 1.03 puts
  // struck at about 0.9709.
  const double coupon = 1.0 + 0.03;
  EXPECT_NEAR(*model.swaption_price(leg, curve, 0.03, 2.0, 0.01),
              coupon * *model.bond_put_price(curve, 2.0, 3.0, 1.0 / coupon, 0.01), 1e-15);
}

TEST(HullWhiteSwaption, EmptyLegTouchesNoCurve) {
  const FunctionCurve curve = FunctionCurve::flat(0.03);
  const HullWhite model(0.03, curve);
  EXPECT_EQ(*model.swaption_price({}, curve, 0.03, 1.0, 0.01), 0.0);
  // Neither building the model nor pricing an empty leg may read the curve.
  EXPECT_EQ(curve.calls(), 0);
}

TEST(HullWhiteSwaption, ExtremeVolatilityStaysFiniteAndUnbracketedFails) {
  const FunctionCurve curve = FunctionCurve::flat(0.03);
  // Bond factors far below the double range times exponentials far above it.
  const HullWhite slow(0.001, curve);
  // For the last payment B is about 29.6 and v about 116.5, so exp(-B^2 v / 2) is near
  // exp(-50867), which is zero in a double. Exponents therefore have to be combined before
  // exponentiating.
  const auto leg = annual_leg(30.0, 30);
  const auto price = slow.swaption_price(leg, curve, 0.03, 30.0, 2.0);
  ASSERT_TRUE(price.has_value()) << price.error().to_string();
  EXPECT_TRUE(std::isfinite(*price));
  EXPECT_NEAR(*price / swaption_by_integration(curve, 0.001, 2.0, 30.0, leg, 0.03), 1.0, 1e-8);
  // The payoff is at most 1 because the coupon bond is positive, so the price cannot exceed the
  // discount factor to expiry.
  EXPECT_LE(*price, curve.p(30.0));

  // Every coupon negative: the coupon bond never reaches par.
  const HullWhite model(0.03, curve);
  // With a strike of -2 the last payment is -2 + 1 = -1, so even the notional does not make it
  // positive.
  const auto refused = model.swaption_price(annual_leg(1.0, 5), curve, -2.0, 1.0, 0.01);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::SolverFailure);
  EXPECT_NE(refused.error().message().find("not bracketed"), std::string::npos);
}

TEST(HullWhiteSwaption, CurveFailuresPassThrough) {
  // The curve fails beyond 8 years, while the leg pays from 6 to 10. The curve's own error must
  // come back, not one about the solver.
  const FunctionCurve curve = FunctionCurve::sloped(8.0);
  const HullWhite model(0.03, curve);
  const auto r = model.swaption_price(annual_leg(5.0, 5), curve, 0.03, 5.0, 0.01);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "Interpolation error: beyond the test curve");
  // Here expiry and maturity both lie past the end of the curve.
  EXPECT_FALSE(model.bond_put_price(curve, 9.0, 10.0, 0.9, 0.01).has_value());
}

TEST(HullWhiteVolatility, ScheduleReading) {
  const HullWhiteTimeDependentVolatility vol{{{1.0, 0.01}, {2.0, 0.02}, {5.0, 0.03}}, std::nullopt, std::nullopt};
  struct Case {
    double t, sigma;
  };
  // The first sigma also applies before its own time, a knot takes effect at its exact time, and
  // the last one holds from there on.
  for (const Case c : {Case{-1.0, 0.01}, Case{0.0, 0.01}, Case{1.0, 0.01}, Case{1.999, 0.01}, Case{2.0, 0.02},
                       Case{4.9, 0.02}, Case{5.0, 0.03}, Case{50.0, 0.03}}) {
    EXPECT_EQ(vol.sigma_at(c.t), c.sigma) << c.t;
  }
}

TEST(HullWhiteModel, ConstantVolatilityKeepsCalibrationRows) {
  const FunctionCurve curve = FunctionCurve::flat(0.03);
  HullWhite model(0.03, curve);
  EXPECT_FALSE(model.vol_func().has_value());
  HullWhiteCalibrationRecord row;
  row.identifier = "q1";
  row.calibrated_sigma = 0.011;
  // Stores a schedule with instrument ids and sensitivities, plus one quality row, so the checks
  // below can tell what is dropped and what is kept.
  model.set_calibration({{{0.0, 0.011}, {1.0, 0.012}},
                         std::vector<std::string>{"q1", "q2"},
                         std::vector<std::vector<double>>{{1.0, 0.0}, {0.0, 1.0}}},
                        {row});
  // The model is moved from here, so only the returned object is used afterwards.
  const HullWhite constant = std::move(model).with_constant_volatility(0.02);
  ASSERT_TRUE(constant.vol_func().has_value());
  EXPECT_EQ(constant.vol_func()->sigma_schedule, (std::vector<std::pair<double, double>>{{0.0, 0.02}}));
  // Ids and sensitivities describe the calibrated schedule, so they go when it is replaced, while
  // the quality rows stay.
  EXPECT_FALSE(constant.vol_func()->instrument_ids.has_value());
  EXPECT_FALSE(constant.vol_func()->sensitivities.has_value());
  ASSERT_TRUE(constant.calibration_quality().has_value());
  EXPECT_EQ(constant.calibration_quality()->at(0).identifier, "q1");
  EXPECT_EQ(constant.alpha(), 0.03);
  // The address is compared: the new model refers to the same curve object rather than to a copy.
  EXPECT_EQ(&constant.curve(), &curve);
}

// Continuously compounded rate over the day after t, used as the forward at t. Tests compare it
// with the model for exact equality, so regrouping the arithmetic could break them in the last
// bit.
double one_day_forward(const FunctionCurve& curve, double t) {
  return std::log(curve.p(t + kDay) / curve.p(t)) / -kDay;
}

TEST(HullWhiteGenerate, RefusalsAndEmptyGrid) {
  const FunctionCurve curve = FunctionCurve::flat(0.03);
  const HullWhite bare(0.03, curve);
  std::vector<double> out(3, -7.0);
  const std::vector<double> times = {0.5, 1.0, 1.5};
  const std::vector<double> draws = {0.1, 0.2, 0.3};
  struct Case {
    HullWhite model;
    std::vector<double> times, draws;
    std::size_t out_size;
    std::string message;
  };
  HullWhite empty_schedule(0.03, curve);
  // Sets a volatility that has no knots, which gives a different message from a model with no
  // volatility at all.
  empty_schedule.set_calibration({}, {});
  const HullWhite model = HullWhite(0.03, curve).with_constant_volatility(0.01);
  // The second case shows that a missing volatility is refused even for an empty grid, so that
  // check comes before any early return.
  const std::vector<Case> cases = {
      {bare, times, draws, 3, "HullWhite: vol_func not set (calibrate first)"},
      {bare, {}, {}, 0, "HullWhite: vol_func not set (calibrate first)"},
      {empty_schedule, times, draws, 3, "HullWhite: the sigma schedule is empty"},
      {model, times, {0.1, 0.2}, 3, "HullWhite: 3 times need as many draws and outputs, got 2 draws and 3 outputs"},
      {model, times, draws, 2, "HullWhite: 3 times need as many draws and outputs, got 3 draws and 2 outputs"},
      {model, {0.5, 0.4, 1.0}, draws, 3, "HullWhite: times must be finite, non-negative and non-decreasing"},
      {model, {-0.5, 0.4, 1.0}, draws, 3, "HullWhite: times must be finite, non-negative and non-decreasing"},
      {model, {0.5, NAN, 1.0}, draws, 3, "HullWhite: times must be finite, non-negative and non-decreasing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Filled with -7 to show that a refused call leaves the output untouched.
    std::vector<double> buffer(c.out_size, -7.0);
    const auto r = c.model.generate(c.times, c.draws, buffer);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "Invalid value error: " + c.message);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](double x) { return x == -7.0; }));
  }
  EXPECT_TRUE(model.generate({}, {}, {}).has_value());
  // The count is still zero after all the refusals and the empty run, so the inputs are validated
  // before the curve is read.
  EXPECT_EQ(curve.calls(), 0);
  // Longer draws and outputs are allowed; the extra outputs stay untouched.
  std::vector<double> longer(4, -7.0);
  EXPECT_TRUE(model.generate(times, std::vector<double>{0.1, 0.2, 0.3, 0.4}, longer).has_value());
  EXPECT_EQ(longer[3], -7.0);
}

TEST(HullWhiteGenerate, StopsAtTheFirstCurveFailure) {
  // The curve ends at 2 years, so the times 1 and 1.5 succeed and 2.5 is the first to fail.
  // Entries before the failure are kept, and later ones are not written.
  const FunctionCurve curve = FunctionCurve::sloped(2.0);
  const HullWhite model = HullWhite(0.03, curve).with_constant_volatility(0.01);
  std::vector<double> out(4, -7.0);
  const auto r = model.generate(std::vector<double>{1.0, 1.5, 2.5, 3.0}, std::vector<double>{0.0, 0.0, 0.0, 0.0}, out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::InterpolationFailure);
  EXPECT_NE(out[1], -7.0);
  EXPECT_EQ(out[2], -7.0);
  EXPECT_EQ(out[3], -7.0);
}

// int_0^t sigma(u)^2 k(t - u) du by quadrature on a fine grid, piece by piece.
double schedule_integral(const HullWhiteTimeDependentVolatility& vol, double t,
                         const std::function<double(double)>& kernel) {
  std::vector<double> cuts = {0.0};
  for (const auto& [time, sigma] : vol.sigma_schedule) {
    // Strict bounds keep 0 and t from being added twice. For t = 1.4 and knots at 0.5, 1, 3.2 and
    // 7 the cuts are 0, 0.5, 1 and 1.4.
    if (time > 0.0 && time < t) cuts.push_back(time);
  }
  cuts.push_back(t);
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    // Read at the midpoint, where sigma is constant on the piece and no knot can interfere. With a
    // kernel of 1 and sigmas 0.006 up to 1 and 0.012 after, t = 1.4 gives 0.000036 + 0.0000576 =
    // 0.0000936.
    const double s2 = std::pow(vol.sigma_at(0.5 * (cuts[i] + cuts[i + 1])), 2);
    sum += s2 * simpson([&](double u) { return kernel(t - u); }, cuts[i], cuts[i + 1], 2000);
  }
  return sum;
}

TEST(HullWhiteGenerate, DriftAndFactorVarianceAreExactOnAnyGrid) {
  const FunctionCurve curve = FunctionCurve::sloped();
  // Steps of 0.7 years straddle the knots; a first time of 0 stays at f(0).
  std::vector<double> times = {0.0};
  for (int i = 1; i <= 20; ++i) times.push_back(0.7 * i);
  const HullWhiteTimeDependentVolatility piecewise{
      {{0.5, 0.006}, {1.0, 0.012}, {3.2, 0.009}, {7.0, 0.015}}, std::nullopt, std::nullopt};
  for (double a : {0.05, 0.0, 1e-13, -0.02}) {
    SCOPED_TRACE(a);
    HullWhite model(a, curve);
    model.set_calibration(piecewise, {});
    const std::size_t n = times.size();
    // Same switch to the limit as in the pricing tests, since b_factor cannot divide by 1e-13
    // accurately.
    const double a_ref = std::fabs(a) < 1e-12 ? 0.0 : a;
    // The short rate at zero draws and the variance of the factor.
    const auto [base, variance] = jorvane::models::testing::draw_response(model, times, [](double r) { return r; });
    ASSERT_EQ(base.size(), n);
    EXPECT_EQ(base[0], one_day_forward(curve, 0.0));
    EXPECT_EQ(variance[0], 0.0);
    for (std::size_t i = 1; i < n; ++i) {
      const double t = times[i];
      // The gap between the mean short rate and the forward is the integral of sigma^2 exp(-a tau)
      // B(tau). For a constant sigma and no reversion it is sigma^2 t^2 / 2.
      const double drift =
          schedule_integral(piecewise, t, [&](double tau) { return std::exp(-a_ref * tau) * b_factor(a_ref, tau); });
      const double v = schedule_integral(piecewise, t, [&](double tau) { return std::exp(-2.0 * a_ref * tau); });
      // A step such as 0.7 to 1.4 contains the knot at 1, so a generator that read one sigma per
      // step would miss this tolerance.
      EXPECT_NEAR(base[i] - one_day_forward(curve, t), drift, 1e-11 * drift + 1e-17) << t;
      EXPECT_NEAR(variance[i] / v, 1.0, 1e-10) << t;
    }
  }
}

TEST(HullWhiteGenerate, ZeroVolatilityGivesTheForwardCurve) {
  const FunctionCurve curve = FunctionCurve::sloped();
  const HullWhite model = HullWhite(0.03, curve).with_constant_volatility(0.0);
  const std::vector<double> times = {0.25, 1.0, 2.0, 10.0, 30.0};
  std::vector<double> out(times.size());
  // The draws are deliberately large, because without volatility they must have no effect.
  ASSERT_TRUE(model.generate(times, std::vector<double>{1.5, -2.0, 0.3, 3.0, -1.0}, out).has_value());
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(out[i], one_day_forward(curve, times[i])) << times[i];
}

// E[exp(-int_0^T r)] over simulated paths against P(0, T).
void expect_martingale(const HullWhite& model, const FunctionCurve& curve, double dt, int paths) {
  std::vector<double> times;
  for (int i = 0; i <= static_cast<int>(30.0 / dt + 0.5); ++i) times.push_back(i * dt);
  // A fixed seed makes the run repeatable. The generator is created outside the path loop, so
  // successive paths get new draws.
  NormalDraws rng(42);
  std::vector<double> out(times.size());
  struct Horizon {
    double t;
    std::size_t index;
    double sum = 0.0, sum_squares = 0.0;
  };
  // Must be in increasing time order, as the loop below moves through them once. With monthly
  // steps the 10-year index is 120; the 0.5 guards against a quotient just under a whole number.
  std::vector<Horizon> horizons = {{10.0, static_cast<std::size_t>(10.0 / dt + 0.5)}, {30.0, times.size() - 1}};
  for (int p = 0; p < paths; ++p) {
    ASSERT_TRUE(model.generate(times, rng.next(times.size()), out).has_value());
    double integral = 0.0;
    std::size_t h = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
      // Trapezoid rule for the integral of the short rate, which is why the grid starts at time 0.
      integral += 0.5 * (out[i - 1] + out[i]) * (times[i] - times[i - 1]);
      // The integral runs on after the first horizon, so one path serves both.
      if (h < horizons.size() && i == horizons[h].index) {
        const double discount = std::exp(-integral);
        horizons[h].sum += discount;
        horizons[h].sum_squares += discount * discount;
        ++h;
      }
    }
  }
  for (const Horizon& h : horizons) {
    const double mean = h.sum / paths;
    // Standard error of the mean: the sample variance of the discount factors divided by the
    // number of paths.
    const double error = std::sqrt((h.sum_squares / paths - mean * mean) / paths);
    EXPECT_NEAR(mean, curve.p(h.t), 3.0 * error) << h.t << "Y";
    // Keeps the check above meaningful, since a very noisy estimate would pass within three
    // standard errors whatever its mean.
    EXPECT_LT(error / mean, 0.02);
  }
}

TEST(HullWhiteGenerate, DiscountedPathsAreMartingales) {
  const FunctionCurve flat = FunctionCurve::flat(0.03);
  // Monthly steps with constant volatility and positive reversion; the second run has no
  // reversion, several volatility knots and steps of 0.3 years.
  expect_martingale(HullWhite(0.03, flat).with_constant_volatility(0.01), flat, 1.0 / 12.0, 8000);
  const FunctionCurve sloped = FunctionCurve::sloped();
  HullWhite piecewise(0.0, sloped);
  piecewise.set_calibration({{{0.0, 0.006}, {1.0, 0.012}, {5.0, 0.009}, {10.0, 0.007}}, std::nullopt, std::nullopt},
                            {});
  expect_martingale(piecewise, sloped, 0.3, 8000);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
