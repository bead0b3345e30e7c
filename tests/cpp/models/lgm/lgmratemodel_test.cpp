/*
 * Tests LgmRateModel against independent arithmetic: closed forms, Simpson integration, simulated
 * moments and finite differences. The first tests take H, H', alpha and zeta from their
 * definitions, and later ones use those functions to predict bonds, numeraires, forwards and Euler
 * steps. Further tests cover refused inputs and configurations. The last part instantiates the
 * same formulas on Dual and on double: LgmWorld builds rate, FX and equity models from one input
 * vector, so derivatives from the tape or from seeded tangents can be compared with differences of
 * rebuilt plain models. Those tests share the global tape and rewind it before and after use.
 */
#include "models/lgm/lgmratemodel.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ad/dual.hpp"
#include "ad/tape.hpp"
#include "models/lgm/lgm_testing.hpp"
#include "models/lgm/lgmequitymodel.hpp"
#include "models/lgm/lgmfxmodel.hpp"
#include "models/models_support.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "testing/statistics.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::models::GaussianRateModelParameters;
using jorvane::models::ModelConfiguration;
using jorvane::models::ParameterSource;
using jorvane::models::lgm::LgmEquityModel;
using jorvane::models::lgm::LgmFxModel;
using jorvane::models::lgm::LgmRateModel;
using jorvane::models::lgm::testing::QuadraticCurve;
using jorvane::testing::statistical_bound;
using jorvane::testing::statistical_size;
using jorvane::utils::ErrorKind;
using LgmTape = jorvane::ad::Tape<jorvane::ad::Fwd2>;
using PlainLgm = LgmRateModel<double>;

// With the second argument at zero the forward is 3% at all times, so expected short rates below
// can start from 0.03. At namespace scope the curve outlives the models the tests build on it.
const QuadraticCurve<double> kLgmFlat3(0.03, 0.0);

// A helper that returns a value cannot use ASSERT, so a refused schedule is reported through
// EXPECT with the model's own error text.
PlainLgm lgm_plain(double lambda, PlainLgm::SigmaSchedule schedule, const QuadraticCurve<double>& curve = kLgmFlat3) {
  auto model = PlainLgm::new_piecewise(lambda, std::move(schedule), curve);
  EXPECT_TRUE(model) << model.error().to_string();
  return *model;
}

// The schedule's step function by its own reading: the last entry at or
// before u, else the first.
double lgm_step_sigma(const PlainLgm::SigmaSchedule& schedule, double u) {
  // Starting from the first entry extends its sigma back in time: {{5.0, 0.012}} gives 0.012 at u
  // = 1 as well as at u = 6.
  double s = schedule.front().second;
  for (const auto& [time, sigma] : schedule) {
    // The loop keeps the last match, so it needs ascending times. With <= a new sigma holds from
    // its own time on: for {0, 0.01}, {1, 0.02} the value at u = 1 is 0.02.
    if (time <= u) s = sigma;
  }
  return s;
}

// zeta by composite Simpson of sigma(u)^2 exp(2 lambda u) on a fine grid
// aligned with the schedule's times.
double lgm_quadrature_zeta(double lambda, const PlainLgm::SigmaSchedule& schedule, double t) {
  if (t <= 0.0) return 0.0;
  std::vector<double> cuts{0.0};
  for (const auto& entry : schedule) {
    // Only times strictly inside (0, t) cut the integral, which avoids empty pieces at either end.
    // For entries at -1 and 2 and t = 3 the cuts are 0, 2 and 3.
    if (entry.first > 0.0 && entry.first < t) cuts.push_back(entry.first);
  }
  cuts.push_back(t);
  double total = 0.0;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const double a = cuts[k];
    const double b = cuts[k + 1];
    // Sigma is read at the midpoint because at b the step function may already return the next
    // entry's value.
    const double s = lgm_step_sigma(schedule, 0.5 * (a + b));
    // Simpson's rule needs an even number of intervals.
    constexpr int n = 2000;
    const double h = (b - a) / n;
    double sum = 0.0;
    for (int i = 0; i <= n; ++i) {
      // Weights run 1, 4, 2, 4, ..., 4, 1 and are scaled by h / 3 once the sum is complete.
      const double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
      sum += w * std::exp(2.0 * lambda * (a + i * h));
    }
    total += s * s * sum * h / 3.0;
  }
  return total;
}

