#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "ad/scalar.hpp"
#include "instruments/cashflows/cashflows_support.hpp"
#include "indices/rateindex.hpp"
#include "instruments/cashflows/floatingratecoupon.hpp"
#include "math/sensitivity_check.hpp"
#include "time/calendar.hpp"

namespace jorvane::instruments {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;
using indices::MarketIndex;
using testing::d;
using testing::expect_error;
using time::Date;
using utils::ErrorKind;
using utils::JVError;
using utils::Result;

// NOWA: weekends-only calendar, Actual365, fixed in arrears.
const MarketIndex nowa = MarketIndex::Kind::NOWA;
const time::DayCounter act365 = time::DayCounter::Actual365;

FloatingRateCoupon<double> coupon(Date start, Date end, OvernightConventions conventions = {}, double spread = 0.0) {
  FloatingRateCoupon<double> c(nowa, start, end, end, 1e6, spread);
  EXPECT_TRUE(c.set_overnight_conventions(conventions));
  return c;
}

// Discount factors on which every business-day period has the same simple
// forward f: the daily compounding then telescopes whatever the conventions.
class FlatForwardCurve {
 public:
  explicit FlatForwardCurve(double f) {
    const time::Calendar calendar = time::WeekendsOnly{};
    Date date = d(2023, 11, 1);
    double df = 1.0;
    dfs_[date] = df;
    while (date < d(2025, 1, 1)) {
      Date next = date + 1;
      while (!calendar.is_business_day(next)) next = next + 1;
      df /= 1.0 + f * act365.year_fraction(date, next);
      dfs_[next] = df;
      date = next;
    }
  }
  // Only business days are ever asked for.
  Result<double> operator()(Date date) const {
    auto it = dfs_.find(date);
    if (it == dfs_.end()) return std::unexpected(JVError::not_found("no discount factor"));
    return it->second;
  }
  double ratio_rate(Date s, Date e) const { return (*(*this)(s) / *(*this)(e) - 1.0) / act365.year_fraction(s, e); }

 private:
  std::map<Date, double> dfs_;
};

const auto no_fixing = [](Date) -> std::optional<double> { return std::nullopt; };

TEST(OvernightPeriods, WeekendLookbackAndShift) {
  const auto c = coupon(d(2024, 3, 1), d(2024, 3, 5));
  const auto plain = *c.overnight_periods({});
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0], (OvernightPeriod{d(2024, 3, 1), d(2024, 3, 4), 3.0 / 365.0}));
  EXPECT_EQ(plain[1], (OvernightPeriod{d(2024, 3, 4), d(2024, 3, 5), 1.0 / 365.0}));

  OvernightConventions lookback;
  lookback.lookback = 2;
  const auto moved = *c.overnight_periods(lookback);
  EXPECT_EQ(moved[0], (OvernightPeriod{d(2024, 2, 28), d(2024, 2, 29), 3.0 / 365.0}));
  EXPECT_EQ(moved[1], (OvernightPeriod{d(2024, 2, 29), d(2024, 3, 1), 1.0 / 365.0}));

  lookback.observation_shift = true;
  const auto shifted = *c.overnight_periods(lookback);
  EXPECT_EQ(shifted[0].weight, 1.0 / 365.0);
  EXPECT_EQ(shifted[1].weight, 1.0 / 365.0);

  // A holiday start opens on the preceding business day but accrues from the start.
  const auto holiday = *coupon(d(2024, 3, 3), d(2024, 3, 5)).overnight_periods({});
  EXPECT_EQ(holiday[0], (OvernightPeriod{d(2024, 3, 1), d(2024, 3, 4), 1.0 / 365.0}));

  OvernightConventions lockout;
  lockout.lockout = 2;
  expect_error(c.overnight_periods(lockout), ErrorKind::InvalidValue,
               "Overnight lockout must be shorter than the coupon");
}

