// The seven United States markets across their rule changes, and their
// published holiday lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "calendars_testing.hpp"
#include "time/calendar.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace calendars_testing;
using jorvane::time::UnitedStates;
using Market = UnitedStates::Market;

// In the markets' order; one letter per market in the table below.
constexpr std::array markets{Market::Settlement, Market::LiborImpact, Market::Nyse, Market::GovernmentBond,
                             Market::Nerc, Market::FederalReserve, Market::Sofr};

// The letter at position m belongs to markets[m], so both must keep the same order. Each string
// needs seven letters: with six, the last market would read the closing zero, which is not 'B' and
// would pass as an expected holiday.
struct MarketsCase {
  Date date;
  const char* expected;  // Settlement, LiborImpact, Nyse, GovernmentBond, Nerc, FederalReserve, Sofr: B or H
  const char* why;
};

TEST(UnitedStatesRules, EveryMarketAcrossTheRuleChanges) {
  // The rows are chosen where the markets differ or a rule starts or ends. For 3 July 2020,
  // "HBHHBBH" says that LiborImpact, Nerc and FederalReserve trade while the other four keep the
  // Saturday holiday on the Friday before. The row for 3 July 2009 has LiborImpact closed as well,
  // which pins its change in 2015.
  const MarketsCase cases[] = {
      {d(2024, 1, 1), "HHHHHHH", "New Year's Day"},
      {d(2023, 1, 2), "HHHHHHH", "New Year's Day on a Sunday"},
      {d(2021, 12, 31), "HHBBBBB", "New Year's Day 2022 on a Saturday"},
      {d(2022, 1, 3), "BBBBBBB", "the Monday after a Saturday New Year"},
      {d(2024, 1, 15), "HHHHBHH", "Martin Luther King's Birthday"},
      {d(1983, 1, 17), "HHBHBHH", "its first year"},
      {d(1982, 1, 18), "BBBBBBB", "before 1983"},
      {d(1997, 1, 20), "HHBHBHH", "the exchange before 1998"},
      {d(1998, 1, 19), "HHHHBHH", "the exchange from 1998"},
      {d(2024, 2, 19), "HHHHBHH", "Washington's Birthday"},
      {d(1969, 2, 21), "HHHHBBH", "22 February 1969 on a Saturday"},
      {d(1970, 2, 23), "HHHHBHH", "22 February 1970 on a Sunday"},
      {d(1971, 2, 15), "HHHHBHH", "third Monday of February from 1971"},
      {d(1971, 2, 22), "BBBBBBB", "22 February itself from 1971"},
      {d(2024, 3, 29), "BBHHBBH", "Good Friday"},
      {d(2021, 4, 2), "BBHBBBH", "Good Friday on an employment-report day"},
      {d(1994, 4, 1), "BBHHBBH", "the same before 1996"},
      {d(2024, 5, 27), "HHHHHHH", "Memorial Day"},
      {d(1970, 5, 29), "HHHHBBH", "30 May 1970 on a Saturday"},
      {d(1976, 5, 31), "HHHHHHH", "last Monday of May"},
      {d(2021, 6, 18), "BBBBBBB", "Juneteenth before 2022"},
      {d(2022, 6, 20), "HHHHBHH", "Juneteenth 2022 on a Sunday"},
      {d(2024, 6, 19), "HHHHBHH", "Juneteenth"},
      {d(2027, 6, 18), "HHHHBBH", "Juneteenth 2027 on a Saturday"},
      {d(2024, 7, 4), "HHHHHHH", "Independence Day"},
      {d(2020, 7, 3), "HBHHBBH", "4 July 2020 on a Saturday"},
      {d(2021, 7, 5), "HBHHHHH", "4 July 2021 on a Sunday"},
      {d(2009, 7, 3), "HHHHBBH", "4 July 2009 on a Saturday, before 2015"},
      {d(2010, 7, 5), "HHHHHHH", "4 July 2010 on a Sunday, before 2015"},
      {d(2024, 9, 2), "HHHHHHH", "Labor Day"},
      {d(2024, 10, 14), "HHBHBHH", "Columbus Day"},
      {d(1970, 10, 12), "BBBBBBB", "Columbus Day before 1971"},
      {d(1976, 10, 25), "HHBHBHH", "Veterans Day in October, 1971 to 1977"},
      {d(1976, 11, 11), "BBBBBBB", "11 November 1976"},
      {d(1978, 11, 10), "HHBBBBB", "11 November 1978 on a Saturday, moved only where the federal rule moves it"},
      {d(2024, 11, 11), "HHBHBHH", "Veterans Day"},
      {d(2018, 11, 12), "HHBHBHH", "Veterans Day 2018 on a Sunday"},
      {d(2023, 11, 10), "HHBBBBB", "Veterans Day 2023 on a Saturday"},
      {d(2024, 11, 28), "HHHHHHH", "Thanksgiving"},
      {d(2024, 11, 29), "BBBBBBB", "the day after Thanksgiving"},
      {d(2024, 12, 25), "HHHHHHH", "Christmas"},
      {d(2021, 12, 24), "HHHHBBH", "Christmas 2021 on a Saturday"},
      {d(2022, 12, 26), "HHHHHHH", "Christmas 2022 on a Sunday"},
      {d(1994, 4, 27), "BBHBBBB", "national day of mourning"},
      {d(2001, 9, 11), "BBHBBBB", "exchange closed"},
      {d(2001, 9, 14), "BBHBBBB", "exchange closed"},
      {d(2001, 9, 17), "BBBBBBB", "exchange reopened"},
      {d(2004, 6, 11), "BBHHBBH", "national day of mourning"},
      {d(2007, 1, 2), "BBHBBBB", "exchange closed"},
      {d(2012, 10, 29), "BBHBBBB", "hurricane"},
      {d(2012, 10, 30), "BBHHBBH", "hurricane"},
      {d(2018, 12, 5), "BBHHBBH", "national day of mourning"},
      {d(2025, 1, 9), "BBHBBBB", "national day of mourning"},
      {d(2024, 6, 15), "HHHHHHH", "a Saturday"},
      {d(2024, 6, 14), "BBBBBBB", "a Friday"},
  };
  // The calendar is built once for each market and then run through all rows. The check is
  // non-fatal, so one changed rule shows all the markets and dates it touches.
  for (std::size_t m = 0; m < markets.size(); ++m) {
    const Calendar c = UnitedStates(markets[m]);
    for (const auto& k : cases) {
      EXPECT_EQ(c.is_business_day(k.date), k.expected[m] == 'B') << c.impl_name() << " " << k.date.to_string()
                                                                  << " (" << k.why << ")";
    }
  }
}

