// The calendar operations: business-day test with the holiday sets,
// adjustment, advancing, month ends, counting and listing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "calendars_testing.hpp"
#include "time/calendar.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace calendars_testing;
using jorvane::time::BusinessDayConvention;
using jorvane::time::DateSet;
using jorvane::time::HolidaySets;
using jorvane::time::NullCalendar;
using jorvane::time::TARGET;
using jorvane::time::TimeUnit;
using jorvane::time::UnitedKingdom;
using jorvane::time::WeekendsOnly;
using enum BusinessDayConvention;

constexpr std::array all_conventions{Following, ModifiedFollowing, Preceding, ModifiedPreceding,
                                     Unadjusted, HalfMonthModifiedFollowing, Nearest};

struct AdjustCase {
  const char* calendar;
  Date date;
  BusinessDayConvention convention;
  Date expected;
};

TEST(CalendarAdjust, EveryConventionOnTables) {
  const AdjustCase cases[] = {
      // Saturday 15 June 2024: one day back beats two forward; the 15th may not cross mid-month.
      {"WeekendsOnly", d(2024, 6, 15), Following, d(2024, 6, 17)},
      {"WeekendsOnly", d(2024, 6, 15), ModifiedFollowing, d(2024, 6, 17)},
      {"WeekendsOnly", d(2024, 6, 15), Preceding, d(2024, 6, 14)},
      {"WeekendsOnly", d(2024, 6, 15), ModifiedPreceding, d(2024, 6, 14)},
      {"WeekendsOnly", d(2024, 6, 15), Unadjusted, d(2024, 6, 15)},
      {"WeekendsOnly", d(2024, 6, 15), HalfMonthModifiedFollowing, d(2024, 6, 14)},
      {"WeekendsOnly", d(2024, 6, 15), Nearest, d(2024, 6, 14)},
      // Sunday 16 June 2024: past the middle, and one day forward is nearest.
      {"WeekendsOnly", d(2024, 6, 16), Nearest, d(2024, 6, 17)},
      {"WeekendsOnly", d(2024, 6, 16), HalfMonthModifiedFollowing, d(2024, 6, 17)},
      {"WeekendsOnly", d(2024, 6, 16), Preceding, d(2024, 6, 14)},
      // Month ends: the modified conventions stay in the month.
      {"WeekendsOnly", d(2024, 11, 30), ModifiedFollowing, d(2024, 11, 29)},
      {"WeekendsOnly", d(2024, 11, 30), Following, d(2024, 12, 2)},
      {"WeekendsOnly", d(2024, 11, 30), HalfMonthModifiedFollowing, d(2024, 11, 29)},
      {"WeekendsOnly", d(2024, 9, 1), ModifiedPreceding, d(2024, 9, 2)},
      {"WeekendsOnly", d(2024, 9, 1), Preceding, d(2024, 8, 30)},
      {"WeekendsOnly", d(2024, 9, 1), ModifiedFollowing, d(2024, 9, 2)},
      {"WeekendsOnly", d(2024, 6, 29), HalfMonthModifiedFollowing, d(2024, 6, 28)},
      // A holiday between two business days: a tie goes to the later day.
      {"TARGET", d(2024, 5, 1), Nearest, d(2024, 5, 2)},
      {"TARGET", d(2024, 5, 1), Preceding, d(2024, 4, 30)},
      // Good Friday 2024: Easter Monday and the weekend push Following into April.
      {"TARGET", d(2024, 3, 29), Following, d(2024, 4, 2)},
      {"TARGET", d(2024, 3, 29), ModifiedFollowing, d(2024, 3, 28)},
      {"TARGET", d(2024, 3, 29), HalfMonthModifiedFollowing, d(2024, 3, 28)},
      {"TARGET", d(2024, 3, 29), Nearest, d(2024, 3, 28)},
      {"TARGET", d(2024, 3, 29), Unadjusted, d(2024, 3, 29)},
      // Christmas on Wednesday 2024, Boxing Day after it: Nearest goes back one day.
      {"TARGET", d(2024, 12, 26), Nearest, d(2024, 12, 27)},
      {"TARGET", d(2024, 12, 25), Nearest, d(2024, 12, 24)},
      // The first of a month: ModifiedPreceding comes back into it.
      {"TARGET", d(2024, 1, 1), ModifiedPreceding, d(2024, 1, 2)},
      {"TARGET", d(2024, 1, 1), Preceding, d(2023, 12, 29)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.calendar, c.date, jorvane::time::name(c.convention)));
    EXPECT_EQ(calendar(c.calendar).adjust(c.date, c.convention).to_string(), c.expected.to_string());
  }
}

