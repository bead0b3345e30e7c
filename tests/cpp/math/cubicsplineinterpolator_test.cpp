/*
 * Checks the natural cubic spline from the outside, by the equations that define it, and then by
 * cases small enough to work by hand. Values come from the interpolation call, while the second
 * derivatives at the pillars, the moments, come from a separate call, and the first test ties the
 * two together. Later tests cover straight lines, input that is refused, and agreement between the
 * double and Dual moments.
 */
#include "math/interpolation/cubicsplineinterpolator.hpp"

#include <array>
#include <cmath>
#include <vector>

#include <Eigen/LU>
#include <gtest/gtest.h>

#include "sensitivity_check.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::math::CubicSplineInterpolator;

// A refused evaluation is reported here and returned as NaN, which also fails the caller's
// comparison. EXPECT is used because ASSERT cannot return from a function that yields a value.
double spline(double x, const std::vector<double>& xs, const std::vector<double>& ys) {
  auto r = CubicSplineInterpolator::interpolate<double>(x, xs, ys, true);
  EXPECT_TRUE(r) << x;
  return r ? *r : NAN;
}

// Coefficients c0..c3 of the cubic through four points, in powers of x.
std::array<double, 4> cubic_through(const std::array<double, 4>& t, const std::array<double, 4>& v) {
  // Row i holds 1, t, t^2 and t^3 at the i-th point, so solving against the values gives the
  // coefficients, lowest power first. The four points must be distinct, or the matrix is singular.
  Eigen::Matrix4d vandermonde;
  Eigen::Vector4d rhs;
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) vandermonde(i, k) = std::pow(t[i], k);
    rhs(i) = v[i];
  }
  const Eigen::Vector4d c = vandermonde.fullPivLu().solve(rhs);
  return {c(0), c(1), c(2), c(3)};
}

TEST(CubicSplineInterpolator, NaturalSplineMeetsItsDefiningEquations) {
  // Each segment's cubic is recovered from four evaluations inside it; the
  // cubics must meet the pillars, join with equal first and second
  // derivatives, and have zero curvature at both ends.
  const std::vector<double> xs = {0.0, 0.4, 1.0, 2.5, 3.0, 5.0};
  const std::vector<double> ys = {1.0, 0.3, -0.2, 0.7, 2.0, 1.5};
  std::vector<std::array<double, 4>> cubics;
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    const double a = xs[i];
    const double h = xs[i + 1] - xs[i];
    // The samples stay strictly inside the segment, so no pillar value enters the fit and there is
    // no doubt which cubic is being read. For the segment from 0 to 0.4 they are 0.08, 0.16, 0.24
    // and 0.32.
    std::array<double, 4> t = {a + 0.2 * h, a + 0.4 * h, a + 0.6 * h, a + 0.8 * h};
    std::array<double, 4> v{};
    for (int k = 0; k < 4; ++k) v[k] = spline(t[k], xs, ys);
    cubics.push_back(cubic_through(t, v));
  }
  const auto value = [](const std::array<double, 4>& c, double x) { return ((c[3] * x + c[2]) * x + c[1]) * x + c[0]; };
  const auto slope = [](const std::array<double, 4>& c, double x) { return (3 * c[3] * x + 2 * c[2]) * x + c[1]; };
  const auto curvature = [](const std::array<double, 4>& c, double x) { return 6 * c[3] * x + 2 * c[2]; };
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    // The recovered cubic is carried out to both ends of its segment. The tolerances widen from
    // 1e-9 for values to 1e-7 for curvatures, since rounding in the fitted coefficients weighs
    // more in the derivatives.
    EXPECT_NEAR(value(cubics[i], xs[i]), ys[i], 1e-9) << i;
    EXPECT_NEAR(value(cubics[i], xs[i + 1]), ys[i + 1], 1e-9) << i;
  }
  // Only interior pillars have a cubic on each side: number i - 1 ends at pillar i, where number i
  // starts.
  for (std::size_t i = 1; i + 1 < xs.size(); ++i) {
    EXPECT_NEAR(slope(cubics[i - 1], xs[i]), slope(cubics[i], xs[i]), 1e-8) << i;
    EXPECT_NEAR(curvature(cubics[i - 1], xs[i]), curvature(cubics[i], xs[i]), 1e-7) << i;
  }
  EXPECT_NEAR(curvature(cubics.front(), xs.front()), 0.0, 1e-7);
  EXPECT_NEAR(curvature(cubics.back(), xs.back()), 0.0, 1e-7);

  // The moments are those second derivatives.
  auto moments = CubicSplineInterpolator::compute_moments_f64(xs, ys);
  ASSERT_TRUE(moments);
  ASSERT_EQ(moments->size(), xs.size());
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    EXPECT_NEAR((*moments)[i], curvature(cubics[i], xs[i]), 1e-7) << i;
  }
  // The last pillar starts no segment, so the loop above leaves it out. Its moment is set by the
  // natural end condition and not solved for, hence the exact zero.
  EXPECT_EQ(moments->back(), 0.0);
}