// Where the federal rule moves a Saturday holiday to the Friday before, it
// moves Veterans Day too; the markets that keep a Saturday 11 November
// unmoved trade on the Friday.
TEST(UnitedStatesRules, VeteransDayOnASaturday) {
  // All years here lie after 1977, when the holiday had returned from October to 11 November, and
  // in each of them that date is a Saturday.
  for (const std::int32_t year : {2000, 2006, 2017, 2023, 2028, 2034, 2045, 2051, 2056}) {
    const Date friday = d(year, 11, 10);
    // Guards the list itself: with a year in which the 10th is not a Friday, the checks below
    // would test something else.
    ASSERT_EQ(friday.weekday(), jorvane::time::Weekday::Friday) << year;
    // The flag tells whether the market is closed on that Friday. The first pair is spelled out so
    // that the list's element type can be deduced, and the others then follow as plain braces.
    for (const auto& [market, holiday] : {std::pair{Market::Settlement, true}, {Market::LiborImpact, true},
                                          {Market::FederalReserve, false}, {Market::GovernmentBond, false},
                                          {Market::Sofr, false}, {Market::Nyse, false}, {Market::Nerc, false}}) {
      const Calendar c = UnitedStates(market);
      EXPECT_EQ(c.is_business_day(friday), !holiday) << c.impl_name() << " " << friday.to_string();
      // No market moves a Saturday holiday forward, so the Monday after is open for all seven. A
      // Sunday 11 November is the case that moves to Monday.
      EXPECT_TRUE(c.is_business_day(d(year, 11, 13))) << c.impl_name() << " the Monday after, " << year;
    }
  }
}

