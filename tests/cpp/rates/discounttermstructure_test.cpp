/*
 * Builds discount curves from dated pillars and compares what they return with answers reached
 * another way: closed formulas, the bare spline interpolator, central differences, or the exact
 * text of a refusal. Small helpers turn year counts into dates and unwrap a successfully built
 * curve, and the table-driven tests feed them one shape or one malformed input at a time. Curves
 * over Dual are checked against a twin over double, so values and sensitivities have a plain
 * reference. The tape is reached through static calls and outlives a test, so the tests that start
 * a recording here also stop and rewind it.
 */
#include "rates/yieldtermstructure/discounttermstructure.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "math/interpolation/cubicsplineinterpolator.hpp"
#include "math/sensitivity_check.hpp"
#include "rates/yieldtermstructure/primalcurve.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::math::Interpolator;
using jorvane::rates::Compounding;
using jorvane::rates::DiscountTermStructure;
using jorvane::rates::RateDefinition;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using jorvane::time::Frequency;
using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;

// Pillars and lookups are mostly written as day offsets from this date. 2024 is a leap year, so
// kRef + 365 is 2025-01-14 and not the calendar anniversary.
const Date kRef(2024, 1, 15);
// Compared with message(), which carries no error-kind prefix; to_string() puts "Invalid value
// error: " in front, as the malformed-pillar cases expect.
constexpr const char* kOutside = "Extrapolation is not enabled, and the provided value is outside the range.";

// Pillars at whole years of 365 days, so that Actual365 times are the year counts.
std::vector<Date> year_dates(const std::vector<int>& years) {
  // The years {0, 1, 4} become kRef, kRef + 365 and kRef + 1460, which Actual365 reads back as
  // exactly 0, 1 and 4. The order given is kept.
  std::vector<Date> out;
  for (int y : years) out.push_back(kRef + static_cast<std::int64_t>(365 * y));
  return out;
}

// Meant for pillars that create accepts, since the result is unwrapped here. Tests that expect a
// refusal call create themselves and look at the error.
DiscountTermStructure<double> curve(const std::vector<int>& years, const std::vector<double>& dfs,
                                    Interpolator interpolator, bool extrapolate) {
  auto c = DiscountTermStructure<double>::create(year_dates(years), dfs, DayCounter::Actual365, interpolator,
                                                 extrapolate);
  EXPECT_TRUE(c) << c.error().to_string();
  return std::move(*c);
}

// The natural cubic spline through three points, by its one interior moment.
double natural_spline3(double x, const double (&xs)[3], const double (&ys)[3]) {
  // With both end moments zero, continuity of the slope at the middle knot leaves one equation: m1
  // (h0 + h1) / 3 equals the change in chord slope. For knots 0, 2, 5 and values 1, 0.96, 0.78 the
  // slopes are -0.02 and -0.06, so m1 = 3 * (-0.04) / 5 = -0.024.
  const double h0 = xs[1] - xs[0];
  const double h1 = xs[2] - xs[1];
  const double m1 = 3.0 * ((ys[2] - ys[1]) / h1 - (ys[1] - ys[0]) / h0) / (h0 + h1);
  // The middle knot may belong to either piece, as both give ys[1] there. An x beyond the last
  // knot would continue the second piece.
  const int i = x <= xs[1] ? 0 : 1;
  const double h = i == 0 ? h0 : h1;
  // The zero at the outer end of each piece is the natural boundary condition; the shared moment
  // sits on the inner end.
  const double mi = i == 0 ? 0.0 : m1;
  const double mj = i == 0 ? m1 : 0.0;
  // The weights a and b add up to 1, and the cubic terms vanish where either is 0 or 1, so the
  // knots are hit. At x = 1 in the example above, a = b = 0.5: the chord gives 0.98, the moment
  // adds (-0.375) * (-0.024) * 4 / 6 = 0.006, and the result is 0.986.
  const double a = (xs[i + 1] - x) / h;
  const double b = (x - xs[i]) / h;
  return a * ys[i] + b * ys[i + 1] + ((a * a * a - a) * mi + (b * b * b - b) * mj) * h * h / 6.0;
}