// H, H', alpha and zeta against their own definitions, with and without
// mean reversion, for one-entry, two-entry and negative-time schedules.
TEST(LgmRateModel, FactorsMatchTheirDefinitions) {
  struct Case {
    double lambda;
    PlainLgm::SigmaSchedule schedule;
  };
  // The lambdas cover both signs, exact zero and 1e-15, where dividing by lambda is delicate. The
  // entry at -1 is already in force at time zero and stays so until 2.
  const Case cases[] = {
      {0.03, {{0.0, 0.01}}},
      {0.03, {{5.0, 0.012}}},
      {0.0, {{0.0, 0.01}, {1.0, 0.02}}},
      {1e-15, {{0.0, 0.01}, {1.0, 0.02}}},
      {-0.02, {{0.0, 0.01}, {1.0, 0.02}, {4.0, 0.005}}},
      {0.05, {{-1.0, 0.01}, {2.0, 0.015}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lambda);
    const PlainLgm model = lgm_plain(c.lambda, c.schedule);
    for (const double t : {0.0, 0.5, 1.0, 3.0, 7.5, 30.0}) {
      SCOPED_TRACE(t);
      // expm1 keeps the reference accurate for tiny lambdas. At lambda = 1e-15 and t = 0.5, 1 -
      // exp(-5e-16) could only land on a multiple of 1.1e-16 and would be wrong by about a tenth.
      const double h = c.lambda == 0.0 ? t : -std::expm1(-c.lambda * t) / c.lambda;
      EXPECT_NEAR(model.H(t), h, 1e-13 * (1.0 + t));
      EXPECT_NEAR(model.H_prime(t), std::exp(-c.lambda * t), 1e-15);
      EXPECT_NEAR(model.alpha(t), lgm_step_sigma(c.schedule, t) * std::exp(c.lambda * t), 1e-16);
      const double zeta = lgm_quadrature_zeta(c.lambda, c.schedule, t);
      // The tolerance is relative, with a floor of 1e-18 so that t = 0, where zeta is zero, still
      // has some room.
      EXPECT_NEAR(model.zeta(t), zeta, 1e-12 * zeta + 1e-18);
    }
    EXPECT_EQ(model.zeta(0.0), 0.0);
    EXPECT_EQ(model.zeta(-2.0), 0.0);
  }
  // The cases the model's users rely on, in closed form.
  const PlainLgm one_entry = lgm_plain(0.03, {{5.0, 0.01}});
  EXPECT_NEAR(one_entry.zeta(2.0), 1e-4 * (std::exp(0.12) - 1.0) / 0.06, 1e-18);
  const PlainLgm two = lgm_plain(0.0, {{0.0, 0.01}, {1.0, 0.02}});
  EXPECT_NEAR(two.zeta(0.5), 1e-4 * 0.5, 1e-19);
  // One year at 0.01^2 plus two years at 0.02^2: 1e-4 + 8e-4 = 9e-4.
  EXPECT_NEAR(two.zeta(3.0), 1e-4 + 4e-4 * 2.0, 1e-19);
  // The exact H(4) at this lambda is 4 - 8e-15, which a double can tell from 4. Equality therefore
  // pins that the model takes the limit without mean reversion for lambdas this small.
  EXPECT_EQ(lgm_plain(1e-15, {{0.0, 0.01}}).H(4.0), 4.0);
}

// Discounting with the model's numeraire gives back today's curve: E[1/N(t)]
// = P(0, t) and E[P(t, T)/N(t)] = P(0, T), integrated over x ~ N(0, zeta(t)).
TEST(LgmRateModel, NumeraireAndBondsRepriceTheCurve) {
  const QuadraticCurve<double> curve(0.02, 0.0006);
  for (const double lambda : {0.03, 0.0, -0.01}) {
    const PlainLgm model = lgm_plain(lambda, {{0.0, 0.008}, {2.0, 0.012}, {10.0, 0.01}}, curve);
    // The three values of t fall into the three sigma pieces, which start at 0, 2 and 10 years.
    for (const auto& [t, big_t] : std::vector<std::pair<double, double>>{{1.0, 5.0}, {5.0, 30.0}, {12.0, 12.5}}) {
      SCOPED_TRACE(t);
      const double sd = std::sqrt(model.zeta(t));
      constexpr int n = 4000;
      const double h = 20.0 * sd / n;
      double deflator = 0.0;
      double bond = 0.0;
      for (int i = 0; i <= n; ++i) {
        const double x = -10.0 * sd + i * h;
        // Simpson weight times the normal density with variance zeta(t), so summing w * g(x) gives
        // the expectation of g. The grid spans 10 standard deviations each way in steps of sd /
        // 200.
        const double w = ((i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0)) * h / 3.0 *
                         std::exp(-0.5 * x * x / (sd * sd)) / (sd * std::sqrt(2.0 * M_PI));
        const double numeraire = *model.numeraire(x, t);
        deflator += w / numeraire;
        bond += w * *model.P_discount(x, t, big_t) / numeraire;
      }
      EXPECT_NEAR(deflator, curve.p(t), 1e-12);
      EXPECT_NEAR(bond, curve.p(big_t), 1e-12);
    }
  }
}

// H(t) - H(T*) moves the state by H(T*) zeta(t) and the measure to the
// T*-forward one: at the moved state every bond and forward is the
// unshifted model's, the numeraire at T* is 1 / P(0, T*), and the shifted
// numeraire reprices the curve also where the unshifted one has long
// overflowed (lambda 50% at 30 years, where H^2 zeta is 4.4e9).
TEST(LgmRateModel, AHorizonShiftKeepsEveryPrice) {
  const QuadraticCurve<double> curve(0.02, 0.0006);
  struct Case {
    double lambda;
    PlainLgm::SigmaSchedule schedule;
    double horizon;
  };
  // The horizons reach from ordinary mean reversion to cases where exp(-lambda T*) is negligible,
  // and 1e-13 checks the shift next to the limit without mean reversion.
  const Case cases[] = {
      {0.03, {{0.0, 0.008}, {2.0, 0.012}, {10.0, 0.01}}, 30.0},
      {1e-13, {{0.0, 0.01}}, 20.0},
      {0.5, {{0.0, 0.01}}, 30.0},
      {1.0, {{0.0, 0.01}}, 100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lambda " << c.lambda << ", horizon " << c.horizon);
    const PlainLgm plain = lgm_plain(c.lambda, c.schedule, curve);
    const PlainLgm shifted = plain.with_horizon(c.horizon);
    EXPECT_EQ(shifted.horizon(), c.horizon);
    const double h_star = plain.H(c.horizon);
    for (const double t : {0.0, 1.0, 7.5, c.horizon, c.horizon + 5.0}) {
      SCOPED_TRACE(t);
      EXPECT_NEAR(shifted.H(t), plain.H(t) - h_star, 1e-13 * (1.0 + std::fabs(h_star)) * (1.0 + t));
      // Moving H by a constant changes neither its slope nor the factor's volatility and variance,
      // so these three must match to the last bit.
      EXPECT_EQ(shifted.H_prime(t), plain.H_prime(t));
      EXPECT_EQ(shifted.zeta(t), plain.zeta(t));
      EXPECT_EQ(shifted.alpha(t), plain.alpha(t));
      EXPECT_NEAR(shifted.state_shift(t), h_star * plain.zeta(t), 1e-15 * h_star * plain.zeta(t));
      const double sd = std::sqrt(plain.zeta(t));
      // At t = 0 the variance and the shift are both zero, so all three states collapse to x = 0.
      for (const double moved : {-2.0 * sd, 0.0, 1.5 * sd}) {
        // The unshifted state is the moved one less the shift; the
        // unshifted bond then cancels two terms of size m = (H(T) - H(t)) x,
        // and H(T) - H(t) carries the rounding of H(T) (at 100 years and
        // lambda 100% it is all rounding): the tolerance is the rounding of
        // those, the shifted bond being the accurate one.
        const double x = moved - shifted.state_shift(t);
        // The third maturity lies before t, which P_discount accepts; the clamp keeps it from
        // becoming a negative time.
        for (const double big_t : {t + 0.5, t + 10.0, std::max(t - 0.5, 0.0)}) {
          const double dh = plain.H(big_t) - plain.H(t);
          // 2e-16 is about the relative spacing of doubles near 1. The quotient scales it up by
          // how much larger H(T) is than the difference being formed.
          const double rounding = 2e-16 * std::fabs(plain.H(big_t) / dh);
          // The negated comparison also skips NaN. At t = 0 the clamped maturity is 0 as well, so
          // H(T) / dh is 0 / 0; at 100 years with lambda 1 both H values round to 1 and the
          // quotient is infinite.
          if (!(rounding < 1e-6)) continue;
          const double p = *plain.P_discount(x, t, big_t);
          const double lost = 2.0 * rounding * std::fabs(dh * x);
          EXPECT_NEAR(*shifted.P_discount(moved, t, big_t), p, (1e-11 + lost) * p) << big_t;
        }
        EXPECT_EQ(*shifted.P_discount(moved, t, t), 1.0);
        EXPECT_NEAR(*shifted.instantaneous_forward_rate(moved, t, t + 3.0),
                    *plain.instantaneous_forward_rate(x, t, t + 3.0), 1e-12 * (1.0 + std::fabs(x)));
      }
    }
    // At T* the shifted H is zero, so the state drops out and 0.37 could be any number; hence the
    // exact comparison.
    EXPECT_EQ(*shifted.numeraire(0.37, c.horizon), 1.0 / curve.p(c.horizon));
    // E[1 / N(t)] = P(0, t) and E[P(t, T) / N(t)] = P(0, T) over the moved
    // state ~ N(0, zeta(t)), by Simpson over 10 standard deviations.
    for (const double t : {1.0, 10.0, c.horizon}) {
      // Under the shifted measure the moved state is itself centred on zero, so no shift is added
      // to the grid.
      const double sd = std::sqrt(shifted.zeta(t));
      constexpr int n = 4000;
      const double h = 20.0 * sd / n;
      double deflator = 0.0, bond = 0.0;
      for (int i = 0; i <= n; ++i) {
        const double x = -10.0 * sd + i * h;
        const double w = ((i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0)) * h / 3.0 *
                         std::exp(-0.5 * x * x / (sd * sd)) / (sd * std::sqrt(2.0 * M_PI));
        const double numeraire = *shifted.numeraire(x, t);
        deflator += w / numeraire;
        bond += w * *shifted.P_discount(x, t, t + 5.0) / numeraire;
      }
      EXPECT_NEAR(deflator, curve.p(t), 1e-12) << t;
      EXPECT_NEAR(bond, curve.p(t + 5.0), 1e-12) << t;
    }
    if (c.lambda == 0.5) {
      // zeta(30) is 1e-4 (exp(30) - 1), about 1.07e9, while exp overflows a double once its
      // argument passes about 709. The unshifted numeraire is infinite here, although the shifted
      // one has just repriced the curve.
      EXPECT_FALSE(std::isfinite(*plain.numeraire(3.0 * std::sqrt(plain.zeta(30.0)), 30.0)));
    }
  }
}

// The forward is the log-slope of the model's bonds; at t = T it is the short
// rate, and with no volatility the curve's own instantaneous forward (the
// log-derivative over 2e-5 years: 1e-10 covers its rounding).
TEST(LgmRateModel, ForwardsAreTheSlopesOfTheBonds) {
  const QuadraticCurve<double> curve(0.02, 0.0006);
  const PlainLgm model = lgm_plain(0.03, {{0.0, 0.008}, {2.0, 0.012}}, curve);
  for (const double x : {-0.02, 0.0, 0.015}) {
    // The pair with T = t needs a bond maturing at t - h, just before the observation time, to
    // form its central difference.
    for (const auto& [t, big_t] : std::vector<std::pair<double, double>>{{1.0, 1.0}, {1.0, 5.0}, {4.0, 20.0}}) {
      const double h = 1e-4;
      const double slope =
          -(std::log(*model.P_discount(x, t, big_t + h)) - std::log(*model.P_discount(x, t, big_t - h))) / (2 * h);
      EXPECT_NEAR(*model.instantaneous_forward_rate(x, t, big_t), slope, 1e-9) << t << " " << big_t;
    }
  }
  const PlainLgm quiet = lgm_plain(0.03, {{0.0, 0.0}}, curve);
  // 0 and 1e-6 are closer to today than half the width of the curve's own difference, so a
  // symmetric one would reach into negative times.
  for (const double t : {0.0, 1e-6, 1.0, 10.0, 30.0}) {
    EXPECT_NEAR(*quiet.instantaneous_forward_rate(0.0, t, t), curve.forward(t), 1e-10) << t;
  }
}

TEST(LgmRateModel, ExactEdgeValues) {
  const PlainLgm model = lgm_plain(0.03, {{0.0, 0.01}});
  EXPECT_EQ(*model.numeraire(0.0, 0.0), 1.0);
  for (const double x : {-0.5, 0.0, 0.3}) {
    for (const double t : {0.0, 2.0, 17.0}) EXPECT_EQ(*model.P_discount(x, t, t), 1.0);
  }
  // No draw, no drift, no time: the factor stays.
  EXPECT_EQ(model.evolve_factor_euler(0.01, 0.2, 3.0, 0.0, 0.0), 0.01);
}

TEST(LgmRateModel, RefusesBadSchedulesAndPassesCurveErrors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    PlainLgm::SigmaSchedule schedule;
    const char* message;
  };
  // Equal times are refused like descending ones. NaN needs its own case because it compares false
  // with everything, so a check of the form next <= previous would let it pass.
  const Case cases[] = {
      {{}, "LgmRateModel: sigma schedule cannot be empty"},
      {{{0.0, 0.01}, {0.0, 0.02}}, "LgmRateModel: sigma schedule times must be strictly increasing"},
      {{{1.0, 0.01}, {0.5, 0.02}}, "LgmRateModel: sigma schedule times must be strictly increasing"},
      {{{0.0, 0.01}, {nan, 0.02}}, "LgmRateModel: sigma schedule times must be strictly increasing"},
  };
  for (const auto& c : cases) {
    auto model = PlainLgm::new_piecewise(0.03, c.schedule, kLgmFlat3);
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error().kind(), ErrorKind::InvalidValue);
    EXPECT_EQ(model.error().message(), c.message);
  }
  // Any lambda, any sigma, any entry time otherwise.
  EXPECT_TRUE(PlainLgm::new_piecewise(-5.0, {{-3.0, -0.01}, {0.0, nan}}, kLgmFlat3));

  const PlainLgm model = lgm_plain(0.03, {{0.0, 0.01}});
  // Each read has exactly one negative time, first the observation time and then the maturity, so
  // neither argument's check can stand in for the other's.
  const std::vector<std::function<jorvane::utils::Result<double>()>> reads = {
      [&] { return model.numeraire(0.0, -1.0); },
      [&] { return model.P_discount(0.0, -1.0, 2.0); },
      [&] { return model.P_discount(0.0, 1.0, -2.0); },
      [&] { return model.instantaneous_forward_rate(0.0, 1.0, -0.5); },
      [&] { return model.short_rate_integral(0.0, -1.0, 0.5); },
  };
  for (const auto& read : reads) {
    auto r = read();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Time must be non-negative");
  }
}

