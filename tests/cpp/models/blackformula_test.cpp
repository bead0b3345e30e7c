/*
 * Checks the Black and Bachelier option formulas in their double form and, for Black, in the Dual
 * form that also yields sensitivities. Values are compared with closed forms built on erfc, with
 * numerical integration and with put-call parity, while gradients are compared with finite
 * differences. Further tests fix the refusal messages, the exact results far from the money and
 * the limits at zero volatility. Random cases use fixed seeds, so a failure can be reproduced.
 */
#include "models/blackformula.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "math/sensitivity_check.hpp"
#include "models/models_support.hpp"
#include "testing/market_constants.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::math::testing::tape_gradient;
using jorvane::models::bachelier_call;
using jorvane::models::black_call;
using jorvane::models::black_call_ad;
using jorvane::models::black_put_ad;
using jorvane::models::d1_d2;
using jorvane::models::d1_d2_ad;
using jorvane::utils::ErrorKind;

using jorvane::testing::kNaN;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The Black call through erfc, independent of the library's distribution function.
double erfc_black(double f, double k, double sigma, double t) {
  // s is the standard deviation of the log forward over the whole life. It is a divisor below, so
  // volatility and time must both be positive here.
  const double s = sigma * std::sqrt(t);
  const double d1 = std::log(f / k) / s + 0.5 * s;
  const double d2 = d1 - s;
  // Uses N(d) = erfc(-d / sqrt(2)) / 2, which keeps its relative accuracy for large negative d.
  return f * 0.5 * std::erfc(-d1 / std::sqrt(2.0)) - k * 0.5 * std::erfc(-d2 / std::sqrt(2.0));
}

// The argument order is forward, volatility, strike, time, as in the Dual formulas; the double
// formula takes the strike before the volatility. All are doubles, so a swap would compile
// silently.
double ad_call(double f, double sigma, double k, double t) {
  return black_call_ad(Dual::constant(f), Dual::constant(sigma), k, t)->value();
}
double ad_put(double f, double sigma, double k, double t) {
  return black_put_ad(Dual::constant(f), Dual::constant(sigma), k, t)->value();
}

TEST(BlackFormulas, ReferenceValues) {
  // F (2 N(0.1) - 1) at F = K = 100, sigma 0.2, T 1.
  EXPECT_NEAR(*black_call(100.0, 100.0, 0.2, 1.0) / 7.9655674554058 - 1.0, 0.0, 1e-14);
  // With the forward equal to the strike, parity makes call and put worth the same, so one
  // reference serves both.
  EXPECT_NEAR(ad_call(100.0, 0.2, 100.0, 1.0) / 7.9655674554058 - 1.0, 0.0, 1e-14);
  EXPECT_NEAR(ad_put(100.0, 0.2, 100.0, 1.0) / 7.9655674554058 - 1.0, 0.0, 1e-14);
  // A zero forward is worth nothing.
  EXPECT_EQ(*black_call(0.0, 100.0, 0.2, 1.0), 0.0);
  EXPECT_EQ(ad_call(0.0, 0.2, 100.0, 1.0), 0.0);

  // Here s is about 0.3536, so d1 is about 0.2696 + 0.1768 = 0.4464 and d2 about 0.0928.
  const auto [d1, d2] = *d1_d2(110.0, 100.0, 0.25, 2.0);
  const double s = 0.25 * std::sqrt(2.0);
  EXPECT_NEAR(d1, std::log(1.1) / s + 0.5 * s, 1e-15);
  EXPECT_NEAR(d2, d1 - s, 1e-15);
  const auto dual_d = *d1_d2_ad(Dual::constant(110.0), Dual::constant(0.25), 100.0, 2.0);
  EXPECT_NEAR(dual_d.first.value(), d1, 1e-15);
  EXPECT_NEAR(dual_d.second.value(), d2, 1e-15);
}

