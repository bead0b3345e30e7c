/*
 * Tests the lognormal path generator and its closed-form price. Two small volatility classes
 * defined here give integrated variances that are known by hand; generate turns times and normal
 * draws into spot levels, which are compared with formulas. The drift and variance of the log-spot
 * are checked over a single step, over monthly grids and over steps that cross a volatility knot.
 * Further tests pin down the refusals, what the output holds after a failure, and that Dual paths
 * agree with double ones.
 */
#include "models/brownianmotion/brownianmotionmodel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "math/sensitivity_check.hpp"
#include "models/blackformula.hpp"
#include "models/models_support.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::models::TimeDependentVolatility;
using jorvane::models::brownianmotion::BrownianMotion;
using jorvane::utils::JVError;
using jorvane::utils::Result;

// The variance over an interval is sigma^2 times its length, so how a grid is cut up cannot change
// the total.
template <class T>
class ConstantVol final : public TimeDependentVolatility<T> {
 public:
  explicit ConstantVol(double sigma) : sigma_(sigma) {}
  Result<T> vol(double) const override { return T(sigma_); }
  Result<T> integrated_variance(double from, double to) const override { return T(sigma_ * sigma_ * (to - from)); }

 private:
  double sigma_;
};

// Each knot's vol applies from its time up to the next knot's; the first
// also before it. Fails beyond a chosen time.
template <class T>
class KnotVol final : public TimeDependentVolatility<T> {
 public:
  // Needs at least one knot, in increasing time order. The default limit of INFINITY means that
  // integrated_variance does not fail.
  KnotVol(std::vector<std::pair<double, double>> knots, double fails_beyond = INFINITY)
      : knots_(std::move(knots)), fails_beyond_(fails_beyond) {}
  Result<T> vol(double t) const override {
    // Stops at the last knot at or before t. With knots at 0 and 1, t = 0.99 reads the first, t =
    // 1 the second and t = -1 still the first.
    std::size_t k = 0;
    while (k + 1 < knots_.size() && knots_[k + 1].first <= t) ++k;
    return T(knots_[k].second);
  }
  Result<T> integrated_variance(double from, double to) const override {
    // Only the end of the interval is tested, and strictly, so an interval ending exactly at the
    // limit still succeeds.
    if (to > fails_beyond_) return std::unexpected(JVError::not_found("no volatility there"));
    double sum = 0.0;
    for (std::size_t k = 0; k < knots_.size(); ++k) {
      // The first piece reaches back to minus infinity and the last runs on to infinity, so the
      // pieces cover the whole time line without gaps, as vol does.
      const double lo = k == 0 ? -INFINITY : knots_[k].first;
      const double hi = k + 1 < knots_.size() ? knots_[k + 1].first : INFINITY;
      // Length of the overlap between the interval and this piece, negative when they do not meet.
      // From 0.9 to 1.2 with a knot at 1, vols squared of 0.04 and 0.085 give 0.04 * 0.1 + 0.085 *
      // 0.2 = 0.021.
      const double width = std::min(hi, to) - std::max(lo, from);
      if (width > 0.0) sum += knots_[k].second * knots_[k].second * width;
    }
    return T(sum);
  }

 private:
  std::vector<std::pair<double, double>> knots_;
  double fails_beyond_;
};

std::vector<double> monthly(double years) {
  std::vector<double> times;
  // Dividing i by 12 rather than adding up twelfths makes every twelfth time a whole year exactly,
  // which the tests with a knot at 1 depend on. The 0.5 rounds the month count to the nearest
  // integer.
  for (int i = 1; i <= static_cast<int>(12 * years + 0.5); ++i) times.push_back(i / 12.0);
  return times;
}

