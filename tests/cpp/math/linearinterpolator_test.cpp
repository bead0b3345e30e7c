/*
 * Checks straight-line and log-linear interpolation against hand-worked or closed-form values, at
 * the knots, between them and past both ends.
 */
#include "math/interpolation/linearinterpolator.hpp"
#include "math/interpolation/loglinearinterpolator.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::math::LinearInterpolator;
using jorvane::math::LogLinearInterpolator;

// Unequal spacing and segment slopes of 2, -0.5 and 4 make a lookup that picks the wrong segment
// miss its expected value: at 2.5 the middle one gives 4 - 0.5 * 1.5 = 3.25.
const std::vector<double> kXs = {0.0, 1.0, 3.0, 4.0};
const std::vector<double> kYs = {2.0, 4.0, 3.0, 7.0};

TEST(LinearInterpolator, IsTheStraightLineOfTheBracketingSegmentAndItsContinuation) {
  struct Case {
    double x;
    double expected;
  };
  const Case cases[] = {
      {0.25, 2.5},   {1.0, 4.0},  {2.0, 3.5}, {2.5, 3.25}, {3.5, 5.0},
      {-1.0, 0.0},   // first segment continued: slope 2
      {5.0, 11.0},   // last segment continued: slope 4
      {4.5, 9.0},
  };
  for (const Case& c : cases) {
    auto r = LinearInterpolator::interpolate<double>(c.x, kXs, kYs, true);
    ASSERT_TRUE(r);
    EXPECT_NEAR(*r, c.expected, 1e-14) << c.x;
  }
}

TEST(LogLinearInterpolator, DiscountFactorsAtConstantForward) {
  const std::vector<double> xs = {0.0, 1.0};
  const std::vector<double> ys = {1.0, 0.9};
  // The log runs linearly from 0 to ln 0.9, so the result is 0.9 to the power x: the square root
  // at 0.5, 0.81 at 2 and 1 / 0.9 at -1.
  EXPECT_NEAR(*LogLinearInterpolator::interpolate<double>(0.5, xs, ys, false), std::sqrt(0.9), 1e-15);
  EXPECT_NEAR(*LogLinearInterpolator::interpolate<double>(2.0, xs, ys, true), 0.81, 1e-15);
  EXPECT_NEAR(*LogLinearInterpolator::interpolate<double>(-1.0, xs, ys, true), 1.0 / 0.9, 1e-15);
}

TEST(LogLinearInterpolator, ReproducesPiecewiseFlatForwards) {
  // Forwards 2% on [0, 1], 3% on [1, 3], 5% on [3, 4].
  const std::vector<double> xs = {0.0, 1.0, 3.0, 4.0};
  // Exponents add up rate times length: 0.02, then 0.02 + 0.03 * 2 = 0.08, then 0.08 + 0.05 =
  // 0.13.
  const std::vector<double> ys = {1.0, std::exp(-0.02), std::exp(-0.08), std::exp(-0.13)};
  const auto df = [](double t) {
    if (t <= 1.0) return std::exp(-0.02 * t);
    if (t <= 3.0) return std::exp(-0.02 - 0.03 * (t - 1.0));
    // With no upper bound here, t = 6 continues the last forward: exp(-0.08 - 0.05 * 3) =
    // exp(-0.23).
    return std::exp(-0.08 - 0.05 * (t - 3.0));
  };
  for (double t : {0.0, 0.3, 1.0, 1.7, 2.9, 3.0, 3.5, 4.0, 6.0}) {
    auto r = LogLinearInterpolator::interpolate<double>(t, xs, ys, true);
    ASSERT_TRUE(r);
    EXPECT_NEAR(*r, df(t), 1e-15) << t;
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