TEST(LgmRateModel, GenerateChecksItsInputs) {
  const PlainLgm model = lgm_plain(0.03, {{0.0, 0.01}});
  std::vector<double> out(2, -1.0);
  struct Case {
    std::vector<double> times;
    std::size_t draws;
    const char* message;
    // How many leading outputs are filled before the refusal. Times are checked as the path
    // advances, so {0.5, 0.5} leaves the first rate written and the second untouched.
    std::size_t written;
  };
  const Case cases[] = {
      {{1.0, 2.0}, 1, "LgmRateModel::generate: times, draws and scenario must have equal length", 0},
      {{0.0, 1.0}, 2, "LgmRateModel::generate: times must be positive and strictly increasing", 0},
      {{0.5, 0.5}, 2, "LgmRateModel::generate: times must be positive and strictly increasing", 1},
      {{0.5, std::numeric_limits<double>::quiet_NaN()},
       2,
       "LgmRateModel::generate: times must be positive and strictly increasing",
       1},
  };
  for (const auto& c : cases) {
    // -1 marks an untouched slot. It is restored for each case because an earlier one may have
    // written a rate.
    std::fill(out.begin(), out.end(), -1.0);
    const std::vector<double> draws(c.draws, 0.5);
    auto r = model.generate(c.times, draws, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::InvalidValue);
    EXPECT_EQ(r.error().message(), c.message);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i] != -1.0, i < c.written) << i;
  }
  // Empty input counts as a path of no steps and succeeds.
  EXPECT_TRUE(model.generate({}, {}, {}));
}

