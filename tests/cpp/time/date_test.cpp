/*
 * Exercises the calendar date type through its public operations, comparing results with values
 * worked out apart from the library. A naive day-by-day walk checks the fields, and tables of
 * known days check weekdays, period moves, formatting and parsing. Refusals come in two forms:
 * constructors and operators abandon with a message, which the tests capture and compare, while
 * the from_ymd, from_serial and from_str factories return an empty or error result. Round-trip
 * tests then tie to_str and from_str together, so a change to how years are written must be
 * matched in how they are read.
 */
#include "time/date.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "time_testing.hpp"

namespace jorvane::time {
// GoogleTest finds this through argument-dependent lookup, so it has to sit in the namespace of
// Date. With it, a failed comparison prints a readable date instead of raw bytes.
void PrintTo(const Date& d, std::ostream* os) { *os << d.to_string(); }
}  // namespace jorvane::time

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::time::Date;
using jorvane::time::Period;
using jorvane::time::TimeUnit;
using jorvane::time::Weekday;
using jorvane::utils::Abandoned;
using jorvane::utils::DateParseKind;
using jorvane::utils::ErrorKind;

using time_testing::abandon_message;
using time_testing::d;

// Independent of the library: the textbook leap rule and month lengths.
bool naive_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// Years before 0 work too, because a C++ remainder is zero for an exact multiple whatever the
// sign: -400 % 400 is 0, so -400 is a leap year. A month outside 1 to 12 is not rejected and gets
// 31.
std::uint32_t naive_month_length(std::int64_t y, std::uint32_t m) {
  if (m == 2) return naive_leap(y) ? 29 : 28;
  return (m == 4 || m == 6 || m == 9 || m == 11) ? 30 : 31;
}

// Walks day by day from (y, 1, 1) and checks every field against the walk.
void walk_days(std::int32_t y0, std::int64_t count, Weekday first_weekday) {
  // The expected fields are carried from one day to the next by plain counting, so the walk shares
  // no calendar formula with the library. The first weekday must be right for the given year,
  // since nothing here derives it.
  std::int64_t y = y0;
  std::uint32_t m = 1, day = 1, yday = 1;
  int wd = static_cast<int>(first_weekday);
  const Date start = d(y0, 1, 1);
  for (std::int64_t i = 0; i < count; ++i) {
    // Computed from the fixed start rather than by stepping the previous date, so one addition is
    // tested with offsets from 0 to count - 1.
    const Date date = start + i;
    // ASSERT returns from this function at the first mismatch, which keeps one wrong day from
    // producing thousands of follow-up failures. The caller still goes on to its next walk.
    ASSERT_EQ(date.year(), y) << i;
    ASSERT_EQ(date.month(), m) << i;
    ASSERT_EQ(date.day(), day) << i;
    ASSERT_EQ(date.day_of_year(), yday) << i;
    ASSERT_EQ(static_cast<int>(date.weekday()), wd) << i;
    ASSERT_EQ(date.days_in_month(), naive_month_length(y, m)) << i;
    ASSERT_EQ(Date(static_cast<std::int32_t>(y), m, day), date) << i;
    ASSERT_EQ(date - start, i);
    // Weekday values run from 1 to 7, so 6 becomes 7 and 7 wraps to 1. Renumbering the enum from 0
    // would break this step.
    wd = wd % 7 + 1;
    ++yday;
    if (++day > naive_month_length(y, m)) {
      day = 1;
      // After 31 December m reaches 13, which starts January of the next year. The day of the year
      // was already raised above, to 366 or 367, and is put back to 1 here.
      if (++m > 12) m = 1, ++y, yday = 1;
    }
  }
}

TEST(Date, IsOneTriviallyCopyableWord) {
  // Checked at compile time, so a wider representation or a hand-written copy constructor stops
  // the build.
  static_assert(sizeof(Date) == 4);
  static_assert(std::is_trivially_copyable_v<Date>);
}