TEST(CalendarAdjust, BusinessDaysAndTheNullCalendarStayPut) {
  const Calendar weekends = WeekendsOnly();
  const Calendar null = NullCalendar();
  for (const auto convention : all_conventions) {
    EXPECT_EQ(weekends.adjust(d(2024, 6, 12), convention), d(2024, 6, 12));
    for (const Date x : {d(2024, 6, 15), d(2024, 6, 16), d(2024, 12, 25), d(2024, 2, 29)}) {
      EXPECT_EQ(null.adjust(x, convention), x);
    }
  }
}

// A second way to the same answers: the nearest business days found by
// search over a window, checked for every day of two years of a calendar
// with many holidays.
TEST(CalendarAdjust, AgreesWithAWindowSearch) {
  const Calendar c = UnitedKingdom();
  const auto search = [&](Date x, int direction) {
    for (int k = 0; k < 15; ++k) {
      const Date y = x + static_cast<std::int64_t>(direction * k);
      if (c.is_business_day(y)) return y;
    }
    return Date();
  };
  for (Date x = d(2022, 1, 1); x < d(2024, 1, 1); x += 1) {
    SCOPED_TRACE(x.to_string());
    const Date f = search(x, 1), p = search(x, -1);
    const bool f_leaves = f.month() != x.month(), p_leaves = p.month() != x.month();
    EXPECT_EQ(c.adjust(x, Following), f);
    EXPECT_EQ(c.adjust(x, Preceding), p);
    EXPECT_EQ(c.adjust(x, ModifiedFollowing), f_leaves ? p : f);
    EXPECT_EQ(c.adjust(x, ModifiedPreceding), p_leaves ? f : p);
    EXPECT_EQ(c.adjust(x, HalfMonthModifiedFollowing),
              f_leaves || (x.day() <= 15 && f.day() >= 16) ? p : f);
    EXPECT_EQ(c.adjust(x, Nearest), (f - x) <= (x - p) ? f : p);
    EXPECT_EQ(c.adjust(x, Unadjusted), x);
  }
}

struct AdvanceCase {
  const char* calendar;
  Date date;
  std::int32_t n;
  TimeUnit unit;
  BusinessDayConvention convention;
  bool end_of_month;
  Date expected;
};

