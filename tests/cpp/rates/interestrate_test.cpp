/*
 * Checks interest rates held as plain doubles and as Duals that record on a tape, in both
 * directions: from a rate to its growth factor over a time, and from a growth factor back to the
 * implied rate. Expected values come from closed forms, from the round trip, and from central
 * differences of the double results, which are the reference for the recorded slopes. A table of
 * edge inputs serves both a double test and a Dual test, because the two types treat factors near
 * one differently. Tests that read slopes use the Recording fixture and run the backward pass
 * before asking for a sensitivity.
 */
#include "rates/interestrate.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "ad/ad_support.hpp"
#include "time/date.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::ad::testing::central_difference;
using jorvane::ad::testing::Recording;
using jorvane::ad::testing::sensitivity;
using jorvane::rates::Compounding;
using jorvane::rates::InterestRate;
using jorvane::time::DayCounter;
using jorvane::time::Frequency;

// Comparisons with NaN are false, so it shows which way a guard's condition is written: a NaN
// factor must be refused, while a NaN time beside a factor of one must pass.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The double result that the Dual tests compare with and take finite differences of. Time is
// passed in years rather than as two dates.
double factor(double r, Compounding c, Frequency f, double t) {
  return InterestRate<double>(r, DayCounter::Actual365, c, f).compound_factor(t);
}

TEST(InterestRate, CompoundFactorAgainstClosedForms) {
  struct Case {
    Compounding compounding;
    Frequency frequency;
    double t;
    double expected;
  };
  const double r = 0.05;
  // Simple ignores the frequency: quarterly over 2 years is 1 + 0.05 * 2 = 1.1. Compounded raises
  // 1 + r/f to f * t, so NoFrequency, counting as minus one, gives 0.95 to the power -1. The mixed
  // conventions switch after one period 1/f: for quarterly SimpleThenCompounded, 0.25 is still
  // simple, and 0.3 is compounded with exponent 4 * 0.3 = 1.2. CompoundedThenSimple does the
  // reverse, and at exactly one period both formulas agree.
  const Case cases[] = {
      {Compounding::Simple, Frequency::Annual, 0.5, 1.025},
      {Compounding::Simple, Frequency::Quarterly, 2.0, 1.1},
      {Compounding::Compounded, Frequency::Semiannual, 1.0, 1.025 * 1.025},
      {Compounding::Compounded, Frequency::Monthly, 2.5, std::pow(1.0 + 0.05 / 12.0, 30.0)},
      {Compounding::Compounded, Frequency::Annual, 0.5, std::sqrt(1.05)},
      {Compounding::Compounded, Frequency::NoFrequency, 1.0, 1.0 / 0.95},
      {Compounding::Continuous, Frequency::Annual, 1.0, std::exp(0.05)},
      {Compounding::Continuous, Frequency::Monthly, 3.0, std::exp(0.15)},
      {Compounding::SimpleThenCompounded, Frequency::Semiannual, 0.5, 1.025},
      {Compounding::SimpleThenCompounded, Frequency::Semiannual, 1.0, 1.025 * 1.025},
      {Compounding::SimpleThenCompounded, Frequency::Quarterly, 0.25, 1.0125},
      {Compounding::SimpleThenCompounded, Frequency::Quarterly, 0.3, std::pow(1.0125, 1.2)},
      {Compounding::CompoundedThenSimple, Frequency::Semiannual, 0.5, 1.025},
      {Compounding::CompoundedThenSimple, Frequency::Semiannual, 1.0, 1.05},
      {Compounding::CompoundedThenSimple, Frequency::Quarterly, 0.2, std::pow(1.0125, 0.8)},
      // No guards: a negative time gives what the formula gives.
      {Compounding::Simple, Frequency::Annual, -1.0, 0.95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << name(c.compounding) << " f=" << static_cast<int>(c.frequency) << " t=" << c.t);
    EXPECT_NEAR(factor(r, c.compounding, c.frequency, c.t), c.expected, 1e-14);
    // Built by the constructor, not by make, because the table holds a Compounded rate with
    // NoFrequency, which make refuses.
    const InterestRate<Dual> dual(Dual(r), DayCounter::Actual365, c.compounding, c.frequency);
    EXPECT_NEAR(dual.compound_factor(c.t).value(), c.expected, 1e-14);
  }
}