TEST(BachelierFormula, AtTheMoneyAndAgainstQuadrature) {
  // sigma sqrt(T) / sqrt(2 pi) at F = K, whatever their sign.
  EXPECT_EQ(*bachelier_call(0.03, 0.03, 0.01, 1.0), 0.003989422804014327);
  // The normal model depends on forward minus strike, so negative levels are valid and give the
  // same value as positive ones.
  EXPECT_EQ(*bachelier_call(-0.01, -0.01, 0.01, 1.0), 0.003989422804014327);
  EXPECT_NEAR(*bachelier_call(0.02, 0.02, 0.008, 4.0), 0.016 * 0.3989422804014327, 1e-17);

  // E[max(F + s Z - K, 0)] by quadrature.
  struct Case {
    double f, k, sigma, t;
  };
  for (const Case c : {Case{0.03, 0.02, 0.01, 1.0}, Case{0.01, 0.03, 0.006, 5.0}, Case{-0.005, -0.01, 0.004, 2.0},
                       Case{0.02, -0.01, 0.01, 10.0}, Case{0.0, 0.05, 0.003, 0.5}}) {
    SCOPED_TRACE(c.k);
    const double s = c.sigma * std::sqrt(c.t);
    // The payoff is zero below z0, so integration starts at that kink and the integrand stays
    // smooth. For the first case z0 = (0.02 - 0.03) / 0.01 = -1. The upper limit, 40 deviations
    // further on, leaves a negligible tail.
    const double z0 = (c.k - c.f) / s;
    const double expected = jorvane::models::testing::simpson(
        [&](double z) { return (c.f + s * z - c.k) * jorvane::models::testing::normal_density(z); }, z0, z0 + 40.0,
        40000);
    EXPECT_NEAR(*bachelier_call(c.f, c.k, c.sigma, c.t), expected, 1e-14);
  }
}

TEST(BlackFormulas, RefusalsInOrder) {
  struct Case {
    std::function<jorvane::utils::Result<double>()> call;
    std::string message;
  };
  // These helpers return closures that hold their arguments by value, so the table below stores
  // calls that run later. Watch the order: this one takes strike then volatility, the Dual one
  // volatility then strike.
  const auto plain = [](double f, double k, double s, double t) { return [=] { return black_call(f, k, s, t); }; };
  const auto dual = [](bool call, double f, double s, double k, double t) {
    return [=]() -> jorvane::utils::Result<double> {
      auto r = call ? black_call_ad(Dual::constant(f), Dual::constant(s), k, t)
                    : black_put_ad(Dual::constant(f), Dual::constant(s), k, t);
      // Converts a Dual result to a double one so that both kinds fit the same table; the error is
      // carried over untouched.
      if (!r) return std::unexpected(r.error());
      return r->value();
    };
  };
  const auto normal = [](double f, double k, double s, double t) { return [=] { return bachelier_call(f, k, s, t); }; };
  // Where time and volatility are both zero, the time message is expected, which fixes the order
  // of those two checks. A zero forward is not among the refusals, but a negative one is.
  const std::vector<Case> cases = {
      {plain(100, 0, 0.2, 1), "strike must be positive"},
      {plain(100, -1, 0.2, 1), "strike must be positive"},
      {plain(100, 100, 0.0, 0.0), "time to expiry must be positive"},
      {plain(100, 100, 0.0, 1.0), "volatility must be positive"},
      {plain(100, 100, -0.2, 1.0), "volatility must be positive"},
      {plain(-1, 100, 0.2, 1.0), "forward must not be negative"},
      {plain(kNaN, 100, 0.2, 1.0), "forward must be finite, got NaN"},
      {plain(100, kNaN, 0.2, 1.0), "strike must be finite, got NaN"},
      {plain(100, 100, kNaN, 1.0), "volatility must be finite, got NaN"},
      {plain(100, 100, 0.2, kNaN), "time to expiry must be finite, got NaN"},
      {plain(100, 100, kInf, 1.0), "volatility must be finite, got inf"},
      {plain(100, 100, 0.2, kInf), "time to expiry must be finite, got inf"},
      {dual(true, 100, 0.2, 0.0, 1), "strike must be positive"},
      {dual(false, 100, 0.0, 100, 0.0), "time to expiry must be positive"},
      {dual(true, -0.5, 0.2, 100, 1), "forward must not be negative"},
      {dual(false, -0.5, 0.2, 100, 1), "forward must not be negative"},
      {dual(true, kNaN, 0.2, 100, 1), "forward must be finite, got NaN"},
      {dual(false, 100, kNaN, 100, 1), "volatility must be finite, got NaN"},
      {dual(true, 100, 0.2, kNaN, 1), "strike must be finite, got NaN"},
      {dual(false, 100, 0.2, 100, -kInf), "time to expiry must be finite, got -inf"},
      {normal(0.01, 0.01, 0.0, 0.0), "time to expiry must be positive"},
      {normal(0.01, 0.01, 0.0, 1.0), "volatility must be positive"},
      {normal(kNaN, 0.01, 0.01, 1.0), "forward must be finite, got NaN"},
      {normal(0.01, kNaN, 0.01, 1.0), "strike must be finite, got NaN"},
      {normal(0.01, 0.01, kNaN, 1.0), "volatility must be finite, got NaN"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto r = cases[i].call();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ErrorKind::InvalidValue);
    EXPECT_EQ(r.error().to_string(), "Invalid value error: " + cases[i].message);
  }
  // The bare message has no kind prefix, unlike the full text compared in the loop above.
  EXPECT_EQ(d1_d2(100, 100, 0.0, 1.0).error().message(), "volatility must be positive");
  EXPECT_EQ(d1_d2_ad(Dual::constant(kNaN), Dual::constant(0.2), 100, 1.0).error().message(),
            "forward must be finite, got NaN");
}