struct ShapeCase {
  const char* name;
  Interpolator interpolator;
  // Must start at 0, where the truth is 1 as a first discount factor has to be, and must ascend,
  // because the test takes the last entry as the end of the curve.
  std::vector<int> years;
  std::function<double(double)> truth;  // the discount factor the interpolation must reproduce at time t
};

// Flat and kinked curves whose interpolation has a closed form: flat and
// kinked continuous forwards are exact under LogLinear, piecewise-linear
// factors under Linear, and the spline is checked on a linear curve (which it
// reproduces) and on a three-pillar kink against its closed form.
std::vector<ShapeCase> shape_cases() {
  const auto flat = [](double t) { return std::exp(-0.03 * t); };
  // The forward jumps from 1% to 5% at the pillar t = 2. Both branches give exp(-0.02) there, so
  // the factor itself stays continuous; at t = 5 it is exp(-0.17).
  const auto kinked_fwd = [](double t) { return t <= 2.0 ? std::exp(-0.01 * t) : std::exp(-0.02 - 0.05 * (t - 2.0)); };
  // Both branches meet at 0.96 when t = 2, and t = 5 gives 0.96 - 0.18 = 0.78.
  const auto kinked_lin = [](double t) {
    return t <= 2.0 ? 1.0 - 0.02 * t : 0.96 - 0.06 * (t - 2.0);
  };
  const auto linear = [](double t) { return 1.0 - 0.04 * t; };
  // Uses the same three factors as the kinked line, but joined by the spline. Past t = 5 there is
  // no reference value, and NAN would fail a comparison made there by mistake.
  const auto spline_kink = [](double t) {
    static const double xs[3] = {0.0, 2.0, 5.0};
    static const double ys[3] = {1.0, 0.96, 0.78};
    return t <= 5.0 ? natural_spline3(t, xs, ys) : NAN;
  };
  return {
      {"loglinear flat", Interpolator::LogLinear, {0, 1, 2, 5, 10}, flat},
      {"loglinear kinked", Interpolator::LogLinear, {0, 2, 5}, kinked_fwd},
      {"linear flat-line", Interpolator::Linear, {0, 1, 3}, linear},
      {"linear kinked", Interpolator::Linear, {0, 2, 5}, kinked_lin},
      {"spline linear", Interpolator::CubicSpline, {0, 1, 2, 5}, linear},
      {"spline kinked", Interpolator::CubicSpline, {0, 2, 5}, spline_kink},
  };
}