TEST(Date, ConstructionRefusesDaysThatDoNotExist) {
  EXPECT_EQ(abandon_message([] { (void)d(2023, 2, 29); }), "Invalid date: 2023-2-29");
  EXPECT_EQ(abandon_message([] { (void)d(2024, 4, 31); }), "Invalid date: 2024-4-31");
  EXPECT_EQ(abandon_message([] { (void)d(2024, 13, 1); }), "Invalid date: 2024-13-1");
  EXPECT_EQ(abandon_message([] { (void)d(2024, 0, 1); }), "Invalid date: 2024-0-1");
  // The first day past the upper end and, on the next line, the last day before the lower end.
  // Both exist in the calendar but lie outside the supported years, and they give the same message
  // as a day that does not exist.
  EXPECT_EQ(abandon_message([] { (void)d(262143, 1, 1); }), "Invalid date: 262143-1-1");
  EXPECT_EQ(abandon_message([] { (void)d(-262144, 12, 31); }), "Invalid date: -262144-12-31");
  const Date leap = d(2024, 2, 29);
  EXPECT_EQ(leap.year(), 2024);
  EXPECT_EQ(leap.month(), 2u);
  EXPECT_EQ(leap.day(), 29u);
  EXPECT_FALSE(Date::from_ymd(2023, 2, 29));
  // The year has to be range-checked before it is narrowed: 2^40 cut to 32 bits is 0, and 0-01-01
  // is a valid date.
  EXPECT_FALSE(Date::from_ymd(std::int64_t{1} << 40, 1, 1));
  EXPECT_EQ(Date::from_ymd(2024, 2, 29), leap);
}

// A day-by-day walk, an independent computation, across century rules
// (1900 and 2100 are not leap years, 2000 is), the year 0 and both range ends.
TEST(Date, FieldsAgreeWithADayByDayWalk) {
  // 146097 days are a full 400-year cycle (400 * 365 + 97 leap days). The extra 400 days carry the
  // walk into 2297.
  walk_days(1896, 146097 + 400, Weekday::Wednesday);  // 1896-01-01 was a Wednesday
  // 400 years are whole weeks: -401-01-01 falls on the weekday of 1999-01-01, a Friday.
  walk_days(-401, 2 * 146097, Weekday::Friday);  // proleptic: -400 and 0 are leap years
  // The first weekday comes from the library itself here and in the next walk, so these two prove
  // that weekdays follow one another near the range ends, not that they start on the right one.
  walk_days(-262143, 3000, Date().weekday());
  // The nine years 262134 to 262142 hold two leap days, in 262136 and 262140, so the count is 3287
  // and the last step lands exactly on Date::max(). One more day would make the addition abandon.
  walk_days(262134, 365 * 9 + 2, d(262134, 1, 1).weekday());
}

TEST(Date, WeekdaysOfKnownDays) {
  struct Case {
    Date date;
    Weekday weekday;
  };
  // Fixed points for the absolute weekday. Dates before the Gregorian reform of October 1582 use
  // the same rules extended backwards.
  const Case cases[] = {
      {d(1970, 1, 1), Weekday::Thursday}, {d(2000, 1, 1), Weekday::Saturday},  {d(1900, 1, 1), Weekday::Monday},
      {d(2024, 2, 29), Weekday::Thursday}, {d(1582, 10, 15), Weekday::Friday}, {d(2024, 3, 5), Weekday::Tuesday},
      {d(1, 1, 1), Weekday::Monday},       {d(2100, 3, 1), Weekday::Monday},
  };
  for (const auto& c : cases) EXPECT_EQ(c.date.weekday(), c.weekday) << c.date.to_string();
}

