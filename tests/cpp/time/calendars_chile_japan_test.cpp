// The holiday rules of Chile and Japan.
#include <gtest/gtest.h>

#include "calendars_testing.hpp"
#include "time/calendar.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace calendars_testing;
using jorvane::time::Chile;
using jorvane::time::Japan;

TEST(ChileRules, HolidaysAcrossTheRuleChanges) {
  const DayCase cases[] = {
      {d(2017, 1, 2), false},  {d(2012, 1, 2), true},    // 2 January moved to Monday from 2016
      {d(2024, 1, 1), false},  {d(2024, 2, 29), true},
      {d(2024, 3, 29), false}, {d(2024, 5, 1), false},  {d(2024, 5, 21), false},  // Good Friday
      {d(2021, 6, 21), false}, {d(2019, 6, 21), true},   // 21 June from 2021
      {d(2020, 6, 29), false}, {d(2018, 7, 2), false},  {d(2023, 6, 29), true},  // Saint Peter and Saint Paul
      {d(2023, 6, 26), false},
      {d(2024, 7, 16), false}, {d(2024, 8, 15), false},
      {d(2024, 9, 18), false}, {d(2024, 9, 19), false},
      {d(2018, 9, 17), false}, {d(2021, 9, 17), false}, {d(2010, 9, 17), true},  // the bridge days
      {d(2007, 9, 17), false}, {d(2001, 9, 17), true},
      {d(2019, 9, 20), false}, {d(2013, 9, 20), false}, {d(2002, 9, 20), true},
      {d(2020, 10, 12), false}, {d(2022, 10, 12), true}, {d(2012, 10, 15), false},  // Discovery of Two Worlds
      {d(2017, 10, 27), false}, {d(2018, 11, 2), false}, {d(2017, 10, 31), true},  // Reformation Day
      {d(2023, 10, 27), false}, {d(2023, 10, 31), true}, {d(2024, 10, 31), false}, {d(2005, 10, 31), true},
      {d(2024, 11, 1), false},  {d(2024, 12, 25), false}, {d(2024, 12, 31), false},
      {d(2024, 12, 9), true},   // 8 December on a Sunday is not moved
      {d(2024, 6, 15), false},  {d(2024, 6, 14), true},
  };
  expect_days(calendar("Chile(SSE)"), cases);
}

// The National Day of Indigenous Peoples: 21 June in 2021, then the day of
// the June solstice in Santiago (UTC-4), whose instant moves between the
// evening of the 20th and the 21st.
TEST(ChileRules, IndigenousPeoplesDayOnTheSolstice) {
  struct Case {
    std::int32_t year;
    std::uint32_t day;  // of June
  };
  const Case cases[] = {{2021, 21}, {2022, 21}, {2023, 21}, {2024, 20}, {2025, 20}, {2026, 21}, {2027, 21},
                        {2028, 20}, {2029, 20}, {2030, 21}, {2031, 21}, {2032, 20}, {2033, 20}};
  const Calendar chile = calendar("Chile(SSE)");
  for (const Case& k : cases) {
    for (const std::uint32_t day : {20u, 21u}) {
      const Date x = d(k.year, 6, day);
      if (x.weekday() == jorvane::time::Weekday::Saturday || x.weekday() == jorvane::time::Weekday::Sunday) continue;
      EXPECT_EQ(chile.is_business_day(x), day != k.day) << x.to_string();
    }
  }
}

TEST(ChileRules, OneOffHolidays) {
  const DayCase cases[] = {
      {d(2017, 4, 19), false}, {d(2017, 4, 18), true}, {d(2017, 4, 20), true},  // census
      {d(2018, 1, 16), false}, {d(2018, 1, 15), true}, {d(2018, 1, 17), true},  // papal visit
      {d(2022, 9, 16), false}, {d(2022, 9, 15), true}, {d(2023, 9, 15), true},
  };
  expect_days(calendar("Chile(SSE)"), cases);
}

TEST(ChileRules, MovingHolidaysAndTheEasterRange) {
  EXPECT_TRUE(Chile::is_reformation_day(27, 10, 2017));
  EXPECT_FALSE(Chile::is_reformation_day(31, 10, 2017));
  EXPECT_TRUE(Chile::is_reformation_day(2, 11, 2018));
  EXPECT_FALSE(Chile::is_reformation_day(2, 11, 2007));
  EXPECT_TRUE(Chile::is_independence_day(17, 9, 2021));
  EXPECT_FALSE(Chile::is_independence_day(17, 9, 2010));
  EXPECT_TRUE(Chile::is_army_day(20, 9, 2019));
  EXPECT_TRUE(Chile::is_discovery_of_two_worlds(15, 10, 2012));
  EXPECT_TRUE(Chile::is_saint_peter_and_saint_paul_day(2, 7, 2018));
  EXPECT_FALSE(Chile::is_saint_peter_and_saint_paul_day(29, 6, 2023));

  const Calendar chile = calendar("Chile(SSE)");
  EXPECT_FALSE(chile.is_business_day(d(1900, 1, 1)));
  EXPECT_FALSE(chile.is_business_day(d(2200, 1, 1)));
  EXPECT_FALSE(chile.is_business_day(d(1900, 1, 6)));  // a Saturday
  EXPECT_EQ(abandon_message([&] { (void)chile.is_business_day(d(1900, 1, 2)); }), "valid easter index");
  EXPECT_EQ(abandon_message([&] { (void)chile.is_business_day(d(2200, 6, 2)); }), "valid easter index");
}