TEST(InterestRate, SimpleFactorIsRoundedOnceInDoubles) {
  // Neither the rate nor the time is exact in binary, so their product has to be rounded before 1
  // is added unless the two steps are fused.
  const double r = 0.01 * 20 / 7.0;
  const double t = 1.0 / 3.0 + 20;
  ASSERT_NE(std::fma(r, t, 1.0), r * t + 1.0);  // a case where fusing shows
  // Exact equality is the point here: a tolerance would hide the last bit in which the fused and
  // the twice rounded results differ.
  EXPECT_EQ(factor(r, Compounding::Simple, Frequency::Annual, t), std::fma(r, t, 1.0));
  const InterestRate<Dual> dual(Dual(r), DayCounter::Actual365, Compounding::Simple, Frequency::Annual);
  // The Dual multiplies and then adds, so its value carries two roundings and differs from the
  // double result in this case.
  EXPECT_EQ(dual.compound_factor(t).value(), r * t + 1.0);
}

TEST(InterestRate, CompoundFactorOverDatesUsesItsDayCounter) {
  const auto start = jorvane::time::Date::from_ymd(2024, 1, 1).value();
  const auto end = jorvane::time::Date::from_ymd(2024, 7, 1).value();
  const InterestRate<double> act360(0.04, DayCounter::Actual360, Compounding::Simple, Frequency::Annual);
  const InterestRate<double> act365(0.04, DayCounter::Actual365, Compounding::Continuous, Frequency::Annual);
  // 2024 is a leap year, so January to June has 31 + 29 + 31 + 30 + 31 + 30 = 182 days. The same
  // days give different times under the two day counters, 182/360 and 182/365.
  EXPECT_DOUBLE_EQ(act360.compound_factor(start, end), 1.0 + 0.04 * 182.0 / 360.0);
  EXPECT_DOUBLE_EQ(act365.compound_factor(start, end), std::exp(0.04 * 182.0 / 365.0));
}

// Compounding zero or minus one times a year means nothing: such a rate is
// refused where it is built or implied, on both number types, before any
// other guard. The mixed conventions and the other compoundings take any frequency.
TEST_F(Recording, CompoundedRefusesOnceAndNoFrequency) {
  struct Case {
    Compounding compounding;
    Frequency frequency;
    const char* refused;  // the frequency named in the message, or null
  };
  const Case cases[] = {
      {Compounding::Compounded, Frequency::Once, "Once"},
      {Compounding::Compounded, Frequency::NoFrequency, "NoFrequency"},
      {Compounding::Compounded, Frequency::Annual, nullptr},
      {Compounding::Compounded, Frequency::Daily, nullptr},
      {Compounding::Simple, Frequency::Once, nullptr},
      {Compounding::Continuous, Frequency::NoFrequency, nullptr},
      {Compounding::SimpleThenCompounded, Frequency::Once, nullptr},
  };
  // Generic because the results checked hold different value types. A failed ASSERT leaves just
  // this lambda, which keeps error() from being read on a result that has a value, and the calling
  // loop goes on.
  const auto expect_refused = [](const auto& result, const char* frequency) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), std::string("Invalid value error: Compounded rates need a frequency of at "
                                                      "least one period a year, got ") +
                                              frequency);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << name(c.compounding) << " " << jorvane::time::name(c.frequency));
    const auto plain = InterestRate<double>::make(0.05, DayCounter::Actual365, c.compounding, c.frequency);
    // The Dual is made from a braced rate definition and the double from separate arguments, so
    // both forms of make are checked for the refusal.
    const auto dual = InterestRate<Dual>::make(Dual(0.05), {DayCounter::Actual365, c.compounding, c.frequency});
    // A factor of 1 over no time would otherwise give the rate 0 without a look at the conventions.
    for (const auto& [factor, t] : {std::pair{1.1, 2.0}, {1.0, 0.0}}) {
      const auto implied = InterestRate<double>::implied_rate(factor, DayCounter::Actual365, c.compounding,
                                                              c.frequency, t);
      const auto implied_dual = InterestRate<Dual>::implied_rate(Dual(factor), DayCounter::Actual365, c.compounding,
                                                                 c.frequency, t);
      if (c.refused) {
        expect_refused(implied, c.refused);
        expect_refused(implied_dual, c.refused);
      } else {
        ASSERT_TRUE(implied.has_value()) << implied.error().to_string();
        ASSERT_TRUE(implied_dual.has_value()) << implied_dual.error().to_string();
        EXPECT_NEAR(implied_dual->rate().value(), implied->rate(), 1e-15);
      }
    }
    if (c.refused) {
      expect_refused(plain, c.refused);
      expect_refused(dual, c.refused);
    } else {
      ASSERT_TRUE(plain.has_value());
      ASSERT_TRUE(dual.has_value());
      EXPECT_EQ(plain->rate_definition(), (jorvane::rates::RateDefinition{DayCounter::Actual365, c.compounding,
                                                                          c.frequency}));
      EXPECT_EQ(plain->compound_factor(1.5), factor(0.05, c.compounding, c.frequency, 1.5));
      // On doubles Simple rounds once and on Duals twice, so exact equality rests on 1 + 0.05 *
      // 1.5 rounding alike both ways. A new Simple row with other numbers could differ in the last
      // bit.
      EXPECT_EQ(dual->compound_factor(1.5).value(), plain->compound_factor(1.5));
    }
  }
  // A bad compound factor with a refused definition: the definition is named first.
  expect_refused(InterestRate<double>::implied_rate(-1.0, DayCounter::Actual365, Compounding::Compounded,
                                                    Frequency::Once, 1.0),
                 "Once");
}