TEST(Date, RangeEnds) {
  const Date null;
  EXPECT_TRUE(null.is_null());
  EXPECT_EQ(null, Date::null_date());
  // The null date is not a separate value: it is the earliest day of the range. A stored
  // -262143-01-01 therefore cannot be told apart from a missing date.
  EXPECT_EQ(null, Date::min());
  EXPECT_EQ(null, d(-262143, 1, 1));
  EXPECT_EQ(null.to_string(), "-262143-01-01");
  EXPECT_EQ(Date::max(), d(262142, 12, 31));
  EXPECT_EQ(Date::max().to_string(), "+262142-12-31");
  EXPECT_FALSE(Date::max().is_null());
  // One step past either end gives an empty result here, whereas the operators below abandon for
  // the same step.
  EXPECT_EQ(Date::from_serial(Date::max().serial() + std::int64_t{1}), std::nullopt);
  EXPECT_EQ(Date::from_serial(Date::min().serial() - std::int64_t{1}), std::nullopt);
  EXPECT_EQ(Date::from_serial(0), d(1970, 1, 1));

  EXPECT_EQ(abandon_message([] { (void)(Date::max() + 1); }), "date out of range when adding days");
  EXPECT_EQ(abandon_message([] { (void)(Date::min() - 1); }), "date out of range when subtracting days");
  // For days the message names the operator, not the direction: adding -1 still reports "adding",
  // although the move goes backwards.
  EXPECT_EQ(abandon_message([] { (void)(Date::min() + -1); }), "date out of range when adding days");
  EXPECT_EQ(abandon_message([] {
              Date x = Date::max();
              x += 1;
            }),
            "date out of range when adding days");
  EXPECT_EQ(abandon_message([] { (void)Date::max().advance(1, TimeUnit::Weeks); }), "date out of range when adding days");
  EXPECT_EQ(abandon_message([] { (void)Date::max().advance(1, TimeUnit::Months); }),
            "date out of range when adding months");
  // For months the message follows the direction of the move, so advancing by -1 reports
  // "subtracting". Years are reported as months as well, as the next check shows.
  EXPECT_EQ(abandon_message([] { (void)Date::min().advance(-1, TimeUnit::Months); }),
            "date out of range when subtracting months");
  EXPECT_EQ(abandon_message([] { (void)(Date::min() - Period{1, TimeUnit::Years}); }),
            "date out of range when subtracting months");
  EXPECT_EQ(abandon_message([] { (void)(Date::max() + Period{1, TimeUnit::Days}); }),
            "date out of range when adding days");
  // The last and the first day are still reachable.
  EXPECT_EQ(d(262142, 12, 30) + 1, Date::max());
  EXPECT_EQ(d(-262143, 1, 2) - 1, Date::min());
  EXPECT_EQ(d(262142, 11, 30).advance(1, TimeUnit::Months), d(262142, 12, 30));
  EXPECT_EQ(Date::max() - Date::min(), std::int64_t{Date::max().serial()} - Date::min().serial());
}

TEST(Date, CountsTooLargeForTheirUnitAbandon) {
  // Largest accepted day count: the 64-bit maximum divided by 1000 and then by 86400 is
  // 106751991167. One more is refused as a count; exactly this many passes that test and then
  // fails because the resulting date is out of range.
  constexpr std::int64_t span = std::numeric_limits<std::int64_t>::max() / 1000 / 86400;
  const Date x = d(2024, 1, 1);
  EXPECT_EQ(abandon_message([&] { (void)(x + (span + 1)); }), "valid day count");
  // The most negative 64-bit value has no positive counterpart, so a subtraction that simply
  // flipped the sign would overflow. It is refused as a count instead.
  EXPECT_EQ(abandon_message([&] { (void)(x - std::numeric_limits<std::int64_t>::min()); }), "valid day count");
  EXPECT_EQ(abandon_message([&] { (void)(x + std::numeric_limits<std::int64_t>::max()); }), "valid day count");
  EXPECT_EQ(abandon_message([&] { (void)(x + span); }), "date out of range when adding days");
  EXPECT_EQ(abandon_message([&] { (void)x.advance(std::numeric_limits<std::int32_t>::min(), TimeUnit::Months); }),
            "valid month count");
  // 2147483647 / 12 + 1 is 178956971 years, or 2147483652 months, just over the 32-bit limit. One
  // year fewer would still fit.
  EXPECT_EQ(abandon_message([&] { (void)x.advance(std::numeric_limits<std::int32_t>::max() / 12 + 1, TimeUnit::Years); }),
            "valid year count");
  EXPECT_EQ(abandon_message([&] { (void)(x - Period{std::numeric_limits<std::int32_t>::min(), TimeUnit::Years}); }),
            "valid year count");
  // Taking away a negative period moves forward, hence "adding". The same count of months passed
  // to advance above is refused as a count, while here it gets as far as the range check.
  EXPECT_EQ(abandon_message([&] { (void)(x - Period{std::numeric_limits<std::int32_t>::min(), TimeUnit::Months}); }),
            "date out of range when adding months");
  EXPECT_EQ(abandon_message([&] { (void)x.advance(std::numeric_limits<std::int32_t>::max(), TimeUnit::Days); }),
            "date out of range when adding days");
  // -2147483648 weeks are -15032385536 days. That no longer fits 32 bits but stays well within the
  // day-count limit, so the failure is about the range and not the count.
  EXPECT_EQ(abandon_message([&] { (void)x.advance(std::numeric_limits<std::int32_t>::min(), TimeUnit::Weeks); }),
            "date out of range when adding days");
}

