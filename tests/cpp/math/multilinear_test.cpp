/*
 * Checks bilinear and trilinear interpolation over scattered points, for plain doubles and for
 * Dual numbers. Small hand-computed grids pin the values, and each query states whether points
 * outside the grid are rejected or clamped flat. Most bilinear checks go through one helper that
 * hands the interpolator its own copy of the points. The Dual part runs the same routine on a
 * gradient tape and compares it with known blending weights or with finite differences of the
 * double version.
 */
#include "math/interpolation/multilinear.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "sensitivity_check.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::math::BilinearInterpolator;
using jorvane::math::BilinearPoint;
using jorvane::math::ExtrapolationPolicy;
using jorvane::math::TrilinearInterpolator;
using jorvane::math::TrilinearPoint;

using Points = std::vector<BilinearPoint<double>>;

// Takes the points by value and moves them on, so the shared constant grid is copied for each call
// and stays intact between queries.
std::optional<double> bilinear(Points points, double x, double y, ExtrapolationPolicy policy) {
  return BilinearInterpolator::interpolate_with_extrapolation<double>(std::move(points), x, y, policy);
}

// Corners (0,0) = 1, (0,1) = 2, (1,0) = 3, (1,1) = 4, handed over unsorted.
const Points kSquare = {{1, 1, 4.0}, {0, 1, 2.0}, {1, 0, 3.0}, {0, 0, 1.0}};

TEST(BilinearInterpolator, FullGridBlendsAlongBothCoordinates) {
  struct Case {
    double x;
    double y;
    double expected;
  };
  const Case cases[] = {
      {0.5, 0.5, 2.5}, {0.0, 0.5, 1.5}, {1.0, 0.25, 3.25}, {0.25, 0.0, 1.5}, {0.25, 0.75, 2.25}, {1.0, 1.0, 4.0},
  };
  for (const Case& c : cases) {
    for (auto policy : {ExtrapolationPolicy::Reject, ExtrapolationPolicy::Flat}) {
      auto r = bilinear(kSquare, c.x, c.y, policy);
      // Stops here on an empty result, since the next check dereferences it.
      ASSERT_TRUE(r) << c.x << "," << c.y;
      EXPECT_DOUBLE_EQ(*r, c.expected) << c.x << "," << c.y;
    }
  }
}

TEST(BilinearInterpolator, OutsideTheGridOnlyFlatAnswersAndClampsPerCoordinate) {
  EXPECT_FALSE(bilinear(kSquare, -0.5, 0.5, ExtrapolationPolicy::Reject));
  EXPECT_FALSE(bilinear(kSquare, 0.5, 1.5, ExtrapolationPolicy::Reject));
  // Below the first coordinate: the x = 0 line, still blended along y.
  EXPECT_DOUBLE_EQ(*bilinear(kSquare, -0.5, 0.5, ExtrapolationPolicy::Flat), 1.5);
  // y = 7 clamps to 1, where the corners are 2 and 4, so x = 0.5 gives 3.
  EXPECT_DOUBLE_EQ(*bilinear(kSquare, 0.5, 7.0, ExtrapolationPolicy::Flat), 3.0);
  // Both coordinates clamp, in opposite directions, to the corner (1, 0), whose value is 3.
  EXPECT_DOUBLE_EQ(*bilinear(kSquare, 9.0, -9.0, ExtrapolationPolicy::Flat), 3.0);
}

TEST(BilinearInterpolator, SinglePoint) {
  const Points one = {{2.0, 3.0, 7.0}};
  // A one-point grid has no interval to blend over, yet an exact hit is still inside it under
  // Reject.
  EXPECT_DOUBLE_EQ(*bilinear(one, 2.0, 3.0, ExtrapolationPolicy::Reject), 7.0);
  EXPECT_FALSE(bilinear(one, 2.0, 3.5, ExtrapolationPolicy::Reject));
  EXPECT_DOUBLE_EQ(*bilinear(one, -4.0, 3.5, ExtrapolationPolicy::Flat), 7.0);
}

TEST(BilinearInterpolator, IrregularGridClampsEachSliceToItsOwnRange) {
  // Expiry 1 carries keys {0, 1}, expiry 2 only key 0.
  const Points points = {{1, 0, 10.0}, {1, 1, 20.0}, {2, 0, 30.0}};
  // Expiry 1.5 lies between the two slices, but key 0.5 is outside the single key of expiry 2, and
  // that is enough to reject.
  EXPECT_FALSE(bilinear(points, 1.5, 0.5, ExtrapolationPolicy::Reject));
  // (15 at expiry 1, key 0.5) blended half way with 30 (expiry 2 clamped to key 0).
  EXPECT_DOUBLE_EQ(*bilinear(points, 1.5, 0.5, ExtrapolationPolicy::Flat), 22.5);
  // On the expiry-1 line no blending along expiry is needed.
  EXPECT_DOUBLE_EQ(*bilinear(points, 1.0, 0.5, ExtrapolationPolicy::Reject), 15.0);
}