// With no volatility the path is the curve's instantaneous forward, on the
// test curve and on a library curve (log-linear factors, flat 3%).
TEST(LgmRateModel, QuietPathsFollowTheForwards) {
  std::vector<jorvane::time::Date> dates;
  std::vector<double> factors;
  const jorvane::time::Date today(2025, 1, 2);
  for (int y = 0; y <= 40; ++y) {
    dates.push_back(today + 365 * y);
    factors.push_back(std::exp(-0.03 * y));
  }
  const auto library = *jorvane::rates::DiscountTermStructure<double>::create(
      dates, factors, jorvane::time::DayCounter::Actual365, jorvane::math::Interpolator::LogLinear, true);
  std::vector<double> times;
  for (int m = 1; m <= 360; ++m) times.push_back(m / 12.0);
  // The draws are deliberately far from zero: the path can only stay on the forwards if zero sigma
  // removes them from each step.
  const std::vector<double> draws(times.size(), 1.7);
  std::vector<double> out(times.size());
  for (const double lambda : {0.03, 0.0}) {
    const PlainLgm on_library = *PlainLgm::new_piecewise(lambda, {{0.0, 0.0}}, library);
    ASSERT_TRUE(on_library.generate(times, draws, out));
    for (double r : out) ASSERT_NEAR(r, 0.03, 1e-10);
    const QuadraticCurve<double> sloped(0.01, 0.0004);
    const PlainLgm on_sloped = lgm_plain(lambda, {{0.0, 0.0}}, sloped);
    ASSERT_TRUE(on_sloped.generate(times, draws, out));
    for (std::size_t i = 0; i < times.size(); ++i) ASSERT_NEAR(out[i], sloped.forward(times[i]), 1e-10);
  }
}