TEST(BrownianMotion, ClosedFormStepsAndDeterministicPaths) {
  const double spot = 100.0;
  const double r = 0.04;
  const double q = 0.015;
  // One step is the exact lognormal transition.
  struct Case {
    double t, z, sigma;
  };
  for (const Case c : {Case{1.0, 0.7, 0.2}, Case{0.25, -1.3, 0.35}, Case{5.0, 2.1, 0.1}, Case{2.0, 1.5, 0.0}}) {
    const BrownianMotion<double> model(q, std::make_unique<ConstantVol<double>>(c.sigma), spot, r);
    std::vector<double> out(1);
    ASSERT_TRUE(model.generate(std::vector<double>{c.t}, std::vector<double>{c.z}, out).has_value());
    const double expected = spot * std::exp((r - q - 0.5 * c.sigma * c.sigma) * c.t + c.sigma * std::sqrt(c.t) * c.z);
    // The ratio is compared, so the tolerance is relative and does not depend on how far the spot
    // has moved.
    EXPECT_NEAR(out[0] / expected, 1.0, 1e-15) << c.t;
  }
  // A zero volatility ignores the draws: spot exp((r - q) t).
  const BrownianMotion<double> flat(q, std::make_unique<ConstantVol<double>>(0.0), spot, r);
  const auto times = monthly(3.0);
  std::vector<double> out(times.size());
  jorvane::models::testing::NormalDraws rng(3);
  ASSERT_TRUE(flat.generate(times, rng.next(times.size()), out).has_value());
  for (std::size_t i = 0; i < times.size(); ++i)
    EXPECT_NEAR(out[i] / (spot * std::exp((r - q) * times[i])), 1.0, 1e-14);
}

TEST(BrownianMotion, AbsentAndZeroDividendGiveIdenticalPaths) {
  const auto times = monthly(2.0);
  const auto draws = jorvane::models::testing::NormalDraws(11).next(times.size());
  const BrownianMotion<double> absent(std::nullopt, std::make_unique<ConstantVol<double>>(0.25), 50.0, 0.03);
  const BrownianMotion<double> zero(0.0, std::make_unique<ConstantVol<double>>(0.25), 50.0, 0.03);
  std::vector<double> a(times.size());
  std::vector<double> b(times.size());
  ASSERT_TRUE(absent.generate(times, draws, a).has_value());
  ASSERT_TRUE(zero.generate(times, draws, b).has_value());
  // Exact equality is intended: a missing dividend must run through the same arithmetic as a yield
  // of zero, to the last bit.
  EXPECT_EQ(a, b);
}

TEST(BrownianMotion, EachStepTakesTheVarianceOfItsOwnInterval) {
  // 20% to 1Y, then the forward vol that makes 25% to 2Y. A monthly step
  // ending on the 1Y knot still belongs to the first interval.
  const double second = std::sqrt(2.0 * 0.25 * 0.25 - 0.2 * 0.2);
  const auto times = monthly(2.0);
  // Steps of 0.3 years straddle the knot.
  std::vector<double> straddling;
  // The step from 0.9 to 1.2 contains the knot at 1, so it has to add variance from both sides of
  // it.
  for (int i = 1; i <= 6; ++i) straddling.push_back(0.3 * i);
  for (const auto& grid : {times, straddling}) {
    const BrownianMotion<double> model(
        std::nullopt,
        std::make_unique<KnotVol<double>>(std::vector<std::pair<double, double>>{{0.0, 0.2}, {1.0, second}}), 1.0, 0.0);
    // The log-spot variance; the drift is -variance / 2.
    const auto [base, variance] =
        jorvane::models::testing::draw_response(model, grid, [](double s) { return std::log(s); });
    ASSERT_EQ(base.size(), grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) {
      const double t = grid[i];
      // Since second^2 = 2 * 0.0625 - 0.04 = 0.085, the variance at 1.2 is 0.04 + 0.085 * 0.2 =
      // 0.057, and at 2 it is 0.125, which is 25% squared times two years.
      const double expected = t <= 1.0 ? 0.04 * t : 0.04 + second * second * (t - 1.0);
      EXPECT_NEAR(variance[i], expected, 1e-14) << t;
      // Spot is 1 and the rate is 0, so the log of the undisturbed path is the variance correction
      // alone.
      EXPECT_NEAR(std::log(base[i]), -0.5 * expected, 1e-14) << t;
    }
  }
  // 0.04 to 1Y, not the 0.04375 of a last month read at its end.
  const BrownianMotion<double> model(
      std::nullopt,
      std::make_unique<KnotVol<double>>(std::vector<std::pair<double, double>>{{0.0, 0.2}, {1.0, 0.2915}}), 1.0, 0.0);
  std::vector<double> out(12);
  ASSERT_TRUE(model.generate(monthly(1.0), std::vector<double>(12, 0.0), out).has_value());
  // Zero draws leave just the drift, -0.04 / 2. Using the second vol for the last month would give
  // -0.021875 instead.
  EXPECT_NEAR(std::log(out[11]), -0.02, 1e-15);
}

