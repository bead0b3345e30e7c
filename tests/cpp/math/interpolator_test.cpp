#include "math/interpolation/interpolator.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using jorvane::math::Interpolator;
using jorvane::math::interpolate;

constexpr Interpolator kAll[] = {Interpolator::Linear, Interpolator::LogLinear, Interpolator::CubicSpline};

std::string error_of(Interpolator kind, double x, const std::vector<double>& xs, const std::vector<double>& ys,
                     bool extrapolate) {
  auto r = interpolate<double>(kind, x, xs, ys, extrapolate);
  if (r) return "no error";
  return r.error().to_string();
}

TEST(Interpolator, NamesFollowTheCodes) {
  EXPECT_EQ(jorvane::math::to_string(Interpolator::Linear), "Linear");
  EXPECT_EQ(jorvane::math::to_string(Interpolator::LogLinear), "LogLinear");
  EXPECT_EQ(jorvane::math::to_string(Interpolator::CubicSpline), "CubicSpline");
  EXPECT_EQ(static_cast<int>(Interpolator::CubicSpline), 2);
  EXPECT_EQ(jorvane::math::to_string(jorvane::math::ExtrapolationPolicy::Reject), "Reject");
  EXPECT_EQ(jorvane::math::to_string(jorvane::math::ExtrapolationPolicy::Flat), "Flat");
}

TEST(Interpolator, PillarsAreReturnedOnThePillarsWithAndWithoutExtrapolation) {
  const std::vector<double> xs = {0.0, 0.5, 1.0, 2.0, 5.0};
  const std::vector<double> ys = {1.0, 0.98, 0.955, 0.91, 0.78};
  for (Interpolator kind : kAll) {
    for (bool extrapolate : {false, true}) {
      for (std::size_t i = 0; i < xs.size(); ++i) {
        auto r = interpolate<double>(kind, xs[i], xs, ys, extrapolate);
        ASSERT_TRUE(r) << jorvane::math::to_string(kind);
        EXPECT_NEAR(*r, ys[i], 1e-15) << jorvane::math::to_string(kind) << " pillar " << i;
      }
    }
  }
}

TEST(Interpolator, RangeEndsAreInsideAndTheSmallestStepOutsideFails) {
  const std::vector<double> xs = {1.0, 2.0, 3.0};
  const std::vector<double> ys = {0.9, 0.8, 0.7};
  const std::string outside =
      "Interpolation error: Extrapolation is not enabled, and the provided value is outside the range.";
  for (Interpolator kind : kAll) {
    EXPECT_EQ(error_of(kind, 1.0, xs, ys, false), "no error");
    EXPECT_EQ(error_of(kind, 3.0, xs, ys, false), "no error");
    EXPECT_EQ(error_of(kind, std::nextafter(1.0, 0.0), xs, ys, false), outside);
    EXPECT_EQ(error_of(kind, std::nextafter(3.0, 4.0), xs, ys, false), outside);
    EXPECT_EQ(error_of(kind, std::nextafter(3.0, 4.0), xs, ys, true), "no error");
  }
}

TEST(Interpolator, MalformedPillarsFailWithoutReadingPastThem) {
  struct Case {
    Interpolator kind;
    std::vector<double> xs;
    std::vector<double> ys;
    double x;
    const char* message;
  };
  const Case cases[] = {
      {Interpolator::Linear, {}, {}, 0.0, "Interpolation data must contain at least one x value."},
      {Interpolator::LogLinear, {}, {}, 0.0, "Interpolation data must contain at least one x value."},
      {Interpolator::CubicSpline, {}, {}, 0.0, "Cubic spline requires at least 2 data points."},
      {Interpolator::Linear, {1.0}, {2.0}, 1.0, "Interpolation requires at least 2 data points."},
      {Interpolator::LogLinear, {1.0}, {2.0}, 1.0, "Interpolation requires at least 2 data points."},
      // Size is checked before lengths, and lengths before the range.
      {Interpolator::CubicSpline, {1.0}, {2.0, 3.0}, 1.0, "Cubic spline requires at least 2 data points."},
      {Interpolator::CubicSpline, {1.0, 2.0, 3.0}, {1.0, 2.0}, 9.0, "x and y arrays must have the same length."},
      {Interpolator::Linear, {1.0, 2.0, 3.0}, {1.0, 2.0}, 3.0, "x and y arrays must have the same length."},
      {Interpolator::LogLinear, {1.0, 2.0, 3.0}, {1.0, 2.0}, 3.0, "x and y arrays must have the same length."},
      {Interpolator::Linear, {1.0, 2.0}, {1.0, 2.0, 3.0}, 1.5, "x and y arrays must have the same length."},
  };
  for (const Case& c : cases) {
    for (bool extrapolate : {false, true}) {
      EXPECT_EQ(error_of(c.kind, c.x, c.xs, c.ys, extrapolate), std::string("Interpolation error: ") + c.message)
          << jorvane::math::to_string(c.kind) << " n=" << c.xs.size();
    }
  }
}

}  // namespace