// From 1996 the bond market trades on a Good Friday that falls on the first
// Friday of April, the day of the employment report; on every other day it
// keeps the Sofr rules.
TEST(UnitedStatesRules, GovernmentBondTradesOnEmploymentReportGoodFridays) {
  // The two markets are compared directly, so their common rules cancel out and what is left is
  // the employment-report exception.
  const Calendar sofr = UnitedStates(Market::Sofr), bonds = UnitedStates(Market::GovernmentBond);
  // Each date is a Good Friday from 1 to 7 April, the range in which a month's first Friday lies,
  // with 1 April 2067 and 7 April 2023 at its two ends.
  const Date traded[] = {d(1996, 4, 5),  d(1999, 4, 2), d(2007, 4, 6), d(2010, 4, 2),
                         d(2012, 4, 6),  d(2015, 4, 3), d(2021, 4, 2), d(2023, 4, 7),
                         d(2026, 4, 3),  d(2034, 4, 7), d(2067, 4, 1)};
  for (const Date x : traded) {
    EXPECT_FALSE(sofr.is_business_day(x)) << x.to_string();  // a Good Friday
    EXPECT_TRUE(bonds.is_business_day(x)) << x.to_string();
  }
  // Earlier, or later in April, or in March: a holiday as under Sofr.
  for (const Date x : {d(1988, 4, 1), d(1994, 4, 1), d(2020, 4, 10), d(2022, 4, 15), d(2024, 3, 29), d(2025, 4, 18)}) {
    // 1 April 1988 and 1994 fail on the year, 10, 15 and 18 April on being later than the first
    // Friday, and 29 March on the month. Each condition of the exception is thus missed at least
    // once.
    EXPECT_FALSE(sofr.is_business_day(x)) << x.to_string();
    EXPECT_FALSE(bonds.is_business_day(x)) << x.to_string();
  }
  std::vector<Date> differences;
  // Runs over exactly the years of the Easter table. Both calendars read it, so a day further out
  // on either side would abandon the test.
  for (Date x = d(1901, 1, 1); x <= d(2199, 12, 31); x += 1) {
    if (sofr.is_business_day(x) != bonds.is_business_day(x)) differences.push_back(x);
  }
  for (const Date x : differences) {
    // Any difference must fit the exception: 1996 or later, in the first seven days of April, and
    // with the bond market as the one that is open.
    EXPECT_TRUE(x.year() >= 1996 && x.month() == 4 && x.day() <= 7 && bonds.is_business_day(x)) << x.to_string();
  }
  // The reverse direction: the scan must have found the listed dates. It may also find others, so
  // the list above need not be complete.
  for (const Date x : traded) EXPECT_NE(std::find(differences.begin(), differences.end(), x), differences.end());
}

// The dates must be in ascending order, because they are compared position by position with the
// list the calendar returns.
struct HolidayYear {
  Market market;
  std::int32_t year;
  std::vector<Date> holidays;  // weekdays only
};