TEST(BrownianMotion, RefusalsAndFailures) {
  // Variance is available up to and including time 1, so the grids used for the refusals below
  // stay within reach and only the later 1.5 grid meets the failure.
  const BrownianMotion<double> model(
      0.01, std::make_unique<KnotVol<double>>(std::vector<std::pair<double, double>>{{0.0, 0.2}}, 1.0), 100.0, 0.03);
  struct Case {
    std::vector<double> times, draws;
    std::size_t out_size;
    std::string message;
  };
  const std::string lengths = "Invalid value error: times, draws, and scenario must have the same length";
  const std::string order = "Invalid value error: times must be finite, non-negative and non-decreasing";
  for (const Case& c : {Case{{0.5, 1.0}, {0.1}, 2, lengths}, Case{{0.5, 1.0}, {0.1, 0.2}, 3, lengths},
                        Case{{0.5, 1.0}, {0.1, 0.2, 0.3}, 2, lengths}, Case{{0.5, 0.25}, {0.1, 0.2}, 2, order},
                        Case{{-0.5, 0.25}, {0.1, 0.2}, 2, order}, Case{{0.5, NAN}, {0.1, 0.2}, 2, order}}) {
    SCOPED_TRACE(c.message);
    // Spot levels are positive, so -7 cannot come from the model and any entry that still holds it
    // was not written.
    std::vector<double> out(c.out_size, -7.0);
    const auto r = model.generate(c.times, c.draws, out);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), c.message);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double x) { return x == -7.0; }));
  }
  // A volatility failure is returned as is; the earlier entries are written.
  std::vector<double> out(3, -7.0);
  const auto r = model.generate(std::vector<double>{0.5, 1.0, 1.5}, std::vector<double>{0.1, 0.2, 0.3}, out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "Not found error: no volatility there");
  EXPECT_NE(out[1], -7.0);
  EXPECT_EQ(out[2], -7.0);
  // An empty grid with empty draws and output is a success, not a refusal.
  EXPECT_TRUE(model.generate({}, {}, {}).has_value());
}

TEST(BrownianMotion, DualPathsMatchTheDoubleTwin) {
  const auto times = monthly(1.0);
  const auto draws = jorvane::models::testing::NormalDraws(5).next(times.size());
  // x holds spot, rate and dividend in that order, while the constructor takes the dividend first
  // and the spot and rate last. Both lambdas must map them alike or they would price different
  // models.
  const auto path_end = [&](const std::vector<Dual>& x) {
    const BrownianMotion<Dual> model(x[2], std::make_unique<ConstantVol<Dual>>(0.3), x[0], x[1]);
    std::vector<Dual> out(times.size());
    // A failed path becomes NaN, which compares equal to nothing, so it cannot pass for a match.
    if (!model.generate(times, draws, out)) return Dual::constant(NAN);
    return out.back();
  };
  const auto plain_end = [&](const std::vector<double>& x) -> double {
    const BrownianMotion<double> model(x[2], std::make_unique<ConstantVol<double>>(0.3), x[0], x[1]);
    std::vector<double> out(times.size());
    if (!model.generate(times, draws, out)) return std::nan("");
    return out.back();
  };
  jorvane::math::testing::expect_matches_double({100.0, 0.03, 0.01}, path_end, plain_end, 1e-6);
}

TEST(BrownianMotion, ClosedFormPriceIsTheBlackCallOrPut) {
  const Dual f = Dual::constant(105.0);
  const Dual v = Dual::constant(0.22);
  const double call = BrownianMotion<double>::closed_form_price(f, v, true, 100.0, 1.5)->value();
  const double put = BrownianMotion<double>::closed_form_price(f, v, false, 100.0, 1.5)->value();
  EXPECT_EQ(call, jorvane::models::black_call_ad(f, v, 100.0, 1.5)->value());
  EXPECT_EQ(put, jorvane::models::black_put_ad(f, v, 100.0, 1.5)->value());
  // Forward minus strike is 105 - 100 = 5 with no discount factor, so the closed form returns an
  // undiscounted price.
  EXPECT_NEAR(call - put, 5.0, 1e-13);
  EXPECT_EQ(BrownianMotion<double>::closed_form_price(f, v, false, 0.0, 1.5).error().to_string(),
            "Invalid value error: strike must be positive");
  // The strike here is valid, so the refusal comes from the expiry of zero alone.
  EXPECT_EQ(BrownianMotion<double>::closed_form_price(f, v, true, 100.0, 0.0).error().to_string(),
            "Invalid value error: time to expiry must be positive");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
