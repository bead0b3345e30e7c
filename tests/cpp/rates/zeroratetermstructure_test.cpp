/*
 * Checks that zero-rate curves turn dates and times into rates, discount factors and forwards,
 * refuse bad input with exact error texts, and survive a round trip through JSON. The helpers at
 * the top fix one reference date and one day count, so a query by date and a query by time can be
 * held to the same expected number. Numerical tests come first, then construction and query
 * failures, then agreement between automatic differentiation and plain doubles, and last the
 * record format. The record tests share one JSON text, which they edit by string operations, so
 * its exact wording matters.
 */
#include "rates/yieldtermstructure/zeroratetermstructure.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "math/sensitivity_check.hpp"
#include "rates/yieldtermstructure/tenorbasedzeroratetermstructure.hpp"
#include "utils/json.hpp"
#include "utils/record.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::math::Interpolator;
using jorvane::rates::Compounding;
using jorvane::rates::RateDefinition;
using jorvane::rates::TenorBasedZeroRateTermStructure;
using jorvane::rates::ZeroRateCurveData;
using jorvane::rates::ZeroRateTermStructure;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using jorvane::time::Frequency;
using jorvane::time::Period;
using jorvane::time::TimeUnit;
using jorvane::utils::ErrorKind;
namespace record = jorvane::utils::record;
namespace json = jorvane::utils::json;

// Dates made by years() count from here. The JSON text in kRecord spells out the same date and
// pillars counted from it, so a change here has to be carried over there.
const Date kRef(2024, 1, 15);

// Pillars at multiples of 365 days, so that Actual365 times are the year counts.
Date years(double y) { return kRef + static_cast<std::int64_t>(std::lround(365 * y)); }

// The day count is fixed to Actual365 to match years(); with another one the date and time queries
// in these tests would no longer meet.
RateDefinition def(Compounding c, Frequency f = Frequency::Annual) { return {DayCounter::Actual365, c, f}; }

// For curves that are expected to be valid. Extrapolation is on by default, and several tests rely
// on this by asking before the first pillar or after the last. Tests of failing input call create
// directly instead.
ZeroRateTermStructure<double> make(const std::vector<double>& pillar_years, const std::vector<double>& rates,
                                   RateDefinition d, Interpolator interpolator = Interpolator::Linear,
                                   bool extrapolate = true) {
  std::vector<Date> dates;
  for (double y : pillar_years) dates.push_back(years(y));
  auto c = ZeroRateTermStructure<double>::create(kRef, dates, rates, d, interpolator, extrapolate);
  // A fatal ASSERT needs a function returning void, so a failure here is recorded and execution
  // goes on to the return.
  EXPECT_TRUE(c) << c.error().to_string();
  return std::move(*c);
}

// A flat 5% curve gives the textbook discount factor of each compounding.
TEST(ZeroRateCurve, DiscountFactorsOfEachCompounding) {
  // Each t is asked for both as a time and as a date, so 365 * t has to be a whole number of days
  // for the two to agree within 1e-15.
  struct Case {
    Compounding compounding;
    Frequency frequency;
    double t;
    double expected;
  };
  // The switch between simple and compounded lies at one period, 0.5 years for Semiannual. With
  // SimpleThenCompounded, 0.4 is below it and gives 1 / 1.02, while 2.0 is above it and gives
  // 1.025 to the power -4. CompoundedThenSimple swaps the two formulas at the same times.
  const Case cases[] = {
      {Compounding::Continuous, Frequency::Annual, 1.0, 0.951229424500714},
      {Compounding::Simple, Frequency::Annual, 1.0, 0.952380952380952},
      {Compounding::Compounded, Frequency::Annual, 2.0, 0.907029478458050},
      {Compounding::Compounded, Frequency::Semiannual, 1.0, 0.951814396192743},
      {Compounding::Continuous, Frequency::Annual, 2.0, std::exp(-0.1)},
      // Simple up to one period, compounded beyond it, and the reverse.
      {Compounding::SimpleThenCompounded, Frequency::Semiannual, 0.4, 1.0 / (1.0 + 0.05 * 0.4)},
      {Compounding::SimpleThenCompounded, Frequency::Semiannual, 2.0, std::pow(1.025, -4.0)},
      {Compounding::CompoundedThenSimple, Frequency::Semiannual, 0.4, std::pow(1.025, -0.8)},
      {Compounding::CompoundedThenSimple, Frequency::Semiannual, 2.0, 1.0 / 1.1},
  };
  for (const Case& c : cases) {
    // The query at 0.4 falls before the first pillar, so it needs extrapolation. The flat rates
    // keep the expected factor free of any interpolation effect.
    const auto curve = make({0.5, 3.0}, {0.05, 0.05}, def(c.compounding, c.frequency));
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.compounding) << " t=" << c.t);
    EXPECT_NEAR(*curve.discount_factor_from_time(c.t), c.expected, 1e-15);
    EXPECT_NEAR(*curve.discount_factor(years(c.t)), c.expected, 1e-15);
    // Compared exactly: at the reference date the factor is 1 with no rounding allowed.
    EXPECT_EQ(*curve.discount_factor(kRef), 1.0);
    EXPECT_EQ(*curve.discount_factor_from_time(0.0), 1.0);
  }
}