TEST(BlackFormulas, DeepInOrOutOfTheMoneyIsExact) {
  // |d| > 37: N is exactly 0 or 1.
  struct Case {
    double f, k;
    double call;
  };
  for (const Case c : {Case{100.0, 1.0, 99.0}, Case{1.0, 100.0, 0.0}, Case{0.7, 0.01, 0.69}, Case{0.01, 0.7, 0.0}}) {
    SCOPED_TRACE(c.f);
    // With a total deviation of 0.01, a forward of 100 and a strike of 1 give d of about 460. The
    // call is then exactly forward minus strike, or exactly zero on the other side, so no
    // tolerance is needed.
    EXPECT_EQ(*black_call(c.f, c.k, 0.01, 1.0), c.call);
    EXPECT_EQ(ad_call(c.f, 0.01, c.k, 1.0), c.call);
    // Parity gives the expected put: 99 - 99 = 0 for the first case and 0 + 99 = 99 for the
    // second.
    EXPECT_EQ(ad_put(c.f, 0.01, c.k, 1.0), c.call - (c.f - c.k));
  }
}

TEST(BlackFormulas, ZeroVolatilityOfEitherSignIsIntrinsicWithLimitingSensitivities) {
  struct Case {
    double f, k, sigma;
    double call_delta;
  };
  // The sign of zero matters because dividing by -0.0 flips the sign of the resulting infinity,
  // which would turn an in-the-money option into an out-of-the-money one.
  const double kMinusZero = -0.0;
  const double t = 2.0;
  for (const Case c :
       {Case{0.04, 0.03, 0.0, 1.0}, Case{0.04, 0.03, kMinusZero, 1.0}, Case{0.03, 0.04, 0.0, 0.0},
        Case{0.03, 0.04, kMinusZero, 0.0}, Case{0.03, 0.03, 0.0, 0.5}, Case{0.03, 0.03, kMinusZero, 0.5}}) {
    SCOPED_TRACE(testing::Message() << c.f << " " << c.k << " " << std::signbit(c.sigma));
    const auto call =
        tape_gradient({c.f, c.sigma}, [&](const std::vector<Dual>& x) { return *black_call_ad(x[0], x[1], c.k, t); });
    // The Dual formulas accept a zero volatility, which the double call refuses as not positive.
    const auto put =
        tape_gradient({c.f, c.sigma}, [&](const std::vector<Dual>& x) { return *black_put_ad(x[0], x[1], c.k, t); });
    EXPECT_EQ(call.value, std::max(c.f - c.k, 0.0));
    EXPECT_EQ(put.value, std::max(c.k - c.f, 0.0));
    EXPECT_FALSE(std::isnan(call.gradient[0]) || std::isnan(call.gradient[1]));
    // The delta is the limit as volatility falls to zero: 1 in the money, 0 out of it and one half
    // at the money.
    EXPECT_EQ(call.gradient[0], c.call_delta);
    EXPECT_EQ(put.gradient[0], c.call_delta - 1.0);
    // Vega: the one-sided difference from above of the plain formula.
    const double h = 1e-9;
    // The double formula needs a positive volatility, so the difference starts from intrinsic
    // value instead of a price at zero. At the money the result is about 0.03 * sqrt(2) * 0.3989 =
    // 0.0169; away from it, it vanishes.
    const double vega_from_above = (*black_call(c.f, c.k, h, t) - std::max(c.f - c.k, 0.0)) / h;
    EXPECT_NEAR(call.gradient[1], vega_from_above, 1e-6 * std::max(1.0, vega_from_above));
    EXPECT_EQ(put.gradient[1], call.gradient[1]);
    const auto d = *d1_d2_ad(Dual::constant(c.f), Dual::constant(c.sigma), c.k, t);
    EXPECT_FALSE(std::isnan(d.first.value()));
    // d1 goes to plus or minus infinity away from the money. At the money it must be 0, where a
    // naive 0 / 0 would give NaN.
    EXPECT_EQ(d.first.value(), c.f > c.k ? INFINITY : (c.f < c.k ? -INFINITY : 0.0));
  }
}