TEST(DiscountTermStructure, FactorsZeroAndForwardRatesMatchClosedForms) {
  // With continuous compounding, the forward from the reference date to d is the zero rate,
  // -ln(factor) / time, which gives the closed form used below.
  const RateDefinition zero_def{DayCounter::Actual365, Compounding::Continuous, Frequency::Annual};
  for (const ShapeCase& c : shape_cases()) {
    for (bool extrapolate : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (extrapolate ? " extrapolating" : ""));
      std::vector<double> dfs;
      // The pillar factors are sampled from the truth itself, so a mismatch between pillars points
      // at the interpolation and not at the inputs.
      for (int y : c.years) dfs.push_back(c.truth(y));
      const auto curve_d = curve(c.years, dfs, c.interpolator, extrapolate);
      const double last = c.years.back();
      // The times fall inside segments, on pillars, and just before and at the end of the curve.
      for (double t : {0.25, 0.5, 1.0, 1.7, 2.0, 3.3, last - 0.01, last}) {
        // Drops 3.3 for the curve that ends at three years, where it would be outside the range.
        if (t > last) continue;
        // Dates are whole days, so the truth has to be taken at the rounded time and not at t. For
        // t = 0.25, 91.25 days become 91 and tt is 91 / 365, about 0.2493.
        const Date d = kRef + static_cast<std::int64_t>(std::lround(t * 365));
        const double tt = DayCounter(DayCounter::Actual365).year_fraction(kRef, d);
        const double truth = c.truth(tt);
        EXPECT_NEAR(*curve_d.discount_factor(d), truth, 1e-14) << t;
        EXPECT_NEAR(*curve_d.discount_factor_from_time(tt), truth, 1e-14) << t;
        EXPECT_NEAR(*curve_d.forward_rate(kRef, d, zero_def), -std::log(truth) / tt, 1e-12) << t;
      }
      // A forward over [1Y, 1Y+3M] accrued under its own Actual360 count,
      // while the curve's time axis stays Actual365.
      const Date s = kRef + 365;
      const Date e = kRef + 365 + 91;
      const RateDefinition simple360{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
      // The day 365 + 91 = 456 fixes the second factor on the Actual365 axis, while the rate
      // divides by 91 / 360. On the flat 3% curve growth is about 1.0075075, which makes a simple
      // rate of about 2.97%.
      const double growth = c.truth(1.0) / c.truth(456.0 / 365.0);
      EXPECT_NEAR(*curve_d.forward_rate(s, e, simple360), (growth - 1.0) / (91.0 / 360.0), 1e-12);

      // One day past the last pillar, the nearest date that needs extrapolation: day 1096 for a
      // curve ending at three years.
      const Date beyond = kRef + static_cast<std::int64_t>(365 * c.years.back() + 1);
      const auto out = curve_d.discount_factor(beyond);
      if (!extrapolate) {
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().message(), kOutside);
      } else if (c.interpolator != Interpolator::CubicSpline || c.name == std::string("spline linear")) {
        // Every method extends its last segment.
        const double tb = (365.0 * c.years.back() + 1) / 365.0;
        // The kinked spline does not get here, because its truth is NAN past the last pillar. The
        // name in the condition is compared as a std::string so that the text counts and not the
        // pointer.
        EXPECT_NEAR(*out, c.truth(tb), 1e-14);
      }
    }
  }
}

TEST(DiscountTermStructure, SplineKeptBetweenQueriesIsBitIdenticalToTheInterpolatorAndItsDualTwinAgrees) {
  const std::vector<int> years = {0, 1, 2, 3, 5, 7, 10, 15, 20, 30};
  std::vector<double> dfs;
  // The sine term keeps the factors off a smooth curve, so the pillars have uneven curvature for
  // the spline to reproduce.
  for (int y : years) dfs.push_back(std::exp(-0.02 * y - 0.001 * y * y + 0.0002 * std::sin(3.0 * y)));
  const auto c = curve(years, dfs, Interpolator::CubicSpline, true);
  // The Dual twin, whose spline is recorded once and read by every query.
  std::vector<Dual> dual_dfs;
  for (double v : dfs) dual_dfs.push_back(Dual::constant(v));
  // Recording starts before the curve is created, so the build and all the queries below share one
  // recording.
  Tape::start_recording_fwd();
  const auto dual = *DiscountTermStructure<Dual>::create(year_dates(years), dual_dfs, DayCounter::Actual365,
                                                         Interpolator::CubicSpline, true);
  // The last pillar is at 30, so the steps from there up to 35 also compare the extrapolated end.
  for (double t = 0.01; t < 35.0; t += 0.37) {
    const double expected = *jorvane::math::CubicSplineInterpolator::interpolate<double>(t, c.times(), dfs, true);
    // Exact equality on purpose: the curve must do the same arithmetic as the interpolator called
    // directly with the same times and factors. The Dual twin is allowed 1e-15.
    EXPECT_EQ(*c.discount_factor_from_time(t), expected) << t;
    EXPECT_NEAR(dual.discount_factor_from_time(t)->value(), expected, 1e-15) << t;
  }
  Tape::stop_recording_fwd();
  Tape::rewind_to_init_fwd();
}

// One refused input with the text expected after the error-kind prefix. The day counter and the
// extrapolation flag vary by case because two refusals depend on them.
struct BadCurve {
  const char* name;
  std::vector<Date> dates;
  std::vector<double> dfs;
  DayCounter day_counter;
  bool extrapolate;
  const char* message;
};

