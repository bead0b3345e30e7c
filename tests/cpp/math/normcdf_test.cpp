#include "math/normcdf.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "sensitivity_check.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::math::norm_cdf;

double reference(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

TEST(NormCdf, PublishedValues) {
  EXPECT_EQ(norm_cdf(0.0), 0.5);
  EXPECT_NEAR(norm_cdf(1.96), 0.9750021048517795, 2e-16);
  EXPECT_NEAR(norm_cdf(-1.0), 0.15865525393145707, 1e-16);
  EXPECT_NEAR(norm_cdf(1.0), 0.8413447460685429, 2e-16);
  EXPECT_NEAR(norm_cdf(-3.0), 0.0013498980316300946, 5e-17);
}

TEST(NormCdf, AgreesWithErfcOverAGrid) {
  // The approximation is accurate to double precision in N; in the small
  // tail it is relatively accurate to a few parts in 1e9 (the five-term
  // continued fraction beyond the branch point up to 9e-9), held here down
  // to saturation.
  for (double x = -37.0; x <= 37.0; x += 0.0625) {
    const double tail = norm_cdf(-std::fabs(x));
    const double expected = reference(-std::fabs(x));
    EXPECT_NEAR(tail / expected, 1.0, 1e-8) << x;
    EXPECT_NEAR(norm_cdf(x), reference(x), 1e-15) << x;
    EXPECT_NEAR(norm_cdf(x) + norm_cdf(-x), 1.0, 1e-15) << x;
  }
}

TEST(NormCdf, SaturationAndBranchPoint) {
  EXPECT_NEAR(norm_cdf(-37.0) / 5.725571222524e-300, 1.0, 1e-10);
  EXPECT_EQ(norm_cdf(std::nextafter(-37.0, -38.0)), 0.0);
  EXPECT_EQ(norm_cdf(std::nextafter(37.0, 38.0)), 1.0);
  EXPECT_EQ(norm_cdf(-1e300), 0.0);

  const double branch = 7.071067811865475;
  const double below = norm_cdf(-std::nextafter(branch, 0.0));  // rational form
  const double at = norm_cdf(-branch);                           // continued fraction
  EXPECT_NEAR(below / at, 1.0, 1e-8);
  EXPECT_LT(1.0 - norm_cdf(branch), 1e-12);
}


using jorvane::ad::Dual;
using jorvane::math::testing::expect_matches_double;
using jorvane::math::testing::tape_gradient;

TEST(NormCdf, DualSensitivityIsTheDerivativeOfTheApproximation) {
  for (double x : {-30.0, -8.0, -7.5, -3.0, -1.0, -0.2, 0.2, 1.0, 1.96, 4.0, 6.9, 9.0}) {
    SCOPED_TRACE(x);
    expect_matches_double(
        {x}, [](const std::vector<Dual>& v) { return norm_cdf(v[0]); },
        [](const std::vector<double>& v) { return norm_cdf(v[0]); }, 1e-6);
    // And close to the normal density, equal at x and -x.
    const double density = std::exp(-x * x / 2) / std::sqrt(2 * M_PI);
    const double g = tape_gradient({x}, [](const std::vector<Dual>& v) { return norm_cdf(v[0]); }).gradient[0];
    const double g_mirror = tape_gradient({-x}, [](const std::vector<Dual>& v) { return norm_cdf(v[0]); }).gradient[0];
    EXPECT_GT(g, 0.0);
    EXPECT_NEAR(g / density, 1.0, 1e-6);
    EXPECT_NEAR(g_mirror / g, 1.0, 1e-12);
  }
}

TEST(NormCdf, DualAtZeroAndBeyondSaturation) {
  const auto at_zero = tape_gradient({0.0}, [](const std::vector<Dual>& v) { return norm_cdf(v[0]); });
  EXPECT_EQ(at_zero.value, 0.5);
  EXPECT_NEAR(at_zero.gradient[0], 1.0 / std::sqrt(2 * M_PI), 1e-14);
  for (double x : {-37.5, 37.5}) {
    const auto t = tape_gradient({x}, [](const std::vector<Dual>& v) { return norm_cdf(v[0]); });
    EXPECT_EQ(t.value, x > 0 ? 1.0 : 0.0);
    EXPECT_EQ(t.gradient[0], 0.0);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
