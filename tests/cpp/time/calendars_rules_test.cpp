// The Easter table and the holiday rules of TARGET, the United Kingdom and
// Brazil, checked against published holiday dates.
#include <gtest/gtest.h>

#include "calendars_testing.hpp"
#include "time/calendar.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace calendars_testing;
using jorvane::time::Brazil;
using jorvane::time::UnitedKingdom;

// Easter Sunday by Gauss's method with its two exceptions: a different
// derivation from the computus the library uses.
Date gauss_easter_sunday(std::int32_t y) {
  // Remainders and divisions truncate toward zero in C++, so these formulas hold for years that
  // are not negative; the tests call them from 1583 to 4099. For 2024 this gives a = 10, b = 0, c
  // = 1 and k = 20.
  const int a = y % 19, b = y % 4, c = y % 7, k = y / 100;
  const int p = (13 + 8 * k) / 25, q = k / 4;
  // m and n change with the century alone. For 2024, p = 6 and q = 5 give m = 24 and n = 5.
  const int m = (15 - p + k - q) % 30, n = (4 + k - q) % 7;
  // dd leads to the spring full moon and e on to the Sunday after it. For 2024, dd = (190 + 24) %
  // 30 = 4 and e = (0 + 4 + 24 + 5) % 7 = 5, so Easter is 22 + 4 + 5 = 31 March.
  const int dd = (19 * a + m) % 30, e = (2 * b + 4 * c + 6 * dd + n) % 7;
  // Without this exception the sum would be 22 + 29 + 6 = 57, or 26 April, a day later than Easter
  // can fall. In 1981, dd is 29 and e is 6, and Easter moves a week earlier to 19 April.
  if (dd == 29 && e == 6) return d(y, 4, 19);
  // The second exception turns 25 April into 18 April, as in 1954, where dd = 28, e = 6 and (11 *
  // 24 + 11) % 30 = 5.
  if (dd == 28 && e == 6 && (11 * m + 11) % 30 < 19) return d(y, 4, 18);
  // Counts days from the start of March, so 32 stands for 1 April. For 1943 it is 22 + 29 + 5 =
  // 56, which gives 25 April.
  const int march = 22 + dd + e;
  return march <= 31 ? d(y, 3, static_cast<unsigned>(march)) : d(y, 4, static_cast<unsigned>(march - 31));
}

TEST(EasterTable, PublishedDatesAndRange) {
  using jorvane::time::easter_monday;
  // The results are days of the year, counted from 1, for Easter Monday and not for the Sunday. 98
  // in 1901 is 8 April. 1901 and 2199 are the first and last years the table holds.
  EXPECT_EQ(easter_monday(1901), 98u);
  EXPECT_EQ(easter_monday(1902), 90u);
  EXPECT_EQ(easter_monday(2000), 115u);
  EXPECT_EQ(easter_monday(2008), 84u);
  // In a leap year the same number is one date earlier: 92 is 1 April in 2024 but would be 2 April
  // in a common year.
  EXPECT_EQ(easter_monday(2024), 92u);
  EXPECT_EQ(easter_monday(2025), 111u);
  EXPECT_EQ(easter_monday(2199), 105u);
  // The latest Easter of the table (25 April 1943, 2038) and an early one (23 March 1913).
  EXPECT_EQ(easter_monday(1943), (d(1943, 4, 26)).day_of_year());
  EXPECT_EQ(easter_monday(2038), (d(2038, 4, 26)).day_of_year());
  EXPECT_EQ(easter_monday(1913), (d(1913, 3, 24)).day_of_year());
  // The years next to both ends must abandon instead of reading outside the table.
  EXPECT_EQ(abandon_message([] { (void)easter_monday(1900); }), "valid easter index");
  EXPECT_EQ(abandon_message([] { (void)easter_monday(2200); }), "valid easter index");
  // The smallest 32-bit integer, written as a subtraction because 2147483648 does not fit in an
  // int. Turning such a year into a table index must also end in the abandonment.
  EXPECT_EQ(abandon_message([] { (void)easter_monday(-2147483647 - 1); }), "valid easter index");
}

