#include "time/daycounter.hpp"

#include <gtest/gtest.h>

#include "time/calendars/brazil.hpp"
#include "time/daycounters/actualactual.hpp"
#include "time/daycounters/business252.hpp"
#include "time/daycounters/thirty360.hpp"
#include "utils/json.hpp"
#include "utils/record.hpp"

#include "time_testing.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::time::Date;
using jorvane::time::DayCounter;
namespace record = jorvane::utils::record;

using time_testing::d;

struct CountCase {
  Date start;
  Date end;
  std::int64_t count;
};

void expect_counts(DayCounter dc, std::span<const CountCase> cases, double basis) {
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} to {}", dc, c.start, c.end));
    EXPECT_EQ(dc.day_count(c.start, c.end), c.count);
    EXPECT_DOUBLE_EQ(dc.year_fraction(c.start, c.end), static_cast<double>(c.count) / basis);
  }
}

TEST(DayCounter, ActualCountsDivideByAFixedBasis) {
  const CountCase cases[] = {
      {d(2024, 1, 1), d(2024, 7, 1), 182},
      {d(2024, 7, 1), d(2024, 1, 1), -182},
      {d(2024, 3, 5), d(2024, 3, 5), 0},
      {d(2023, 12, 31), d(2024, 12, 31), 366},
      {d(1999, 2, 1), d(2099, 2, 1), 36525},
  };
  expect_counts(DayCounter::Actual360, cases, 360.0);
  // Leap year or not, Actual365 divides by 365.
  expect_counts(DayCounter::Actual365, cases, 365.0);
}

// 30/360 bond basis: a 31st start becomes the 30th, a 31st end only when the
// start is then the 30th; February ends are counted as they are.
TEST(DayCounter, Thirty360BondBasis) {
  const CountCase cases[] = {
      {d(2024, 1, 31), d(2024, 3, 31), 60},
      {d(2024, 1, 15), d(2024, 3, 31), 76},
      {d(2024, 1, 30), d(2024, 2, 29), 29},
      {d(2006, 8, 20), d(2007, 2, 20), 180},
      {d(2006, 2, 28), d(2006, 8, 31), 183},
      {d(2006, 8, 31), d(2007, 2, 28), 178},
      {d(2007, 8, 31), d(2008, 2, 29), 179},
      {d(2008, 2, 29), d(2008, 8, 31), 182},
      {d(2006, 1, 31), d(2006, 2, 28), 28},
      {d(2006, 2, 28), d(2006, 3, 3), 5},
      {d(2006, 9, 30), d(2006, 10, 31), 30},
      {d(2006, 10, 31), d(2006, 11, 28), 28},
      {d(2007, 2, 26), d(2008, 2, 29), 363},
      {d(2008, 2, 29), d(2009, 2, 28), 359},
      {d(2008, 2, 28), d(2008, 3, 31), 33},
      {d(2024, 3, 31), d(2024, 1, 31), -60},
      {d(2024, 5, 10), d(2024, 5, 10), 0},
  };
  expect_counts(DayCounter::Thirty360, cases, 360.0);
}

// 30/360 US: the last day of February counts as the 30th at the start, and at
// the end only when the start is a February month end too; a 31st end after
// such a start then counts as the 30th.
TEST(DayCounter, Thirty360US) {
  const CountCase cases[] = {
      {d(2023, 1, 15), d(2023, 2, 28), 43},
      {d(2023, 2, 28), d(2023, 8, 31), 180},
      {d(2007, 2, 28), d(2007, 8, 31), 180},
      {d(2019, 2, 28), d(2019, 3, 31), 30},
      {d(2024, 2, 29), d(2024, 3, 31), 30},
      {d(2024, 2, 29), d(2024, 8, 30), 180},
      {d(2024, 2, 29), d(2025, 2, 28), 360},
      {d(2007, 2, 28), d(2008, 2, 29), 360},
      {d(2006, 8, 20), d(2007, 2, 20), 180},
      {d(2006, 8, 31), d(2007, 2, 28), 178},
      {d(2007, 8, 31), d(2008, 2, 29), 179},
      {d(2006, 1, 30), d(2006, 2, 28), 28},
      {d(2006, 2, 28), d(2006, 3, 3), 3},
      {d(2006, 2, 14), d(2006, 2, 28), 14},
      {d(2006, 9, 30), d(2006, 10, 31), 30},
      {d(2008, 2, 28), d(2008, 8, 28), 180},  // 28 February 2008 is not a month end
      {d(2008, 2, 28), d(2008, 8, 31), 183},
      {d(2007, 2, 26), d(2008, 2, 29), 363},
      {d(2024, 1, 31), d(2024, 3, 31), 60},
  };
  expect_counts(DayCounter::Thirty360US, cases, 360.0);
  EXPECT_EQ(jorvane::time::Thirty360US::day_count(d(2023, 2, 28), d(2023, 8, 31)), 180);
}

