/*
 * Tests the backward Fourier rollback of a callable bond, from its building blocks up to the whole
 * recursion. Interpolation, Gaussian evolution, grid half-width and drifts are first checked alone
 * against worked numbers, quadrature or finite differences. The full rollback then takes one flat
 * input vector, packed by flatten and cut up again by split, so that plain values, the Dual
 * adjoint, a statement-by-statement recording and central differences see the same inputs in the
 * same order. Call prices stay outside that vector, so no gradient is taken for them.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "ad/dual.hpp"
#include "ad/tape.hpp"
#include "math/sensitivity_check.hpp"
#include "models/hullwhite/fourierrollback.hpp"
#include "pricers/fixedincome/backwardfourierevolutionbondpricer.hpp"
#include "testing/market_constants.hpp"

namespace jorvane::pricers::fixedincome {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;
using core::FourierGridConfiguration;
using math::testing::central_differences;
using math::testing::tape_gradient;

using jorvane::testing::kNaN;

TEST(InterpolateUniform, HeldFlatBeyondTheEndsAndLinearBetween) {
  const std::vector<double> y{1.0, 2.0, 4.0};
  struct Case {
    double x;
    double expected;
  };
  // With x0 = 0 and spacing 1, the point 1.5 lies halfway between 2.0 and 4.0 and gives 3.0.
  // Infinity must land on the last value; an index computed from it without clamping would be
  // undefined.
  for (const Case& c : {Case{-5.0, 1.0}, Case{0.0, 1.0}, Case{0.5, 1.5}, Case{1.5, 3.0}, Case{2.0, 4.0},
                        Case{7.0, 4.0}, Case{std::numeric_limits<double>::infinity(), 4.0}}) {
    SCOPED_TRACE(c.x);
    EXPECT_DOUBLE_EQ(interpolate_uniform<double>(y, 0.0, 1.0, c.x), c.expected);
    EXPECT_DOUBLE_EQ(interpolate_uniform<Dual>(std::vector<Dual>{1.0, 2.0, 4.0}, Dual(0.0), Dual(1.0), Dual(c.x)).value(),
                     c.expected);
  }
}

// A NaN point, or a NaN spacing, gives NaN and reads no value past the end,
// even from a single value.
TEST(InterpolateUniform, NaNInputsGiveNaNInBounds) {
  const std::vector<double> one{3.0};
  const std::vector<double> three{1.0, 2.0, 4.0};
  EXPECT_TRUE(std::isnan(interpolate_uniform<double>(one, 0.0, 1.0, kNaN)));
  EXPECT_TRUE(std::isnan(interpolate_uniform<double>(three, 0.0, kNaN, 1.0)));
  EXPECT_TRUE(std::isnan(interpolate_uniform<double>(three, kNaN, 1.0, 1.0)));
  EXPECT_DOUBLE_EQ(interpolate_uniform<double>(one, 0.0, 1.0, 5.0), 3.0);
}

TEST(InterpolateUniform, DualPartialsMatchCentralDifferences) {
  // The spacing is held constant and kept out of this vector, so there are six inputs and six
  // partials. The point sits (1.3 - 0.5) / 0.7 = 1.143 spacings along, between y1 and y2, and the
  // value is 2.5 + 0.143 * 1.5 = 2.714. It is well away from a node, where the slope jumps and a
  // central difference would mix two slopes.
  const std::vector<double> x{1.0, 2.5, 4.0, -0.1, 0.5, 1.3};  // y0..y3, x0, point
  auto plain = [](const std::vector<double>& p) {
    return interpolate_uniform<double>(std::vector<double>(p.begin(), p.begin() + 4), p[4], 0.7, p[5]);
  };
  const auto tape = tape_gradient(x, [](const std::vector<Dual>& p) {
    return interpolate_uniform<Dual>(std::vector<Dual>(p.begin(), p.begin() + 4), p[4], Dual::constant(0.7), p[5]);
  });
  EXPECT_DOUBLE_EQ(tape.value, plain(x));
  const auto fd = central_differences(x, plain);
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(tape.gradient[i], fd[i], 1e-7) << i;
}

// The transition against a direct quadrature of E[v(x + Z)] for a bump far
// from the grid's edges, and against the exact damping of a periodic wave.
TEST(GaussianFourierEvolution, MatchesQuadratureAndDampsWaves) {
  const std::size_t n = 256;
  const double h = 1.0;
  const double dx = 2.0 * h / n;
  const double variance = 0.004;
  std::vector<double> bump(n), wave(n);
  // A whole number of periods lets the wave join up at the ends of the grid, so a periodic
  // transform sees one pure frequency. With h = 1, k is 9.42 and the expected damping is exp(-0.5
  // * 0.004 * 88.8) = 0.837.
  const double q = 3.0;  // periods over the span 2h
  const double k = 2.0 * M_PI * q / (2.0 * h);
  for (std::size_t j = 0; j < n; ++j) {
    const double x = j * dx - h;
    // The bump has a deviation of 0.1, so it has fallen to exp(-50) at the edges and what wraps
    // round from the other side is far below the tolerance.
    bump[j] = std::exp(-x * x / (2.0 * 0.01));
    wave[j] = std::cos(k * x);
  }
  const auto w = gaussian_fourier_evolution<double>(bump, variance, dx);
  const auto ww = gaussian_fourier_evolution<double>(wave, variance, dx);
  ASSERT_TRUE(w && ww);
  // Each checked point costs 4001 quadrature evaluations, hence the stride.
  for (std::size_t j = 0; j < n; j += 7) {
    const double x = j * dx - h;
    // Trapezoid quadrature on a fine grid over +-12 deviations.
    double sum = 0.0;
    const int m = 4000;
    const double sd = std::sqrt(variance);
    const double dz = 24.0 * sd / m;
    for (int i = 0; i <= m; ++i) {
      const double z = -12.0 * sd + i * dz;
      const double y = x + z;
      const double weight = (i == 0 || i == m) ? 0.5 : 1.0;
      sum += weight * std::exp(-y * y / 0.02) * std::exp(-z * z / (2.0 * variance));
    }
    const double expected = sum * dz / std::sqrt(2.0 * M_PI * variance);
    EXPECT_NEAR((*w)[j], expected, 1e-10) << j;
    EXPECT_NEAR((*ww)[j], std::cos(k * x) * std::exp(-0.5 * variance * k * k), 1e-12) << j;
  }
  // No variance: the values come back.
  const auto same = gaussian_fourier_evolution<double>(bump, 0.0, dx);
  ASSERT_TRUE(same);
  for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR((*same)[j], bump[j], 1e-14);
}

TEST(GaussianFourierEvolution, DualTwinGivesTheSameValues) {
  const std::vector<double> v{1.0, 3.0, -2.0, 0.5, 4.0, 2.0, 0.0, 1.5};
  std::vector<Dual> vd(v.begin(), v.end());
  const auto w = gaussian_fourier_evolution<double>(v, 0.02, 0.1);
  const auto wd = gaussian_fourier_evolution<Dual>(vd, Dual(0.02), Dual(0.1));
  ASSERT_TRUE(w && wd);
  for (std::size_t j = 0; j < v.size(); ++j) EXPECT_NEAR((*wd)[j].value(), (*w)[j], 1e-14);
  // Six values are refused; the lengths accepted in these tests, 8, 64 and 256, are powers of two.
  EXPECT_FALSE(gaussian_fourier_evolution<double>(std::vector<double>(6, 1.0), 0.01, 0.1));
}

TEST(FourierHalfWidth, LargestCandidateWithNaNsPassedOver) {
  struct Case {
    std::vector<double> variances;
    double decay;
    double expected;
  };
  // The candidates are the given number of deviations of the accumulated state, six deviations of
  // a single step, and a floor of 1e-4. Two steps of 1e-4 without decay accumulate to 2e-4, so the
  // first case gives 10 * 0.01414 = 0.1414. A leading NaN spoils the accumulated variance from
  // then on and leaves 6 * 0.01 = 0.06; a trailing one still leaves the state after the first
  // step, 10 * 0.01 = 0.1.
  for (const Case& c : {Case{{1e-4, 1e-4}, 1.0, 10.0 * std::sqrt(2e-4)},
                        Case{{0.0, 0.0}, 0.5, 1e-4},
                        Case{{1e-4}, 1.0, 10.0 * std::sqrt(1e-4)},
                        Case{{kNaN, 1e-4}, 1.0, 6.0 * std::sqrt(1e-4)},
                        Case{{1e-4, kNaN}, 1.0, 10.0 * std::sqrt(1e-4)},
                        Case{{}, 1.0, 1e-4}}) {
    EXPECT_NEAR(detail::fourier_half_width<double>(c.variances, c.decay, 10.0), c.expected, 1e-15);
  }
  // Six step deviations win when the state variance is mean-reverted away.
  EXPECT_NEAR(detail::fourier_half_width<double>(std::vector<double>{1e-4}, 0.0, 5.0), 6.0 * 0.01, 1e-15);
}

TEST(FourierDrifts, FlatCurveAndBadDiscountFactors) {
  const double dt = 0.5;
  const std::vector<double> v{1e-4, 1e-4};
  const std::vector<double> p{std::exp(-0.03 * 0.5), std::exp(-0.03 * 1.0)};
  const auto phi = detail::fourier_drifts<double>(v, 1.0, dt, p);
  ASSERT_TRUE(phi);
  // The first drift is the plain 3% forward because the state starts at zero. The second adds half
  // the state variance times dt, 0.5 * 1e-4 * 0.5 = 0.000025, to offset the convexity of the
  // discount factor.
  EXPECT_NEAR((*phi)[0], 0.03, 1e-15);
  EXPECT_NEAR((*phi)[1], 0.030025, 1e-15);
  // NaN fails every ordered comparison, so a test for p <= 0 alone would let it through.
  for (double bad : {0.0, -0.5, kNaN}) {
    const auto r = detail::fourier_drifts<double>(v, 1.0, dt, std::vector<double>{0.99, bad});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Backward Fourier evolution requires positive discount factors");
  }
}

// A small rollback with calls that bind on some points and not others.
struct Rollback {
  std::size_t points = 64;
  std::size_t steps = 24;
  double alpha = 0.05;
  double dt = 0.25;
  // One entry per step: variances[i] acts between dates i and i + 1, and dfs[i] discounts from
  // date i + 1 to today.
  std::vector<double> variances;
  std::vector<double> dfs;
  // One entry per date, steps + 1 in all, counting date 0. An empty call means no cap on that
  // date.
  std::vector<double> flows;
  std::vector<std::optional<double>> calls;
  double spread = 0.003;
  FourierGridConfiguration grid() const { return {points, 6.0}; }
};

Rollback small_rollback() {
  Rollback r;
  for (std::size_t i = 0; i < r.steps; ++i) {
    r.variances.push_back(0.0001 * (1.0 + 0.1 * std::sin(i)));
    // A gently rising curve: at i = 3 the rate is 0.0315 over one year, giving exp(-0.0315).
    r.dfs.push_back(std::exp(-(0.03 + 0.002 * i * r.dt) * (i + 1) * r.dt));
  }
  r.flows.assign(r.steps + 1, 0.0);
  r.calls.assign(r.steps + 1, std::nullopt);
  // Four steps of 0.25 make a year, so this is an annual coupon of 2.5, and the last date pays
  // 102.5 in total.
  for (std::size_t i = 4; i <= r.steps; i += 4) r.flows[i] = 2.5;
  r.flows[r.steps] += 100.0;
  // Callable on dates 8, 12, 16 and 20. The final date is left out, as the recursion starts from
  // its flow and applies caps only at earlier dates.
  for (std::size_t i = 8; i < r.steps; i += 4) r.calls[i] = 100.5;
  r.calls[10] = kNaN;  // not a number: no cap
  return r;
}

// Inputs laid out as variances, discount factors, cashflows, spread.
std::vector<double> flatten(const Rollback& r) {
  // 24 + 24 + 25 + 1 = 74 entries here. split relies on this order and on these lengths.
  std::vector<double> x = r.variances;
  x.insert(x.end(), r.dfs.begin(), r.dfs.end());
  x.insert(x.end(), r.flows.begin(), r.flows.end());
  x.push_back(r.spread);
  return x;
}

template <class S>
struct Split {
  std::vector<S> variances, dfs, flows;
  S spread;
};

template <class S>
Split<S> split(const Rollback& r, const std::vector<S>& x) {
  // With 24 steps the flows start at offset 48 and run through 72, one more entry than the other
  // blocks, and the spread is at 73.
  const auto n = static_cast<std::ptrdiff_t>(r.steps);
  return {std::vector<S>(x.begin(), x.begin() + n), std::vector<S>(x.begin() + n, x.begin() + 2 * n),
          std::vector<S>(x.begin() + 2 * n, x.begin() + 3 * n + 1), x.back()};
}

double plain_value(const Rollback& r, const std::vector<double>& x) {
  const auto s = split<double>(r, x);
  const auto v = backward_fourier_value<double>(s.variances, s.dfs, s.flows, r.calls, r.alpha, r.dt, s.spread, r.grid());
  // A fatal assertion needs a void function, so the failure is non-fatal and the NaN returned then
  // fails any EXPECT_NEAR it reaches.
  if (!v) ADD_FAILURE() << v.error().to_string();
  return v ? *v : kNaN;
}

// The rollback written statement by statement in Dual arithmetic, every
// transform and re-sample on the tape: the reference for the adjoint.
Dual by_statement(const Rollback& r, const Split<Dual>& s) {
  const double decay = std::exp(-r.alpha * r.dt);
  // The grid depends on the variances, so h, dx and the points x[j] are recorded too, and their
  // derivatives count towards the variance gradient.
  const Dual h = detail::fourier_half_width<Dual>(s.variances, decay, r.grid().standard_deviations);
  const std::vector<Dual> phi = *detail::fourier_drifts<Dual>(s.variances, decay, r.dt, s.dfs);
  const std::size_t n = r.points;
  // The points run from -h to h - dx, one period of the transform, which puts x = 0 on index n /
  // 2.
  const Dual dx = Dual::from((2.0 / n) * h);
  std::vector<Dual> x(n);
  for (std::size_t j = 0; j < n; ++j) x[j] = Dual::from(static_cast<double>(j) * dx - h);
  std::vector<Dual> v(n, s.flows[r.steps]);
  const Dual x0 = Dual::from(-h);
  for (std::size_t i = r.steps; i-- > 0;) {
    const std::vector<Dual> w = *gaussian_fourier_evolution<Dual>(v, s.variances[i], dx);
    // The expectation over the step is read at the mean-reverted point decay * x, then discounted
    // at the state plus drift plus spread.
    for (std::size_t j = 0; j < n; ++j) {
      Dual y = interpolate_uniform<Dual>(w, x0, dx, Dual::from(decay * x[j])) *
               exp(-(x[j] + phi[i] + s.spread) * r.dt);
      // The cap comes before the flow, so the coupon is still paid on a call date: a value of
      // 101.2 capped at 100.5 with a flow of 2.5 becomes 103.0. A capped point is a constant and
      // passes no derivative back.
      if (r.calls[i] && *r.calls[i] < y.value()) y = Dual::constant(*r.calls[i]);
      v[j] = Dual::from(y + s.flows[i]);
    }
  }
  return interpolate_uniform<Dual>(v, x0, dx, Dual::constant(0.0));
}

TEST(BackwardFourierValue, AdjointMatchesCentralDifferencesAndTheStatementRecording) {
  const Rollback r = small_rollback();
  const std::vector<double> x = flatten(r);
  const auto adjoint = tape_gradient(x, [&](const std::vector<Dual>& in) {
    const auto s = split<Dual>(r, in);
    return *backward_fourier_value<Dual>(s.variances, s.dfs, s.flows, r.calls, r.alpha, r.dt, s.spread, r.grid());
  });
  const auto recorded = tape_gradient(x, [&](const std::vector<Dual>& in) { return by_statement(r, split<Dual>(r, in)); });
  const auto fd = central_differences(x, [&](const std::vector<double>& p) { return plain_value(r, p); }, 1e-7);
  EXPECT_NEAR(adjoint.value, plain_value(r, x), 1e-12);
  EXPECT_NEAR(recorded.value, adjoint.value, 1e-10);
  // Some calls bind: the value sits below the uncapped one.
  Rollback uncapped = r;
  // The calls are not part of x, so the same input vector serves both valuations.
  uncapped.calls.assign(r.steps + 1, std::nullopt);
  EXPECT_LT(adjoint.value, plain_value(uncapped, x) - 0.01);
  for (std::size_t i = 0; i < x.size(); ++i) {
    SCOPED_TRACE(i);
    // The bound is absolute for gradients up to 1 in size and relative above that.
    EXPECT_NEAR(adjoint.gradient[i], recorded.gradient[i], 1e-10 * std::max(1.0, std::abs(recorded.gradient[i])));
    EXPECT_NEAR(adjoint.gradient[i], fd[i], 1e-6 * std::max(1.0, std::abs(fd[i])));
  }
}

// With no variance the rollback is the capped discount recursion on the
// curve, whatever the mean reversion.
TEST(BackwardFourierValue, ZeroVarianceIsTheDiscountRecursion) {
  Rollback r = small_rollback();
  r.variances.assign(r.steps, 0.0);
  double v = r.flows[r.steps];
  for (std::size_t i = r.steps; i-- > 0;) {
    const double p0 = i == 0 ? 1.0 : r.dfs[i - 1];
    // The state stays at zero, so each step discounts by the ratio of neighbouring discount
    // factors. Cap first and flow second, as in the rollback.
    v = v * r.dfs[i] / p0 * std::exp(-r.spread * r.dt);
    if (r.calls[i] && *r.calls[i] < v) v = *r.calls[i];
    v += r.flows[i];
  }
  EXPECT_NEAR(plain_value(r, flatten(r)), v, 1e-11 * v);
}

TEST(BackwardFourierValue, RefusesANaNDiscountFactor) {
  const Rollback r = small_rollback();
  const auto s = split<double>(r, flatten(r));
  std::vector<double> dfs = s.dfs;
  dfs[5] = kNaN;
  const auto bad = backward_fourier_value<double>(s.variances, dfs, s.flows, r.calls, r.alpha, r.dt, 0.0, r.grid());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Backward Fourier evolution requires positive discount factors");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::pricers::fixedincome