TEST(BlackFormulas, RandomCasesMatchErfcReferenceParityAndFiniteDifferences) {
  jorvane::models::testing::NormalDraws rng(20260101);
  for (int i = 0; i < 100000; ++i) {
    // Drawn evenly in the logarithm, so small and large forwards are equally represented. The
    // strike then stays within a factor of about 4.5 of the forward either way.
    const double f = std::exp(rng.uniform(std::log(1e-3), std::log(1e4)));
    const double k = f * std::exp(rng.uniform(-1.5, 1.5));
    const double sigma = rng.uniform(0.005, 1.5);
    const double t = rng.uniform(0.01, 30.0);
    const double plain = *black_call(f, k, sigma, t);
    const double call = ad_call(f, sigma, k, t);
    const double put = ad_put(f, sigma, k, t);
    const double reference = erfc_black(f, k, sigma, t);
    // Tolerances scale with the forward because it spans seven orders of magnitude. A fatal
    // assertion ends the loop at the first miss instead of reporting up to 100000 of them.
    ASSERT_NEAR(plain, reference, 1e-14 * f) << f << " " << k << " " << sigma << " " << t;
    ASSERT_NEAR(call, plain, 1e-14 * f);
    // A put can be worth nearly its strike, so the parity tolerance follows the larger of forward
    // and strike.
    ASSERT_NEAR(call - put, f - k, 1e-14 * std::max(f, k));
    ASSERT_GE(plain, std::max(f - k, 0.0) - 1e-14 * f);

    // Gradients are checked on one draw in 500, which makes 200 cases.
    if (i % 500 != 0) continue;
    // Forward and volatility partials of both formulas against central differences.
    const std::vector<double> x = {f, sigma};
    const auto call_tape =
        tape_gradient(x, [&](const std::vector<Dual>& v) { return *black_call_ad(v[0], v[1], k, t); });
    const auto put_tape = tape_gradient(x, [&](const std::vector<Dual>& v) { return *black_put_ad(v[0], v[1], k, t); });
    for (int j = 0; j < 2; ++j) {
      // The step is relative to the input, so it stays meaningful for a forward of 0.001 as well
      // as one of 10000.
      const double h = 1e-5 * x[j];
      std::vector<double> up = x;
      std::vector<double> down = x;
      up[j] += h;
      down[j] -= h;
      const double call_fd = (*black_call(up[0], k, up[1], t) - *black_call(down[0], k, down[1], t)) / (2 * h);
      const double put_fd = (ad_put(up[0], up[1], k, t) - ad_put(down[0], down[1], k, t)) / (2 * h);
      // A delta is of order one, while a vega grows with the forward times the square root of
      // time, so each gets its own error scale.
      const double scale = j == 0 ? 1.0 : f * std::sqrt(t);
      EXPECT_NEAR(call_tape.gradient[j], call_fd, 1e-6 * scale) << i << " " << j;
      EXPECT_NEAR(put_tape.gradient[j], put_fd, 1e-6 * scale) << i << " " << j;
    }
    // Differentiating call - put = f - k by the forward gives exactly one.
    EXPECT_NEAR(call_tape.gradient[0] - put_tape.gradient[0], 1.0, 1e-12);
  }
}

TEST(BachelierFormula, RandomCasesMatchErfcReference) {
  jorvane::models::testing::NormalDraws rng(7);
  for (int i = 0; i < 20000; ++i) {
    // Forwards and strikes are drawn independently across zero, so negative rates and both sides
    // of the money occur.
    const double f = rng.uniform(-0.02, 0.08);
    const double k = rng.uniform(-0.02, 0.08);
    const double sigma = rng.uniform(0.0005, 0.02);
    const double t = rng.uniform(0.01, 30.0);
    const double s = sigma * std::sqrt(t);
    const double d = (f - k) / s;
    // The closed form (f - k) N(d) + s n(d), with N taken from erfc. The lower bounds on
    // volatility and time keep s above zero.
    const double reference =
        (f - k) * 0.5 * std::erfc(-d / std::sqrt(2.0)) + s * jorvane::models::testing::normal_density(d);
    ASSERT_NEAR(*bachelier_call(f, k, sigma, t), reference, 1e-15) << f << " " << k << " " << sigma << " " << t;
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