// A coupon and its copies build their periods once: whatever conventions
// are asked for in turn, on the coupon or a copy, the periods, fixing dates
// and rate are those of a coupon that never built any.
TEST(OvernightPeriods, KeptPeriodsFollowTheConventions) {
  const Date start = d(2024, 3, 1);
  const Date end = d(2024, 6, 3);
  OvernightConventions lookback;
  lookback.lookback = 2;
  OvernightConventions shifted = lookback;
  shifted.observation_shift = true;
  OvernightConventions too_long;
  too_long.lockout = 100;
  const auto original = coupon(start, end);
  const auto copy = original;
  const FlatForwardCurve curve(0.03);
  const auto fixing_of = [](Date date) -> std::optional<double> {
    return date < d(2024, 4, 2) ? std::optional(0.05) : std::nullopt;
  };
  for (const OvernightConventions& conventions : {lookback, OvernightConventions{}, shifted, too_long, lookback}) {
    const auto fresh = coupon(start, end);
    const auto expected = fresh.overnight_periods(conventions);
    for (const FloatingRateCoupon<double>* c : {&original, &copy}) {
      const auto periods = c->overnight_periods(conventions);
      ASSERT_EQ(periods.has_value(), expected.has_value());
      if (!expected) continue;
      EXPECT_EQ(*periods, *expected);
      EXPECT_EQ(*c->overnight_fixing_dates(d(2024, 4, 2), conventions),
                *fresh.overnight_fixing_dates(d(2024, 4, 2), conventions));
      EXPECT_EQ(*c->overnight_rate(d(2024, 4, 2), curve, fixing_of, conventions),
                *fresh.overnight_rate(d(2024, 4, 2), curve, fixing_of, conventions));
    }
  }
}

TEST(OvernightRate, NeedsConventionsAndAPositivePeriod) {
  const FloatingRateCoupon<double> term(nowa, d(2024, 3, 1), d(2024, 3, 5), d(2024, 3, 5), 1, 0);
  const FlatForwardCurve curve(0.03);
  expect_error(term.overnight_rate(d(2024, 1, 2), curve, no_fixing), ErrorKind::InvalidValue,
               "Not an overnight coupon");
  expect_error(term.overnight_fixing_dates(d(2024, 1, 2)), ErrorKind::InvalidValue, "Not an overnight coupon");
  expect_error(coupon(d(2024, 3, 5), d(2024, 3, 5)).overnight_rate(d(2024, 1, 2), curve, no_fixing),
               ErrorKind::InvalidValue, "Invalid overnight accrual period or lookback");
}

// Every convention against the telescoped truth of a flat-forward curve; the
// short cut is off in all but the first row, so the daily loop runs.
TEST(OvernightRate, DailyLoopAgreesWithTelescopedTruthOnEveryConvention) {
  const double f = 0.031;
  const double s = 0.0025;
  const FlatForwardCurve curve(f);
  const FlatForwardCurve curve_with_spread(f + s);
  const Date start = d(2024, 3, 4);
  const Date end = d(2024, 4, 4);
  const double ratio = curve.ratio_rate(start, end);

  struct Row {
    const char* name;
    OvernightConventions conventions;
    double spread;
    double truth;
  };
  auto conv = [](std::uint64_t lockout, std::int32_t lookback, OvernightAveraging averaging, bool shift,
                 bool include_spread) { return OvernightConventions{lockout, lookback, averaging, shift, include_spread}; };
  const auto C = OvernightAveraging::Compound;
  const auto S = OvernightAveraging::Simple;
  // With a lookback of 2 the shifted window runs from 2024-02-29 to 2024-04-02.
  const double shifted = curve.ratio_rate(d(2024, 2, 29), d(2024, 4, 2));
  const std::vector<Row> rows = {
      {"short cut", conv(0, 0, C, false, false), 0.0, ratio},
      {"spread flag, zero spread", conv(0, 0, C, false, true), 0.0, ratio},
      {"lookback", conv(0, 2, C, false, false), 0.0, ratio},
      {"lockout", conv(3, 0, C, false, false), s, ratio},
      {"lookback and lockout", conv(2, 5, C, false, false), 0.0, ratio},
      {"observation shift", conv(0, 2, C, true, false), 0.0, shifted},
      {"shift without lookback", conv(0, 0, C, true, true), 0.0, ratio},
      {"simple averaging", conv(0, 0, S, false, false), 0.0, f},
      {"simple with lookback and spread flag", conv(1, 2, S, false, true), s, f},
      {"spread compounded", conv(0, 0, C, false, true), s, curve_with_spread.ratio_rate(start, end) - s},
      {"spread compounded with lookback", conv(0, 3, C, false, true), s,
       curve_with_spread.ratio_rate(start, end) - s},
  };
  for (const Row& row : rows) {
    FloatingRateCoupon<double> c(nowa, start, end, end, 1e6, row.spread);
    ASSERT_TRUE(c.set_overnight_conventions(row.conventions));
    const Result<double> rate = c.overnight_rate(d(2024, 1, 2), curve, no_fixing);
    ASSERT_TRUE(rate) << row.name << ": " << rate.error().to_string();
    EXPECT_NEAR(*rate, row.truth, 1e-13) << row.name;
  }
  // The short cut is exactly the ratio.
  EXPECT_EQ(*coupon(start, end).overnight_rate(d(2024, 1, 2), curve, no_fixing), ratio);
}