// Short rates at 1Y, 10Y and 30Y over 2^16 paths, on one step and on a
// monthly grid: mean f(0, t) + H' H zeta and variance H'^2 zeta within three
// standard errors.
TEST(LgmRateModel, SimulatedShortRatesHaveTheModelsMoments) {
  const PlainLgm model = lgm_plain(0.03, {{0.0, 0.01}});
  // The standard errors below are computed from kPaths, so they fit whatever count
  // statistical_size returns.
  const int kPaths = static_cast<int>(statistical_size(1 << 16, 1024));
  for (const double horizon : {1.0, 10.0, 30.0}) {
    // One step and monthly steps must give the same distribution at the end date, because each
    // step carries the factor's variance in full. For 30 years that is 1 step against 360.
    for (const int steps : {1, static_cast<int>(horizon * 12)}) {
      SCOPED_TRACE(horizon);
      SCOPED_TRACE(steps);
      std::vector<double> times;
      for (int i = 1; i <= steps; ++i) times.push_back(horizon * i / steps);
      jorvane::models::testing::NormalDraws normals(20250 + steps);
      std::vector<double> out(times.size());
      double sum = 0.0;
      double sum2 = 0.0;
      for (int p = 0; p < kPaths; ++p) {
        const auto draws = normals.next(times.size());
        ASSERT_TRUE(model.generate(times, draws, out));
        // Only the last rate counts; the ones before it merely lead the path there.
        sum += out.back();
        sum2 += out.back() * out.back();
      }
      const double mean = sum / kPaths;
      const double variance = (sum2 - kPaths * mean * mean) / (kPaths - 1);
      const double zeta = model.zeta(horizon);
      const double expected_variance = model.H_prime(horizon) * model.H_prime(horizon) * zeta;
      // At 30 years zeta is 8.42e-3, H' is 0.407 and H is 19.8, so the mean is 0.03 + 0.068, about
      // 9.8%, well above the forward. The extra term comes from measuring under the numeraire.
      EXPECT_NEAR(mean, 0.03 + model.H_prime(horizon) * model.H(horizon) * zeta,
                  statistical_bound(3.0 * std::sqrt(expected_variance / kPaths)));
      // The standard error of a sample variance is variance * sqrt(2 / (n - 1)) for normal
      // samples, which holds here because the short rate is linear in a Gaussian factor.
      EXPECT_NEAR(variance, expected_variance,
                  statistical_bound(3.0 * expected_variance * std::sqrt(2.0 / (kPaths - 1))));
    }
  }
}

// One step to 30Y keeps the factor's variance zeta(30Y) = 84.2 sigma^2.
TEST(LgmRateModel, AnEulerStepCarriesTheStepsVariance) {
  const PlainLgm model = lgm_plain(0.03, {{0.0, 0.01}, {10.0, 0.02}});
  // The first two steps straddle the change of sigma at 10 years; the third lies wholly after it.
  for (const auto& [t, dt] : std::vector<std::pair<double, double>>{{0.0, 30.0}, {5.0, 10.0}, {12.0, 0.25}}) {
    const double step = model.evolve_factor_euler(0.0, 0.0, t, dt, std::sqrt(dt));
    // An increment of sqrt(dt) is one standard deviation, so the squared move is the step's
    // variance. From 5 to 15 years that is about 5.04e-3; freezing alpha at the start would give
    // only 1e-4 * exp(0.3) * 10 = 1.35e-3.
    EXPECT_NEAR(step * step, model.zeta(t + dt) - model.zeta(t), 1e-18) << t;
    EXPECT_NEAR(model.evolve_factor_euler(0.1, 0.02, t, dt, 0.0), 0.1 + 0.02 * dt, 1e-16);
  }
  EXPECT_NEAR(lgm_plain(0.03, {{0.0, 0.01}}).zeta(30.0) / 1e-4, 84.2, 0.05);
}

