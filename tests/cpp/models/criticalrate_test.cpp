/*
 * Tests the search for the rate at which a bond function equals 1, which works by doubling the
 * ends of a bracket and then bisecting. Bonds with known roots are compared with the exact answer
 * and with a plain bisection written out here. Other bonds cannot be bracketed at one end and must
 * reach the caller's failure callback, whose error comes back as the result.
 */
#include "models/hullwhite/criticalrate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::models::hullwhite::find_critical_rate;
using jorvane::models::hullwhite::UnbracketedCriticalRate;
using jorvane::utils::JVError;

// sum c_i exp(-b_i r): a coupon bond at expiry, falling in r for positive b.
std::function<double(double)> coupon_bond(std::vector<double> c, std::vector<double> b) {
  // The coefficients are captured by copy, so the returned function stays valid after the
  // arguments are gone.
  return [c, b](double r) {
    double v = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i) v += c[i] * std::exp(-b[i] * r);
    return v;
  };
}

// The full 200 bisections from the doubled bracket, without stopping early.
double full_bisection(const std::function<double(double)>& bond) {
  // The bond must reach par on both sides, since the doubling has no limit. For exp(-600 - r) the
  // lower end passes -512, where the bond is exp(-88), and stops at -1024.
  double lo = -0.5;
  while (!(bond(lo) >= 1.0)) lo *= 2.0;
  double hi = 0.5;
  while (!(bond(hi) <= 1.0)) hi *= 2.0;
  for (int k = 0; k < 200; ++k) {
    // A bond of exactly 1 moves the upper end. With the root at 0 the first midpoint is 0 and
    // becomes hi.
    const double mid = (lo + hi) / 2;
    (bond(mid) > 1.0 ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

TEST(CriticalRate, FindsTheParRate) {
  struct Case {
    const char* what;
    std::function<double(double)> bond;
    double root;
  };
  const std::vector<Case> cases{
      {"zero bond: exp(-2 r) = 1 at r = 0", coupon_bond({1.0}, {2.0}), 0.0},
      {"zero bond worth 0.95: r = ln 0.95 / 2 inside the first bracket", coupon_bond({0.95}, {2.0}),
       std::log(0.95) / 2.0},
      {"par far below zero: the lower end doubles", coupon_bond({std::exp(-600.0)}, {1.0}), -600.0},
      {"par far above zero: the upper end doubles", coupon_bond({std::exp(300.0)}, {1.0}), 300.0},
      {"two coupons: 0.5 exp(-r) + 0.5 exp(-3 r) = 1 at r = 0", coupon_bond({0.5, 0.5}, {1.0, 3.0}), 0.0},
  };
  for (const Case& c : cases) {
    int failures = 0;
    const auto r = find_critical_rate(c.bond, [&](UnbracketedCriticalRate) {
      ++failures;
      return JVError::unexpected("unbracketed");
    });
    ASSERT_TRUE(r.has_value()) << c.what;
    // The tolerance is absolute for roots up to 1 in size and relative beyond: 6e-10 for the root
    // at -600.
    EXPECT_NEAR(*r, c.root, 1e-12 * std::max(1.0, std::fabs(c.root))) << c.what;
    EXPECT_NEAR(c.bond(*r), 1.0, 1e-12) << c.what;
    // Stopping once the bracket no longer narrows gives the very same rate.
    EXPECT_EQ(*r, full_bisection(c.bond)) << c.what;
    EXPECT_EQ(failures, 0) << c.what;
  }
}

// The failure names the end that did not bracket and the last rate tried
// there: the sixtieth doubling of 0.5.
TEST(CriticalRate, UnbracketedEndsGoToTheCallersFailure) {
  // This is 2^58, about 2.9e17. Powers of two are exact in a double, so the rates can be compared
  // for equality.
  const double last = 0.5 * std::ldexp(1.0, 59);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<double(double)> bond;
    bool lower_end;
    double rate;
  };
  // The lower end is tried first, so a bond that is NaN everywhere reports that end although
  // neither one brackets.
  const std::vector<Case> cases{
      {"no coupons: the bond is worth nothing", coupon_bond({}, {}), true, -last},
      {"negative coupons stay below par", coupon_bond({-0.01, -0.005}, {1.0, 2.0}), true, -last},
      {"a bond that does not fall stays above par", [](double) { return 2.0; }, false, last},
      {"a NaN value brackets nothing", [nan](double) { return nan; }, true, -last},
      {"NaN above zero only", [nan](double r) { return r < 0.0 ? 2.0 : nan; }, false, last},
  };
  for (const Case& c : cases) {
    std::optional<UnbracketedCriticalRate> seen;
    const auto r = find_critical_rate(c.bond, [&](UnbracketedCriticalRate end) {
      seen = end;
      return JVError::solver(std::string(c.what));
    });
    ASSERT_FALSE(r.has_value()) << c.what;
    // The callback's error must come back unchanged, here carrying the case's own text.
    EXPECT_EQ(r.error().message(), c.what);
    ASSERT_TRUE(seen.has_value()) << c.what;
    EXPECT_EQ(seen->lower_end, c.lower_end) << c.what;
    EXPECT_EQ(seen->rate, c.rate) << c.what;
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