// Two independent derivations are compared, so a mistake in one table entry or in one formula
// shows up as the first year that differs.
TEST(EasterTable, AgreesWithGaussForEveryYearAndTheUnitedKingdomBeyond) {
  for (std::int32_t y = 1901; y <= 2199; ++y) {
    // Adding one to the date goes from Sunday to Monday before the day of the year is taken, which
    // also carries 31 March over to 1 April.
    ASSERT_EQ(jorvane::time::easter_monday(y), (gauss_easter_sunday(y) + 1).day_of_year()) << y;
    ASSERT_EQ(Calendar(jorvane::time::TARGET()).easter_monday(y), jorvane::time::easter_monday(y)) << y;
  }
  // The United Kingdom does not stop at the table's years. 1583 is the first full year of the
  // Gregorian calendar, for which the method is made.
  for (std::int32_t y = 1583; y <= 4099; ++y) {
    ASSERT_EQ(UnitedKingdom::easter_monday(y), (gauss_easter_sunday(y) + 1).day_of_year()) << y;
  }
  // The earliest possible Easter, 22 March, in 1818 and 2285.
  EXPECT_EQ(UnitedKingdom::easter_monday(2285), d(2285, 3, 23).day_of_year());
  EXPECT_EQ(Calendar(UnitedKingdom()).easter_monday(1818), d(1818, 3, 23).day_of_year());
  // Proleptic years far from the table still give a day in March or April.
  for (const std::int32_t y : {-262143, -1, 0, 262142}) {
    // 82 is 23 March in a common year and 117 is 26 April in a leap year, the earliest and latest
    // days an Easter Monday can have. Negative years are included because a plain % would give
    // negative remainders for them.
    const std::uint32_t em = UnitedKingdom::easter_monday(y);
    EXPECT_GE(em, 82u) << y;
    EXPECT_LE(em, 117u) << y;
  }
}

TEST(TargetRules, HolidaysAcrossTheRuleChanges) {
  // The dates on both sides of a rule change have to be weekdays, since a weekend is closed under
  // either rule. That is why Labour Day is checked in 1998 and not 1999, when 1 May was a
  // Saturday, and 26 December in 1997, as it fell on a weekend in 1998 and 1999.
  const DayCase cases[] = {
      {d(2024, 3, 29), false}, {d(2024, 4, 1), false},   // Good Friday, Easter Monday
      {d(1999, 4, 2), true},   {d(1999, 4, 5), true},    // before 2000
      {d(2000, 4, 21), false}, {d(2000, 4, 24), false},
      {d(1998, 5, 1), true},   {d(2000, 5, 1), false},   // Labour Day from 2000
      {d(1997, 12, 26), true}, {d(2000, 12, 26), false}, // 26 December from 2000
      {d(1997, 12, 25), false}, {d(1997, 1, 1), false},
      {d(1998, 12, 31), false}, {d(1999, 12, 31), false}, {d(2001, 12, 31), false},
      {d(2002, 12, 31), true},  {d(2024, 12, 31), true},
      {d(2024, 12, 24), true},  {d(2024, 6, 15), false}, {d(2024, 6, 14), true},
  };
  expect_days(calendar("TARGET"), cases);
}

// TARGET looks up Easter before it decides anything else, so even a Saturday or New Year's Day
// abandons outside 1901 to 2199. Brazil's rule tests the fixed dates first and behaves
// differently.
TEST(TargetRules, EveryDateOutsideTheTableAbandons) {
  const Calendar target = calendar("TARGET");
  EXPECT_EQ(abandon_message([&] { (void)target.is_business_day(d(1850, 1, 5)); }), "valid easter index");  // a Saturday
  EXPECT_EQ(abandon_message([&] { (void)target.is_business_day(d(1850, 3, 6)); }), "valid easter index");
  EXPECT_EQ(abandon_message([&] { (void)target.is_business_day(d(2200, 1, 1)); }), "valid easter index");
  // adjust has to ask about the start date first, so it abandons there although the next days lie
  // inside the table.
  EXPECT_EQ(abandon_message([&] { (void)target.adjust(d(1900, 12, 31), jorvane::time::BusinessDayConvention::Following); }),
            "valid easter index");
  // An empty message means that nothing was abandoned. These dates lie close to the lower end of
  // the range and exactly on its last day.
  EXPECT_EQ(abandon_message([&] { (void)target.is_business_day(d(1901, 1, 2)); }), "");
  EXPECT_EQ(abandon_message([&] { (void)target.is_business_day(d(2199, 12, 31)); }), "");
}