TEST(LgmRateModel, GammaUnderTheDomesticMeasure) {
  // The two models differ in lambda and in sigma, so taking a factor from the wrong one would
  // change the result.
  const PlainLgm domestic = lgm_plain(0.02, {{0.0, 0.01}});
  const PlainLgm foreign = lgm_plain(0.05, {{0.0, 0.015}});
  const double t = 4.0;
  const double alpha_f = 0.015 * std::exp(0.05 * t);
  const double h_f = (1.0 - std::exp(-0.05 * t)) / 0.05;
  const double alpha_d = 0.01 * std::exp(0.02 * t);
  const double h_d = (1.0 - std::exp(-0.02 * t)) / 0.02;
  // The three terms are about 4.58e-4, -1.217e-3 and -5.50e-4, together -1.31e-3. 0.6 scales the
  // product of the two alphas, while 0.3 and 0.1 enter as a product.
  EXPECT_NEAR(foreign.gamma_under_domestic_measure(domestic, t, 0.1, 0.3, 0.6),
              0.6 * alpha_f * alpha_d * h_d - alpha_f * alpha_f * h_f - 0.3 * 0.1 * alpha_f, 1e-17);
}

// The fixed sigma's checks and the kinds of configuration.
TEST(LgmRateModel, FromConfiguration) {
  // Store and quotes stay empty: a fixed sigma needs no market data beyond the curve.
  const jorvane::core::marketdatahandling::ConstructedElementStore store;
  const jorvane::quotes::QuoteStore quotes(jorvane::time::Date(2025, 1, 2));
  const auto make = [&](const ModelConfiguration& c) {
    return PlainLgm::from_configuration(c, kLgmFlat3, store, quotes, jorvane::quotes::Level::Mid);
  };
  const auto fixed = [](double lambda, double sigma) {
    return ModelConfiguration{
        ModelConfiguration::Lgm{lambda, ParameterSource<GaussianRateModelParameters>::fixed({sigma})}};
  };
  // Negative zero is not less than zero, so it passes the sign check.
  auto good = make(fixed(0.02, -0.0));
  ASSERT_TRUE(good) << good.error().to_string();
  EXPECT_EQ(good->sigma_schedule().size(), 1u);
  EXPECT_EQ(good->sigma_schedule()[0].first, 0.0);
  EXPECT_EQ(good->lambda(), 0.02);
  struct Case {
    double sigma;
    const char* message;
  };
  // Even the smallest kind of negative value is refused. NaN is not below zero either, so the sign
  // check alone would not catch it.
  const Case bad[] = {
      {-1e-300, "Gaussian short-rate sigma must be finite and non-negative, got -1e-300"},
      {std::numeric_limits<double>::quiet_NaN(), "Gaussian short-rate sigma must be finite and non-negative, got NaN"},
      {INFINITY, "Gaussian short-rate sigma must be finite and non-negative, got inf"},
  };
  for (const auto& c : bad) {
    auto r = make(fixed(0.02, c.sigma));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::InvalidValue);
    EXPECT_EQ(r.error().message(), c.message);
  }
  const ModelConfiguration hull_white{
      ModelConfiguration::HullWhite{0.03, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}};
  // The sigma in this configuration is valid; the refusal rests on the kind of model, and the
  // message quotes the configuration's debug text.
  auto other = make(hull_white);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(),
            "LgmRateModel::from_configuration expects an Lgm model, got " + jorvane::models::debug_text(hull_white));
}

// ---- sensitivities ----

enum LgmInput : std::size_t {
  // The order must match the number lists in the tests below, which fill the vector by position:
  // entry 8 is kXD, entry 11 kFxSpot.
  kLamD,
  kS0D,
  kS1D,
  kR0D,
  kR1D,
  kLamF,
  kSF,
  kR0F,
  kXD,
  kXF,
  kFxVol,
  kFxSpot,
  kFxRho,
  kEqVol,
  kEqSpot,
  kEqDiv,
  kEqRho,
  kLgmInputs
};

// Two rate models (the domestic one with a two-piece schedule), an FX and an
// equity component and two states, all from one list of inputs.
template <class T>
struct LgmWorld {
  LgmWorld(const std::vector<T>& in, double horizon)
      : input(in),
        domestic_curve(in[kR0D], in[kR1D]),
        foreign_curve(in[kR0F], T(0.0)),
        domestic(LgmRateModel<T>::new_piecewise(in[kLamD], {{0.0, in[kS0D]}, {2.0, in[kS1D]}}, domestic_curve)
                     ->with_horizon(horizon)),
        foreign(LgmRateModel<T>::new_piecewise(in[kLamF], {{0.0, in[kSF]}}, foreign_curve)->with_horizon(horizon)),
        fx(domestic, foreign, in[kFxVol], in[kFxSpot], in[kFxRho]),
        equity(domestic, in[kEqVol], in[kEqSpot], in[kEqDiv], in[kEqRho]) {}