// Forwards are implied by the factors: on a flat curve every forward under the
// curve's own conventions is the curve's rate.
TEST(ZeroRateCurve, ForwardsAgreeWithTheZeroRates) {
  for (const RateDefinition d : {def(Compounding::Continuous), def(Compounding::Compounded, Frequency::Quarterly),
                                 def(Compounding::Compounded, Frequency::Annual)}) {
    const auto curve = make({1.0, 5.0}, {0.05, 0.05}, d);
    EXPECT_NEAR(*curve.forward_rate(years(1), years(3), d), 0.05, 1e-14);
    // Both ends lie outside the pillars. The start is 91 days, not a true quarter, which does no
    // harm because the rate is the same everywhere.
    EXPECT_NEAR(*curve.forward_rate(years(0.25), years(6), d), 0.05, 1e-14);
  }
  // A sloped curve: the simple forward is the ratio of the factors.
  const auto curve = make({1.0, 5.0}, {0.02, 0.06}, def(Compounding::Continuous));
  // The zero rates here are 0.03 at 2 years and 0.04 at 3, so the factors are exp(-0.06) and
  // exp(-0.12) and the forward is exp(0.06) - 1, about 0.0618. The span is one year, so no
  // division by time appears in the expectation.
  const double d1 = *curve.discount_factor_from_time(2.0);
  const double d2 = *curve.discount_factor_from_time(3.0);
  EXPECT_NEAR(*curve.forward_rate_from_time(2.0, 3.0), d1 / d2 - 1.0, 1e-15);
  EXPECT_NEAR(*curve.forward_rate(years(2), years(3), def(Compounding::Simple)), d1 / d2 - 1.0, 1e-14);
  // Equal times are widened by 1e-8 and divided by the actual difference.
  const double t = 2.0;
  // Doubles near 2 are too coarse to hold 2 + 1e-8 exactly, so widened - t differs slightly from
  // 1e-8. Dividing by the literal 1e-8 would miss the few-ulp tolerance of EXPECT_DOUBLE_EQ.
  const double widened = t + 1e-8;
  EXPECT_DOUBLE_EQ(*curve.forward_rate_from_time(t, t),
                   (d1 / *curve.discount_factor_from_time(widened) - 1.0) / (widened - t));
  // The two forms differ on an empty span: the one taking times accepts equal ends, as above, and
  // rejects only a reversed pair, while the one taking dates rejects equal dates too.
  EXPECT_EQ(curve.forward_rate_from_time(3.0, 2.0).error().message(), "Forward end time must not precede its start");
  EXPECT_EQ(curve.forward_rate(years(2), years(2), def(Compounding::Simple)).error().message(),
            "Forward end date must follow its start");
}