TEST(Date, MovesByPeriods) {
  struct Case {
    Date from;
    Period by;
    bool subtract;
    Date expected;
  };
  using enum TimeUnit;
  // Month and year moves keep the day of the month and cut it to the length of the target month.
  // The cut is applied once, at the target: 31 October plus 4 months is 28 February, without first
  // becoming 30 November. A month end does not stick either, as 29 February plus 1 month is 29
  // March. The rows also cover negative lengths under subtraction and the step from year 1 to year
  // 0.
  const Case cases[] = {
      {d(2024, 1, 31), {1, Months}, false, d(2024, 2, 29)},
      {d(2023, 1, 31), {1, Months}, false, d(2023, 2, 28)},
      {d(2024, 2, 29), {1, Months}, false, d(2024, 3, 29)},
      {d(2024, 3, 31), {1, Months}, true, d(2024, 2, 29)},
      {d(2024, 2, 29), {1, Years}, false, d(2025, 2, 28)},
      {d(2024, 2, 29), {12, Months}, true, d(2023, 2, 28)},
      {d(2024, 2, 28), {1, Months}, false, d(2024, 3, 28)},
      {d(2024, 1, 1), {2, Weeks}, false, d(2024, 1, 15)},
      {d(2024, 1, 1), {1, Days}, true, d(2023, 12, 31)},
      {d(2024, 1, 31), {-1, Months}, false, d(2023, 12, 31)},
      {d(2024, 5, 31), {-3, Months}, true, d(2024, 8, 31)},
      {d(2024, 10, 31), {4, Months}, false, d(2025, 2, 28)},
      {d(2000, 2, 29), {100, Years}, false, d(2100, 2, 28)},
      {d(2000, 2, 29), {-400, Years}, false, d(1600, 2, 29)},
      {d(1, 3, 1), {1, Years}, true, d(0, 3, 1)},
      {d(2024, 1, 1), {0, Years}, false, d(2024, 1, 1)},
      {d(2024, 12, 15), {13, Months}, false, d(2026, 1, 15)},
  };
  for (const auto& c : cases) {
    const Date got = c.subtract ? c.from - c.by : c.from + c.by;
    EXPECT_EQ(got, c.expected) << c.from.to_string() << (c.subtract ? " - " : " + ") << c.by.to_string();
    // add_period and advance are counterparts of the plus operator, so the subtracting rows have
    // nothing to compare them with.
    if (!c.subtract) {
      EXPECT_EQ(c.from.add_period(c.by), c.expected);
      EXPECT_EQ(c.from.advance(c.by.length, c.by.units), c.expected);
    }
  }
}

TEST(Date, DayArithmetic) {
  EXPECT_EQ(d(2024, 3, 1) - d(2024, 2, 28), 2);
  EXPECT_EQ(d(2024, 2, 28) - d(2024, 3, 1), -2);
  EXPECT_EQ(d(2025, 1, 1) - d(2024, 1, 1), 366);
  // 100 * 365 plus the 25 leap days from 1904 to 2000. The 400-year span below has 97 leap days,
  // because 1700, 1800 and 1900 have none.
  EXPECT_EQ(d(2001, 1, 1) - d(1901, 1, 1), 36525);
  EXPECT_EQ(d(2001, 1, 1) - d(1601, 1, 1), 146097);
  Date x = d(2024, 12, 31);
  x += 1;
  EXPECT_EQ(x, d(2025, 1, 1));
  x -= 366;
  EXPECT_EQ(x, d(2024, 1, 1));
  EXPECT_EQ(x + -1, d(2023, 12, 31));
  EXPECT_LT(d(2024, 1, 1), d(2024, 1, 2));
  EXPECT_LT(Date(), d(-262143, 1, 2));
}