  // Members are initialised in the order declared here, so the curves must precede the rate models
  // and those the FX and equity models built from them. Formulas read states and spots from input,
  // which keeps them tied to the same leaves.
  std::vector<T> input;
  QuadraticCurve<T> domestic_curve;
  QuadraticCurve<T> foreign_curve;
  LgmRateModel<T> domestic;
  LgmRateModel<T> foreign;
  LgmFxModel<T> fx;
  LgmEquityModel<T> equity;
};

// Formulas return either a plain value or a Result. The overload for Result is the more
// specialised one and wins for it, so callers need not tell them apart.
template <class T>
T lgm_unwrap(T x) {
  return x;
}
template <class T>
T lgm_unwrap(jorvane::utils::Result<T> x) {
  EXPECT_TRUE(x) << x.error().to_string();
  return *x;
}

// Tape partials of `formula` against fourth-order central differences, to
// 1e-8 relative, on the models shifted to `horizon`; `curve_step` widens
// the curve inputs' steps where the formula itself differences the curve.
template <class F>
void lgm_expect_partials(const std::vector<double>& base, double horizon, F formula, double curve_step = 0.0) {
  LgmTape::rewind_to_init_fwd();
  LgmTape::start_recording_fwd();
  // The leaves are created once recording has started, so that they are on the tape when the
  // models are built from them.
  std::vector<Dual> leaves(base.begin(), base.end());
  const Dual out = [&] {
    const LgmWorld<Dual> world(leaves, horizon);
    return Dual(lgm_unwrap(formula(world)));
  }();
  ASSERT_TRUE(out.backward_to_mark());
  std::vector<double> tape(base.size(), 0.0);
  for (std::size_t i = 0; i < base.size(); ++i) {
    // An input that the formula does not touch can come back without an adjoint. Its entry stays
    // 0, and the difference quotient must then vanish too.
    if (auto a = leaves[i].adjoint()) tape[i] = jorvane::ad::plain_value(*a);
  }
  // The adjoints have been copied to plain doubles by now, so the tape can be rewound before the
  // differences are taken.
  LgmTape::stop_recording_fwd();
  LgmTape::rewind_to_init_fwd();

  const auto at = [&](std::size_t i, double shift) {
    auto p = base;
    p[i] += shift;
    // The whole world is rebuilt for each bump, so the differences include effects through
    // construction, such as sigma's on zeta and lambda's on the horizon shift.
    const LgmWorld<double> world(p, horizon);
    return lgm_unwrap(formula(world));
  };
  // The Dual and double instantiations must agree in value before their derivatives are worth
  // comparing.
  EXPECT_NEAR(out.value(), at(0, 0.0), 1e-15 * std::fabs(out.value()));
  for (std::size_t i = 0; i < base.size(); ++i) {
    const bool curve_input = i == kR0D || i == kR1D || i == kR0F;
    // The step scales with the input but has a floor: spot 100 moves by 0.01, while a lambda of 0
    // or 1e-15 still moves by 1e-6.
    const double h = curve_input && curve_step > 0.0 ? curve_step : 1e-4 * std::max(std::fabs(base[i]), 0.01);
    // The five-point formula cancels the third-derivative error and leaves one of order h^4, which
    // makes the 1e-8 tolerance reachable.
    const double fd = (8 * (at(i, h) - at(i, -h)) - (at(i, 2 * h) - at(i, -2 * h))) / (12 * h);
    EXPECT_NEAR(tape[i], fd, 1e-8 * std::fabs(fd) + 1e-14) << "input " << i;
  }
}

