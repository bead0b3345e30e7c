// The business-day tables against the rules they are filled from.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "calendars_testing.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using calendars_testing::calendar;
using calendars_testing::Calendar;
using calendars_testing::d;
using calendars_testing::Date;
using jorvane::utils::Abandoned;

// "1"/"0" for a business day or a holiday, else the abandonment message.
template <class F>
std::string table_or_rule_answer(F&& ask) {
  try {
    return ask() ? "1" : "0";
  } catch (const Abandoned& e) {
    return e.what();
  }
}

const char* const calendars_with_tables[] = {
    "NullCalendar",
    "WeekendsOnly",
    "TARGET",
    "UnitedStates(Settlement)",
    "UnitedStates(LiborImpact)",
    "UnitedStates(Nyse)",
    "UnitedStates(GovernmentBond)",
    "UnitedStates(Nerc)",
    "UnitedStates(FederalReserve)",
    "UnitedStates(Sofr)",
    "Brazil(Settlement)",
    "Brazil(Exchange)",
    "Chile(SSE)",
    "UnitedKingdom(Settlement)",
    "Japan",
    "JointCalendar(JoinHolidays,TARGET,UnitedStates(Sofr))",
    "JointCalendar(JoinBusinessDays,UnitedKingdom(Settlement),Japan,Brazil(Exchange))",
    "JointCalendar(JoinHolidays,JointCalendar(JoinBusinessDays,TARGET,Chile(SSE)),UnitedStates(Nyse))",
};

// Every day of 1900 to 2200: the table covers 1901 to 2199 and leaves the
// years around it to the rule, which may abandon there; both must agree.
TEST(CalendarTables, AgreeWithTheRuleOnEveryDayOf1900To2200) {
  for (const char* name : calendars_with_tables) {
    const Calendar c = calendar(name);
    std::size_t mismatches = 0;
    for (Date day = d(1900, 1, 1); day <= d(2200, 12, 31); day += 1) {
      const std::string table = table_or_rule_answer([&] { return c.is_business_day(day); });
      const std::string rule = table_or_rule_answer([&] { return c.impl_is_business_day(day); });
      if (table != rule && ++mismatches <= 5) {
        ADD_FAILURE() << name << " " << day.to_string() << ": table " << table << ", rule " << rule;
      }
    }
    EXPECT_EQ(mismatches, 0U) << name;
  }
}

// Threads that fill the same blocks at once all read the rule's answers.
TEST(CalendarTables, FillFromSeveralThreadsAtOnce) {
  const Calendar c = calendar("JointCalendar(JoinHolidays,TARGET,UnitedKingdom(Settlement))");
  std::vector<int> disagreements(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < disagreements.size(); ++t) {
    threads.emplace_back([&, t] {
      for (Date day = d(1990, 1, 1); day <= d(2060, 12, 31); day += 1) {
        if (c.is_business_day(day) != c.impl_is_business_day(day)) ++disagreements[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(disagreements, std::vector<int>(4, 0));
}

// A copy shares the table; an added holiday still wins over it.
TEST(CalendarTables, CopiesShareTheTableAndHolidaySetsStillApply) {
  const Calendar joint = calendar("JointCalendar(JoinHolidays,TARGET,UnitedStates(Sofr))");
  const Calendar copy = joint;  // NOLINT: the copy is the point
  EXPECT_FALSE(copy.is_business_day(d(2024, 12, 25)));
  EXPECT_TRUE(copy.is_business_day(d(2024, 12, 27)));
  jorvane::time::HolidaySets sets;
  sets.added.insert(d(2024, 12, 27));
  sets.removed.insert(d(2024, 12, 26));
  const Calendar target = jorvane::time::TARGET(sets);
  EXPECT_FALSE(target.is_business_day(d(2024, 12, 27)));
  EXPECT_TRUE(target.is_business_day(d(2024, 12, 26)));
  EXPECT_TRUE(Calendar(jorvane::time::TARGET()).is_business_day(d(2024, 12, 27)));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