TEST(ZeroRateCurve, InterpolatesTheRates) {
  // Linear and log-linear between pillars; the last segment extended beyond them.
  const auto linear = make({1.0, 3.0}, {0.02, 0.04}, def(Compounding::Continuous));
  // The slope is 0.01 per year, so the line gives 0.03 at 2 years, 0.05 at 4 and 0.01 at 0.
  EXPECT_NEAR(*linear.zero_rate_from_time(2.0), 0.03, 1e-15);
  EXPECT_NEAR(*linear.zero_rate_from_time(4.0), 0.05, 1e-15);
  EXPECT_NEAR(*linear.zero_rate_from_time(0.0), 0.01, 1e-15);
  const auto loglinear = make({1.0, 3.0}, {0.02, 0.08}, def(Compounding::Continuous), Interpolator::LogLinear);
  // Halfway in log space is the geometric mean, sqrt(0.02 * 0.08) = 0.04, where a straight line
  // would give 0.05.
  EXPECT_NEAR(*loglinear.zero_rate_from_time(2.0), 0.04, 1e-15);
  EXPECT_NEAR(*loglinear.discount_factor_from_time(2.0), std::exp(-0.08), 1e-15);
  // A single pillar is flat, extrapolation or not at its own time.
  const auto single = make({2.0}, {0.03}, def(Compounding::Continuous), Interpolator::Linear, false);
  EXPECT_EQ(*single.zero_rate_from_time(2.0), 0.03);
  EXPECT_EQ(single.zero_rate_from_time(1.0).error().message(), "Zero curve extrapolation is disabled");
  // Time zero lies before the only pillar and extrapolation is off, yet the factor is still 1: a
  // discount factor at zero does not depend on a rate being available there.
  EXPECT_EQ(*single.discount_factor_from_time(0.0), 1.0);
}