TEST(LgmRateModel, TapePartialsMatchCentralDifferences) {
  //                          lamD  s0D    s1D    r0D   r1D     lamF  sF     r0F    xD     xF
  const std::vector<double> reverting{0.03, 0.008, 0.012, 0.02, 0.0006, 0.05, 0.015, 0.01, 0.013, -0.02,
                                      //  fx vol, spot, rho, eq vol, spot, div, rho
                                      0.11, 1.25, 0.3, 0.22, 100.0, 0.015, -0.4};
  auto flat = reverting;
  // At zero mean reversion values take their limit, but the derivative in lambda must survive:
  // without a horizon H(t) is t - lambda t^2 / 2 to first order, so the partial of H(3) is -4.5
  // and not 0.
  flat[kLamD] = 0.0;
  flat[kLamF] = 1e-15;
  for (const auto& [base, horizon] : std::vector<std::pair<std::vector<double>, double>>{
           {reverting, 0.0}, {flat, 0.0}, {reverting, 6.0}}) {
    SCOPED_TRACE(::testing::Message() << "lambda " << base[kLamD] << ", horizon " << horizon);
    lgm_expect_partials(base, horizon, [](const auto& w) { return w.domestic.H(3.0); });
    lgm_expect_partials(base, horizon, [](const auto& w) { return w.domestic.H_prime(3.0); });
    lgm_expect_partials(base, horizon, [](const auto& w) { return w.domestic.alpha(3.0); });
    // Sigma changes at 2 years: zeta(1.5) must not depend on the second sigma, and zeta(3) depends
    // on both.
    lgm_expect_partials(base, horizon, [](const auto& w) { return w.domestic.zeta(1.5); });
    lgm_expect_partials(base, horizon, [](const auto& w) { return w.domestic.zeta(3.0); });
    lgm_expect_partials(base, horizon, [](const auto& w) { return w.domestic.numeraire(w.input[kXD], 3.0); });
    lgm_expect_partials(base, horizon, [](const auto& w) { return w.domestic.P_discount(w.input[kXD], 3.0, 7.0); });
    lgm_expect_partials(base, horizon, [](const auto& w) { return w.domestic.P_discount(w.input[kXD], 3.0, 1.0); });
    // The forward is itself a difference of the curve over a tiny interval, which magnifies
    // rounding. The wider step of 1e-2 divides that noise down.
    lgm_expect_partials(
        base, horizon, [](const auto& w) { return w.domestic.instantaneous_forward_rate(w.input[kXD], 3.0, 7.0); }, 1e-2);
    lgm_expect_partials(base, horizon, [](const auto& w) { return w.domestic.short_rate_integral(w.input[kXD], 3.0, 0.25); });
    lgm_expect_partials(
        base, horizon, [](const auto& w) { return w.foreign.gamma_under_domestic_measure(w.domestic, 3.0, 0.1, 0.3, 0.6); });
    // The step runs from 1.5 to 2.5 and so crosses the change of sigma at 2; both sigmas must
    // receive a partial.
    lgm_expect_partials(
        base, horizon, [](const auto& w) { return w.domestic.evolve_factor_euler(w.input[kXD], w.input[kXF], 1.5, 1.0, 0.3); });
    lgm_expect_partials(base, horizon, [](const auto& w) {
      return w.fx.evolve_fx_spot_log_euler(w.input[kFxSpot], w.input[kXD], w.input[kXF], 3.0, 0.25, 0.2);
    });
    lgm_expect_partials(base, horizon, [](const auto& w) {
      return w.equity.evolve_spot_log_euler(w.input[kEqSpot], w.input[kXD], 3.0, 0.25, -0.1);
    });
  }
}

// A tangent seeded on the state is carried through the bond and the
// numeraire in full, on and off the tape: first and second derivatives in
// the state against central differences of the plain model.
TEST(LgmRateModel, SeededTangentsPassThroughBondsAndNumeraire) {
  const std::vector<double> base{0.03, 0.008, 0.012, 0.02, 0.0006, 0.05, 0.015, 0.01, 0.013, -0.02,
                                 0.11, 1.25, 0.3, 0.22, 100.0, 0.015, -0.4};
  using jorvane::ad::Fwd;
  using jorvane::ad::Fwd2;
  // The reference rebuilds the double model with only the state replaced, at the same horizon of 6
  // as the Dual world.
  const auto plain = [&](double x, bool bond) {
    auto p = base;
    p[kXD] = x;
    const LgmWorld<double> world(p, 6.0);
    return bond ? lgm_unwrap(world.domestic.P_discount(world.input[kXD], 3.0, 7.0))
                : lgm_unwrap(world.domestic.numeraire(world.input[kXD], 3.0));
  };
  for (const bool recording : {false, true}) {
    SCOPED_TRACE(recording ? "recording" : "off the tape");
    LgmTape::rewind_to_init_fwd();
    if (recording) LgmTape::start_recording_fwd();
    std::vector<Dual> leaves;
    for (std::size_t i = 0; i < base.size(); ++i) {
      // Both levels of the nested number are seeded with 1, so the first derivative appears twice
      // and the second in the innermost slot. For x * x at 3 the four parts would be 9, 6, 6 and
      // 2.
      leaves.push_back(i == kXD ? Dual::constant(Fwd2(Fwd<double>(base[i], 1.0), Fwd<double>(1.0, 0.0)))
                                : Dual::constant(base[i]));
    }
    const LgmWorld<Dual> world(leaves, 6.0);
    for (const bool bond : {true, false}) {
      SCOPED_TRACE(bond ? "bond" : "numeraire");
      const Dual out = bond ? lgm_unwrap(world.domestic.P_discount(world.input[kXD], 3.0, 7.0))
                            : lgm_unwrap(world.domestic.numeraire(world.input[kXD], 3.0));
      const double x = base[kXD];
      const double step = 1e-5;
      const double first = (plain(x + step, bond) - plain(x - step, bond)) / (2 * step);
      // A second difference divides by h^2, so rounding of 1e-16 would grow to 1e-6 with the step
      // of 1e-5 used above; with 1e-3 it stays near 1e-10.
      const double h = 1e-3;
      const double second = (plain(x + h, bond) - 2 * plain(x, bond) + plain(x - h, bond)) / (h * h);
      EXPECT_NEAR(out.fwd().value.derivative, first, 1e-6 * std::fabs(first));
      EXPECT_NEAR(out.fwd().derivative.value, first, 1e-6 * std::fabs(first));
      EXPECT_NEAR(out.fwd().derivative.derivative, second, 1e-5 * std::fabs(second));
    }
    if (recording) LgmTape::stop_recording_fwd();
    LgmTape::rewind_to_init_fwd();
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