TEST(UnitedKingdomRules, BankHolidaysAcrossTheOneOffs) {
  // Where a holiday was moved, both its new date and its usual one are checked, so that neither a
  // missing nor an extra holiday passes. Weekend holidays pass to the next free weekday: in 2021
  // Christmas was a Saturday, so 27 and 28 December are closed, and in 2022 it was a Sunday, so 26
  // December keeps its own holiday and the 27th is closed as well.
  const DayCase cases[] = {
      {d(2020, 5, 8), false},  {d(2020, 5, 4), true},    // VE Day moved the early May holiday
      {d(1995, 5, 8), false},  {d(1995, 5, 1), true},
      {d(2019, 5, 6), false},  {d(2023, 5, 1), false},  {d(2023, 5, 8), false},  // coronation
      {d(2022, 5, 30), true},  {d(2022, 6, 2), false},  {d(2022, 6, 3), false},  // jubilees
      {d(2012, 5, 28), true},  {d(2012, 6, 4), false},  {d(2012, 6, 5), false},
      {d(2002, 5, 27), true},  {d(2002, 6, 3), false},  {d(2002, 6, 4), false},
      {d(2024, 5, 27), false}, {d(2024, 8, 26), false}, {d(2024, 8, 19), true},
      {d(2022, 12, 27), false}, {d(2020, 12, 28), false}, {d(2021, 12, 27), false}, {d(2021, 12, 28), false},
      {d(2022, 12, 28), true},  {d(2023, 12, 27), true},
      {d(2022, 1, 3), false},   {d(2023, 1, 2), false},   {d(2024, 1, 2), true},
      {d(2022, 9, 19), false},  {d(2011, 4, 29), false},  {d(1999, 12, 31), false}, {d(2000, 12, 29), true},
      {d(2024, 3, 29), false},  {d(2024, 4, 1), false},
      // Easter is computed, so far years work: Easter Sunday 2250 is 21 April, 1850 31 March.
      {d(2250, 4, 19), false},  {d(2250, 4, 22), false},  {d(2250, 4, 23), true}, {d(1850, 3, 29), false},
  };
  expect_days(calendar("UnitedKingdom(Settlement)"), cases);
}

// A full year's list also catches a holiday too many, which the chosen dates above could miss.
TEST(UnitedKingdomRules, BankHolidaysOf2024) {
  EXPECT_EQ(texts(Calendar(UnitedKingdom()).holiday_list(d(2024, 1, 1), d(2024, 12, 31), false)),
            texts({d(2024, 1, 1), d(2024, 3, 29), d(2024, 4, 1), d(2024, 5, 6), d(2024, 5, 27), d(2024, 8, 26),
                   d(2024, 12, 25), d(2024, 12, 26)}));
}

TEST(BrazilRules, SettlementAndExchange) {
  // The moving holidays keep a fixed distance to Easter Monday, 1 April in 2024: Carnival 49 and
  // 48 days before, Good Friday 3 days before and Corpus Christi 59 days after. Several fixed
  // holidays are checked in 2023 because they fell on weekends in 2024.
  const DayCase settlement[] = {
      {d(2024, 2, 12), false}, {d(2024, 2, 13), false}, {d(2024, 2, 14), true},  // Carnival
      {d(2024, 3, 29), false}, {d(2024, 5, 30), false},                           // Good Friday, Corpus Christi
      {d(2024, 1, 1), false},  {d(2024, 5, 1), false},  {d(2024, 11, 15), false}, {d(2024, 12, 25), false},
      {d(2023, 9, 7), false},  {d(2023, 10, 12), false}, {d(2023, 11, 2), false}, {d(2023, 4, 21), false},
      // Black Consciousness Day is national from 2024 on.
      {d(2023, 11, 20), true}, {d(2024, 11, 20), false}, {d(2025, 11, 20), false},
      {d(2024, 1, 25), true},  {d(2024, 7, 9), true},   {d(2024, 12, 24), true},  {d(2024, 12, 31), true},
      {d(2023, 12, 29), true},
  };
  expect_days(calendar("Brazil(Settlement)"), settlement);
  // Beyond the settlement holidays the exchange closes on 24 December and on the last business day
  // of the year. In 2023 that is Friday the 29th, since the 30th and 31st are a weekend, and the
  // 28th stays open.
  const DayCase exchange[] = {
      {d(2024, 2, 12), false}, {d(2024, 5, 30), false},
      {d(2006, 11, 20), true}, {d(2007, 11, 20), false}, {d(2024, 11, 20), false},
      {d(2024, 1, 25), true},  {d(2024, 7, 9), true},   {d(2024, 12, 24), false},
      {d(2024, 12, 31), false}, {d(2023, 12, 29), false}, {d(2023, 12, 28), true},  // last business day of the year
      {d(2021, 12, 31), false}, {d(2021, 12, 30), true},
      {d(2024, 2, 14), true},
  };
  expect_days(calendar("Brazil(Exchange)"), exchange);
}