TEST(DiscountTermStructure, RefusesMalformedPillars) {
  // Under Thirty360 the 31st counts as the 30th here, so January 30 and 31 are distinct dates with
  // no time between them. That passes the distinct-date check and fails the one on times.
  const Date jan30(2024, 1, 30);
  // The first factor is judged on the earliest date and not on the first entry: {kRef + 10, kRef}
  // with {1.0, 0.99} puts 0.99 on the reference date and is refused. NAN is refused as well, which
  // a check of the form "difference too large" would let through, since comparisons with NAN are
  // false.
  const std::vector<BadCurve> cases = {
      {"lengths", {kRef, kRef + 10}, {1.0}, DayCounter::Actual365, false,
       "Dates and discount_factors need to have the same size"},
      {"empty", {}, {}, DayCounter::Actual365, false, "Dates and discount_factors cannot be empty"},
      {"duplicate", {kRef, kRef + 10, kRef + 10}, {1.0, 0.99, 0.98}, DayCounter::Actual365, false,
       "Pillar dates need to be distinct"},
      {"first above", {kRef, kRef + 10}, {1.0 + 2e-12, 0.99}, DayCounter::Actual365, false,
       "First discount factor needs to be 1.0"},
      {"first NaN", {kRef, kRef + 10}, {NAN, 0.99}, DayCounter::Actual365, false,
       "First discount factor needs to be 1.0"},
      {"first of the earliest date", {kRef + 10, kRef}, {1.0, 0.99}, DayCounter::Actual365, false,
       "First discount factor needs to be 1.0"},
      {"one pillar extrapolating", {kRef}, {1.0}, DayCounter::Actual365, true,
       "A curve of one pillar cannot extrapolate"},
      {"equal Thirty360 times", {jan30, jan30 + 1}, {1.0, 0.99}, DayCounter::Thirty360, false,
       "Pillar times need to increase strictly from 0"},
  };
  for (const BadCurve& c : cases) {
    const auto r = DiscountTermStructure<double>::create(c.dates, c.dfs, c.day_counter, Interpolator::Linear,
                                                         c.extrapolate);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().to_string(), std::string("Invalid value error: ") + c.message) << c.name;
  }
  // A first factor may miss 1 by 5e-13 on either side, while the case above with 2e-12 is refused,
  // so the tolerance lies between the two.
  for (double first : {1.0 + 5e-13, 1.0 - 5e-13}) {
    EXPECT_TRUE(DiscountTermStructure<double>::create({kRef, kRef + 10}, {first, 0.99}, DayCounter::Actual365,
                                                      Interpolator::Linear, false));
  }
}

// Business252 times count Brazil(Settlement) business days, which it tells
// only up to 2199: a pillar or a lookup past that is refused, not abandoned.
TEST(DiscountTermStructure, RefusesBusiness252TimesPastTheEasterTable) {
  // Both refusals name 2200-01-01, the first day past the table, although the spans end on
  // different later dates.
  const std::string reason =
      "Invalid value error: Brazil(Settlement) cannot tell whether 2200-01-01 is a business day: its holidays "
      "follow Easter, and the Easter table covers 1901 to 2199";
  const Date ref(2199, 6, 3);
  // The second pillar needs its time at construction, so the refusal comes from create and not
  // from a later lookup.
  const auto past = DiscountTermStructure<double>::create({ref, Date(2200, 6, 3)}, {1.0, 0.97}, DayCounter::Business252,
                                                          Interpolator::Linear, false);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().to_string(), "counting Business252 days from 2199-06-03 to 2200-06-03: " + reason);
  // Extrapolation is on, so the refusal of the 2200 lookup below can only come from counting days
  // and not from the range check.
  const auto inside = DiscountTermStructure<double>::create({ref, Date(2199, 12, 1)}, {1.0, 0.98},
                                                            DayCounter::Business252, Interpolator::Linear, true);
  ASSERT_TRUE(inside);
  // This date is past the last pillar but still inside the table, so it is extrapolated; the line
  // falls, which takes the factor below 0.98.
  EXPECT_LT(*inside->discount_factor(Date(2199, 12, 31)), 0.98);
  EXPECT_EQ(inside->discount_factor(Date(2200, 1, 2)).error().to_string(),
            "counting Business252 days from 2199-06-03 to 2200-01-02: " + reason);
}