TEST(CalendarAdvance, ByDaysWeeksMonthsAndYears) {
  using enum TimeUnit;
  const AdvanceCase cases[] = {
      {"NullCalendar", d(2024, 6, 14), 3, Days, Following, false, d(2024, 6, 17)},
      // Zero days leaves even a holiday alone; the starting day is never counted.
      {"WeekendsOnly", d(2024, 6, 15), 0, Days, Following, false, d(2024, 6, 15)},
      {"WeekendsOnly", d(2024, 6, 14), 1, Days, Following, false, d(2024, 6, 17)},
      {"WeekendsOnly", d(2024, 6, 17), -1, Days, Following, false, d(2024, 6, 14)},
      {"WeekendsOnly", d(2024, 6, 15), 1, Days, Preceding, false, d(2024, 6, 17)},
      {"WeekendsOnly", d(2024, 6, 15), -1, Days, Following, false, d(2024, 6, 14)},
      {"TARGET", d(2024, 3, 28), 2, Days, Following, false, d(2024, 4, 3)},
      {"TARGET", d(2024, 4, 3), -2, Days, Following, false, d(2024, 3, 28)},
      {"TARGET", d(2024, 12, 20), 5, Days, Following, false, d(2024, 12, 31)},
      {"TARGET", d(2024, 12, 20), 6, Days, Following, false, d(2025, 1, 2)},
      // Weeks move by seven days, adjust, and ignore the end-of-month flag.
      {"WeekendsOnly", d(2024, 6, 8), 1, Weeks, Following, false, d(2024, 6, 17)},
      {"WeekendsOnly", d(2025, 2, 28), 1, Weeks, Following, true, d(2025, 3, 7)},
      {"WeekendsOnly", d(2024, 6, 14), -2, Weeks, Following, true, d(2024, 5, 31)},
      // Months: the end-of-month rule takes the last business day, not the convention.
      {"WeekendsOnly", d(2025, 2, 28), 1, Months, Following, true, d(2025, 3, 31)},
      {"WeekendsOnly", d(2025, 2, 28), 1, Months, Following, false, d(2025, 3, 28)},
      {"WeekendsOnly", d(2024, 10, 31), 1, Months, Following, true, d(2024, 11, 29)},
      {"WeekendsOnly", d(2024, 10, 31), 1, Months, Unadjusted, true, d(2024, 11, 29)},
      {"WeekendsOnly", d(2024, 10, 31), 1, Months, Unadjusted, false, d(2024, 11, 30)},
      {"WeekendsOnly", d(2025, 2, 27), 1, Months, Following, true, d(2025, 3, 27)},
      {"WeekendsOnly", d(2024, 7, 31), 1, Months, ModifiedFollowing, false, d(2024, 8, 30)},
      {"WeekendsOnly", d(2024, 7, 31), 1, Months, Following, false, d(2024, 9, 2)},
      {"WeekendsOnly", d(2024, 3, 29), -1, Months, Following, true, d(2024, 2, 29)},
      {"WeekendsOnly", d(2024, 8, 1), 1, Months, ModifiedPreceding, false, d(2024, 9, 2)},
      {"WeekendsOnly", d(2024, 8, 1), 1, Months, Preceding, false, d(2024, 8, 30)},
      {"WeekendsOnly", d(2024, 8, 1), 1, Months, Nearest, false, d(2024, 9, 2)},
      {"WeekendsOnly", d(2024, 5, 15), 1, Months, HalfMonthModifiedFollowing, false, d(2024, 6, 14)},
      {"WeekendsOnly", d(2024, 5, 15), 1, Months, ModifiedFollowing, false, d(2024, 6, 17)},
      {"WeekendsOnly", d(2024, 5, 4), 1, Weeks, Nearest, false, d(2024, 5, 10)},
      {"TARGET", d(2024, 1, 31), 2, Months, Following, true, d(2024, 3, 28)},
      {"TARGET", d(2024, 1, 31), 2, Months, Following, false, d(2024, 4, 2)},
      // Years: twelve months, the day clamped to February's length.
      {"WeekendsOnly", d(2024, 2, 29), 1, Years, Following, false, d(2025, 2, 28)},
      {"WeekendsOnly", d(2024, 2, 29), -1, Years, Following, false, d(2023, 2, 28)},
      {"WeekendsOnly", d(2023, 2, 28), 1, Years, Following, true, d(2024, 2, 29)},
      {"WeekendsOnly", d(2023, 2, 28), 1, Years, Following, false, d(2024, 2, 28)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {} {} {}", c.calendar, c.date, c.n, jorvane::time::name(c.unit),
                             c.end_of_month));
    EXPECT_EQ(calendar(c.calendar).advance(c.date, c.n, c.unit, c.convention, c.end_of_month).to_string(),
              c.expected.to_string());
  }
}

TEST(CalendarMonthEnd, IsEndOfMonthLooksAtTheNextBusinessDay) {
  const Calendar weekends = WeekendsOnly();
  EXPECT_TRUE(weekends.is_end_of_month(d(2025, 2, 28)));
  EXPECT_FALSE(weekends.is_end_of_month(d(2025, 2, 27)));
  EXPECT_FALSE(weekends.is_end_of_month(d(2025, 3, 29)));  // 31 March is still to come
  EXPECT_TRUE(weekends.is_end_of_month(d(2025, 3, 31)));
  EXPECT_TRUE(weekends.is_end_of_month(d(2025, 5, 31)));   // a Saturday after the last business day
  // Before Good Friday and Easter Monday at the end of March 2024.
  EXPECT_TRUE(calendar("TARGET").is_end_of_month(d(2024, 3, 28)));
  EXPECT_FALSE(weekends.is_end_of_month(d(2024, 3, 28)));
}