TEST(OvernightRate, PastFixingsAndTheReferenceDate) {
  const double f = 0.02;
  const FlatForwardCurve curve(f);
  const auto c = coupon(d(2024, 3, 4), d(2024, 4, 4));
  const Date reference = d(2024, 3, 13);
  std::set<Date> asked;
  const auto fixings = [&](Date date) -> std::optional<double> {
    asked.insert(date);
    if (date < reference) return f;
    return std::nullopt;  // none yet for the reference date: projected
  };
  EXPECT_NEAR(*c.overnight_rate(reference, curve, fixings), curve.ratio_rate(d(2024, 3, 4), d(2024, 4, 4)), 1e-13);
  // Exactly the dates that the pricers are told to fetch.
  const std::vector<Date> listed = *c.overnight_fixing_dates(reference);
  EXPECT_EQ(std::set<Date>(listed.begin(), listed.end()), asked);
  EXPECT_EQ(listed.front(), d(2024, 3, 4));
  EXPECT_EQ(listed.back(), reference);

  const auto missing = [&](Date date) -> std::optional<double> {
    if (date == d(2024, 3, 7)) return std::nullopt;
    return f;
  };
  expect_error(c.overnight_rate(reference, curve, missing), ErrorKind::NotFound,
               "Missing NOWA overnight fixing for 2024-03-07");
}

TEST(OvernightRate, HolidayStartRunsTheLoopFromThePrecedingBusinessDay) {
  const FlatForwardCurve curve(0.03);
  const auto c = coupon(d(2024, 3, 3), d(2024, 4, 4));
  const double rate = *c.overnight_rate(d(2024, 1, 2), curve, no_fixing);
  // The first period projects the Friday-to-Monday forward but weighs only Sunday to Monday.
  const double t = act365.year_fraction(d(2024, 3, 3), d(2024, 4, 4));
  const double growth = (1.0 + 0.03 * 1.0 / 365.0) * (*curve(d(2024, 3, 4)) / *curve(d(2024, 4, 4)));
  EXPECT_NEAR(rate, (growth - 1.0) / t, 1e-14);
  EXPECT_GT(std::abs(rate - (*curve(d(2024, 3, 1)) / *curve(d(2024, 4, 4)) - 1.0) / t), 1e-6);
}

TEST(OvernightFixingDates, LockoutListsItsDateOnce) {
  OvernightConventions lockout;
  lockout.lockout = 2;
  const auto c = coupon(d(2024, 3, 4), d(2024, 3, 11), lockout);  // five periods
  EXPECT_EQ(*c.overnight_fixing_dates(d(2024, 12, 31)),
            (std::vector<Date>{d(2024, 3, 4), d(2024, 3, 5), d(2024, 3, 6)}));
  EXPECT_EQ(*c.overnight_fixing_dates(d(2024, 3, 5)), (std::vector<Date>{d(2024, 3, 4), d(2024, 3, 5)}));
  EXPECT_TRUE(c.overnight_fixing_dates(d(2024, 3, 1))->empty());
}

TEST(OvernightFixingDates, HolidayStartBeforeTheValuationDate) {
  // Accrual from Sunday: the first observation is Friday, on or before Saturday's valuation.
  const auto c = coupon(d(2024, 3, 3), d(2024, 3, 11));
  EXPECT_EQ(*c.overnight_fixing_dates(d(2024, 3, 2)), std::vector<Date>{d(2024, 3, 1)});
  EXPECT_TRUE(c.overnight_fixing_dates(d(2024, 2, 29))->empty());
  const FlatForwardCurve curve(0.03);
  expect_error(c.overnight_rate(d(2024, 3, 2), curve, no_fixing), ErrorKind::NotFound,
               "Missing NOWA overnight fixing for 2024-03-01");
  EXPECT_TRUE(c.overnight_rate(d(2024, 3, 2), curve, [](Date) -> std::optional<double> { return 0.03; }));

  // With a lookback the observations move back before the accrual start.
  OvernightConventions lookback;
  lookback.lookback = 2;
  const auto back = coupon(d(2024, 3, 4), d(2024, 3, 6), lookback);
  EXPECT_EQ(*back.overnight_fixing_dates(d(2024, 3, 1)), (std::vector<Date>{d(2024, 2, 29), d(2024, 3, 1)}));
}

