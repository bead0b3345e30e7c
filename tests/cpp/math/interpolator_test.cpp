/*
 * Checks one-dimensional interpolation over paired x and y pillars, for each interpolator kind,
 * through the single entry point interpolate. Early tests fix the names, codes and JSON forms of
 * the enums; later ones check values on the pillars, the edges of the range and the exact error
 * texts. Failures come back as a result object, so the tests turn them into strings and compare
 * those. The last tests run the same code on Dual numbers, comparing sensitivities with the double
 * version and checking that errors stay the same.
 */
#include "math/interpolation/interpolator.hpp"

#include <functional>

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "utils/record.hpp"

#include "sensitivity_check.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::math::Interpolator;
using jorvane::math::interpolate;

// The loops below run over this list, so a kind missing here is skipped by them without any
// failure.
constexpr Interpolator kAll[] = {Interpolator::Linear, Interpolator::LogLinear, Interpolator::CubicSpline};

// Folds success and failure into one string, so a single EXPECT_EQ covers both. The interpolated
// value is dropped; callers that need it call interpolate themselves.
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
  // Pins the numeric code as well as the name: reordering the enumerators would fail here even if
  // each name stayed right.
  EXPECT_EQ(static_cast<int>(Interpolator::CubicSpline), 2);
  EXPECT_EQ(jorvane::math::to_string(jorvane::math::ExtrapolationPolicy::Reject), "Reject");
  EXPECT_EQ(jorvane::math::to_string(jorvane::math::ExtrapolationPolicy::Flat), "Flat");
}

TEST(Interpolator, RecordFormsAreTheVariantNames) {
  namespace record = jorvane::utils::record;
  using jorvane::math::ExtrapolationPolicy;
  for (Interpolator kind : kAll) {
    const std::string text = record::to_json_text(kind);
    // The JSON text is a quoted string, so Linear is written with its double quotes as part of the
    // text.
    EXPECT_EQ(text, "\"" + std::string(jorvane::math::to_string(kind)) + "\"");
    EXPECT_EQ(record::from_json_text<Interpolator>(text).value(), kind);
  }
  // Reading also takes an object with the variant name as its key and null as its payload, though
  // writing gives the plain string.
  EXPECT_EQ(record::from_json_text<Interpolator>(R"({"LogLinear":null})").value(), Interpolator::LogLinear);
  EXPECT_EQ(record::to_json_text(ExtrapolationPolicy::Flat), "\"Flat\"");
  EXPECT_EQ(record::from_json_text<ExtrapolationPolicy>(R"("Reject")").value(), ExtrapolationPolicy::Reject);

  auto lower = record::from_json_text<Interpolator>(R"("linear")");
  // Stops the test if the parse succeeds, since the lines after it read the error. Variant names
  // are case-sensitive, and the message lists valid names beside the rejected one.
  ASSERT_FALSE(lower);
  EXPECT_NE(lower.error().message.find("unknown variant `linear`"), std::string::npos) << lower.error().message;
  EXPECT_NE(lower.error().message.find("CubicSpline"), std::string::npos) << lower.error().message;
  EXPECT_FALSE(record::from_json_text<ExtrapolationPolicy>(R"("flat")"));
}

TEST(Interpolator, PillarsAreReturnedOnThePillarsWithAndWithoutExtrapolation) {
  const std::vector<double> xs = {0.0, 0.5, 1.0, 2.0, 5.0};
  const std::vector<double> ys = {1.0, 0.98, 0.955, 0.91, 0.78};
  for (Interpolator kind : kAll) {
    for (bool extrapolate : {false, true}) {
      for (std::size_t i = 0; i < xs.size(); ++i) {
        auto r = interpolate<double>(kind, xs[i], xs, ys, extrapolate);
        ASSERT_TRUE(r) << jorvane::math::to_string(kind);
        // Doubles just below 1 are about 1.1e-16 apart, so 1e-15 allows some nine steps of
        // rounding but no real miss of the pillar.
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
    // nextafter gives the closest double below 1.0, so any tolerance in the range check would show
    // up here.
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
    // The flag must not change the message: malformed pillars fail even when extrapolation is
    // allowed. With it off, the spline query at 9.0 is also beyond the last pillar, 3.0, yet the
    // length error is the one expected.
    for (bool extrapolate : {false, true}) {
      EXPECT_EQ(error_of(c.kind, c.x, c.xs, c.ys, extrapolate), std::string("Interpolation error: ") + c.message)
          << jorvane::math::to_string(c.kind) << " n=" << c.xs.size();
    }
  }
}


using jorvane::ad::Dual;
using jorvane::math::testing::expect_matches_double;

// Inputs laid out as [x, xs..., ys...].
template <class S>
S interpolate_packed(Interpolator kind, const std::vector<S>& in, std::size_t n, bool extrapolate) {
  // With n = 5 the packed vector has 11 entries: the query at 0, xs at 1 to 5 and ys at 6 to 10.
  const std::vector<S> xs(in.begin() + 1, in.begin() + 1 + static_cast<std::ptrdiff_t>(n));
  const std::vector<S> ys(in.begin() + 1 + static_cast<std::ptrdiff_t>(n), in.end());
  auto r = interpolate<S>(kind, in[0], xs, ys, extrapolate);
  // A fatal ASSERT needs a void function, so this records the failure and the zero below lets the
  // caller carry on.
  EXPECT_TRUE(r);
  return r ? *r : S(0.0);
}

TEST(Interpolator, DualSensitivitiesToQueryAndEveryPillarMatchFiniteDifferences) {
  const std::vector<double> xs = {0.0, 0.5, 1.0, 2.0, 5.0};
  const std::vector<double> ys = {1.0, 0.98, 0.955, 0.91, 0.78};
  const std::size_t n = xs.size();
  // Inside a segment, near a pillar, and beyond both ends.
  for (double x : {0.3, 1.4, 1.9999, 4.2, -0.4, 6.5}) {
    // Packing the query and pillars into one vector makes every one of them an input to
    // differentiate. Extrapolation stays on because -0.4 and 6.5 lie outside the pillars' range of
    // 0 to 5.
    std::vector<double> in = {x};
    in.insert(in.end(), xs.begin(), xs.end());
    in.insert(in.end(), ys.begin(), ys.end());
    for (Interpolator kind : kAll) {
      SCOPED_TRACE(std::string(jorvane::math::to_string(kind)) + " at " + std::to_string(x));
      expect_matches_double(
          in, [&](const std::vector<Dual>& v) { return interpolate_packed(kind, v, n, true); },
          [&](const std::vector<double>& v) { return interpolate_packed(kind, v, n, true); });
    }
  }
}

TEST(Interpolator, DualInstanceFailsLikeTheDoubleOne) {
  const std::vector<Dual> xs = {Dual(1.0), Dual(2.0)};
  const std::vector<Dual> ys = {Dual(1.0)};
  for (Interpolator kind : kAll) {
    // The query 1.5 lies between the two pillars, so the missing y value is the only reason to
    // fail.
    auto r = interpolate<Dual>(kind, Dual(1.5), xs, ys, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "Interpolation error: x and y arrays must have the same length.");
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