TEST(InterestRate, ImpliedRateClosedForms) {
  const auto rate = [](double c, Compounding comp, Frequency f, double t) {
    return InterestRate<double>::implied_rate(c, DayCounter::Actual360, comp, f, t).value().rate();
  };
  EXPECT_NEAR(rate(1.05, Compounding::Simple, Frequency::Annual, 1.0), 0.05, 1e-15);
  EXPECT_NEAR(rate(std::exp(0.05), Compounding::Continuous, Frequency::Annual, 1.0), 0.05, 1e-15);
  // The exponent is 1 / (f * t) = 1 / 4, so the rate is (1.1025^0.25 - 1) * 2, about 0.04939.
  const double compounded = rate(1.05 * 1.05, Compounding::Compounded, Frequency::Semiannual, 2.0);
  EXPECT_NEAR(compounded, (std::pow(1.05 * 1.05, 0.25) - 1.0) * 2.0, 1e-15);
  // Fixed bounds back up the formula above, which repeats the calculation under test and could
  // share a mistake with it.
  EXPECT_LT(compounded, 0.0494);
  EXPECT_GT(compounded, 0.0493);
  // The result carries the conventions asked for.
  const auto ir = InterestRate<double>::implied_rate(1.1, DayCounter::Thirty360, Compounding::Compounded,
                                                     Frequency::Quarterly, 2.0)
                      .value();
  EXPECT_EQ(ir.rate_definition(),
            (jorvane::rates::RateDefinition{DayCounter::Thirty360, Compounding::Compounded, Frequency::Quarterly}));
}

// Runs without the Recording fixture, so the Duals are compared here by value; the slope of the
// round trip has its own test further down.
TEST(InterestRate, ImpliedRateInvertsTheCompoundFactor) {
  for (const Compounding comp : jorvane::rates::all_compoundings) {
    for (const Frequency f : {Frequency::Annual, Frequency::Semiannual, Frequency::Quarterly, Frequency::Monthly}) {
      // The times fall below, at and beyond one period of the frequencies, so the mixed
      // conventions are inverted on both of their formulas: for quarterly, 0.1 is within the
      // period, 0.25 on its end and 0.5 past it.
      for (const double t : {0.1, 0.25, 0.5, 1.0, 3.7, 30.0}) {
        // A rate of zero gives a factor of one, which takes the implied rate through its special
        // case for such factors instead of the general formula.
        for (const double r : {-0.01, 0.0, 0.05, 0.3}) {
          SCOPED_TRACE(testing::Message() << name(comp) << " f=" << static_cast<int>(f) << " t=" << t << " r=" << r);
          const double c = factor(r, comp, f, t);
          const auto back = InterestRate<double>::implied_rate(c, DayCounter::Actual365, comp, f, t);
          ASSERT_TRUE(back.has_value());
          // Looser than the factor's tolerance because a short time magnifies rounding: an error
          // of 2e-16 in the factor becomes about 2e-15 in the rate at t = 0.1.
          EXPECT_NEAR(back->rate(), r, 1e-12);
          const InterestRate<Dual> dual(Dual(r), DayCounter::Actual365, comp, f);
          const Dual dc = dual.compound_factor(t);
          // Relative to the factor, which grows to exp(0.3 * 30), about 8100, in the continuous
          // case.
          EXPECT_NEAR(dc.value(), c, 1e-14 * c);
          const auto dual_back = InterestRate<Dual>::implied_rate(dc, DayCounter::Actual365, comp, f, t);
          ASSERT_TRUE(dual_back.has_value());
          EXPECT_NEAR(dual_back->rate().value(), r, 1e-12);
        }
      }
    }
  }
}