TEST(ZeroRateCurve, RefusesQueriesItCannotAnswer) {
  const auto curve = make({1.0, 3.0}, {0.02, 0.04}, def(Compounding::Continuous), Interpolator::Linear, false);
  const auto first = curve.zero_rate_from_time(0.5);
  EXPECT_EQ(first.error().kind(), ErrorKind::InterpolationFailure);
  EXPECT_EQ(first.error().message(), "Zero curve extrapolation is disabled");
  EXPECT_EQ(curve.zero_rate_from_time(3.5).error().message(), "Zero curve extrapolation is disabled");
  // The time check comes before the range check. Otherwise -1e-9 would be reported as disabled
  // extrapolation, which is the error for a valid time outside the pillars.
  for (double t : {-1e-9, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(curve.zero_rate_from_time(t).error().message(), "Zero curve time must be finite and non-negative");
  }
  // Negative zero is not less than zero, so it passes the time check and fails only because it
  // lies before the first pillar.
  EXPECT_TRUE(curve.zero_rate_from_time(-0.0).error().kind() == ErrorKind::InterpolationFailure);
  // A date before the reference becomes a negative time, here -1/365, and meets the same check as
  // a time passed in directly.
  EXPECT_EQ(curve.discount_factor(kRef + static_cast<std::int64_t>(-1)).error().message(),
            "Zero curve time must be finite and non-negative");
  // A simple rate of -100% leaves nothing of a unit.
  const auto wiped = make({1.0, 2.0}, {-1.0, -1.0}, def(Compounding::Simple));
  EXPECT_EQ(wiped.discount_factor_from_time(1.0).error().message(),
            "Zero curve discount factor must be finite and positive");
}

TEST(ZeroRateCurve, ConstructionChecksInOrder) {
  const auto d = def(Compounding::Continuous);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Date> dates;
    std::vector<double> rates;
    Interpolator interpolator;
    const char* message;  // null: accepted
  };
  // Where one case breaks two rules, the message shows which is checked first: reversed dates with
  // a NaN rate report the dates. Rates of zero or below are refused just for LogLinear, which
  // needs their logarithm, and the first pillar may sit on the reference date itself.
  const Case cases[] = {
      {"empty", {}, {}, Interpolator::Linear, "Zero curve needs matching non-empty dates and rates"},
      {"lengths", {years(1)}, {0.01, 0.02}, Interpolator::Linear,
       "Zero curve needs matching non-empty dates and rates"},
      {"before the reference", {kRef + static_cast<std::int64_t>(-1), years(1)}, {0.01, 0.02}, Interpolator::Linear,
       "Zero curve dates must increase strictly from the reference date"},
      {"repeated date", {years(1), years(1)}, {0.01, 0.02}, Interpolator::Linear,
       "Zero curve dates must increase strictly from the reference date"},
      {"not finite before order", {years(2), years(1)}, {nan, 0.02}, Interpolator::Linear,
       "Zero curve dates must increase strictly from the reference date"},
      {"not finite", {years(1), years(2)}, {0.01, nan}, Interpolator::Linear, "Zero curve rates must be finite"},
      {"infinite", {years(1)}, {std::numeric_limits<double>::infinity()}, Interpolator::Linear,
       "Zero curve rates must be finite"},
      {"log of a negative rate", {years(1), years(2)}, {-0.001, 0.0015}, Interpolator::LogLinear,
       "Zero curve rates must be positive for LogLinear interpolation"},
      {"log of zero", {years(1), years(2)}, {0.0, 0.0015}, Interpolator::LogLinear,
       "Zero curve rates must be positive for LogLinear interpolation"},
      {"negative rates interpolated linearly", {years(1), years(2)}, {-0.001, 0.0015}, Interpolator::Linear, nullptr},
      {"first pillar on the reference date", {kRef, years(1)}, {0.01, 0.02}, Interpolator::CubicSpline, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto curve = ZeroRateTermStructure<double>::create(kRef, c.dates, c.rates, d, c.interpolator, true);
    if (c.message == nullptr) {
      EXPECT_TRUE(curve) << curve.error().to_string();
    } else {
      // Fatal, because reading the error of a curve that was built would mean nothing; it ends the
      // whole test, so later cases do not run.
      ASSERT_FALSE(curve);
      EXPECT_EQ(curve.error().kind(), ErrorKind::InvalidValue);
      EXPECT_EQ(curve.error().message(), c.message);
    }
  }
  // Distinct dates one day apart under Business252 over a weekend have equal times.
  auto same_time = ZeroRateTermStructure<double>::create(
      kRef, {Date(2024, 1, 20), Date(2024, 1, 21)}, {0.01, 0.02},
      RateDefinition{DayCounter::Business252, Compounding::Continuous, Frequency::Annual}, Interpolator::Linear, true);
  ASSERT_FALSE(same_time);
  EXPECT_EQ(same_time.error().message(), "Zero curve pillar times must increase strictly");
}

// A zero curve on Business252 past 2199, where its calendar cannot tell
// business days, is refused at its pillars and at its lookups.
TEST(ZeroRateCurve, RefusesBusiness252TimesPastTheEasterTable) {
  const RateDefinition b252{DayCounter::Business252, Compounding::Continuous, Frequency::Annual};
  const Date ref(2199, 1, 4);
  const std::string easter = "its holidays follow Easter, and the Easter table covers 1901 to 2199";
  const auto late = ZeroRateTermStructure<double>::create(ref, {Date(2199, 7, 1), Date(2201, 7, 1)}, {0.02, 0.03}, b252,
                                                          Interpolator::Linear, true);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().to_string(),
            "counting Business252 days from 2199-01-04 to 2201-07-01: Invalid value error: Brazil(Settlement) "
            "cannot tell whether 2200-01-01 is a business day: " +
                easter);
  // The only pillar is inside the covered years, so construction succeeds and the limit shows up
  // later, per query. Extrapolation is on, so the refusal for 2250 comes from counting days, not
  // from the pillar range. The day named is the first one that cannot be decided, not the end
  // date.
  const auto early =
      ZeroRateTermStructure<double>::create(ref, {Date(2199, 7, 1)}, {0.02}, b252, Interpolator::Linear, true);
  ASSERT_TRUE(early);
  EXPECT_TRUE(early->discount_factor(Date(2199, 12, 30)));
  EXPECT_EQ(early->discount_factor(Date(2250, 7, 1)).error().to_string(),
            "counting Business252 days from 2199-01-04 to 2250-07-01: Invalid value error: Brazil(Settlement) "
            "cannot tell whether 2200-01-01 is a business day: " +
                easter);
}