TEST(Date, MonthHelpers) {
  EXPECT_EQ(d(2024, 2, 10).end_of_month(), d(2024, 2, 29));
  EXPECT_EQ(d(2023, 12, 31).end_of_month(), d(2023, 12, 31));
  // The last supported day must be its own month end. Finding it by stepping to the first of the
  // next month would leave the range.
  EXPECT_EQ(Date::max().end_of_month(), Date::max());
  EXPECT_EQ(d(1900, 2, 1).days_in_month(), 28u);
  EXPECT_EQ(d(2000, 2, 1).days_in_month(), 29u);
  EXPECT_EQ(d(2024, 12, 31).day_of_year(), 366u);
  EXPECT_EQ(d(2023, 12, 31).day_of_year(), 365u);
  EXPECT_EQ(d(2023, 3, 1).day_of_year(), 60u);
  EXPECT_EQ(d(2024, 3, 1).day_of_year(), 61u);
  EXPECT_TRUE(Date::is_leap_year(2000));
  EXPECT_FALSE(Date::is_leap_year(1900));
  EXPECT_TRUE(Date::is_leap_year(0));
  EXPECT_FALSE(Date::is_leap_year(-100));
}

TEST(Date, NthWeekday) {
  EXPECT_EQ(Date::nth_weekday(3, Weekday::Wednesday, 3, 2024), d(2024, 3, 20));
  EXPECT_EQ(Date::nth_weekday(1, Weekday::Friday, 3, 2024), d(2024, 3, 1));
  EXPECT_EQ(Date::nth_weekday(5, Weekday::Thursday, 2, 2024), d(2024, 2, 29));
  // The Fridays of February 2024 are 2, 9, 16 and 23, so a fifth would be day 30. The result must
  // not spill over into March.
  EXPECT_EQ(abandon_message([] { (void)Date::nth_weekday(5, Weekday::Friday, 2, 2024); }),
            "valid date for nth weekday");
  // 1 January 2024 is a Monday, so the zeroth Monday would be day 1 - 7 = -6. A negative day fails
  // earlier, and with a different message, than the day 0 below.
  EXPECT_EQ(abandon_message([] { (void)Date::nth_weekday(0, Weekday::Monday, 1, 2024); }),
            "valid day for nth weekday");
  // 2024-03-01 is a Friday: the zeroth Thursday would be day 0.
  EXPECT_EQ(abandon_message([] { (void)Date::nth_weekday(0, Weekday::Thursday, 3, 2024); }),
            "valid date for nth weekday");
  // A wrong month is reported through the first day of that month, which cannot be constructed.
  EXPECT_EQ(abandon_message([] { (void)Date::nth_weekday(1, Weekday::Monday, 13, 2024); }), "Invalid date: 2024-13-1");

  // Against counting the matching days of each month.
  for (std::int32_t year : {1900, 2000, 2023, 2024}) {
    for (std::uint32_t month = 1; month <= 12; ++month) {
      for (Weekday w : jorvane::time::all_weekdays) {
        int seen = 0;
        // The loop ends when the month changes; for December the last step enters January of the
        // next year, which also ends it.
        for (Date x = d(year, month, 1); x.month() == month; x += 1) {
          if (x.weekday() != w) continue;
          ++seen;
          EXPECT_EQ(Date::nth_weekday(seen, w, month, year), x);
        }
        // seen now holds how often the weekday occurs in the month, 4 or 5, so the next ordinal
        // must be refused.
        EXPECT_EQ(abandon_message([&] { (void)Date::nth_weekday(seen + 1, w, month, year); }),
                  "valid date for nth weekday");
      }
    }
  }
}

TEST(Date, DisplayText) {
  EXPECT_EQ(d(2024, 3, 5).to_string(), "2024-03-05");
  EXPECT_EQ(d(0, 1, 1).to_string(), "0000-01-01");
  EXPECT_EQ(d(9999, 12, 31).to_string(), "9999-12-31");
  EXPECT_EQ(d(10000, 1, 1).to_string(), "+10000-01-01");
  EXPECT_EQ(d(-1, 6, 7).to_string(), "-0001-06-07");
  EXPECT_EQ(fmt::format("{}", d(2024, 3, 5)), "2024-03-05");
  // The width applies to the finished text: ten characters in a field of twelve get two leading
  // spaces.
  EXPECT_EQ(fmt::format("[{:>12}]", d(2024, 3, 5)), "[  2024-03-05]");
}