TEST(DiscountTermStructure, LookupsAtTheEdges) {
  // Given in descending order: sorted together with their factors.
  auto r = DiscountTermStructure<double>::create({kRef + 730, kRef + 365, kRef}, {0.9, 0.95, 1.0 + 5e-13},
                                                 DayCounter::Actual365, Interpolator::LogLinear, false);
  ASSERT_TRUE(r);
  const auto& c = *r;
  EXPECT_EQ(c.reference_date(), kRef);
  // The pillar was given as 1.0 + 5e-13, within tolerance, yet a lookup at the reference date
  // returns exactly 1.
  EXPECT_EQ(*c.discount_factor(kRef), 1.0);
  EXPECT_EQ(*c.discount_factor_from_time(0.0), 1.0);
  EXPECT_DOUBLE_EQ(*c.discount_factor(kRef + 365), 0.95);
  EXPECT_DOUBLE_EQ(*c.discount_factor(kRef + 730), 0.9);
  EXPECT_EQ(c.discount_factor(kRef + 731).error().message(), kOutside);
  EXPECT_EQ(c.discount_factor(kRef - 1).error().message(),
            "Date needs to be greater than reference date: " + (kRef - 1).to_string() + " is before " + kRef.to_string());
  // There is no tolerance below zero: even the tiniest negative time is refused.
  EXPECT_EQ(c.discount_factor_from_time(-1e-300).error().message(), "Time must be non-negative");
  EXPECT_EQ(c.forward_rate_from_time(-0.5, 1.0).error().message(), "Time must be non-negative");
  const RateDefinition def{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
  // A forward between equal dates is 0, whereas the overload taking times, checked below, treats
  // equal times as a short period.
  EXPECT_EQ(*c.forward_rate(kRef + 100, kRef + 100, def), 0.0);
  EXPECT_EQ(c.forward_rate(kRef + 200, kRef + 100, def).error().message(),
            "Positive time required: forward from " + (kRef + 200).to_string() + " to " + (kRef + 100).to_string());
  const double t = 0.7;
  // For equal times the rate is the simple forward over a step of 1e-6 starting at t, which stands
  // in for the instantaneous forward.
  EXPECT_DOUBLE_EQ(*c.forward_rate_from_time(t, t),
                   (*c.discount_factor_from_time(t) / *c.discount_factor_from_time(t + 1e-6) - 1.0) / 1e-6);
  // Over exactly one year the simple rate is the growth less one: 1 / 0.95 - 1, about 5.26%.
  EXPECT_DOUBLE_EQ(*c.forward_rate_from_time(0.0, 1.0), 1.0 / 0.95 - 1.0);

  // One pillar without extrapolation answers only at its reference date.
  auto single = DiscountTermStructure<double>::create({kRef}, {1.0}, DayCounter::Actual365, Interpolator::Linear, false);
  ASSERT_TRUE(single);
  EXPECT_EQ(*single->discount_factor(kRef), 1.0);
  EXPECT_EQ(single->discount_factor(kRef + 1).error().message(), kOutside);
}

// Pillar inputs x = discount factors 1..n-1 of a Dual curve without pillar values.
TEST(DiscountTermStructure, FactorAndForwardSensitivitiesToTheFactorsMatchFiniteDifferences) {
  const std::vector<int> years = {0, 1, 2, 3, 5, 7, 10};
  std::vector<double> x;
  // The factor at time 0 is left out of the inputs, because create insists that it be 1 and a bump
  // would be refused.
  for (std::size_t i = 1; i < years.size(); ++i) x.push_back(std::exp(-0.025 * years[i] - 0.0005 * years[i] * years[i]));
  // Day 1400 lies between the three- and five-year pillars and day 500 between the first and
  // second year, so a forward draws on two different segments.
  const Date d = kRef + 1400;
  const Date s = kRef + 500;
  const RateDefinition def{DayCounter::Actual360, Compounding::Compounded, Frequency::Semiannual};
  for (Interpolator interpolator : {Interpolator::Linear, Interpolator::LogLinear, Interpolator::CubicSpline}) {
    for (bool forward : {false, true}) {
      SCOPED_TRACE(std::string(jorvane::math::to_string(interpolator)) + (forward ? " forward" : " factor"));
      const auto dual_f = [&](const std::vector<Dual>& in) {
        std::vector<Dual> dfs{Dual::constant(1.0)};
        dfs.insert(dfs.end(), in.begin(), in.end());
        auto c = DiscountTermStructure<Dual>::create(year_dates(years), dfs, DayCounter::Actual365, interpolator, true);
        // Twice: the second query reads what the first one recorded.
        (void)c->discount_factor(kRef + 100);
        return forward ? *c->forward_rate(s, d, def) : *c->discount_factor(d);
      };
      // Has to build the same curve and ask the same question as dual_f, since its differences are
      // the reference for the Dual sensitivities.
      const auto double_f = [&](const std::vector<double>& in) {
        std::vector<double> dfs{1.0};
        dfs.insert(dfs.end(), in.begin(), in.end());
        const auto c = curve(years, dfs, interpolator, true);
        return forward ? *c.forward_rate(s, d, def) : *c.discount_factor(d);
      };
      jorvane::math::testing::expect_matches_double(x, dual_f, double_f, 1e-6);
    }
  }
}

// A bootstrapped-style curve: two quotes as pillar values and the rows tying
// the factors to them. Rebuilding the factors on the tape must give the rows
// as pillar adjoints, and interpolated values the finite differences of the
// curve whose factors move by the rows.
// The weights of each node in a read factor are central differences of the
// curve rebuilt on the moved node, inside, on and beyond the pillars; a
// plain view of a Dual curve gives its curve's weights, another curve none.
TEST(DiscountTermStructure, FactorWeightsAreCentralDifferencesInTheNodes) {
  const std::vector<int> years = {0, 1, 3, 7, 10};
  const std::vector<double> dfs = {1.0, 0.97, 0.9, 0.76, 0.66};
  // Covers the reference time, the inside of segments, the pillars 1 and 7, and a point beyond the
  // last pillar at 10.
  const std::vector<double> at = {0.0, 0.25, 1.0, 2.2, 7.0, 9.5, 12.0};
  for (const Interpolator interpolator : {Interpolator::Linear, Interpolator::LogLinear, Interpolator::CubicSpline}) {
    SCOPED_TRACE(static_cast<int>(interpolator));
    const auto base = curve(years, dfs, interpolator, true);
    const auto weights = base.factor_weights(at);
    ASSERT_EQ(weights.size(), at.size());
    // The first node of a curve stays 1.
    for (std::size_t c = 1; c < dfs.size(); ++c) {
      // Far larger than the tolerance on the first factor, so moving node 0 by this step would
      // make create refuse the curve. That is why the loop starts at 1.
      const double h = 1e-6;
      auto up = dfs, down = dfs;
      up[c] += h;
      down[c] -= h;
      const auto cu = curve(years, up, interpolator, true);
      const auto cd = curve(years, down, interpolator, true);
      for (std::size_t q = 0; q < at.size(); ++q) {
        const double fd = (*cu.discount_factor_from_time(at[q]) - *cd.discount_factor_from_time(at[q])) / (2 * h);
        // Rows of the weights follow the queried times and columns follow the nodes.
        EXPECT_NEAR(weights[q][c], fd, 1e-8) << "node " << c << " at " << at[q];
      }
    }
    EXPECT_EQ(weights[0], std::vector<double>(dfs.size(), 0.0)) << "the reference factor is exactly 1";
    std::vector<Dual> duals;
    for (const double df : dfs) duals.emplace_back(df);
    const auto dual = DiscountTermStructure<Dual>::create(year_dates(years), duals, DayCounter::Actual365,
                                                          interpolator, true);
    ASSERT_TRUE(dual);
    // The view borrows the Dual curve, which therefore has to stay alive as long as the view is
    // used.
    const jorvane::rates::PrimalCurve view(*dual);
    const auto through_view = jorvane::rates::discount_factor_weights(view, at);
    ASSERT_TRUE(through_view);
    for (std::size_t q = 0; q < at.size(); ++q) {
      for (std::size_t c = 0; c < dfs.size(); ++c) EXPECT_NEAR((*through_view)[q][c], weights[q][c], 1e-14);
    }
    // For the plain double curve the free function must match the member exactly, whereas the Dual
    // view above is allowed 1e-14.
    EXPECT_EQ(jorvane::rates::discount_factor_weights(base, at), weights);
  }
}

TEST(DiscountTermStructure, PillarValueSensitivitiesThroughTheRowsMatchFiniteDifferences) {
  const std::vector<int> years = {0, 1, 3, 6};
  const std::vector<double> base = {1.0, 0.97, 0.9, 0.8};
  // Row k belongs to factor k + 1 and column j to quote j. The 0.0 says that the first factor
  // after the reference does not react to the second quote.
  const std::vector<std::vector<double>> rows = {{-0.9, 0.0}, {-1.2, -0.4}, {-0.5, -2.5}};
  const std::vector<double> quotes = {0.031, 0.034};
  const Date d = kRef + 800;
  const Date s = kRef + 400;
  const RateDefinition def{DayCounter::Actual365, Compounding::Continuous, Frequency::Annual};
  // Moves the factors linearly along the rows. Raising the first quote from 0.031 to 0.032 takes
  // the one-year factor from 0.97 to 0.97 - 0.9 * 0.001 = 0.9691; the reference factor stays put.
  const auto moved = [&](const std::vector<double>& q) {
    std::vector<double> dfs = base;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      for (std::size_t j = 0; j < q.size(); ++j) dfs[k + 1] += rows[k][j] * (q[j] - quotes[j]);
    }
    return dfs;
  };
  for (Interpolator interpolator : {Interpolator::Linear, Interpolator::LogLinear, Interpolator::CubicSpline}) {
    SCOPED_TRACE(jorvane::math::to_string(interpolator));
    std::vector<Dual> dfs;
    for (double v : base) dfs.push_back(Dual::constant(v));
    auto plain = *DiscountTermStructure<Dual>::create(year_dates(years), dfs, DayCounter::Actual365, interpolator, true);
    // Each step consumes the curve before it. The values go on before the labels because labels
    // are counted against the exposed values: without them the four factors would stand in, and
    // two labels would be refused.
    auto valued = *std::move(plain).with_pillar_values({Dual::constant(quotes[0]), Dual::constant(quotes[1])});
    auto labelled = *std::move(valued).with_pillar_labels({"A", "B"});
    auto c = std::move(labelled).with_ift_sensitivities(rows);
    // Each sweep is a valuation of its own: a fresh recording, the pillars
    // put on it, one query. Doing it twice also shows the rebuild never drifts.
    const auto valuation = [&c] {
      // The mark is set before the pillars go on the tape, so a sweep back to it also runs through
      // them.
      Tape::start_recording_fwd();
      Tape::set_mark_fwd();
      c.put_pillars_on_tape();
    };
    for (int round = 0; round < 2; ++round) {
      for (bool forward : {false, true}) {
        valuation();
        // Rebuilding the factors from the quotes and rows must not change their values at all,
        // hence exact equality.
        for (std::size_t i = 0; i < base.size(); ++i) EXPECT_EQ(c.discount_factors()[i].value(), base[i]);
        const Dual y = forward ? *c.forward_rate(s, d, def) : *c.discount_factor(d);
        // The sweep has to come before the adjoints are read below, as it is what fills them.
        ASSERT_TRUE(y.backward_to_mark());
        const auto pillars = *c.pillars();
        ASSERT_EQ(pillars.size(), 2u);
        EXPECT_EQ(pillars[1].first, "B");
        // The reference bumps the quotes, moves the factors along the rows and rebuilds a plain
        // curve, so it shares no tape with the result under test.
        const auto fd = jorvane::math::testing::central_differences(quotes, [&](const std::vector<double>& q) {
          const auto plain_curve = curve(years, moved(q), interpolator, true);
          return forward ? *plain_curve.forward_rate(s, d, def) : *plain_curve.discount_factor(d);
        });
        // The pillar values' adjoints come from the factors' through the rows.
        const auto swept = *c.swept_adjoints();
        // The outer result was unwrapped on the line above; the adjoints inside it may still be
        // absent, so they are tested separately.
        ASSERT_TRUE(swept);
        for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR((*swept)[j], fd[j], 1e-7) << forward << j;
      }
      // A pillar factor's adjoints are its row; the first factor has no tape node.
      valuation();
      // Factor 2 corresponds to the second row, {-1.2, -0.4}, because the reference factor has no
      // row.
      ASSERT_TRUE(c.discount_factors()[2].backward_to_mark());
      EXPECT_DOUBLE_EQ((**c.swept_adjoints())[0], -1.2);
      EXPECT_DOUBLE_EQ((**c.swept_adjoints())[1], -0.4);
      EXPECT_FALSE(c.discount_factors()[0].has_node());
    }
    // Clears the recording before the next interpolator builds its curve.
    Tape::stop_recording_fwd();
    Tape::rewind_to_init_fwd();
  }
}