// What the two number types do with the guarded inputs: an error message, or a rate.
struct Guard {
  double c;
  double t;
  const char* on_double;  // message, or null for a rate of exactly 0
  const char* on_dual;    // message, or null for the constant 0
};

// The rows fix the order of the checks. A factor that counts as one is settled first; after that
// the factor is checked before the time, so a factor of 0 with time -1 reports the factor. With a
// factor of one, a negative time is refused on doubles but gives the constant 0 on Duals.
const Guard guards[] = {
    {1.0, 0.0, nullptr, nullptr},
    {1.0 + 1e-13, 0.0, nullptr, nullptr},
    {1.0, -1.0, "Non-negative time required", nullptr},
    {0.0, 1.0, "Positive compound factor required", "Positive compound factor required"},
    {-1.0, 1.0, "Positive compound factor required", "Positive compound factor required"},
    {nan, 1.0, "Positive compound factor required", "Positive compound factor required"},
    {0.0, -1.0, "Positive compound factor required", "Positive compound factor required"},
    {nan, nan, "Positive compound factor required", "Positive compound factor required"},
    {1.01, 0.0, "Positive time required", "Positive time required"},
    {1.01, -1.0, "Positive time required", "Positive time required"},
    {1.01, nan, "Positive time required", "Positive time required"},
    {1.0, nan, nullptr, nullptr},
};

TEST(InterestRate, ImpliedRateGuardsOnDoubles) {
  for (const Guard& g : guards) {
    for (const Compounding comp : jorvane::rates::all_compoundings) {
      SCOPED_TRACE(testing::Message() << "c=" << g.c << " t=" << g.t << " " << name(comp));
      // An annual frequency keeps the frequency refusal for Compounded out of the way, so the
      // message seen comes from the guards on factor and time, whatever the compounding.
      const auto r = InterestRate<double>::implied_rate(g.c, DayCounter::Actual360, comp, Frequency::Annual, g.t);
      if (g.on_double == nullptr) {
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->rate(), 0.0);
      } else {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), std::string("Invalid value error: ") + g.on_double);
      }
    }
  }
}

TEST_F(Recording, ImpliedRateGuardsOnDuals) {
  for (const Guard& g : guards) {
    for (const Compounding comp : jorvane::rates::all_compoundings) {
      SCOPED_TRACE(testing::Message() << "c=" << g.c << " t=" << g.t << " " << name(comp));
      const auto r = InterestRate<Dual>::implied_rate(Dual(g.c), DayCounter::Actual360, comp, Frequency::Annual, g.t);
      if (g.on_dual == nullptr) {
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->rate().value(), 0.0);
        EXPECT_FALSE(r->rate().has_node());  // the constant 0 records nothing
      } else {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), std::string("Invalid value error: ") + g.on_dual);
      }
    }
  }
}

TEST_F(Recording, DualKeepsTheSlopeNearAFactorOfOne) {
  // Close enough to one that doubles return a rate of exactly 0. Doing the same on a Dual would
  // return a constant and lose the slope, so with a positive time the Dual goes through the
  // formula.
  const Dual c(1.0 + 1e-13);
  const auto plain = InterestRate<double>::implied_rate(c.value(), DayCounter::Actual360, Compounding::Simple,
                                                        Frequency::Annual, 1.0);
  EXPECT_EQ(plain.value().rate(), 0.0);
  const auto dual =
      InterestRate<Dual>::implied_rate(c, DayCounter::Actual360, Compounding::Simple, Frequency::Annual, 1.0);
  const Dual r = dual.value().rate();
  // The input is stored as one plus 450 steps of 2^-52, about 9.992e-14 above one. The rate is
  // therefore about 8e-17 short of 1e-13, just inside the tolerance.
  EXPECT_NEAR(r.value(), 1e-13, 1e-16);
  ASSERT_TRUE(r.backward_to_mark());
  EXPECT_DOUBLE_EQ(sensitivity(c), 1.0);  // d((c - 1) / t) / dc at t = 1
}