TEST(DayCounter, ActualActualIsda) {
  struct Case {
    Date start;
    Date end;
    double fraction;
  };
  const Case cases[] = {
      {d(2023, 7, 1), d(2024, 7, 1), 184.0 / 365.0 + 0.0 + 182.0 / 366.0},
      {d(2022, 7, 1), d(2024, 7, 1), 184.0 / 365.0 + 1.0 + 182.0 / 366.0},
      {d(2024, 1, 1), d(2024, 12, 31), 365.0 / 366.0},
      {d(2024, 12, 31), d(2025, 1, 1), 1.0 / 366.0},
      {d(2024, 6, 1), d(2024, 6, 1), 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} to {}", c.start, c.end));
    EXPECT_DOUBLE_EQ(DayCounter(DayCounter::ActualActual).year_fraction(c.start, c.end), c.fraction);
    EXPECT_DOUBLE_EQ(DayCounter(DayCounter::ActualActual).year_fraction(c.end, c.start), -c.fraction);
    EXPECT_EQ(DayCounter(DayCounter::ActualActual).day_count(c.start, c.end), c.end - c.start);
  }
  // Published ISDA examples of the actual/actual conventions, to 12 places.
  const Case published[] = {
      {d(2003, 11, 1), d(2004, 5, 1), 0.497724380567},
      {d(1999, 2, 1), d(1999, 7, 1), 0.410958904110},
      {d(2002, 8, 15), d(2003, 7, 15), 0.915068493151},
      {d(2000, 1, 15), d(2000, 6, 15), 0.415300546448},
      {d(1999, 7, 30), d(2000, 1, 30), 0.503892506924},
      {d(2000, 6, 30), d(2000, 12, 31), 0.502732240437},
  };
  for (const auto& c : published) {
    EXPECT_NEAR(jorvane::time::ActualActual::year_fraction(c.start, c.end), c.fraction, 5e-13)
        << fmt::format("{} to {}", c.start, c.end);
  }
}