TEST(DiscountTermStructure, PillarValuesAndLabels) {
  // Returns a new curve on each call, since the with_ functions consume the one they are called
  // on.
  const auto make = [] {
    return *DiscountTermStructure<Dual>::create(year_dates({0, 1, 2}),
                                                {Dual::constant(1.0), Dual::constant(0.98), Dual::constant(0.95)},
                                                DayCounter::Actual365, Interpolator::LogLinear, false);
  };
  EXPECT_EQ(make().with_pillar_values({}).error().message(), "Pillar values cannot be empty");
  EXPECT_EQ(make().with_pillar_labels({"a"}).error().message(),
            "Pillar labels need to have the same size as the exposed pillar values");
  auto labelled = make().with_pillar_labels({"a", "b", "c"});
  ASSERT_TRUE(labelled);
  EXPECT_EQ(labelled->pillars()->size(), 3u);  // the factors stand in for absent pillar values
  // With three labels in place, an empty list is reported as a size mismatch and not as empty, so
  // the check against the labels comes first.
  EXPECT_EQ(std::move(*labelled).with_pillar_values({}).error().message(),
            "Pillar values need to have the same size as pillar labels");
  auto valued = make().with_pillar_values({Dual::constant(0.01)});
  ASSERT_TRUE(valued);
  EXPECT_FALSE(valued->pillars());  // no labels, no pillars
  EXPECT_FALSE(valued->ift_sensitivities());
}