// A started coupon projects its days after the fixings as one ratio of the
// curve; the spread flag with a zero spread runs the same numbers day by day.
// Both roads on a sloped curve, values and gradients, for reference dates
// around the accrual period.
TEST(OvernightRate, ProjectedTailOfAStartedCouponAgreesWithTheDailyRoad) {
  const Date start = d(2024, 3, 4);
  const Date end = d(2024, 6, 4);
  const double fixed = 0.0312;
  Date published = start;  // the last fixing there is
  const auto fixings = [&](Date date) -> std::optional<double> {
    if (date > published) return std::nullopt;
    return fixed + 1e-4 * (date - start);
  };
  OvernightConventions daily;
  daily.include_spread = true;
  const auto rate = [&](const OvernightConventions& conventions, Date reference, const std::vector<Dual>& x) {
    FloatingRateCoupon<Dual> c(nowa, start, end, end, 1.0, Dual(0.0));
    EXPECT_TRUE(c.set_overnight_conventions(conventions));
    const auto df = [&](Date date) -> Result<Dual> {
      const double t = act365.year_fraction(d(2024, 1, 2), date);
      using std::exp;
      return Dual(exp(-(x[0] + x[1] * t) * t));
    };
    const Result<Dual> out = c.overnight_rate(reference, df, fixings);
    EXPECT_TRUE(out) << reference.to_string();
    return out ? *out : Dual();
  };
  // Before the start; on it, with and without its fixing; within the period
  // with the reference date's fixing and without; on a Saturday; the day
  // before the end.
  const std::vector<std::pair<Date, Date>> rows = {
      {d(2024, 3, 1), d(2024, 2, 29)}, {start, start},          {start, d(2024, 3, 1)},
      {d(2024, 3, 20), d(2024, 3, 20)}, {d(2024, 3, 20), d(2024, 3, 19)}, {d(2024, 4, 6), d(2024, 4, 5)},
      {d(2024, 6, 3), d(2024, 5, 31)}};
  for (const auto& [reference, last_fixing] : rows) {
    published = last_fixing;
    const std::vector<double> x = {0.04, -0.003};
    const auto telescoped = math::testing::tape_gradient(x, [&](const auto& v) { return rate({}, reference, v); });
    const auto by_day = math::testing::tape_gradient(x, [&](const auto& v) { return rate(daily, reference, v); });
    EXPECT_NEAR(telescoped.value, by_day.value, 1e-12 * std::abs(by_day.value)) << reference.to_string();
    const double largest = std::max(std::abs(by_day.gradient[0]), std::abs(by_day.gradient[1]));
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_NEAR(telescoped.gradient[i], by_day.gradient[i], 1e-12 * largest) << reference.to_string() << " input " << i;
    }
  }
}

// Sensitivities of the rate to a zero rate and to the spread, for the short
// cut and for the daily loop, against central differences.
TEST(OvernightRateDual, MatchesFiniteDifferences) {
  const Date reference = d(2024, 2, 1);
  for (const OvernightConventions& conventions :
       {OvernightConventions{}, OvernightConventions{1, 2, OvernightAveraging::Compound, true, true},
        OvernightConventions{0, 1, OvernightAveraging::Simple, false, false}}) {
    const auto plain_rate = [&](const std::vector<double>& x) {
      FloatingRateCoupon<double> c(nowa, d(2024, 3, 4), d(2024, 6, 4), d(2024, 6, 4), 1.0, x[1]);
      EXPECT_TRUE(c.set_overnight_conventions(conventions));
      const auto df = [&](Date date) -> Result<double> { return std::exp(-x[0] * act365.year_fraction(reference, date)); };
      return *c.overnight_rate(reference, df, no_fixing);
    };
    const auto dual_rate = [&](const std::vector<Dual>& x) {
      FloatingRateCoupon<Dual> c(nowa, d(2024, 3, 4), d(2024, 6, 4), d(2024, 6, 4), 1.0, x[1]);
      EXPECT_TRUE(c.set_overnight_conventions(conventions));
      const auto df = [&](Date date) -> Result<Dual> {
        using std::exp;
        return Dual(exp(-x[0] * act365.year_fraction(reference, date)));
      };
      return *c.overnight_rate(reference, df, no_fixing);
    };
    math::testing::expect_matches_double({0.035, 0.002}, dual_rate, plain_rate, 1e-6);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments
