// The expectation of a strip of calls on a log-normal 1 + τF: against
// Black's formula in closed form, against quadrature of the payoff over the
// normal draw, at and near a log deviation of 0, and its sensitivities
// against central differences.
#include "math/callstrip.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ad/dual.hpp"
#include "sensitivity_check.hpp"

namespace jorvane::math {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;
using testing::central_differences;
using testing::expect_matches_double;
using testing::tape_gradient;

constexpr double kInvSqrtTwoPi = 0.3989422804014327;

struct Strip {
  std::string name;
  double accrual;
  double rate;
  double value;
  double slope;
  std::vector<std::pair<double, double>> calls;

  [[nodiscard]] StripTerms terms() const {
    return {.accrual = accrual, .rate = rate, .value = value, .slope = slope, .calls = calls};
  }
};

double payoff(const Strip& p, double f) {
  double v = p.value + p.slope * (f - p.rate);
  for (const auto& [k, c] : p.calls) v += c * std::max(f - k, 0.0);
  return v;
}

double normal(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// E[payoff(F)] by Simpson's rule over the normal draw z, the range cut
// where F reaches a strike so that each piece is smooth.
double by_quadrature(const Strip& p, double mean, double s) {
  constexpr double kReach = 12.0;
  constexpr int kSteps = 20000;
  std::vector<double> cuts = {-kReach, kReach};
  for (const auto& [k, c] : p.calls) {
    const double strike = 1.0 + p.accrual * k;
    if (strike <= 0.0) continue;
    const double z = (std::log(strike / mean) + 0.5 * s * s) / s;
    if (std::fabs(z) < kReach) cuts.push_back(z);
  }
  std::sort(cuts.begin(), cuts.end());
  const auto integrand = [&](double z) {
    const double f = (mean * std::exp(s * z - 0.5 * s * s) - 1.0) / p.accrual;
    return payoff(p, f) * kInvSqrtTwoPi * std::exp(-0.5 * z * z);
  };
  double total = 0.0;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double a = cuts[i];
    const double h = (cuts[i + 1] - a) / kSteps;
    double sum = integrand(a) + integrand(cuts[i + 1]);
    for (int j = 1; j < kSteps; ++j) sum += (j % 2 == 1 ? 4.0 : 2.0) * integrand(a + j * h);
    total += sum * h / 3.0;
  }
  return total;
}

// Payoffs a coupon is written as: value + slope (F - rate) + calls.
std::vector<Strip> strips() {
  return {
      {"a cap", 0.5, 0.0, 0.0, 0.0, {{0.03, 1.0}}},
      // (k - F)^+ = (k - F) + (F - k)^+.
      {"a floor", 0.5, 0.02, 0.0, -1.0, {{0.02, 1.0}}},
      // (F - 0.05)^+ - (0.01 - F)^+, bought cap and sold floor.
      {"a collar", 0.25, 0.01, 0.0, 1.0, {{0.05, 1.0}, {0.01, -1.0}}},
      // 1.5 min(max(F, 0.005), 0.06) + 0.002 on a year's accrual.
      {"a floored and capped leveraged coupon", 1.0, 0.0, 0.0095, 0.0, {{0.005, 1.5}, {0.06, -1.5}}},
      {"a negative strike", 0.5, 0.0, 0.0, 0.0, {{-0.5, 1.0}}},
      // Strikes at and below -1 / τ: 1 + τk is 0 and negative, always exercised.
      {"a strike at -1 / τ", 0.5, 0.0, 0.001, 0.0, {{-2.0, 1.0}, {0.02, 0.5}}},
      {"a strike below -1 / τ", 0.5, 0.01, 0.0, 0.3, {{-3.0, -0.7}, {0.02, 0.5}}},
  };
}

// Means of 1 + τF about and away from the strikes, and log deviations
// from a few basis points of a coupon to a wide one.
constexpr double kMeans[] = {0.99, 1.0, 1.0131, 1.04};
constexpr double kDeviations[] = {0.004, 0.03, 0.25};

TEST(StripExpectation, IsThePayoffIntegratedOverTheLogNormalRate) {
  for (const Strip& p : strips()) {
    SCOPED_TRACE(p.name);
    for (const double mean : kMeans) {
      for (const double s : kDeviations) {
        const double want = by_quadrature(p, mean, s);
        EXPECT_NEAR(strip_expectation(p.terms(), mean, s), want, 1e-11) << "mean " << mean << " s " << s;
      }
    }
  }
}

// Black's call and put on 1 + τF with strike 1 + τk, over τ; the two part
// by the forward, E[F] = (mean - 1) / τ, which is what makes `mean` the
// expectation.
TEST(StripExpectation, PricesACapAndAFloorByBlacksFormulaAndTheyMeetByParity) {
  for (const double tau : {0.25, 1.0}) {
    for (const double k : {-0.01, 0.0, 0.02, 0.08}) {
      const Strip cap{"cap", tau, 0.0, 0.0, 0.0, {{k, 1.0}}};
      const Strip floor{"floor", tau, k, 0.0, -1.0, {{k, 1.0}}};
      const double strike = 1.0 + tau * k;
      for (const double mean : kMeans) {
        for (const double s : kDeviations) {
          SCOPED_TRACE("τ " + std::to_string(tau) + " k " + std::to_string(k) + " mean " + std::to_string(mean) +
                       " s " + std::to_string(s));
          const double d1 = (std::log(mean / strike) + 0.5 * s * s) / s;
          const double d2 = d1 - s;
          const double call = strip_expectation(cap.terms(), mean, s);
          const double put = strip_expectation(floor.terms(), mean, s);
          const double scale = 1e-15 * mean / tau;
          EXPECT_NEAR(call, (mean * normal(d1) - strike * normal(d2)) / tau, 4 * scale);
          EXPECT_NEAR(put, (strike * normal(-d2) - mean * normal(-d1)) / tau, 4 * scale);
          EXPECT_NEAR(call - put, (mean - 1.0) / tau - k, 4 * scale);
        }
      }
    }
  }
}

TEST(StripExpectation, AtNoDeviationIsThePayoffOfTheMeansRate) {
  for (const Strip& p : strips()) {
    SCOPED_TRACE(p.name);
    std::vector<double> means(std::begin(kMeans), std::end(kMeans));
    // On each strike that 1 + τF can reach.
    for (const auto& [k, c] : p.calls) {
      if (1.0 + p.accrual * k > 0.0) means.push_back(1.0 + p.accrual * k);
    }
    for (const double mean : means) {
      const double want = payoff(p, (mean - 1.0) / p.accrual);
      EXPECT_NEAR(strip_expectation(p.terms(), mean, 0.0), want, 1e-15 / p.accrual) << "mean " << mean;
    }
  }
}

// A call's time value is at most that at the money, mean (2 N(s / 2) - 1) / τ,
// below mean s φ(0) / τ; at the money it is that to first order in s.
TEST(StripExpectation, ATinyDeviationApproachesThePayoffByItsTimeValue) {
  for (const Strip& p : strips()) {
    SCOPED_TRACE(p.name);
    double weights = 0.0;
    for (const auto& [k, c] : p.calls) weights += std::fabs(c);
    for (const double mean : kMeans) {
      const double intrinsic = strip_expectation(p.terms(), mean, 0.0);
      for (const double s : {1e-2, 1e-4, 1e-6, 1e-8, 1e-12}) {
        const double got = strip_expectation(p.terms(), mean, s);
        EXPECT_LE(std::fabs(got - intrinsic), weights * mean * s * kInvSqrtTwoPi / p.accrual + 1e-15)
            << "mean " << mean << " s " << s;
      }
    }
  }
  const Strip cap{"cap", 0.5, 0.0, 0.0, 0.0, {{0.025, 1.0}}};
  const double at_the_money = 1.0 + 0.5 * 0.025;
  for (const double s : {1e-3, 1e-5, 1e-7}) {
    const double time_value = strip_expectation(cap.terms(), at_the_money, s);
    EXPECT_NEAR(time_value / (at_the_money * s * kInvSqrtTwoPi / 0.5), 1.0, 1e-6) << s;
  }
}

// The Dual's value is the double's, its gradient by mean and s the central
// differences of the double's and the plain partials, and those partials
// the central differences too. At s = 0 nothing is owed to s.
TEST(StripExpectation, SensitivitiesAreCentralDifferencesAndThePlainPartials) {
  const auto dual_f = [](const Strip& p) {
    return [&p](const std::vector<Dual>& x) { return strip_expectation(p.terms(), x[0], x[1]); };
  };
  const auto double_f = [](const Strip& p) {
    return [&p](const std::vector<double>& x) { return strip_expectation(p.terms(), x[0], x[1]); };
  };
  for (const Strip& p : strips()) {
    SCOPED_TRACE(p.name);
    for (const double mean : kMeans) {
      for (const double s : {0.0, 0.004, 0.03, 0.25}) {
        SCOPED_TRACE("mean " + std::to_string(mean) + " s " + std::to_string(s));
        const std::vector<double> x = {mean, s};
        const StripPartials plain = strip_partials(p.terms(), mean, s);
        EXPECT_EQ(plain.value, strip_expectation(p.terms(), mean, s));
        const testing::TapeResult taped = tape_gradient(x, dual_f(p));
        EXPECT_NEAR(taped.value, plain.value, 1e-15 / p.accrual);
        EXPECT_NEAR(taped.gradient[0], plain.mean, 1e-12 * std::max(1.0, std::fabs(plain.mean)));
        EXPECT_NEAR(taped.gradient[1], plain.deviation, 1e-12 * std::max(1.0, std::fabs(plain.deviation)));
        if (s == 0.0) {
          EXPECT_EQ(plain.deviation, 0.0);
          EXPECT_EQ(taped.gradient[1], 0.0);
          // By the mean alone: s is not to go below 0.
          const auto by_mean = [&](const std::vector<double>& m) { return double_f(p)({m[0], 0.0}); };
          const double want = central_differences({mean}, by_mean)[0];
          EXPECT_NEAR(plain.mean, want, 1e-7 * std::max(1.0, std::fabs(want)));
          continue;
        }
        expect_matches_double(x, dual_f(p), double_f(p));
        const std::vector<double> want = central_differences(x, double_f(p));
        EXPECT_NEAR(plain.mean, want[0], 1e-7 * std::max(1.0, std::fabs(want[0])));
        EXPECT_NEAR(plain.deviation, want[1], 1e-7 * std::max(1.0, std::fabs(want[1])));
      }
    }
  }
}

// At s = 0 on a strike the payoff's kink: neither road gives it a slope.
TEST(StripExpectation, OnAStrikeAtNoDeviationTheKinkOwesTheMeanNothing) {
  const Strip cap{"cap", 0.5, 0.0, 0.0, 0.0, {{0.03, 2.0}}};
  const double on_strike = 1.0 + 0.5 * 0.03;
  const StripPartials plain = strip_partials(cap.terms(), on_strike, 0.0);
  EXPECT_EQ(plain.value, 0.0);
  EXPECT_EQ(plain.mean, 0.0);
  const auto taped = tape_gradient({on_strike, 0.0}, [&](const std::vector<Dual>& x) {
    return strip_expectation(cap.terms(), x[0], x[1]);
  });
  EXPECT_EQ(taped.gradient[0], 0.0);
  EXPECT_EQ(taped.gradient[1], 0.0);
  // Just above it the whole weight over τ.
  EXPECT_EQ(strip_partials(cap.terms(), std::nextafter(on_strike, 2.0), 0.0).mean, 2.0 / 0.5);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::math