TEST(CalendarCount, BusinessDaysBetweenCountsEachEndByItsFlag) {
  const Calendar weekends = WeekendsOnly();
  const Date monday = d(2024, 6, 10), next_monday = d(2024, 6, 17);
  EXPECT_EQ(weekends.business_days_between(monday, next_monday, true, false), 5);
  EXPECT_EQ(weekends.business_days_between(monday, next_monday, true, true), 6);
  EXPECT_EQ(weekends.business_days_between(monday, next_monday, false, false), 4);
  EXPECT_EQ(weekends.business_days_between(monday, next_monday, false, true), 5);
  // Backwards: include_first still speaks of `from`, now the later Monday.
  EXPECT_EQ(weekends.business_days_between(next_monday, monday, true, false), -5);
  EXPECT_EQ(weekends.business_days_between(next_monday, monday, false, false), -4);
  EXPECT_EQ(weekends.business_days_between(d(2024, 6, 15), monday, true, true), -5);
  // Equal dates count 1 only for a business day with both flags.
  EXPECT_EQ(weekends.business_days_between(monday, monday, true, true), 1);
  EXPECT_EQ(weekends.business_days_between(monday, monday, true, false), 0);
  EXPECT_EQ(weekends.business_days_between(monday, monday, false, true), 0);
  EXPECT_EQ(weekends.business_days_between(d(2024, 6, 15), d(2024, 6, 15), true, true), 0);
  EXPECT_EQ(weekends.business_days_between(d(2024, 6, 14), d(2024, 6, 15), true, true), 1);
}

TEST(CalendarCount, AYearOfTargetAgreesWithItsBusinessDayList) {
  // 2024 has 262 weekdays, six of them TARGET holidays.
  const Calendar target = TARGET();
  EXPECT_EQ(target.business_days_between(d(2024, 1, 1), d(2025, 1, 1), true, false), 256);
  EXPECT_EQ(target.business_day_list(d(2024, 1, 1), d(2024, 12, 31))->size(), 256u);
  EXPECT_EQ(target.business_days_between(d(2025, 1, 1), d(2024, 1, 1), false, true), -256);
}

TEST(CalendarLists, HolidayAndBusinessDayListsOfTheSimpleKinds) {
  const Date from = d(2024, 6, 13), to = d(2024, 6, 18);
  const Calendar null = NullCalendar();
  EXPECT_TRUE(null.holiday_list(from, to, true)->empty());
  EXPECT_TRUE(null.holiday_list(from, to, false)->empty());
  EXPECT_EQ(texts(null.business_day_list(from, to)),
            texts({d(2024, 6, 13), d(2024, 6, 14), d(2024, 6, 15), d(2024, 6, 16), d(2024, 6, 17), d(2024, 6, 18)}));

  const Calendar weekends = WeekendsOnly();
  EXPECT_EQ(texts(weekends.holiday_list(from, to, true)), texts({d(2024, 6, 15), d(2024, 6, 16)}));
  EXPECT_TRUE(weekends.holiday_list(from, to, false)->empty());
  EXPECT_EQ(texts(weekends.business_day_list(from, to)),
            texts({d(2024, 6, 13), d(2024, 6, 14), d(2024, 6, 17), d(2024, 6, 18)}));

  // Reversed and one-day ranges.
  EXPECT_TRUE(weekends.holiday_list(to, from, true)->empty());
  EXPECT_TRUE(weekends.business_day_list(to, from)->empty());
  EXPECT_EQ(texts(weekends.holiday_list(d(2024, 6, 15), d(2024, 6, 15), true)), texts({d(2024, 6, 15)}));
}

TEST(CalendarLists, TargetHolidaysOf2024) {
  const Calendar target = TARGET();
  const auto weekdays = texts({d(2024, 1, 1), d(2024, 3, 29), d(2024, 4, 1), d(2024, 5, 1), d(2024, 12, 25),
                               d(2024, 12, 26)});
  EXPECT_EQ(texts(target.holiday_list(d(2024, 1, 1), d(2024, 12, 31), false)), weekdays);
  // With weekends: every Saturday and Sunday too (2024 has 104 of them).
  EXPECT_EQ(target.holiday_list(d(2024, 1, 1), d(2024, 12, 31), true)->size(), 110u);
}