TEST(Date, FormatsEveryConversion) {
  const Date x = d(2024, 3, 5);  // a Tuesday, day 65
  struct Case {
    const char* format;
    const char* text;
  };
  // Day 65 is 31 + 29 + 5. For the week numbers, %U counts weeks from the first Sunday and %W from
  // the first Monday, with the days before that in week 0. With the year's first Monday on 1
  // January and its first Sunday on 7 January, 5 March is in week 9 by Sundays and week 10 by
  // Mondays.
  const Case cases[] = {
      {"%Y-%m-%d", "2024-03-05"}, {"%F", "2024-03-05"},     {"%D", "03/05/24"},       {"%e", " 5"},
      {"%d.%m.%y", "05.03.24"},   {"%C", "20"},             {"%j", "065"},            {"%b %h %B", "Mar Mar March"},
      {"%a %A", "Tue Tuesday"},   {"%u %w", "2 2"},         {"%U %W", "09 10"},       {"100%% %n%t", "100% \n\t"},
      {"no fields", "no fields"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(x.to_str(c.format), c.text) << c.format;
  EXPECT_EQ(d(2023, 1, 1).to_str("%U %W %u %w"), "01 00 7 0");  // a Sunday
  EXPECT_EQ(d(2024, 1, 1).to_str("%U %W"), "00 01");            // a Monday
  EXPECT_EQ(d(2024, 12, 31).to_str("%j %U %W"), "366 52 53");
  // Century and two-digit year split by rounding down, so %y is never negative: -2622 * 100 + 57 =
  // -262143. In the same way -5 is -1 * 100 + 95 below.
  EXPECT_EQ(Date().to_str("%C|%y"), "-2622|57");
  EXPECT_EQ(d(-5, 1, 1).to_str("%Y %C %y"), "-0005 -0001 95");
}

TEST(Date, FormatsItCannotRenderAbandon) {
  const Date x = d(2024, 3, 5);
  // Time fields, flags, modifiers, ISO week fields and a lone percent sign are refused. One such
  // item abandons the whole text, even after fields that could be written.
  for (const char* format : {"%H", "%Y-%m-%d %H:%M", "%", "abc%", "%-d", "%Ez", "%G", "%V"}) {
    EXPECT_THROW((void)x.to_str(format), Abandoned) << format;
  }
  EXPECT_EQ(abandon_message([&] { (void)x.to_str("%Q"); }), "date format cannot be rendered: %Q");
}

TEST(Date, ParsesUnderFormats) {
  struct Case {
    const char* text;
    const char* format;
    Date expected;
  };
  // Numbers may lack their leading zeros, and names match in any case. A two-digit year without a
  // century gives 2024 for 24 but 1969 for 69. Fields may repeat what others already say, as long
  // as they agree. A week number needs a weekday to fix the day: week 9 by Sundays starts on 3
  // March 2024, and weekday 2 makes it 5 March.
  const Case cases[] = {
      {"2024-03-05", "%Y-%m-%d", d(2024, 3, 5)},
      {"2024-3-5", "%Y-%m-%d", d(2024, 3, 5)},
      {"20240305", "%Y%m%d", d(2024, 3, 5)},
      {"05/03/2024", "%d/%m/%Y", d(2024, 3, 5)},
      {"03/05/24", "%D", d(2024, 3, 5)},
      {"03/05/69", "%D", d(1969, 3, 5)},
      {"2024-03-05", "%F", d(2024, 3, 5)},
      {" 5 March 2024", "%e %B %Y", d(2024, 3, 5)},
      {"5 mar 2024", "%e %b %Y", d(2024, 3, 5)},
      {"Tuesday, 5 MARCH 2024", "%A, %d %h %Y", d(2024, 3, 5)},
      {"Tue 2024-03-05", "%a %F", d(2024, 3, 5)},
      {"2024-065", "%Y-%j", d(2024, 3, 5)},
      {"2024 065 03 05 2", "%Y %j %m %d %u", d(2024, 3, 5)},
      {"2024 09 2", "%Y %U %w", d(2024, 3, 5)},
      {"2024 10 2", "%Y %W %u", d(2024, 3, 5)},
      {"20 24 03 05", "%C %y %m %d", d(2024, 3, 5)},
      {"-262143-01-01", "%Y-%m-%d", Date()},
      {"+262142-12-31", "%Y-%m-%d", Date::max()},
      {"-0001-06-07", "%Y-%m-%d", d(-1, 6, 7)},
      {"+10000-01-01", "%Y-%m-%d", d(10000, 1, 1)},
      {"0000-02-29", "%Y-%m-%d", d(0, 2, 29)},
      {"100% 2024-03-05", "100%% %F", d(2024, 3, 5)},
      {"2024 2024-03-05", "%Y %F", d(2024, 3, 5)},
  };
  for (const auto& c : cases) {
    const auto got = Date::from_str(c.text, c.format);
    ASSERT_TRUE(got) << c.text << " / " << c.format << ": " << got.error().to_string();
    EXPECT_EQ(*got, c.expected) << c.text << " / " << c.format;
  }
}

TEST(Date, ParseFailuresHaveTheirKinds) {
  struct Case {
    const char* text;
    const char* format;
    DateParseKind kind;
  };
  using enum DateParseKind;
  // OutOfRange covers values or dates that do not exist; Impossible covers fields that contradict
  // each other or name a week day outside the year. NotEnough means the text was read but does not
  // fix one day. Text that stops while it could still match is TooShort ("Ma"), and text that
  // cannot match is Invalid ("Mrz"). A bad format takes precedence: the row with %H also runs out
  // of text, yet gives BadFormat.
  const Case cases[] = {
      {"2024-13-01", "%Y-%m-%d", OutOfRange},
      {"2024-00-01", "%Y-%m-%d", OutOfRange},
      {"2024-01-32", "%Y-%m-%d", OutOfRange},
      {"2023-02-29", "%Y-%m-%d", OutOfRange},
      {"2024-04-31", "%Y-%m-%d", OutOfRange},
      {"+262143-01-01", "%Y-%m-%d", OutOfRange},
      {"-262144-12-31", "%Y-%m-%d", OutOfRange},
      {"2023-366", "%Y-%j", OutOfRange},
      {"2024 8", "%Y %u", OutOfRange},
      {"Wed 2024-03-05", "%a %F", Impossible},
      {"2024-03-05 3", "%F %u", Impossible},
      {"2024 064 03 05", "%Y %j %m %d", Impossible},
      {"2024 2025", "%Y %Y", Impossible},
      {"2024 19 24", "%Y %C %y", Impossible},
      {"2023 00 1", "%Y %U %u", Impossible},  // 2023 starts on a Sunday: its week 0 is empty
      {"2024 53 0", "%Y %U %w", Impossible},
      {"2024-03", "%Y-%m", NotEnough},
      {"03-05", "%m-%d", NotEnough},
      {"20", "%C", NotEnough},
      {"2024 09", "%Y %U", NotEnough},
      {"2024/03/05", "%Y-%m-%d", Invalid},
      {"2024-x3-05", "%Y-%m-%d", Invalid},
      {" 2024-03-05", "%Y-%m-%d", Invalid},
      {"2024 Mrz", "%Y %b", Invalid},
      {"+-2024", "%Y", Invalid},
      {"2024-03", "%Y-%m-%d", TooShort},
      {"2024-03-", "%Y-%m-%d", TooShort},
      {"", "%Y-%m-%d", TooShort},
      {"2024 Ma", "%Y %b", TooShort},
      {"-", "%Y", TooShort},
      {"2024-03-05 ", "%Y-%m-%d", TooLong},
      {"2024-03-055", "%Y-%m-%d", TooLong},
      {"2024-03-05", "%Y-%m-%d %H", BadFormat},
      {"2024-03-05", "%Y-%m-%", BadFormat},
      {"x", "%Q", BadFormat},
  };
  for (const auto& c : cases) {
    const auto got = Date::from_str(c.text, c.format);
    ASSERT_FALSE(got) << c.text << " / " << c.format << " gave " << got->to_string();
    EXPECT_EQ(got.error().kind(), ErrorKind::DateParsing);
    EXPECT_EQ(got.error().date_parse_kind(), c.kind) << c.text << " / " << c.format << ": " << got.error().to_string();
  }
  EXPECT_EQ(Date::from_str("2024-13-01", "%Y-%m-%d").error().to_string(), "Date parsing error: input is out of range");
}

TEST(Date, TextRoundTrips) {
  const char* formats[] = {"%Y-%m-%d", "%F", "%d %B %Y", "%a %e %b %Y", "%Y-%j", "%C%y%m%d", "%Y %U %w", "%Y %W %u"};
  // Twelve days from each start cover year ends and both range ends. From 9999-12-25 the run
  // crosses into five-digit years, and from 262142-12-20 the twelfth day is exactly Date::max(),
  // so a longer loop would abandon there.
  const Date starts[] = {d(1899, 12, 25), d(1999, 12, 20), d(2023, 12, 25), Date(), d(-1, 12, 20),
                         d(262142, 12, 20), d(9999, 12, 25)};
  for (const Date start : starts) {
    for (int i = 0; i < 12; ++i) {
      const Date x = start + i;
      for (const char* format : formats) {
        const std::string text = x.to_str(format);
        const auto back = Date::from_str(text, format);
        ASSERT_TRUE(back) << text << " / " << format << ": " << back.error().to_string();
        EXPECT_EQ(*back, x) << text << " / " << format;
      }
    }
  }
}

// Whatever a format writes it reads back as the same day, over the whole
// range: years past 9999 and before 0 carry a sign and more digits, which a
// compact format once let run into the next field ("+100000101" read back as
// 100000-10-01). Every day around the points where years change width, and a
// prime stride through the rest, so that all weekdays and days of the year occur.
TEST(Date, EveryFormatWithTheYearReadsBackOverTheWholeRange) {
  // Many of these put the year directly before another number, a literal digit or a second year,
  // where the reader has no separator to tell it where the year stops.
  const char* formats[] = {
      "%Y%m%d", "%Y%j",   "%C%y%m%d", "%C%y%j",   "%d%m%Y",  "%m%d%Y", "%j%Y",     "%y%m%d%C",
      "%Y%U%w", "%Y%W%u", "%w%U%Y",   "%Y%b%d",   "%d%b%Y",  "%Y%B%e", "%e%m%Y",   "%Y%m%e",
      "%Y%e%m", "%Y1%m%d", "%Y%F",    "%F%Y%j",   "%Y-%m-%d", "%a %e %b %Y"};
  std::vector<Date> days;
  for (const std::int32_t year : {-262143, -10000, -1000, -100, -1, 0, 1, 99, 100, 999, 1000, 9999, 10000, 99999,
                                  100000, 262142}) {
    const Date middle = *Date::from_ymd(year, 1, 1);
    for (std::int64_t k = -400; k <= 400; ++k) {
      // 400 days on both sides of 1 January take in the whole year before and after. Near the
      // range ends some of these serials have no date, and the empty result drops them.
      if (const auto x = Date::from_serial(std::int64_t{middle.serial()} + k)) days.push_back(*x);
    }
  }
  // 4999 is not a multiple of 7, so successive samples fall on different weekdays. The stride
  // yields about 38,000 days.
  for (std::int64_t serial = Date::min().serial(); serial <= Date::max().serial(); serial += 4999) {
    days.push_back(*Date::from_serial(serial));
  }
  // The stride need not land on the last day, so it is added by hand.
  days.push_back(Date::max());
  for (const char* format : formats) {
    int failures = 0;
    for (const Date x : days) {
      const std::string text = x.to_str(format);
      const auto back = Date::from_str(text, format);
      if (back && *back == x) continue;
      ADD_FAILURE() << x.to_string() << " wrote '" << text << "' under " << format << ", read back as "
                    << (back ? back->to_string() : back.error().to_string());
      // Reports at most five days per format, then moves on to the next format.
      if (++failures == 5) break;
    }
  }
  // When a digit may follow, a signed year is padded to six digits, the most a supported year can
  // have. The text splits as +010000, 01, 01, and the month begins at a fixed place.
  EXPECT_EQ(d(10000, 1, 1).to_str("%Y%m%d"), "+0100000101");
  EXPECT_EQ(d(-5, 3, 1).to_str("%Y%m%d"), "-0000050301");
  EXPECT_EQ(d(10000, 1, 1).to_str("%Y-%m-%d"), "+10000-01-01");  // a separator ends the year: no padding
  EXPECT_EQ(d(10000, 1, 1).to_str("%Y %m"), "+10000 01");
}

TEST(Date, HashesAsKeys) {
  std::unordered_set<Date> days;
  const Date start = d(2024, 1, 1);
  for (int i = 0; i < 1000; ++i) days.insert(start + i);
  // The second pass inserts equal dates built anew, so the size stays at 1000 only if equal dates
  // have equal hashes and compare equal.
  for (int i = 0; i < 1000; ++i) days.insert(start + i);
  EXPECT_EQ(days.size(), 1000u);
  EXPECT_TRUE(days.contains(d(2024, 6, 30)));
  EXPECT_FALSE(days.contains(d(2023, 12, 31)));
  // Stricter than the standard library requires, which lets unequal keys share a hash.
  // Neighbouring days must differ here.
  EXPECT_NE(std::hash<Date>{}(start), std::hash<Date>{}(start + 1));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