// The Dual curve gives the plain values, and its rate sensitivities are
// central differences of the plain curve, for every interpolator.
TEST(ZeroRateCurve, DualCurveMatchesPlainTwin) {
  using jorvane::math::testing::expect_matches_double;
  const std::vector<Date> dates{years(0.5), years(1), years(3), years(7)};
  const std::vector<double> rates{0.021, 0.025, 0.031, 0.028};
  for (Interpolator interpolator : {Interpolator::Linear, Interpolator::LogLinear, Interpolator::CubicSpline}) {
    // The times cover extrapolation on both sides (0.2 and 9.0) and one point inside each of the
    // three segments between the pillars.
    for (double t : {0.2, 0.75, 2.0, 5.5, 9.0}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(interpolator) << " t=" << t);
      const auto d = def(Compounding::Compounded, Frequency::Semiannual);
      // The rates are the inputs being varied. Dates, conventions and time are captured unchanged,
      // so both lambdas compute the same function of the rates, once with Dual and once with
      // double.
      expect_matches_double(
          rates,
          [&](const std::vector<Dual>& r) {
            auto curve = ZeroRateTermStructure<Dual>::create(kRef, dates, r, d, interpolator, true);
            return *curve->discount_factor_from_time(t);
          },
          [&](const std::vector<double>& r) {
            auto curve = ZeroRateTermStructure<double>::create(kRef, dates, r, d, interpolator, true);
            return *curve->discount_factor_from_time(t);
          });
    }
  }
  const auto plain = make({1.0, 3.0}, {0.02, 0.04}, def(Compounding::Continuous));
  const auto dual = plain.to_dual();
  // Exact equality: converting to Dual must leave the value part of the calculation bit for bit
  // the same.
  EXPECT_EQ(dual.zero_rate_from_time(2.0)->value(), *plain.zero_rate_from_time(2.0));
  EXPECT_EQ(dual.discount_factor(years(2))->value(), *plain.discount_factor(years(2)));
}

// Compact, with the keys in the order in which the writer emits them, because the round trip is
// compared character by character. The dates are 365 and 1095 days after the reference date, so
// the pillars sit at exactly 1 and 3 years.
constexpr const char* kRecord =
    R"({"reference_date":"2024-01-15","dates":["2025-01-14","2027-01-14"],"rates":[0.02,0.04],)"
    R"("rate_definition":{"day_counter":"Actual365","compounding":"Continuous","frequency":"Annual"},)"
    R"("interpolator":"Linear","enable_extrapolation":true})";

TEST(ZeroRateCurveRecord, ReadsAndWritesTheCurve) {
  auto curve = record::from_json_text<ZeroRateTermStructure<double>>(kRecord);
  ASSERT_TRUE(curve) << curve.error().message;
  EXPECT_NEAR(*curve->zero_rate_from_time(2.0), 0.03, 1e-15);
  EXPECT_FALSE(curve->pillar_labels());
  // No labels: the key is not written.
  EXPECT_EQ(record::to_json_text(*curve), kRecord);

  // Inserting at size - 1 places the new members just before the closing brace. The unknown key is
  // accepted on reading, and the checks below show that it is dropped on writing.
  const std::string labelled = std::string(kRecord).insert(std::string(kRecord).size() - 1,
                                                           R"(,"pillar_labels":["Z1Y","Z3Y"],"extra":[1,{}])");
  auto with_labels = record::from_json_text<ZeroRateTermStructure<double>>(labelled);
  ASSERT_TRUE(with_labels) << with_labels.error().message;
  EXPECT_EQ(*with_labels->pillar_labels(), (std::vector<std::string>{"Z1Y", "Z3Y"}));
  const std::string written = record::to_json_text(*with_labels);
  EXPECT_NE(written.find(R"("enable_extrapolation":true,"pillar_labels":["Z1Y","Z3Y"]})"), std::string::npos);
  EXPECT_EQ(written.find(R"("extra")"), std::string::npos);

  // Null labels are no labels; the positional form reads the same curve.
  const std::string null_labels = std::string(kRecord).insert(std::string(kRecord).size() - 1, R"(,"pillar_labels":null)");
  EXPECT_FALSE(record::from_json_text<ZeroRateTermStructure<double>>(null_labels)->pillar_labels());
  // An array supplies the fields in order without names, and the labels at the end may be left
  // out. Extrapolation is off, so the query at 1.0 works because the pillar is exactly 365 days
  // out.
  auto positional = record::from_json_text<ZeroRateTermStructure<double>>(
      R"(["2024-01-15",["2025-01-14"],[0.02],{"day_counter":"Actual365","compounding":"Simple","frequency":"Annual"},"Linear",false])");
  ASSERT_TRUE(positional) << positional.error().message;
  EXPECT_NEAR(*positional->discount_factor_from_time(1.0), 1.0 / 1.02, 1e-15);

  const auto tenor = TenorBasedZeroRateTermStructure::create(
      kRef, {Period(1, TimeUnit::Years), Period(3, TimeUnit::Years)}, {0.02, 0.04}, def(Compounding::Continuous),
      Interpolator::Linear, true);
  ASSERT_TRUE(tenor);
  // A tenor of one year moves by the calendar, across 29 February 2024, and so lands 366 days out,
  // one day later than years(1).
  EXPECT_EQ(tenor->curve().dates().front(), Date(2025, 1, 15));
  // The record is that of the resulting curve with its dates, so the tenors themselves do not
  // appear in the text.
  EXPECT_EQ(json::write(record::write(*tenor)), record::to_json_text(tenor->curve()));
}