TEST(BilinearInterpolator, RejectedInputsGiveNoValueWhateverThePolicy) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    Points points;
    double x;
    double y;
  };
  // Flat does not rescue these inputs. A repeated point is refused even when both copies carry the
  // same value, and -0.0 equals 0.0, so that pair counts as a repeat too.
  const Case cases[] = {
      {"no points", {}, 0.0, 0.0},
      {"NaN query", kSquare, nan, 0.5},
      {"infinite query", kSquare, 0.5, inf},
      {"NaN value", {{0, 0, 1.0}, {1, 0, nan}}, 0.5, 0.0},
      {"infinite coordinate", {{0, 0, 1.0}, {inf, 0, 1.0}}, 0.5, 0.0},
      {"duplicate point", {{0, 0, 1.0}, {1, 0, 2.0}, {0, 0, 1.0}}, 0.5, 0.0},
      {"-0 and +0", {{0.0, 1, 1.0}, {-0.0, 1, 1.0}, {1, 1, 2.0}}, 0.5, 1.0},
  };
  for (const Case& c : cases) {
    for (auto policy : {ExtrapolationPolicy::Reject, ExtrapolationPolicy::Flat}) {
      EXPECT_FALSE(bilinear(c.points, c.x, c.y, policy)) << c.what;
    }
  }
  // -0 alone is the same coordinate as 0.
  EXPECT_DOUBLE_EQ(*bilinear({{-0.0, 0, 1.0}, {1, 0, 3.0}}, 0.0, 0.0, ExtrapolationPolicy::Reject), 1.0);
}

TEST(TrilinearInterpolator, ReproducesATrilinearFunction) {
  // No coordinate appears above the first power, but the x * y * z and x * z terms make the slope
  // along one axis depend on the others.
  const auto f = [](double x, double y, double z) { return 1.0 + 2.0 * x - y + 0.5 * z + x * y * z - 3.0 * x * z; };
  std::vector<TrilinearPoint<double>> points;
  for (double x : {0.0, 1.0, 3.0}) {
    for (double y : {-1.0, 2.0}) {
      for (double z : {0.0, 0.5, 2.0}) points.push_back({x, y, z, f(x, y, z)});
    }
  }
  // f is linear in each coordinate on every cell, so interpolation is exact.
  for (auto [x, y, z] : {std::array{0.5, 0.0, 0.25}, std::array{2.0, 1.5, 1.0}, std::array{3.0, -1.0, 2.0}}) {
    auto r = TrilinearInterpolator::interpolate_with_extrapolation<double>(points, x, y, z, ExtrapolationPolicy::Reject);
    ASSERT_TRUE(r);
    EXPECT_NEAR(*r, f(x, y, z), 1e-13);
  }
  // x = 4 clamps to 3 and z = -1 clamps to 0, while y = 2 is already on the edge.
  auto clamped =
      TrilinearInterpolator::interpolate_with_extrapolation<double>(points, 4.0, 2.0, -1.0, ExtrapolationPolicy::Flat);
  ASSERT_TRUE(clamped);
  EXPECT_NEAR(*clamped, f(3.0, 2.0, 0.0), 1e-13);
  EXPECT_FALSE(
      TrilinearInterpolator::interpolate_with_extrapolation<double>(points, 4.0, 2.0, 1.0, ExtrapolationPolicy::Reject));
}


using jorvane::ad::Dual;
using jorvane::math::testing::expect_matches_double;
using jorvane::math::testing::tape_gradient;

// Values of the irregular grid as inputs: expiry 1 keys {0, 1}, expiry 2 keys {0, 2}.
template <class S>
S irregular(const std::vector<S>& v, double x, double y, ExtrapolationPolicy policy) {
  // The coordinates are literals and the values come from v, so gradients are taken with respect
  // to the four grid values.
  std::vector<BilinearPoint<S>> points = {{1, 0, v[0]}, {1, 1, v[1]}, {2, 0, v[2]}, {2, 2, v[3]}};
  auto r = BilinearInterpolator::interpolate_with_extrapolation<S>(std::move(points), x, y, policy);
  // A fatal assertion cannot be used in a function that returns a value, so a failure is recorded
  // here and zero is returned instead of dereferencing an empty result.
  EXPECT_TRUE(r);
  return r ? *r : S(0.0);
}

TEST(BilinearInterpolator, DualSensitivitiesAreTheBlendingWeights) {
  const auto t = tape_gradient({1.0, 2.0, 3.0, 4.0}, [](const std::vector<Dual>& v) {
    std::vector<BilinearPoint<Dual>> points = {{0, 0, v[0]}, {0, 1, v[1]}, {1, 0, v[2]}, {1, 1, v[3]}};
    return *BilinearInterpolator::interpolate_with_extrapolation<Dual>(std::move(points), 0.25, 0.5,
                                                                       ExtrapolationPolicy::Reject);
  });
  EXPECT_DOUBLE_EQ(t.value, 2.0);
  // At x = 0.25, y = 0.5 the two x = 0 corners weigh 0.75 * 0.5 = 0.375 and the two x = 1 corners
  // 0.25 * 0.5 = 0.125. The value is 0.375 * (1 + 2) + 0.125 * (3 + 4) = 2.
  const std::vector<double> weights = {0.375, 0.375, 0.125, 0.125};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(t.gradient[i], weights[i]) << i;

  const std::vector<double> values = {10.0, 20.0, 30.0, 50.0};
  // The first query blends 15 and 35 inside both slices. The second clamps expiry 1 to key 1 but
  // blends within expiry 2, giving 20 and 45. The third clamps to the single point (1, 1), so one
  // input carries the whole gradient.
  for (auto [x, y, policy] : {std::tuple{1.5, 0.5, ExtrapolationPolicy::Reject},
                              std::tuple{1.25, 1.5, ExtrapolationPolicy::Flat},
                              std::tuple{0.0, 3.0, ExtrapolationPolicy::Flat}}) {
    expect_matches_double(
        values, [&](const std::vector<Dual>& v) { return irregular(v, x, y, policy); },
        [&](const std::vector<double>& v) { return irregular(v, x, y, policy); });
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