TEST(JapanRules, HolidaysAcrossTheRuleChanges) {
  const DayCase cases[] = {
      {d(2024, 3, 20), false}, {d(2024, 3, 21), true},   // vernal equinox
      {d(2024, 9, 23), false},                            // autumnal equinox on Sunday 22 September
      {d(2025, 9, 23), false}, {d(2023, 3, 21), false}, {d(2012, 9, 21), true},
      {d(2019, 5, 6), false},                             // Children's Day on a Sunday
      {d(2008, 5, 6), false},                             // a run of holidays from a Sunday, from 2007
      {d(2006, 5, 4), false},  {d(1988, 5, 4), false},  {d(1979, 5, 4), true},  // between two holidays
      {d(2024, 1, 2), false},  {d(2024, 1, 3), false},  {d(2024, 12, 31), false},
      {d(2019, 12, 23), true}, {d(2018, 12, 24), false}, {d(2018, 12, 21), true},  // the Emperor's Birthday
      {d(2020, 2, 24), false}, {d(2018, 2, 23), true},
      {d(2020, 10, 12), true}, {d(2021, 10, 11), true}, {d(2022, 10, 10), false},  // Sports Day moved
      {d(2020, 7, 23), false}, {d(2020, 7, 24), false}, {d(2020, 7, 20), true},
      {d(2021, 7, 22), false}, {d(2021, 7, 23), false}, {d(2021, 7, 19), true},
      {d(2020, 8, 10), false}, {d(2020, 8, 11), true},  {d(2021, 8, 9), false},  {d(2021, 8, 11), true},
      {d(2019, 4, 30), false}, {d(2019, 5, 1), false},  {d(2019, 5, 2), false},  {d(2019, 10, 22), false},
      {d(1999, 1, 15), false}, {d(2000, 1, 10), false}, {d(2000, 1, 14), true},
      {d(1989, 2, 24), false}, {d(1959, 4, 10), false}, {d(1993, 6, 9), false}, {d(1990, 11, 12), false},
      {d(1973, 4, 30), false}, {d(1956, 4, 30), true},   // substitute holidays from 12 April 1973
      {d(1948, 4, 29), true},  {d(1948, 11, 3), false}, {d(1948, 1, 2), false},  // the holiday law of July 1948
      {d(1800, 1, 2), false},  {d(1800, 1, 7), true},   {d(3000, 1, 1), false},
      {d(2024, 6, 15), false}, {d(2024, 6, 14), true},
  };
  expect_days(calendar("Japan"), cases);
}

TEST(JapanRules, EquinoxDays) {
  // Vernal 2024 the 20th, autumnal 2024 the 22nd, 2025 the 23rd, vernal 1979 the 21st,
  // autumnal 2012 the 22nd (the formula gives 22.999).
  EXPECT_TRUE(Japan::national_holiday(d(2024, 3, 20)));
  EXPECT_TRUE(Japan::national_holiday(d(2024, 9, 22)));
  EXPECT_FALSE(Japan::national_holiday(d(2024, 9, 23)));  // only a substitute
  EXPECT_TRUE(Japan::national_holiday(d(2025, 9, 23)));
  EXPECT_TRUE(Japan::national_holiday(d(1979, 3, 21)));
  EXPECT_TRUE(Japan::national_holiday(d(2012, 9, 22)));
  EXPECT_FALSE(Japan::national_holiday(d(2012, 9, 23)));
  EXPECT_FALSE(Japan::national_holiday(d(1948, 3, 21)));  // before the law
}

TEST(JapanRules, PublishedHolidaysOf2024AndTheRangeEnds) {
  EXPECT_EQ(texts(Calendar(Japan()).holiday_list(d(2024, 1, 1), d(2024, 12, 31), false)),
            texts({d(2024, 1, 1), d(2024, 1, 2), d(2024, 1, 3), d(2024, 1, 8), d(2024, 2, 12), d(2024, 2, 23),
                   d(2024, 3, 20), d(2024, 4, 29), d(2024, 5, 3), d(2024, 5, 6), d(2024, 7, 15), d(2024, 8, 12),
                   d(2024, 9, 16), d(2024, 9, 23), d(2024, 10, 14), d(2024, 11, 4), d(2024, 12, 31)}));
  // The neighbouring days looked at may leave the range: an abandonment, never a crash.
  const Calendar japan = Japan();
  for (const Date x : {Date::max(), Date::max() - 1, Date::min() + 1}) {
    try {
      (void)japan.is_business_day(x);
    } catch (const jorvane::utils::Abandoned&) {
    }
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
