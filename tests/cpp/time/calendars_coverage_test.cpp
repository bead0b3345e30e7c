// The days a calendar covers: the kinds whose holidays follow Easter tell
// business days only in the Easter table's years, and every road for dates
// from input (the fallible operations, the lists, Business252 counts and
// schedules) refuses the others with an error instead of abandoning.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "calendars_testing.hpp"
#include "time/calendar.hpp"
#include "time/daycounter.hpp"
#include "time/schedule.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace calendars_testing;
using jorvane::time::BusinessDayConvention;
using jorvane::time::DateGenerationRule;
using jorvane::time::DayCounter;
using jorvane::time::Frequency;
using jorvane::time::JointCalendar;
using jorvane::time::JointCalendarRule;
using jorvane::time::MakeSchedule;
using jorvane::time::TimeUnit;
using jorvane::utils::Result;
using enum BusinessDayConvention;

std::string uncovered(std::string_view calendar, std::string_view date) {
  return fmt::format(
      "Invalid value error: {} cannot tell whether {} is a business day: its holidays follow Easter, "
      "and the Easter table covers 1901 to 2199",
      calendar, date);
}

template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "no error" : result.error().to_string();
}

TEST(CalendarCoverage, KindsWhoseHolidaysFollowEasterCoverTheTableYearsOnly) {
  struct Case {
    const char* name;
    bool follows_easter;
  };
  const Case cases[] = {
      {"NullCalendar", false},
      {"WeekendsOnly", false},
      {"TARGET", true},
      {"UnitedStates(Settlement)", false},
      {"UnitedStates(LiborImpact)", false},
      {"UnitedStates(Nyse)", true},
      {"UnitedStates(GovernmentBond)", true},
      {"UnitedStates(Nerc)", false},
      {"UnitedStates(FederalReserve)", false},
      {"UnitedStates(Sofr)", true},
      {"Brazil(Settlement)", true},
      {"Brazil(Exchange)", true},
      {"Chile(SSE)", true},
      {"UnitedKingdom(Settlement)", false},
      {"Japan", false},
  };
  const Date past = d(2200, 6, 17);     // a Tuesday
  const Date before = d(1900, 12, 31);  // a Monday
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Calendar cal = calendar(c.name);
    EXPECT_TRUE(cal.covers(d(1901, 1, 1)) && cal.covers(d(2199, 12, 31)));
    EXPECT_EQ(cal.covers(past), !c.follows_easter);
    EXPECT_EQ(cal.covers(before), !c.follows_easter);
    if (c.follows_easter) {
      EXPECT_EQ(error_of(cal.try_is_business_day(past)), uncovered(c.name, "2200-06-17"));
      EXPECT_EQ(error_of(cal.try_adjust(before, Following)), uncovered(c.name, "1900-12-31"));
      EXPECT_EQ(error_of(cal.check_covers(past)), uncovered(c.name, "2200-06-17"));
    } else {
      // The others answer as the plain operations do, past the table as inside it.
      EXPECT_TRUE(cal.check_covers(past));
      EXPECT_EQ(cal.try_is_business_day(past).value(), cal.is_business_day(past));
      EXPECT_EQ(cal.try_adjust(d(2200, 12, 27), Following).value(), cal.adjust(d(2200, 12, 27), Following));
      EXPECT_EQ(cal.try_advance(past, 3, TimeUnit::Months, ModifiedFollowing, true).value(),
                cal.advance(past, 3, TimeUnit::Months, ModifiedFollowing, true));
      EXPECT_EQ(cal.try_business_days_between(before, past, true, false).value(),
                cal.business_days_between(before, past, true, false));
    }
  }
}

// A walk from a covered day fails on the first day it meets past the table,
// and only then: inside the table every answer is the plain one.
TEST(CalendarCoverage, WalksFailOnTheFirstDayTheyMeetPastTheTable) {
  const Calendar target = calendar("TARGET");
  EXPECT_EQ(target.try_adjust(d(2199, 12, 28), Following).value(), d(2199, 12, 30));
  EXPECT_EQ(target.try_advance(d(2199, 12, 30), 1, TimeUnit::Days, Following, false).value(), d(2199, 12, 31));
  EXPECT_EQ(error_of(target.try_advance(d(2199, 12, 30), 2, TimeUnit::Days, Following, false)),
            uncovered("TARGET", "2200-01-01"));
  EXPECT_EQ(error_of(target.try_advance(d(1901, 1, 2), -2, TimeUnit::Days, Unadjusted, false)),
            uncovered("TARGET", "1900-12-31"));
  EXPECT_EQ(error_of(target.try_is_end_of_month(d(2199, 12, 31))), uncovered("TARGET", "2200-01-01"));
  EXPECT_FALSE(target.try_is_end_of_month(d(2199, 12, 30)).value());
  EXPECT_EQ(error_of(target.try_business_days_between(d(2199, 12, 1), d(2200, 1, 10), true, false)),
            uncovered("TARGET", "2200-01-01"));
  EXPECT_EQ(target.try_business_days_between(d(2199, 12, 1), d(2199, 12, 31), true, true).value(),
            target.business_days_between(d(2199, 12, 1), d(2199, 12, 31), true, true));
  // Unadjusted looks at no day.
  EXPECT_EQ(target.try_adjust(d(2250, 1, 1), Unadjusted).value(), d(2250, 1, 1));

  // The lists name the first day of the span the calendar does not cover.
  EXPECT_EQ(error_of(target.holiday_list(d(2199, 12, 1), d(2200, 1, 5), true)), uncovered("TARGET", "2200-01-01"));
  EXPECT_EQ(error_of(target.business_day_list(d(1900, 12, 20), d(1901, 1, 10))), uncovered("TARGET", "1900-12-20"));
  EXPECT_EQ(texts(target.holiday_list(d(2199, 12, 24), d(2199, 12, 31), false)),
            texts({d(2199, 12, 25), d(2199, 12, 26)}));
  EXPECT_EQ(texts(calendar("UnitedKingdom(Settlement)").holiday_list(d(2250, 12, 24), d(2250, 12, 31), false)),
            texts({d(2250, 12, 25), d(2250, 12, 26)}));

  // A joint calendar names the member that does not cover the day.
  const Calendar joint = Calendar(
      JointCalendar::create({calendar("UnitedKingdom(Settlement)"), target}, JointCalendarRule::JoinHolidays).value());
  EXPECT_FALSE(joint.covers(d(2200, 1, 6)));
  EXPECT_EQ(error_of(joint.try_advance(d(2199, 12, 30), 1, TimeUnit::Weeks, Following, false)),
            uncovered("TARGET", "2200-01-06"));
}