TEST(UnitedStatesRules, PublishedHolidayLists) {
  // A full list also finds holidays too many. Settlement 2021 has eleven dates with New Year in it
  // twice, on 1 January and on 31 December, because 1 January 2022 was a Saturday and is kept on
  // the day before. FederalReserve does not move Saturdays, so its 2022 list starts on 17 January
  // and its 2021 list has no 24 December. GovernmentBond 2021 lacks 2 April, a Good Friday on
  // which it trades.
  const HolidayYear years[] = {
      {Market::Settlement, 2024, {d(2024, 1, 1), d(2024, 1, 15), d(2024, 2, 19), d(2024, 5, 27), d(2024, 6, 19),
                                  d(2024, 7, 4), d(2024, 9, 2), d(2024, 10, 14), d(2024, 11, 11), d(2024, 11, 28),
                                  d(2024, 12, 25)}},
      {Market::Settlement, 2021, {d(2021, 1, 1), d(2021, 1, 18), d(2021, 2, 15), d(2021, 5, 31), d(2021, 7, 5),
                                  d(2021, 9, 6), d(2021, 10, 11), d(2021, 11, 11), d(2021, 11, 25), d(2021, 12, 24),
                                  d(2021, 12, 31)}},
      {Market::Settlement, 2023, {d(2023, 1, 2), d(2023, 1, 16), d(2023, 2, 20), d(2023, 5, 29), d(2023, 6, 19),
                                  d(2023, 7, 4), d(2023, 9, 4), d(2023, 10, 9), d(2023, 11, 10), d(2023, 11, 23),
                                  d(2023, 12, 25)}},
      {Market::GovernmentBond, 2021, {d(2021, 1, 1), d(2021, 1, 18), d(2021, 2, 15), d(2021, 5, 31), d(2021, 7, 5),
                                      d(2021, 9, 6), d(2021, 10, 11), d(2021, 11, 11), d(2021, 11, 25),
                                      d(2021, 12, 24)}},
      {Market::FederalReserve, 2022, {d(2022, 1, 17), d(2022, 2, 21), d(2022, 5, 30), d(2022, 6, 20), d(2022, 7, 4),
                                      d(2022, 9, 5), d(2022, 10, 10), d(2022, 11, 11), d(2022, 11, 24),
                                      d(2022, 12, 26)}},
      {Market::FederalReserve, 2021, {d(2021, 1, 1), d(2021, 1, 18), d(2021, 2, 15), d(2021, 5, 31), d(2021, 7, 5),
                                      d(2021, 9, 6), d(2021, 10, 11), d(2021, 11, 11), d(2021, 11, 25)}},
      {Market::Nyse, 2024, {d(2024, 1, 1), d(2024, 1, 15), d(2024, 2, 19), d(2024, 3, 29), d(2024, 5, 27),
                            d(2024, 6, 19), d(2024, 7, 4), d(2024, 9, 2), d(2024, 11, 28), d(2024, 12, 25)}},
      {Market::Nyse, 2022, {d(2022, 1, 17), d(2022, 2, 21), d(2022, 4, 15), d(2022, 5, 30), d(2022, 6, 20),
                            d(2022, 7, 4), d(2022, 9, 5), d(2022, 11, 24), d(2022, 12, 26)}},
      {Market::Nerc, 2024, {d(2024, 1, 1), d(2024, 5, 27), d(2024, 7, 4), d(2024, 9, 2), d(2024, 11, 28),
                            d(2024, 12, 25)}},
      {Market::Sofr, 2024, {d(2024, 1, 1), d(2024, 1, 15), d(2024, 2, 19), d(2024, 3, 29), d(2024, 5, 27),
                            d(2024, 6, 19), d(2024, 7, 4), d(2024, 9, 2), d(2024, 10, 14), d(2024, 11, 11),
                            d(2024, 11, 28), d(2024, 12, 25)}},
  };
  for (const auto& y : years) {
    const Calendar c = UnitedStates(y.market);
    // The last argument, false, leaves out the weekends, which the expected lists do not contain.
    EXPECT_EQ(texts(c.holiday_list(d(y.year, 1, 1), d(y.year, 12, 31), false)), texts(y.holidays))
        << c.impl_name() << " " << y.year;
  }
}

// The seven markets fall into two groups. Those that keep Good Friday need the date of Easter and
// abandon outside 1901 to 2199, while the other four work for years on either side.
TEST(UnitedStatesRules, OnlyTheMarketsWithGoodFridayReadTheEasterTable) {
  for (const Market m : {Market::Sofr, Market::GovernmentBond, Market::Nyse}) {
    const Calendar c = UnitedStates(m);
    EXPECT_FALSE(c.is_business_day(d(1900, 1, 1))) << c.impl_name();  // decided before the table
    EXPECT_FALSE(c.is_business_day(d(1900, 1, 6))) << c.impl_name();  // a Saturday
    // An ordinary weekday in early January is settled by none of the earlier tests, so the rule
    // goes on to Good Friday and needs the table, even though Easter is months away.
    EXPECT_EQ(abandon_message([&] { (void)c.is_business_day(d(1900, 1, 3)); }), "valid easter index");
    EXPECT_EQ(abandon_message([&] { (void)c.is_business_day(d(2200, 1, 3)); }), "valid easter index");
  }
  // A Good Friday rule added to one of these four would limit its range of years, and the dates in
  // 1850 and 2250 would show it.
  for (const Market m : {Market::Settlement, Market::LiborImpact, Market::Nerc, Market::FederalReserve}) {
    const Calendar c = UnitedStates(m);
    EXPECT_TRUE(c.is_business_day(d(1850, 1, 3))) << c.impl_name();
    EXPECT_FALSE(c.is_business_day(d(2250, 12, 25))) << c.impl_name();
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