TEST(CubicSplineInterpolator, ThreePillarsHaveOneInteriorMoment) {
  // Through (0, 0), (1, 1), (2, 0): M1 = rhs / diag = 6 (-1 - 1) / 4 = -3.
  const std::vector<double> xs = {0.0, 1.0, 2.0};
  const std::vector<double> ys = {0.0, 1.0, 0.0};
  auto moments = CubicSplineInterpolator::compute_moments_f64(xs, ys);
  ASSERT_TRUE(moments);
  EXPECT_EQ(*moments, (std::vector<double>{0.0, -3.0, 0.0}));
  // At 0.5: A = B = 1/2, value = 1/2 + (B^3 - B) M1 / 6 = 0.5 + 0.1875.
  EXPECT_DOUBLE_EQ(spline(0.5, xs, ys), 0.6875);
  // The pillars are symmetric about x = 1, so 1.5 must give the value at 0.5. This one is read
  // from the second segment, where M1 belongs to the left pillar.
  EXPECT_DOUBLE_EQ(spline(1.5, xs, ys), 0.6875);
  // Beyond the ends the end cubic continues: at -1 on segment (0, 1),
  // A = 2, B = -1: -1 + (0 * 0 + 0 * (-3)) = -1.
  EXPECT_DOUBLE_EQ(spline(-1.0, xs, ys), -1.0);
}

TEST(CubicSplineInterpolator, CollinearPillarsAndTwoPillarsGiveTheLineEverywhere) {
  const std::vector<double> xs = {0.0, 0.7, 1.5, 4.0};
  std::vector<double> ys;
  for (double x : xs) ys.push_back(0.5 - 0.25 * x);
  auto moments = CubicSplineInterpolator::compute_moments_f64(xs, ys);
  ASSERT_TRUE(moments);
  // The slopes between pillars are equal only up to rounding, so the moments are compared with a
  // tolerance and not with exact zero.
  for (double m : *moments) EXPECT_NEAR(m, 0.0, 1e-15);
  for (double x : {-3.0, 0.0, 0.3, 1.5, 2.2, 4.0, 9.0}) EXPECT_NEAR(spline(x, xs, ys), 0.5 - 0.25 * x, 1e-14) << x;

  // Two pillars leave no interior moment to solve for, and the spline is the chord of slope (5 -
  // 2) / (3 - 1) = 1.5, also outside the pillars: at 10 it gives 15.5.
  const std::vector<double> two_x = {1.0, 3.0};
  const std::vector<double> two_y = {2.0, 5.0};
  for (double x : {-1.0, 1.0, 2.0, 3.0, 10.0}) EXPECT_DOUBLE_EQ(spline(x, two_x, two_y), 2.0 + 1.5 * (x - 1.0)) << x;
}

TEST(CubicSplineInterpolator, MomentsRefuseWhatTheSplineRefuses) {
  // One pillar makes no segment, and the second call has three abscissas for two ordinates.
  EXPECT_FALSE(CubicSplineInterpolator::compute_moments_f64(std::vector<double>{1.0}, std::vector<double>{1.0}));
  EXPECT_FALSE(CubicSplineInterpolator::compute_moments_f64(std::vector<double>{1.0, 2.0, 3.0},
                                                            std::vector<double>{1.0, 2.0}));
}


TEST(CubicSplineInterpolator, DualMomentsEqualTheDoubleMoments) {
  using jorvane::ad::Dual;
  const std::vector<double> xs = {0.0, 0.4, 1.0, 2.5, 3.0};
  const std::vector<double> ys = {1.0, 0.3, -0.2, 0.7, 2.0};
  std::vector<Dual> dxs(xs.begin(), xs.end());
  std::vector<Dual> dys(ys.begin(), ys.end());
  auto plain = CubicSplineInterpolator::compute_moments_f64(xs, ys);
  auto dual = CubicSplineInterpolator::compute_moments_dual(dxs, dys);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(dual);
  ASSERT_EQ(dual->size(), plain->size());
  // Only the values are compared here; the derivatives that a Dual carries are not looked at.
  for (std::size_t i = 0; i < plain->size(); ++i) EXPECT_NEAR((*dual)[i].value(), (*plain)[i], 1e-14) << i;
  EXPECT_FALSE(CubicSplineInterpolator::compute_moments_dual(dxs, std::vector<Dual>(dys.begin(), dys.end() - 1)));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