TEST(Business252Span, ACountIsCheckedOverTheDaysItWalks) {
  const DayCounter b252 = DayCounter::Business252;
  struct Case {
    Date start, end;
    std::optional<const char*> uncovered;  // the first day of the walk past the table
  };
  const Case cases[] = {
      {d(2024, 3, 4), d(2024, 3, 11), std::nullopt},
      // The end is not counted: a count up to New Year 2200 stays in the table.
      {d(2199, 6, 1), d(2200, 1, 1), std::nullopt},
      {d(2199, 6, 1), d(2200, 1, 2), "2200-01-01"},
      {d(2200, 1, 2), d(2199, 6, 1), "2200-01-01"},
      {d(1900, 6, 1), d(1901, 6, 1), "1900-06-01"},
      {d(2250, 1, 1), d(2250, 1, 1), std::nullopt},  // no day at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start.to_string() + " " + c.end.to_string());
    const Result<void> checked = b252.check_span(c.start, c.end);
    const Result<double> fraction = b252.try_year_fraction(c.start, c.end);
    if (!c.uncovered) {
      EXPECT_TRUE(checked);
      EXPECT_EQ(fraction.value(), b252.year_fraction(c.start, c.end));
      continue;
    }
    const std::string message = fmt::format("counting Business252 days from {} to {}: {}", c.start.to_string(),
                                            c.end.to_string(), uncovered("Brazil(Settlement)", *c.uncovered));
    EXPECT_EQ(error_of(checked), message);
    EXPECT_EQ(error_of(fraction), message);
  }
  // Every other convention counts any span.
  for (const DayCounter dc : jorvane::time::all_day_counters) {
    if (dc == DayCounter::Business252) continue;
    EXPECT_EQ(dc.try_year_fraction(d(1850, 1, 1), d(2300, 1, 1)).value(),
              dc.year_fraction(d(1850, 1, 1), d(2300, 1, 1)))
        << dc.name();
  }
}

// A schedule on such a calendar that reaches past the table is refused by
// whichever of its steps first walks there; one that walks nowhere is built.
TEST(ScheduleCoverage, AScheduleWalkingPastTheTableIsRefused) {
  struct Case {
    const char* name;
    const char* calendar;
    DateGenerationRule rule;
    BusinessDayConvention convention;
    std::optional<Date> first;
    bool end_of_month;
    std::optional<const char*> uncovered;
  };
  const Case cases[] = {
      {"backward", "TARGET", DateGenerationRule::Backward, Following, std::nullopt, false, "2200-12-17"},
      {"forward", "TARGET", DateGenerationRule::Forward, Following, std::nullopt, false, "2200-06-17"},
      {"a first date past the table", "TARGET", DateGenerationRule::Forward, Following, d(2200, 3, 17), false,
       "2200-09-17"},
      // Only the month-end test walks: from the day after the termination.
      {"the month-end rule on unadjusted dates", "UnitedStates(Sofr)", DateGenerationRule::Backward, Unadjusted,
       std::nullopt, true, "2201-06-18"},
      {"a twentieth rule", "Brazil(Settlement)", DateGenerationRule::CDS, Following, std::nullopt, false, "2200-06-20"},
      {"unadjusted dates", "TARGET", DateGenerationRule::Backward, Unadjusted, std::nullopt, false, std::nullopt},
      {"a calendar without Easter", "UnitedKingdom(Settlement)", DateGenerationRule::Backward, Following, std::nullopt,
       true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeSchedule make(d(2198, 6, 17), d(2201, 6, 17));
    make.with_frequency(Frequency::Semiannual)
        .with_calendar(calendar(c.calendar))
        .with_convention(c.convention)
        .with_termination_date_convention(c.convention)
        .with_rule(c.rule)
        .with_end_of_month(c.end_of_month);
    if (c.first) make.with_first_date(*c.first);
    const auto schedule = std::move(make).build();
    if (c.uncovered) {
      EXPECT_EQ(error_of(schedule), uncovered(c.calendar, *c.uncovered));
    } else {
      ASSERT_TRUE(schedule) << schedule.error().to_string();
      EXPECT_EQ(schedule->dates().back(), calendar(c.calendar).adjust(d(2201, 6, 17), c.convention));
    }
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
