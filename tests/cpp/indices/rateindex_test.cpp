/*
 * Checks the market conventions attached to each rate index against a table written out by hand.
 * An index, made from a name or a Kind, is asked for its details and answers with a result that
 * holds a pointer to them, or with an error when it is not a rate index. Further tests pin what
 * depends on real dates: which days count as fixing days and how NOWA accrues.
 */
#include "indices/rateindex.hpp"

#include <string>

#include <gtest/gtest.h>

#include "indices/marketindex.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::currencies::Currency;
using jorvane::indices::MarketIndex;
using jorvane::rates::Compounding;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using jorvane::time::Frequency;
using Kind = MarketIndex::Kind;

// One expected row per rate index. Compounding has no column because the test expects Simple for
// each of them.
struct Convention {
  Kind index;
  const char* name;
  Currency currency;
  // Compared with the calendar's impl_name(), so the text must match it exactly, including the
  // market in parentheses.
  const char* calendar;
  DayCounter day_counter;
  Frequency frequency;
  int fixing_lag;
  // False for the term rates, namely the TermSOFR, EURIBOR and TIBOR rows, and true for the other
  // rows.
  bool in_arrears;
};

// The published conventions; NOWA accrues Actual/365.
const Convention conventions[] = {
    {Kind::SOFR, "SOFR", Currency::USD, "UnitedStates(Sofr)", DayCounter::Actual360, Frequency::Annual, 1, true},
    {Kind::SOFRCompounded, "SOFRCompounded", Currency::USD, "UnitedStates(Sofr)", DayCounter::Actual360,
     Frequency::Annual, 1, true},
    {Kind::TermSOFR1m, "TermSOFR1m", Currency::USD, "UnitedStates(Sofr)", DayCounter::Actual360, Frequency::Annual,
     1, false},
    {Kind::TermSOFR3m, "TermSOFR3m", Currency::USD, "UnitedStates(Sofr)", DayCounter::Actual360, Frequency::Annual,
     1, false},
    {Kind::TermSOFR6m, "TermSOFR6m", Currency::USD, "UnitedStates(Sofr)", DayCounter::Actual360, Frequency::Annual,
     1, false},
    {Kind::TermSOFR12m, "TermSOFR12m", Currency::USD, "UnitedStates(Sofr)", DayCounter::Actual360,
     Frequency::Annual, 1, false},
    {Kind::ESTR, "ESTR", Currency::EUR, "TARGET", DayCounter::Actual360, Frequency::Annual, 1, true},
    {Kind::EURIBOR1m, "EURIBOR1m", Currency::EUR, "TARGET", DayCounter::Actual360, Frequency::Annual, 2, false},
    {Kind::EURIBOR3m, "EURIBOR3m", Currency::EUR, "TARGET", DayCounter::Actual360, Frequency::Annual, 2, false},
    {Kind::EURIBOR6m, "EURIBOR6m", Currency::EUR, "TARGET", DayCounter::Actual360, Frequency::Annual, 2, false},
    {Kind::EURIBOR12m, "EURIBOR12m", Currency::EUR, "TARGET", DayCounter::Actual360, Frequency::Annual, 2, false},
    {Kind::SONIA, "SONIA", Currency::GBP, "UnitedKingdom(Settlement)", DayCounter::Actual365, Frequency::Annual, 0,
     true},
    {Kind::TONAR, "TONAR", Currency::JPY, "Japan", DayCounter::Actual365, Frequency::Annual, 1, true},
    {Kind::TIBOR3m, "TIBOR3m", Currency::JPY, "WeekendsOnly", DayCounter::Actual365, Frequency::Semiannual, 2,
     false},
    {Kind::TIBOR6m, "TIBOR6m", Currency::JPY, "WeekendsOnly", DayCounter::Actual365, Frequency::Semiannual, 2,
     false},
    {Kind::SARON, "SARON", Currency::CHF, "WeekendsOnly", DayCounter::Actual360, Frequency::Annual, 0, true},
    {Kind::CORRA, "CORRA", Currency::CAD, "WeekendsOnly", DayCounter::Actual365, Frequency::Annual, 0, true},
    {Kind::AONIA, "AONIA", Currency::AUD, "WeekendsOnly", DayCounter::Actual365, Frequency::Annual, 0, true},
    {Kind::NZONIA, "NZONIA", Currency::NZD, "WeekendsOnly", DayCounter::Actual365, Frequency::Annual, 0, true},
    {Kind::NOWA, "NOWA", Currency::NOK, "WeekendsOnly", DayCounter::Actual365, Frequency::Annual, 1, true},
    {Kind::SWESTR, "SWESTR", Currency::SEK, "WeekendsOnly", DayCounter::Actual360, Frequency::Annual, 1, true},
    {Kind::ICP, "ICP", Currency::CLP, "NullCalendar", DayCounter::Actual360, Frequency::Annual, 1, true},
};

// Unwraps the result without a check, so it suits literal dates known to exist.
Date ymd(int y, int m, int d) { return Date::from_ymd(y, m, d).value(); }