TEST(ZeroRateCurveRecord, RefusesBadRecords) {
  // Removes one member by parsing and writing back, which keeps the JSON well formed whatever the
  // position of the key.
  auto without = [](const char* key) {
    json::Value v = *json::parse(kRecord);
    std::erase_if(v.as_object(), [&](const json::Member& m) { return m.key == key; });
    return json::write(v);
  };
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string mismatched_labels =
      std::string(kRecord).insert(std::string(kRecord).size() - 1, R"(,"pillar_labels":["a","b","c"])");
  const std::string log_negative = [] {
    std::string s = kRecord;
    // The counts 11 and 8 are the lengths of the replaced pieces, brackets and quotes included. If
    // kRecord is reworded so that a search finds nothing, replace throws std::out_of_range.
    s.replace(s.find("[0.02,0.04]"), 11, "[-0.001,0.0015]");
    s.replace(s.find("\"Linear\""), 8, "\"LogLinear\"");
    return s;
  }();
  // Errors from the curve's own checks carry the prefix "Invalid value error: ", while those about
  // the shape of the record do not. The length message counts 7 elements because it includes the
  // optional labels. The repeated key is reported even though other required fields are absent
  // too.
  const Case cases[] = {
      {without("enable_extrapolation"), "missing field `enable_extrapolation`"},
      {without("reference_date"), "missing field `reference_date`"},
      {mismatched_labels, "Invalid value error: Zero curve needs one label per pillar"},
      {log_negative, "Invalid value error: Zero curve rates must be positive for LogLinear interpolation"},
      {R"(["2024-01-15",["2025-01-14"],[0.02]])", "invalid length 3, expected struct ZeroRateCurveData with 7 elements"},
      {"12", "invalid type: integer `12`, expected struct ZeroRateCurveData"},
      {std::string(R"({"dates":[],"dates":[]})"), "duplicate field `dates`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto curve = record::from_json_text<ZeroRateTermStructure<double>>(c.text);
    ASSERT_FALSE(curve);
    // Only the start of the message is compared, so text that follows it, such as a position in
    // the input, does not affect the result.
    EXPECT_EQ(curve.error().message.substr(0, c.message.size()), c.message);
  }
  // Tenors out of order are dates out of order.
  const auto tenors = TenorBasedZeroRateTermStructure::create(
      kRef, {Period(1, TimeUnit::Years), Period(6, TimeUnit::Months)}, {0.02, 0.03}, def(Compounding::Continuous),
      Interpolator::Linear, true);
  EXPECT_EQ(tenors.error().message(), "Zero curve dates must increase strictly from the reference date");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