TEST(DayCounter, Business252CountsBrazilianBusinessDaysEndExcluded) {
  const CountCase cases[] = {
      {d(2024, 3, 4), d(2024, 3, 11), 5},    // Monday to Monday
      {d(2024, 3, 11), d(2024, 3, 4), -5},
      {d(2024, 3, 4), d(2024, 3, 4), 0},     // a business day to itself
      {d(2024, 3, 4), d(2024, 3, 5), 1},
      {d(2024, 3, 9), d(2024, 3, 11), 0},    // a weekend
      {d(2024, 2, 9), d(2024, 2, 16), 3},    // Carnival Monday and Tuesday
      {d(2024, 3, 28), d(2024, 4, 1), 1},    // Good Friday
      // 262 weekdays in 2024, less nine weekday holidays: 1 January, Carnival
      // (two days), Good Friday, 1 May, Corpus Christi, 15 and 20 November
      // (national from 2024), Christmas.
      {d(2024, 1, 1), d(2025, 1, 1), 253},
  };
  expect_counts(DayCounter::Business252, cases, 252.0);

  // Consecutive periods share no day: the counts add up.
  const Date a = d(2024, 1, 10), b = d(2024, 5, 30), c = d(2024, 11, 20);
  EXPECT_EQ(jorvane::time::Business252::day_count(a, b) + jorvane::time::Business252::day_count(b, c),
            jorvane::time::Business252::day_count(a, c));

  // The count agrees with the calendar's own business days, up to both ends
  // of the years the calendar knows.
  const jorvane::time::Brazil brazil;
  const Date ranges[][2] = {
      {d(2023, 1, 1), d(2024, 1, 1)}, {d(1901, 1, 1), d(1901, 3, 1)}, {d(2199, 11, 1), d(2200, 1, 1)}};
  for (const auto& r : ranges) {
    std::int64_t expected = 0;
    for (Date x = r[0]; x < r[1]; x += 1) expected += brazil.is_business_day(x) ? 1 : 0;
    EXPECT_EQ(DayCounter(DayCounter::Business252).day_count(r[0], r[1]), expected) << r[0].to_string() << " " << r[1].to_string();
  }
  // Beyond them the calendar cannot answer, and the count is refused.
  EXPECT_THROW((void)jorvane::time::Business252::day_count(d(2199, 12, 1), d(2200, 2, 1)), jorvane::utils::Abandoned);
  EXPECT_THROW((void)jorvane::time::Business252::day_count(d(1900, 12, 1), d(1901, 2, 1)), jorvane::utils::Abandoned);
  // A weekend needs no Easter: 4 and 5 January 2200 are a Saturday and a Sunday.
  EXPECT_EQ(jorvane::time::Business252::day_count(d(2200, 1, 4), d(2200, 1, 6)), 0);
}

TEST(DayCounter, EveryConventionIsAntisymmetric) {
  const Date pairs[][2] = {
      {d(2023, 2, 28), d(2024, 2, 29)}, {d(2021, 3, 31), d(2026, 1, 15)}, {d(2024, 5, 17), d(2024, 5, 20)}};
  for (DayCounter dc : jorvane::time::all_day_counters) {
    if (dc == DayCounter::Thirty360 || dc == DayCounter::Thirty360US) continue;  // month-end rules are one-sided
    for (const auto& p : pairs) {
      EXPECT_EQ(dc.day_count(p[0], p[1]), -dc.day_count(p[1], p[0])) << dc.name();
      EXPECT_DOUBLE_EQ(dc.year_fraction(p[0], p[1]), -dc.year_fraction(p[1], p[0])) << dc.name();
    }
  }
}

TEST(DayCounter, NamesParseExactly) {
  for (DayCounter dc : jorvane::time::all_day_counters) {
    auto parsed = DayCounter::try_from(dc.name());
    ASSERT_TRUE(parsed.has_value()) << dc.name();
    EXPECT_EQ(*parsed, dc);
  }
  EXPECT_EQ(DayCounter::try_from("Actual360").value(), DayCounter::Actual360);
  EXPECT_EQ(DayCounter(DayCounter::Thirty360US).name(), "Thirty360US");
  EXPECT_EQ(fmt::format("{}", DayCounter(DayCounter::Business252)), "Business252");
  for (const char* text : {"ACT/360", "actual360", " Actual360", "Actual360 ", ""}) {
    auto parsed = DayCounter::try_from(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error().to_string(), fmt::format("Invalid value error: Invalid day counter: {}", text));
  }
}

TEST(DayCounter, RecordFormIsTheMemberName) {
  for (DayCounter dc : jorvane::time::all_day_counters) {
    EXPECT_EQ(record::to_json_text(dc), fmt::format("\"{}\"", dc.name()));
    auto back = record::from_json_text<DayCounter>(record::to_json_text(dc));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, dc);
  }
  auto bad = record::from_json_text<DayCounter>("\"ACT/360\"");
  ASSERT_FALSE(bad.has_value());
  for (DayCounter dc : jorvane::time::all_day_counters) {
    EXPECT_NE(bad.error().message.find(fmt::format("`{}`", dc.name())), std::string::npos) << bad.error().message;
  }
  EXPECT_FALSE(record::from_json_text<DayCounter>("3").has_value());
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