TEST(CalendarHolidaySets, AddedBeatRemovedBeatTheRule) {
  const Date wednesday = d(2024, 6, 12), christmas = d(2024, 12, 25), saturday = d(2024, 6, 15);
  const Date both = d(2024, 6, 13);
  HolidaySets sets{DateSet{wednesday, both}, DateSet{christmas, saturday, both}};
  const Calendar c = TARGET(sets);
  EXPECT_FALSE(c.is_business_day(wednesday));
  EXPECT_FALSE(c.is_business_day(both));  // in both sets: a holiday
  EXPECT_TRUE(c.is_business_day(christmas));
  EXPECT_TRUE(c.is_business_day(saturday));
  EXPECT_TRUE(c.impl_is_business_day(wednesday));  // the own rule ignores the sets
  EXPECT_FALSE(c.impl_is_business_day(christmas));
  EXPECT_EQ(c.added_holidays(), sets.added);
  EXPECT_EQ(c.removed_holidays(), sets.removed);
  EXPECT_TRUE(Calendar(TARGET()).added_holidays().empty());

  EXPECT_EQ(c.adjust(d(2024, 6, 12), Following), both + 1);
  EXPECT_EQ(c.adjust(d(2024, 6, 16), Preceding), saturday);
  EXPECT_EQ(texts(c.holiday_list(d(2024, 6, 10), d(2024, 6, 16), true)), texts({wednesday, both, d(2024, 6, 16)}));
  EXPECT_EQ(texts(c.holiday_list(d(2024, 12, 24), d(2024, 12, 26), false)), texts({d(2024, 12, 26)}));
  EXPECT_EQ(texts(c.business_day_list(d(2024, 12, 24), d(2024, 12, 26))), texts({d(2024, 12, 24), christmas}));

  // A copy carries its sets; the name does not.
  const Calendar copy = c;
  EXPECT_FALSE(copy.is_business_day(wednesday));
  EXPECT_EQ(copy.impl_name(), "TARGET");
}

TEST(CalendarFailures, NullDateAndTheEndsOfTheDateRange) {
  for (const char* name : {"NullCalendar", "WeekendsOnly", "TARGET", "Japan", "JointCalendar(JoinHolidays,TARGET,Japan)"}) {
    const Calendar c = calendar(name);
    for (const auto convention : all_conventions) {
      EXPECT_EQ(abandon_message([&] { (void)c.adjust(Date(), convention); }), "null date") << name;
    }
    EXPECT_EQ(abandon_message([&] { (void)c.advance(Date(), 0, TimeUnit::Days, Following, false); }), "null date");
    EXPECT_EQ(abandon_message([&] { (void)c.advance(Date(), 1, TimeUnit::Months, Following, true); }), "null date");
  }
  // Searching past the last representable day abandons; it never wraps or crashes.
  const Calendar closed_at_end = WeekendsOnly(HolidaySets{DateSet{Date::max()}, {}});
  EXPECT_NE(abandon_message([&] { (void)closed_at_end.adjust(Date::max(), Following); }), "");
  EXPECT_NE(abandon_message([&] { (void)closed_at_end.advance(Date::max(), 1, TimeUnit::Days, Following, false); }),
            "");
  EXPECT_NE(abandon_message([&] { (void)closed_at_end.advance(Date::max(), 1, TimeUnit::Months, Following, false); }),
            "");
  EXPECT_EQ(closed_at_end.holiday_list(Date::max() - 1, Date::max(), true)->back(), Date::max());
  EXPECT_EQ(closed_at_end.business_days_between(Date::max() - 3, Date::max(), true, true),
            static_cast<std::int64_t>(closed_at_end.business_day_list(Date::max() - 3, Date::max())->size()));
}

// A business-day count that needs more days than the range has left is
// refused at once, however slow the calendar is to walk: a joint calendar of
// a thousand members once took minutes to reach the range's end.
TEST(CalendarFailures, AdvanceBeyondTheRangeFailsBeforeWalking) {
  std::string name = "JointCalendar(JoinHolidays";
  for (int i = 0; i < 1000; ++i) name += i % 2 == 0 ? ",TARGET" : ",Japan";
  name += ")";
  const Calendar wide = calendar(name);
  struct Case {
    Date from;
    std::int32_t n;
    const char* message;
  };
  const Case cases[] = {
      {d(2024, 6, 14), std::numeric_limits<std::int32_t>::max(), "date out of range when adding days"},
      {d(2024, 6, 14), std::numeric_limits<std::int32_t>::min(), "date out of range when subtracting days"},
      {Date::max() - 10, 11, "date out of range when adding days"},
      {Date::min() + 10, -11, "date out of range when subtracting days"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(abandon_message([&] { (void)wide.advance(c.from, c.n, TimeUnit::Days, Following, false); }),
              c.message)
        << c.n;
  }
  // Up to the edge the walk still runs: every day is a business day of the null calendar.
  const Calendar null = NullCalendar();
  EXPECT_EQ(null.advance(Date::max() - 10, 10, TimeUnit::Days, Following, false), Date::max());
  EXPECT_EQ(null.advance(Date::min() + 10, -10, TimeUnit::Days, Following, false), Date::min());
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