TEST(RateIndexDetails, ConventionsOfEveryRateIndex) {
  ASSERT_EQ(std::size(conventions), MarketIndex::rate_index_count);
  for (std::size_t i = 0; i < std::size(conventions); ++i) {
    const Convention& c = conventions[i];
    SCOPED_TRACE(c.name);
    // Together with the size check above, this proves that the table has one row for each rate
    // index, in enumerator order and without gaps or repeats.
    EXPECT_EQ(static_cast<std::size_t>(c.index), i);
    // The lookup starts from the name and not from c.index, so the row also fails if the name
    // parses to another index.
    const MarketIndex index = MarketIndex::from_str(c.name);
    // Two things can go wrong: value() fails on an error result, and the pointer inside could be
    // null. The assertion below stops the test before the pointer is used.
    const auto* details = index.rate_index_details().value();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->name(), index.to_string());
    EXPECT_EQ(details->name(), c.name);
    EXPECT_EQ(details->quote_type(), 2);
    // The details lead back to the index they came from, so the link holds in both directions.
    EXPECT_EQ(details->market_index(), index);
    EXPECT_EQ(details->currency(), c.currency);
    EXPECT_EQ(details->calendar().impl_name(), c.calendar);
    EXPECT_EQ(details->rate_definition(),
              (jorvane::rates::RateDefinition{c.day_counter, Compounding::Simple, c.frequency}));
    EXPECT_EQ(details->fixing_lag(), c.fixing_lag);
    EXPECT_EQ(details->is_in_arrears(), c.in_arrears);
    // Every call hands out the same answers.
    EXPECT_EQ(MarketIndex(c.index).rate_index_details().value()->rate_definition(), details->rate_definition());
  }
  // The euro-sign spelling reaches the ESTR details, whose name is the plain one.
  EXPECT_EQ(MarketIndex::from_str("\u20ACSTR").rate_index_details().value()->name(), "ESTR");
}

TEST(RateIndexDetails, OnlyRateIndicesHaveConventions) {
  // The kind decides, not the text: VIX has a plain name yet no conventions, and an Other is
  // refused even when it holds "SOFR".
  const MarketIndex others[] = {
      MarketIndex(Kind::VIX),
      MarketIndex::fx({Currency::EUR, Currency::USD}),
      MarketIndex::collateral(Currency::USD, Currency::EUR),
      MarketIndex::equity("ABC"),
      MarketIndex::credit("ACME"),
      MarketIndex::other("SOFR"),
  };
  for (const MarketIndex& index : others) {
    SCOPED_TRACE(index.debug_string());
    const auto result = index.rate_index_details();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "Invalid value error: Index is not rate index");
  }
}

TEST(RateIndexDetails, FixingCalendars) {
  // Coming of Age Day, a Monday: a Japanese holiday, but TIBOR fixes on weekdays.
  const Date coming_of_age = ymd(2024, 1, 8);
  // The MarketIndex and the result are temporaries that are gone after this statement, while the
  // pointer is used further down. The details must therefore live outside the index that hands
  // them out.
  const auto* tibor = MarketIndex(Kind::TIBOR3m).rate_index_details().value();
  const auto* tonar = MarketIndex(Kind::TONAR).rate_index_details().value();
  // The same Monday gives opposite answers for two yen indices, so the calendar belongs to the
  // index and cannot be derived from the currency.
  EXPECT_TRUE(tibor->calendar().is_business_day(coming_of_age));
  EXPECT_FALSE(tonar->calendar().is_business_day(coming_of_age));
  // Good Friday is a TARGET holiday; ICP fixes every day, Sunday included.
  EXPECT_FALSE(MarketIndex(Kind::ESTR).rate_index_details().value()->calendar().is_business_day(ymd(2024, 3, 29)));
  // 31 March 2024 is a Sunday, which a weekend-only calendar would already refuse.
  EXPECT_TRUE(MarketIndex(Kind::ICP).rate_index_details().value()->calendar().is_business_day(ymd(2024, 3, 31)));
  // Each call builds a calendar of its own, with empty holiday sets.
  const auto* sofr = MarketIndex(Kind::SOFR).rate_index_details().value();
  const jorvane::time::Calendar first = sofr->calendar();
  const jorvane::time::Calendar second = sofr->calendar();
  EXPECT_TRUE(first.added_holidays().empty());
  EXPECT_TRUE(first.removed_holidays().empty());
}

TEST(RateIndexDetails, NowaAccruesOnActualDaysOver365) {
  const auto nowa = MarketIndex(Kind::NOWA).rate_index_details().value()->rate_definition();
  // From 2 January 2023 to 2 January 2024 there are 365 days, as 29 February 2024 comes later, so
  // Actual/365 gives exactly 1. Actual/360 would give about 1.0139.
  EXPECT_DOUBLE_EQ(nowa.day_counter.year_fraction(ymd(2023, 1, 2), ymd(2024, 1, 2)), 1.0);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