TEST(PrimalCurve, ReadsTheBorrowedCurveAsPlainNumbers) {
  const auto dual = *DiscountTermStructure<Dual>::create(
      year_dates({0, 1, 4}), {Dual::constant(1.0), Dual::constant(0.97), Dual::constant(0.88)}, DayCounter::Actual365,
      Interpolator::CubicSpline, false);
  // The same pillars in plain doubles, to serve as the reference for what the view returns.
  const auto plain = curve({0, 1, 4}, {1.0, 0.97, 0.88}, Interpolator::CubicSpline, false);
  const jorvane::rates::PrimalCurve view(dual);
  const auto nodes = view.nodes();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[2].first, kRef + 1460);
  EXPECT_EQ(nodes[1].second, 0.97);
  // Day 900 falls between the pillars at 365 and 1460 days, so this compares interpolated values
  // and not stored nodes.
  EXPECT_NEAR(*view.discount_factor(kRef + 900), *plain.discount_factor(kRef + 900), 1e-15);
  EXPECT_NEAR(*view.forward_rate_from_time(0.5, 2.5), *plain.forward_rate_from_time(0.5, 2.5), 1e-14);
  // Day 2000 is past the last pillar at 1460; the view keeps the borrowed curve's refusal to
  // extrapolate, with the same message.
  EXPECT_EQ(view.discount_factor(kRef + 2000).error().message(), kOutside);
  EXPECT_EQ(view.day_counter(), DayCounter::Actual365);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