TEST_F(Recording, CompoundFactorSensitivityMatchesFiniteDifferences) {
  for (const Compounding comp : jorvane::rates::all_compoundings) {
    for (const Frequency f : {Frequency::Annual, Frequency::Quarterly, Frequency::Monthly}) {
      for (const double t : {0.2, 0.25, 1.0, 7.5}) {
        for (const double r0 : {-0.005, 0.03, 0.12}) {
          SCOPED_TRACE(testing::Message() << name(comp) << " f=" << static_cast<int>(f) << " t=" << t << " r=" << r0);
          // A new recording for each combination, started before r is made so that r is an input
          // on it.
          jorvane::ad::Tape<>::start_recording_fwd();
          const Dual r(r0);
          const Dual cf = InterestRate<Dual>(r, DayCounter::Actual365, comp, f).compound_factor(t);
          EXPECT_NEAR(cf.value(), factor(r0, comp, f, t), 1e-14 * cf.value());
          ASSERT_TRUE(cf.backward_to_mark());
          // The compounding formula is picked by the time and not by the rate, so bumping the rate
          // cannot cross from one formula to the other, even at t = 0.25 with a quarterly
          // frequency.
          const double fd = central_difference([&](double x) { return factor(x, comp, f, t); }, r0);
          // Absolute for small slopes and relative for large ones: continuous compounding at t =
          // 7.5 and r = 0.12 has slope 7.5 * exp(0.9), about 18.4.
          EXPECT_NEAR(sensitivity(r), fd, 1e-7 * std::max(1.0, std::abs(fd)));
        }
      }
    }
  }
}

TEST_F(Recording, ImpliedRateSensitivityMatchesFiniteDifferences) {
  const auto plain_rate = [](double c, Compounding comp, Frequency f, double t) {
    return InterestRate<double>::implied_rate(c, DayCounter::Actual365, comp, f, t).value().rate();
  };
  for (const Compounding comp : jorvane::rates::all_compoundings) {
    for (const Frequency f : {Frequency::Annual, Frequency::Semiannual, Frequency::Monthly}) {
      for (const double t : {0.3, 0.5, 1.0, 4.0}) {
        // The factors stay clear of one, where the double function is flat at 0 and its finite
        // difference would say nothing about the Dual's slope.
        for (const double c0 : {0.97, 1.02, 1.6}) {
          SCOPED_TRACE(testing::Message() << name(comp) << " f=" << static_cast<int>(f) << " t=" << t << " c=" << c0);
          jorvane::ad::Tape<>::start_recording_fwd();
          const Dual c(c0);
          const Dual r = InterestRate<Dual>::implied_rate(c, DayCounter::Actual365, comp, f, t).value().rate();
          EXPECT_NEAR(r.value(), plain_rate(c0, comp, f, t), 1e-14);
          ASSERT_TRUE(r.backward_to_mark());
          const double fd = central_difference([&](double x) { return plain_rate(x, comp, f, t); }, c0);
          EXPECT_NEAR(sensitivity(c), fd, 1e-7 * std::max(1.0, std::abs(fd)));
        }
      }
    }
  }
}

TEST_F(Recording, ImpliedRateIsTheInverseAlongTheTape) {
  // r -> compound factor -> implied rate is the identity, so its slope is one.
  for (const Compounding comp : jorvane::rates::all_compoundings) {
    SCOPED_TRACE(name(comp));
    jorvane::ad::Tape<>::start_recording_fwd();
    const Dual r(0.04);
    const Dual cf = InterestRate<Dual>(r, DayCounter::Actual365, comp, Frequency::Quarterly).compound_factor(2.0);
    const Dual back =
        InterestRate<Dual>::implied_rate(cf, DayCounter::Actual365, comp, Frequency::Quarterly, 2.0).value().rate();
    ASSERT_TRUE(back.backward_to_mark());
    // The two slopes multiply to one. For continuous compounding they are 2 * exp(0.08) on the way
    // out and 1 / (2 * exp(0.08)) on the way back.
    EXPECT_NEAR(sensitivity(r), 1.0, 1e-12);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