// The exchange dropped São Paulo's anniversary after 2021 and the
// Constitutionalist Revolution after 2023, and traded on Black Consciousness
// Day in 2023, the year before it became national.
TEST(BrazilRules, ExchangeHolidaysThatCameAndWent) {
  // Holds the expected answers of both markets for one date, so a rule that belongs to the
  // exchange alone is also shown not to leak into settlement.
  struct Case {
    Date date;
    bool settlement_business_day;
    bool exchange_business_day;
  };
  // Years in which a date falls on a weekend are left out because they prove nothing. 9 July was a
  // Saturday in 2022 and a Sunday in 2023, so the checks go from 2021 straight to 2024.
  const Case cases[] = {
      {d(2018, 1, 25), true, false}, {d(2019, 1, 25), true, false}, {d(2021, 1, 25), true, false},
      {d(2022, 1, 25), true, true},  {d(2023, 1, 25), true, true},  {d(2024, 1, 25), true, true},
      {d(2019, 7, 9), true, false},  {d(2020, 7, 9), true, false},  {d(2021, 7, 9), true, false},
      {d(2024, 7, 9), true, true},   {d(2025, 7, 9), true, true},
      {d(2006, 11, 20), true, true}, {d(2007, 11, 20), true, false}, {d(2015, 11, 20), true, false},
      {d(2019, 11, 20), true, false}, {d(2023, 11, 20), true, true}, {d(2024, 11, 20), false, false},
      {d(2025, 11, 20), false, false}, {d(2026, 11, 20), false, false},
  };
  const Calendar settlement = calendar("Brazil(Settlement)"), exchange = calendar("Brazil(Exchange)");
  for (const Case& k : cases) {
    EXPECT_EQ(settlement.is_business_day(k.date), k.settlement_business_day) << "Settlement " << k.date.to_string();
    EXPECT_EQ(exchange.is_business_day(k.date), k.exchange_business_day) << "Exchange " << k.date.to_string();
  }
}

// The arguments are day, month and year. A 29 or 30 December counts when it is a Friday, because
// just the weekend is left after it; after Friday 28 December 2018 there was still Monday the
// 31st.
TEST(BrazilRules, LastBusinessDayOfTheYearAndTheEasterRange) {
  EXPECT_TRUE(Brazil::is_last_business_day_of_year(31, 12, 2024));
  EXPECT_TRUE(Brazil::is_last_business_day_of_year(29, 12, 2023));   // Friday, the 31st a Sunday
  EXPECT_TRUE(Brazil::is_last_business_day_of_year(30, 12, 2022));   // Friday
  EXPECT_FALSE(Brazil::is_last_business_day_of_year(30, 12, 2024));  // Monday
  EXPECT_FALSE(Brazil::is_last_business_day_of_year(28, 12, 2018));  // Friday, but before the 29th
  EXPECT_FALSE(Brazil::is_last_business_day_of_year(31, 1, 2024));
  // The date is checked before the month is looked at: 30 February abandons, although a real date
  // outside December simply gives false.
  EXPECT_EQ(abandon_message([] { (void)Brazil::is_last_business_day_of_year(30, 2, 2024); }),
            "valid date for last business day calculation");
  EXPECT_EQ(abandon_message([] { (void)Brazil::is_last_business_day_of_year(1, 13, 2024); }),
            "valid date for last business day calculation");

  // Fixed-date holidays are decided before the Easter table is read.
  const Calendar settlement = calendar("Brazil(Settlement)");
  EXPECT_FALSE(settlement.is_business_day(d(1900, 1, 1)));
  EXPECT_FALSE(settlement.is_business_day(d(1900, 1, 6)));  // a Saturday
  // An ordinary weekday is neither a fixed holiday nor a weekend, so the rule has to reach the
  // Easter table, and abandons on both sides of it.
  EXPECT_EQ(abandon_message([&] { (void)settlement.is_business_day(d(1900, 1, 2)); }), "valid easter index");
  EXPECT_EQ(abandon_message([&] { (void)settlement.is_business_day(d(2200, 1, 2)); }), "valid easter index");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
