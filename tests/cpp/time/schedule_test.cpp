/*
 * Pins what MakeSchedule builds from two dates, a tenor or frequency, a rule, a calendar,
 * conventions and optional given dates. Most tests set a builder, build it and compare the
 * resulting dates and the flags that mark each period as regular. Others compare the exact error
 * for refused input, or check the size bounds that can be had before any date is generated. Two
 * sweeps run many combinations and check only properties, skipping builds that are refused. Dates
 * are first stepped by the rule and then moved by month ends, third Wednesdays or business days,
 * so the expected lists often differ from plain tenor steps.
 */
#include "time/schedule.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "time/calendars/target.hpp"
#include "time_testing.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::time::BusinessDayConvention;
using jorvane::time::Calendar;
using jorvane::time::Date;
using jorvane::time::DateGenerationRule;
using jorvane::time::Frequency;
using jorvane::time::MakeSchedule;
using jorvane::time::Period;
using jorvane::time::Schedule;
using jorvane::time::TimeUnit;
using jorvane::time::WeekendsOnly;
using Rule = DateGenerationRule;
using Bdc = BusinessDayConvention;

using time_testing::abandon_message;
using time_testing::d;

constexpr Period months(int n) { return {n, TimeUnit::Months}; }

// Dates are compared as one joined text, so a failure shows both whole schedules and not just the
// first differing element.
std::string text(const std::vector<Date>& dates) { return fmt::format("{}", fmt::join(dates, ", ")); }

// The fatal check inside leaves only this helper, not the test that called it. Tests that go on to
// read the schedule therefore check has_value() again themselves.
void expect_schedule(const jorvane::utils::Result<Schedule>& s, const std::vector<Date>& dates,
                     const std::vector<bool>& flags) {
  ASSERT_TRUE(s.has_value()) << s.error().to_string();
  EXPECT_EQ(text(s->dates()), text(dates));
  EXPECT_EQ(s->regular_flags(), flags);
}

void expect_error(const jorvane::utils::Result<Schedule>& s, const std::string& message) {
  // The streamed text is evaluated only when the assertion fails, which is when s holds a
  // schedule, so reading its dates there is valid.
  ASSERT_FALSE(s.has_value()) << text(s->dates());
  EXPECT_EQ(s.error().to_string(), message);
}

// One row of the rule table. The flags describe periods, so there is one fewer of them than dates.
struct RuleCase {
  const char* name;
  Rule rule;
  Date effective;
  Date termination;
  Period tenor;
  std::vector<Date> dates;
  std::vector<bool> flags;
};

// Null calendar, Unadjusted, no end-of-month rule.
TEST(MakeSchedule, EveryGenerationRule) {
  // Backward counts from the end: from 1 December 2024 six months back is 1 June, and the next
  // step would pass 15 January, so the first period is the irregular one. Forward leaves the
  // remainder at the end. In the "third wednesday" row the steps from 20 March reach 20 December,
  // past the end on the 18th, so the last period is irregular although the 18th is itself a third
  // Wednesday.
  const RuleCase cases[] = {
      {"backward regular", Rule::Backward, d(2024, 1, 15), d(2025, 1, 15), months(6),
       {d(2024, 1, 15), d(2024, 7, 15), d(2025, 1, 15)}, {true, true}},
      {"backward short front stub", Rule::Backward, d(2024, 1, 15), d(2024, 12, 1), months(6),
       {d(2024, 1, 15), d(2024, 6, 1), d(2024, 12, 1)}, {false, true}},
      {"forward short back stub", Rule::Forward, d(2024, 1, 15), d(2024, 12, 1), months(6),
       {d(2024, 1, 15), d(2024, 7, 15), d(2024, 12, 1)}, {true, false}},
      {"forward weekly", Rule::Forward, d(2024, 1, 1), d(2024, 1, 29), {1, TimeUnit::Weeks},
       {d(2024, 1, 1), d(2024, 1, 8), d(2024, 1, 15), d(2024, 1, 22), d(2024, 1, 29)}, {true, true, true, true}},
      {"backward daily", Rule::Backward, d(2024, 2, 28), d(2024, 3, 1), {1, TimeUnit::Days},
       {d(2024, 2, 28), d(2024, 2, 29), d(2024, 3, 1)}, {true, true}},
      {"forward months clamp without end of month", Rule::Forward, d(2024, 2, 29), d(2024, 5, 31), months(1),
       {d(2024, 2, 29), d(2024, 3, 29), d(2024, 4, 29), d(2024, 5, 29), d(2024, 5, 31)}, {true, true, true, false}},
      {"zero", Rule::Zero, d(2024, 1, 15), d(2029, 1, 15), months(6), {d(2024, 1, 15), d(2029, 1, 15)}, {true}},
      // Interior dates become third Wednesdays; the ends stay.
      {"third wednesday", Rule::ThirdWednesday, d(2024, 3, 20), d(2024, 12, 18), months(3),
       {d(2024, 3, 20), d(2024, 6, 19), d(2024, 9, 18), d(2024, 12, 18)}, {true, true, false}},
      {"third wednesday inclusive", Rule::ThirdWednesdayInclusive, d(2024, 3, 10), d(2024, 12, 10), months(3),
       {d(2024, 3, 20), d(2024, 6, 19), d(2024, 9, 18), d(2024, 12, 18)}, {true, true, true}},
      {"twentieth", Rule::Twentieth, d(2024, 5, 5), d(2024, 9, 20), months(1),
       {d(2024, 5, 5), d(2024, 5, 20), d(2024, 6, 20), d(2024, 7, 20), d(2024, 8, 20), d(2024, 9, 20)},
       {false, true, true, true, true}},
      // An end off the twentieth rolls to the next twentieth.
      {"twentieth rolls the end", Rule::Twentieth, d(2024, 5, 5), d(2024, 6, 25), months(1),
       {d(2024, 5, 5), d(2024, 5, 20), d(2024, 6, 20), d(2024, 7, 20)}, {false, true, true}},
      {"twentieth IMM", Rule::TwentiethIMM, d(2024, 5, 5), d(2025, 3, 20), months(3),
       {d(2024, 5, 5), d(2024, 6, 20), d(2024, 9, 20), d(2024, 12, 20), d(2025, 3, 20)}, {false, true, true, true}},
      // The first twentieth is fewer than 30 days away and is skipped.
      {"old CDS", Rule::OldCDS, d(2024, 6, 5), d(2025, 6, 20), months(3),
       {d(2024, 6, 5), d(2024, 9, 20), d(2024, 12, 20), d(2025, 3, 20), d(2025, 6, 20)}, {false, true, true, true}},
      // Starts on the quarterly twentieth before the effective date.
      {"CDS", Rule::CDS, d(2024, 5, 1), d(2025, 6, 20), months(3),
       {d(2024, 3, 20), d(2024, 6, 20), d(2024, 9, 20), d(2024, 12, 20), d(2025, 3, 20), d(2025, 6, 20)},
       {true, true, true, true, true}},
      {"CDS2015", Rule::CDS2015, d(2024, 5, 1), d(2025, 6, 20), months(3),
       {d(2024, 3, 20), d(2024, 6, 20), d(2024, 9, 20), d(2024, 12, 20), d(2025, 3, 20), d(2025, 6, 20)},
       {true, true, true, true, true}},
      {"CDS from a twentieth", Rule::CDS, d(2024, 6, 20), d(2024, 12, 20), months(3),
       {d(2024, 6, 20), d(2024, 9, 20), d(2024, 12, 20)}, {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = MakeSchedule(c.effective, c.termination).with_tenor(c.tenor).with_rule(c.rule).build();
    expect_schedule(s, c.dates, c.flags);
    if (s) {
      EXPECT_EQ(s->rule(), c.rule);
      // The Zero rule drops the tenor it was given and reports zero years.
      EXPECT_EQ(s->tenor(), (c.rule == Rule::Zero ? Period{0, TimeUnit::Years} : c.tenor));
    }
  }
}

// Without a tenor the schedule is just its two ends. The Forward rule set on the builder is
// overridden, and the result reports Zero as its rule.
TEST(MakeSchedule, NoTenorMeansTheZeroRule) {
  const Date e = d(2024, 1, 15), t = d(2026, 7, 15);
  // The empty entry stands for a builder on which with_frequency is not called at all; it must
  // behave like the two frequencies that have no tenor.
  const std::optional<Frequency> sources[] = {std::nullopt, Frequency::Once, Frequency::NoFrequency};
  for (const auto& frequency : sources) {
    MakeSchedule builder(e, t);
    builder.with_rule(Rule::Forward);
    if (frequency) builder.with_frequency(*frequency);
    const auto s = std::move(builder).build();
    expect_schedule(s, {e, t}, {true});
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->rule(), Rule::Zero);
    EXPECT_EQ(s->tenor(), (Period{0, TimeUnit::Years}));
  }
}

TEST(MakeSchedule, FrequencyGivesTheTenor) {
  struct Case {
    Frequency frequency;
    Period tenor;
  };
  const Case cases[] = {
      {Frequency::Annual, {1, TimeUnit::Years}},        {Frequency::Semiannual, months(6)},
      {Frequency::EveryFourthMonth, months(4)},          {Frequency::Quarterly, months(3)},
      {Frequency::Bimonthly, months(2)},                 {Frequency::Monthly, months(1)},
      {Frequency::EveryFourthWeek, {4, TimeUnit::Weeks}}, {Frequency::Biweekly, {2, TimeUnit::Weeks}},
      {Frequency::Weekly, {1, TimeUnit::Weeks}},         {Frequency::Daily, {1, TimeUnit::Days}},
  };
  for (const auto& c : cases) {
    // Forward is needed for the check on dates()[1]. Counting backward, the 731 days of this span
    // leave 3 over after whole weeks, so the second date of a weekly schedule would be 4 January
    // and not 8 January.
    const auto s = MakeSchedule(d(2024, 1, 1), d(2026, 1, 1)).with_frequency(c.frequency).with_rule(Rule::Forward).build();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->tenor(), c.tenor) << jorvane::time::name(c.frequency);
    EXPECT_EQ(s->dates()[1], d(2024, 1, 1) + c.tenor) << jorvane::time::name(c.frequency);
  }
  // The lambda does not call build(): OtherFrequency is already refused in with_frequency, by
  // abandoning and not by a returned error.
  EXPECT_EQ(abandon_message([] { (void)MakeSchedule(d(2024, 1, 1), d(2025, 1, 1)).with_frequency(Frequency::OtherFrequency); }),
            "Invalid frequency");
}

// A schedule is sized from its span and tenor before a date is made: one
// that would not fit the memory budget is refused with the budget's error,
// one just inside it is built.
TEST(MakeSchedule, SizedAgainstTheMemoryBudget) {
  struct Case {
    Date end;
    Frequency frequency;
    bool refused;
  };
  // The limit is approached from both sides. Daily dates over 3000 years would be more than a
  // million and are refused, while 100 years, about 36,500 dates, are built. Up to Date::max() a
  // quarterly schedule is refused and an annual one still fits.
  const Case cases[] = {
      {Date::max(), Frequency::Daily, true},
      {Date::max(), Frequency::Weekly, true},
      {d(5024, 1, 1), Frequency::Daily, true},
      {Date::max(), Frequency::Quarterly, true},
      {Date::max(), Frequency::Annual, false},
      {d(2124, 1, 1), Frequency::Daily, false},
  };
  for (const auto& c : cases) {
    const auto s = MakeSchedule(d(2024, 1, 1), c.end).with_frequency(c.frequency).build();
    // The build must fail exactly for the rows marked refused; a row that was built has no message
    // to check and goes on to the next.
    EXPECT_EQ(!s, c.refused) << fmt::format("{} ", c.end) << jorvane::time::name(c.frequency);
    if (s) continue;
    const std::string message = s.error().to_string();
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // amount of the budget is left out of the next check, which looks just for the phrase before
    // it.
    EXPECT_EQ(message.rfind(fmt::format("Resource exhausted error: A schedule from 2024-01-01 to {} every ", c.end), 0),
              0u)
        << message;
    EXPECT_NE(message.find("over the memory budget of"), std::string::npos) << message;
  }
}

// The bound work is sized by before a schedule is built holds whatever the
// rule, stubs, given dates, calendar and month ends make of the span, and is
// not far above what they make (a daily one adjusted to business days
// merges its weekends, which the bound counts).
TEST(MostScheduleDates, BoundWhatAnyScheduleOfTheSpanHolds) {
  struct Case {
    Date start;
    Date end;
    Frequency frequency;
    Rule rule;
    Bdc convention;
    bool end_of_month;
    std::optional<Date> first;
  };
  // The rows vary what can add or move dates: month ends, a given first date that makes a stub, a
  // span shorter than one tenor, third Wednesdays, and Once, which has no tenor.
  const Case cases[] = {
      {d(2024, 6, 17), d(2054, 6, 17), Frequency::Quarterly, Rule::Forward, Bdc::Unadjusted, false, {}},
      {d(2024, 6, 17), d(2054, 6, 17), Frequency::Quarterly, Rule::Backward, Bdc::ModifiedFollowing, false, {}},
      {d(2024, 1, 31), d(2034, 2, 28), Frequency::Monthly, Rule::Backward, Bdc::Following, true, {}},
      {d(2024, 1, 31), d(2025, 1, 31), Frequency::Monthly, Rule::Forward, Bdc::Preceding, true, d(2024, 2, 5)},
      {d(2024, 3, 15), d(2026, 3, 20), Frequency::Weekly, Rule::Forward, Bdc::Following, false, d(2024, 3, 18)},
      {d(2024, 3, 15), d(2024, 6, 14), Frequency::Daily, Rule::Forward, Bdc::Unadjusted, false, {}},
      {d(2024, 3, 15), d(2024, 3, 16), Frequency::Annual, Rule::Backward, Bdc::Unadjusted, false, {}},
      {d(2024, 3, 15), d(2054, 3, 1), Frequency::Semiannual, Rule::ThirdWednesday, Bdc::Following, false, {}},
      {d(2024, 3, 15), d(2034, 3, 15), Frequency::Once, Rule::Backward, Bdc::Unadjusted, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} to {} {}", c.start, c.end, jorvane::time::name(c.frequency)));
    MakeSchedule make(c.start, c.end);
    make.with_frequency(c.frequency).with_rule(c.rule).with_convention(c.convention).with_end_of_month(c.end_of_month);
    make.with_calendar(WeekendsOnly());
    if (c.first) make.with_first_date(*c.first);
    const auto s = std::move(make).build();
    ASSERT_TRUE(s.has_value()) << s.error().to_string();
    // This function sees only the span and the frequency. It cannot know the rule, convention or
    // given date, so its result has to hold for all of them.
    const std::uint64_t bound = jorvane::time::most_schedule_dates(c.start, c.end, c.frequency);
    EXPECT_GE(bound, s->dates().size());
    // Integer arithmetic: a 30-year quarterly schedule has 121 dates, and 121 * 115 / 100 + 4
    // allows a bound of up to 143. The constant leaves room for very short schedules, where 15
    // percent is nothing: 2 dates allow up to 6.
    EXPECT_LE(bound, s->dates().size() * 115 / 100 + 4);
  }
  // A span that is none, and a frequency without a tenor, still bound a schedule.
  EXPECT_EQ(jorvane::time::most_schedule_dates(d(2024, 3, 15), d(2024, 3, 15), Frequency::Daily), 2u);
  // MakeSchedule refuses a span that runs backwards, yet the bound still answers with 2, the
  // fewest dates a schedule can have.
  EXPECT_EQ(jorvane::time::most_schedule_dates(d(2024, 3, 15), d(2024, 1, 15), Frequency::Monthly), 2u);
  // Ten days hold at most 11 daily dates, so 14 stays above any schedule of this span.
  EXPECT_EQ(jorvane::time::most_schedule_dates(d(2024, 3, 15), d(2024, 3, 25), Frequency::OtherFrequency), 14u);
}

// A builder's own bound follows its rule: two dates under Zero, one a month
// under the ThirdWednesday rules, the steps from the first twentieth under
// the twentieth rules, and for daily dates rolled on a calendar with
// weekends its business days; so it stays within 15% and 8 of what it
// builds, on spans long and short, plain and rolled.
TEST(MakeScheduleMostDates, FollowEachRule) {
  const Rule rules[] = {Rule::Zero,
                        Rule::Backward,
                        Rule::Forward,
                        Rule::ThirdWednesday,
                        Rule::ThirdWednesdayInclusive,
                        Rule::Twentieth,
                        Rule::TwentiethIMM,
                        Rule::OldCDS,
                        Rule::CDS,
                        Rule::CDS2015};
  struct Span {
    Date start;
    Date end;
  };
  // The second span starts one day after a twentieth and ends before one, and the third is only
  // about half a year long, so the twentieth rules have to leave out or add steps at the ends.
  const Span spans[] = {
      {d(2024, 6, 17), d(2029, 6, 17)}, {d(2024, 6, 21), d(2024, 10, 10)}, {d(2024, 7, 1), d(2025, 1, 5)}};
  struct Rolling {
    Calendar calendar;
    Bdc convention;
  };
  // The first entry moves nothing; the other two merge weekend dates, one rolling forward on a
  // calendar with holidays and one rolling back on weekends only.
  const Rolling rollings[] = {{Calendar(), Bdc::Unadjusted},
                              {Calendar(jorvane::time::TARGET()), Bdc::Following},
                              {Calendar(WeekendsOnly()), Bdc::ModifiedPreceding}};
  // Counts the combinations that were really checked, because refused builds are skipped below.
  std::size_t built = 0;
  for (const Rule rule : rules) {
    for (const Frequency frequency : {Frequency::Daily, Frequency::Weekly, Frequency::Monthly, Frequency::Quarterly}) {
      for (const Span& span : spans) {
        for (const Rolling& rolling : rollings) {
          MakeSchedule make(span.start, span.end);
          make.with_frequency(frequency)
              .with_rule(rule)
              .with_calendar(rolling.calendar)
              .with_convention(rolling.convention);
          // Must be asked before the builder is moved into build() on the next line.
          const std::uint64_t bound = make.most_dates();
          const auto s = std::move(make).build();
          if (!s) continue;  // a twentieth rule's span may hold no period
          ++built;
          SCOPED_TRACE(fmt::format("{} {} {} to {} on {}", jorvane::time::name(rule), jorvane::time::name(frequency),
                                   span.start, span.end, rolling.calendar.impl_name()));
          const std::uint64_t real = s->dates().size();
          EXPECT_GE(bound, real);
          // Compared in floating point, so the 15 percent is not rounded down as it is in the
          // integer check of the test before.
          EXPECT_LE(static_cast<double>(bound), 1.15 * static_cast<double>(real) + 8.0);
          if (rule == Rule::Zero) {
            EXPECT_EQ(bound, 2u);
          }
        }
      }
    }
  }
  // Guards against a sweep that passes by skipping: of the 10 * 4 * 3 * 3 = 360 combinations, more
  // than 10 * 4 * 2 = 80 must have been built.
  EXPECT_GT(built, std::size(rules) * 4 * 2);
  // Given dates bound the steps too.
  MakeSchedule late(d(2024, 6, 17), d(2029, 6, 17));
  // The span is five years, but daily steps run only from 2 January to 1 March 2029. That is 59
  // dates, 61 with the two ends, so a bound taken from the whole span of 1826 days would be far
  // off.
  late.with_frequency(Frequency::Daily).with_first_date(d(2029, 1, 2)).with_next_to_last_date(d(2029, 3, 1));
  const std::uint64_t bound = late.most_dates();
  const auto s = std::move(late).build();
  ASSERT_TRUE(s) << s.error().to_string();
  EXPECT_GE(bound, s->dates().size());
  EXPECT_LE(bound, s->dates().size() + 4);
}

// A given first or next-to-last date fixes where the regular steps begin or end, and the period
// outside it is regular only if it is exactly one tenor long. In the ThirdWednesday case at the
// end, 20 March plus three months is 20 June and not the given 19 June, so the first period is
// flagged irregular.
TEST(MakeSchedule, GivenFirstAndNextToLastDates) {
  // Backward: a long final stub up to T, then regular periods back to E.
  expect_schedule(MakeSchedule(d(2024, 1, 15), d(2025, 1, 15))
                      .with_tenor(months(3))
                      .with_next_to_last_date(d(2024, 12, 1))
                      .build(),
                  {d(2024, 1, 15), d(2024, 3, 1), d(2024, 6, 1), d(2024, 9, 1), d(2024, 12, 1), d(2025, 1, 15)},
                  {false, true, true, true, false});
  // Forward steps start at the given 1 March: June, September and December follow. The periods
  // from 15 January to 1 March and from 1 to 15 December are both shorter than the tenor.
  expect_schedule(MakeSchedule(d(2024, 1, 15), d(2024, 12, 15))
                      .with_tenor(months(3))
                      .with_rule(Rule::Forward)
                      .with_first_date(d(2024, 3, 1))
                      .build(),
                  {d(2024, 1, 15), d(2024, 3, 1), d(2024, 6, 1), d(2024, 9, 1), d(2024, 12, 1), d(2024, 12, 15)},
                  {false, true, true, true, false});
  // A first date one tenor on is a regular period.
  expect_schedule(MakeSchedule(d(2024, 1, 15), d(2024, 10, 15))
                      .with_tenor(months(3))
                      .with_rule(Rule::Forward)
                      .with_first_date(d(2024, 4, 15))
                      .build(),
                  {d(2024, 1, 15), d(2024, 4, 15), d(2024, 7, 15), d(2024, 10, 15)}, {true, true, true});
  // The null date means none.
  const auto s = MakeSchedule(d(2024, 1, 15), d(2025, 1, 15))
                     .with_tenor(months(6))
                     .with_first_date(Date())
                     .with_next_to_last_date(Date())
                     .build();
  expect_schedule(s, {d(2024, 1, 15), d(2024, 7, 15), d(2025, 1, 15)}, {true, true});
  ASSERT_TRUE(s.has_value());
  // A null date leaves the field empty in the finished schedule, as if the setter had not been
  // called.
  EXPECT_FALSE(s->first_date().has_value());
  // Under ThirdWednesday the given dates must be IMM dates.
  expect_schedule(MakeSchedule(d(2024, 3, 20), d(2024, 12, 18))
                      .with_tenor(months(3))
                      .with_rule(Rule::ThirdWednesday)
                      .with_first_date(d(2024, 6, 19))
                      .build(),
                  {d(2024, 3, 20), d(2024, 6, 19), d(2024, 9, 18), d(2024, 12, 18)}, {false, true, false});
}

TEST(MakeSchedule, EndOfMonth) {
  // Steps from 29 February land on 29 March and 29 April, and the flag moves them to 31 March and
  // 30 April. The last period then ends on the month end too and is regular; without the flag a
  // stub from 29 to 31 May would remain.
  expect_schedule(MakeSchedule(d(2024, 2, 29), d(2024, 5, 31))
                      .with_tenor(months(1))
                      .with_rule(Rule::Forward)
                      .with_end_of_month(true)
                      .build(),
                  {d(2024, 2, 29), d(2024, 3, 31), d(2024, 4, 30), d(2024, 5, 31)}, {true, true, true});
  // With a business-day convention, the month's last business day.
  expect_schedule(MakeSchedule(d(2024, 1, 31), d(2024, 7, 31))
                      .with_tenor(months(2))
                      .with_calendar(WeekendsOnly())
                      .with_convention(Bdc::ModifiedFollowing)
                      .with_end_of_month(true)
                      .build(),
                  {d(2024, 1, 31), d(2024, 3, 29), d(2024, 5, 31), d(2024, 7, 31)}, {true, true, true});
  // A given first date stays where it is instead of moving onto its neighbour.
  expect_schedule(MakeSchedule(d(2024, 1, 31), d(2024, 6, 30))
                      .with_tenor(months(1))
                      .with_first_date(d(2024, 2, 15))
                      .with_end_of_month(true)
                      .build(),
                  {d(2024, 1, 31), d(2024, 2, 15), d(2024, 2, 29), d(2024, 3, 31), d(2024, 4, 30), d(2024, 5, 31),
                   d(2024, 6, 30)},
                  {false, false, true, true, true, true});
  // The given 15 May is not moved to the end of May. It therefore cuts the month in two, and the
  // periods on both sides of it are irregular.
  expect_schedule(MakeSchedule(d(2024, 1, 31), d(2024, 6, 30))
                      .with_tenor(months(1))
                      .with_rule(Rule::Forward)
                      .with_next_to_last_date(d(2024, 5, 15))
                      .with_end_of_month(true)
                      .build(),
                  {d(2024, 1, 31), d(2024, 2, 29), d(2024, 3, 31), d(2024, 4, 30), d(2024, 5, 15), d(2024, 6, 30)},
                  {true, true, true, false, false});
}

// Month ends roll only with tenors in months and years: from a month end, a
// tenor in days or weeks gives the schedule it gives without the flag.
TEST(MakeSchedule, EndOfMonthIgnoredForDaysAndWeeks) {
  const Date e = d(2024, 1, 31), t = d(2024, 3, 27);
  // 31 January to 27 March is 56 days, exactly two steps of four weeks. Rolling to month ends
  // would move 28 February to the 29th in this leap year.
  expect_schedule(MakeSchedule(e, t).with_tenor({4, TimeUnit::Weeks}).with_end_of_month(true).build(),
                  {e, d(2024, 2, 28), t}, {true, true});
  expect_schedule(MakeSchedule(d(2024, 2, 29), d(2024, 3, 14))
                      .with_tenor({1, TimeUnit::Weeks})
                      .with_rule(Rule::Forward)
                      .with_end_of_month(true)
                      .build(),
                  {d(2024, 2, 29), d(2024, 3, 7), d(2024, 3, 14)}, {true, true});
  struct Case {
    Period tenor;
    Rule rule;
    Bdc convention;
  };
  const Case cases[] = {
      {{1, TimeUnit::Days}, Rule::Backward, Bdc::Unadjusted},  {{1, TimeUnit::Days}, Rule::Forward, Bdc::Following},
      {{1, TimeUnit::Weeks}, Rule::Backward, Bdc::Unadjusted}, {{2, TimeUnit::Weeks}, Rule::Forward, Bdc::Unadjusted},
      {{2, TimeUnit::Weeks}, Rule::Backward, Bdc::ModifiedFollowing},
      {{4, TimeUnit::Weeks}, Rule::Forward, Bdc::Preceding},
      // The flag's clash with the IMM and twentieth rules goes with it.
      {{1, TimeUnit::Weeks}, Rule::CDS, Bdc::Following},
      {{2, TimeUnit::Weeks}, Rule::ThirdWednesday, Bdc::Unadjusted},
  };
  // 28 June 2024 is a Friday and the last business day of its month, so it is a month end only in
  // the sense of the weekend calendar used below.
  for (const Date start : {d(2024, 1, 31), d(2024, 2, 29), d(2024, 6, 28)}) {
    for (const Case& c : cases) {
      const auto build = [&](bool eom) {
        // The 61 days are added as a day count, so the end falls on no particular day of the
        // month.
        return MakeSchedule(start, start + std::int64_t{61})
            .with_calendar(WeekendsOnly())
            .with_tenor(c.tenor)
            .with_rule(c.rule)
            .with_convention(c.convention)
            .with_end_of_month(eom)
            .build();
      };
      // The two builds differ in the flag alone, which makes the plain one the expected result.
      const auto plain = build(false), eom = build(true);
      SCOPED_TRACE(fmt::format("{} {} {}", start, c.tenor, jorvane::time::name(c.rule)));
      ASSERT_TRUE(plain.has_value()) << plain.error().to_string();
      expect_schedule(eom, plain->dates(), plain->regular_flags());
      if (eom) {
        // The flag has no effect on the dates but is still kept in the schedule as it was set.
        EXPECT_TRUE(eom->end_of_month());
      }
    }
  }
}

// Adjustment comes after the regular flags are settled: a period stays regular although its ends
// move by a few days. The effective and interior dates use one convention and the termination date
// its own, so the two can pull in opposite directions.
TEST(MakeSchedule, BusinessDayAdjustment) {
  // TARGET: weekends and holidays move by the conventions.
  const Calendar target = Calendar(jorvane::time::TARGET());
  expect_schedule(MakeSchedule(d(2024, 3, 15), d(2025, 3, 15))
                      .with_tenor(months(3))
                      .with_calendar(target)
                      .with_convention(Bdc::ModifiedFollowing)
                      .with_termination_date_convention(Bdc::ModifiedFollowing)
                      .build(),
                  {d(2024, 3, 15), d(2024, 6, 17), d(2024, 9, 16), d(2024, 12, 16), d(2025, 3, 17)},
                  {true, true, true, true});
  // 1 April 2024 is Easter Monday, 30 November 2024 a Saturday.
  const auto s = MakeSchedule(d(2023, 12, 31), d(2024, 11, 30))
                     .with_tenor(months(3))
                     .with_rule(Rule::Forward)
                     .with_calendar(target)
                     .with_convention(Bdc::Following)
                     .with_termination_date_convention(Bdc::ModifiedFollowing)
                     .build();
  // 31 December 2023 is a Sunday and New Year a holiday, so the start becomes 2 January. 31 March
  // is a Sunday before Easter Monday and becomes 2 April. Following would take the last date to 2
  // December, which leaves November, so ModifiedFollowing goes back to Friday the 29th.
  expect_schedule(s, {d(2024, 1, 2), d(2024, 4, 2), d(2024, 7, 1), d(2024, 9, 30), d(2024, 11, 29)},
                  {true, true, true, false});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->calendar().impl_name(), "TARGET");
  EXPECT_EQ(s->convention(), Bdc::Following);
  EXPECT_EQ(s->termination_date_convention(), Bdc::ModifiedFollowing);

  // Dates that coincide after adjustment are generated once.
  expect_schedule(MakeSchedule(d(2024, 6, 14), d(2024, 6, 17))
                      .with_tenor({1, TimeUnit::Days})
                      .with_calendar(WeekendsOnly())
                      .with_convention(Bdc::Following)
                      .with_termination_date_convention(Bdc::Following)
                      .build(),
                  {d(2024, 6, 14), d(2024, 6, 17)}, {true});
  // A last period emptied by adjustment merges into the one before it.
  expect_schedule(MakeSchedule(d(2024, 6, 13), d(2024, 6, 16))
                      .with_tenor({1, TimeUnit::Days})
                      .with_calendar(WeekendsOnly())
                      .with_convention(Bdc::Following)
                      .with_termination_date_convention(Bdc::Preceding)
                      .build(),
                  {d(2024, 6, 13), d(2024, 6, 14)}, {true});
  // The CDS rules leave the last date unadjusted, OldCDS the first.
  expect_schedule(MakeSchedule(d(2024, 5, 1), d(2025, 9, 20))
                      .with_tenor(months(3))
                      .with_rule(Rule::CDS)
                      .with_calendar(WeekendsOnly())
                      .with_convention(Bdc::Following)
                      .with_termination_date_convention(Bdc::Following)
                      .build(),
                  {d(2024, 3, 20), d(2024, 6, 20), d(2024, 9, 20), d(2024, 12, 20), d(2025, 3, 20), d(2025, 6, 20),
                   d(2025, 9, 20)},
                  {true, true, true, true, true, true});
  // 1 June 2024 is a Saturday and stays the first date. 20 June is only 19 days later and is
  // skipped, so the first period runs to 20 September and is irregular.
  expect_schedule(MakeSchedule(d(2024, 6, 1), d(2024, 12, 20))
                      .with_tenor(months(3))
                      .with_rule(Rule::OldCDS)
                      .with_calendar(WeekendsOnly())
                      .with_convention(Bdc::Following)
                      .build(),
                  {d(2024, 6, 1), d(2024, 9, 20), d(2024, 12, 20)}, {false, true});
}

// Several steps can fall in one month and so map to the same third Wednesday. Each such date must
// appear once, with one flag per remaining period, or the dates would not be strictly increasing.
TEST(MakeSchedule, ThirdWednesdayKeepsMergedDatesOnce) {
  // 3 April and 17 April both map to 17 April, 1 May to 15 May.
  expect_schedule(MakeSchedule(d(2024, 3, 20), d(2024, 5, 15))
                      .with_tenor({2, TimeUnit::Weeks})
                      .with_rule(Rule::ThirdWednesday)
                      .build(),
                  {d(2024, 3, 20), d(2024, 4, 17), d(2024, 5, 15)}, {true, true});
  // Under the inclusive rule the ends move as well: each fortnightly step falls in March, April or
  // May, so 1 March becomes 20 March and 30 May becomes 15 May, before the termination date asked
  // for.
  expect_schedule(MakeSchedule(d(2024, 3, 1), d(2024, 5, 30))
                      .with_tenor({2, TimeUnit::Weeks})
                      .with_rule(Rule::ThirdWednesdayInclusive)
                      .build(),
                  {d(2024, 3, 20), d(2024, 4, 17), d(2024, 5, 15)}, {true, true});
}

// Exact messages matter here, because one input can break several rules and the text shows which
// check answered.
TEST(MakeSchedule, RefusedInputs) {
  const Date e = d(2024, 1, 15), t = d(2025, 1, 15);
  const std::string pre = "MakeSchedule error: ";
  expect_error(MakeSchedule(e, t).with_tenor(months(-1)).build(), pre + "non positive tenor (-1)");
  expect_error(MakeSchedule(d(2025, 1, 15), d(2024, 1, 15)).with_tenor(months(6)).build(),
               "Invalid value error: Effective date must be before termination date, got 2025-01-15 and 2024-01-15");
  // Equal dates are refused just like reversed ones: a schedule needs at least one period.
  expect_error(MakeSchedule(e, e).with_tenor(months(6)).build(),
               "Invalid value error: Effective date must be before termination date, got 2024-01-15 and 2024-01-15");

  const std::string first_incompatible = pre + "first date incompatible with date generation rule";
  const std::string ntl_incompatible = pre + "next to last date incompatible with date generation rule";
  // These rules accept no given dates at all. ThirdWednesday is absent because it takes them under
  // conditions, tested further down.
  for (Rule rule : {Rule::Zero, Rule::ThirdWednesdayInclusive, Rule::Twentieth, Rule::TwentiethIMM, Rule::OldCDS,
                    Rule::CDS, Rule::CDS2015}) {
    SCOPED_TRACE(jorvane::time::name(rule));
    expect_error(MakeSchedule(e, t).with_tenor(months(3)).with_rule(rule).with_first_date(d(2024, 4, 15)).build(),
                 first_incompatible);
    expect_error(
        MakeSchedule(e, t).with_tenor(months(3)).with_rule(rule).with_next_to_last_date(d(2024, 10, 15)).build(),
        ntl_incompatible);
  }
  // A zero tenor means the Zero rule, whatever rule was set.
  expect_error(MakeSchedule(e, t).with_rule(Rule::Forward).with_first_date(d(2024, 4, 15)).build(),
               first_incompatible);

  const std::string first_range = pre + "first date out of effective-termination date range";
  const std::string ntl_range = pre + "next to last date out of effective-termination date range";
  for (Rule rule : {Rule::Backward, Rule::Forward}) {
    SCOPED_TRACE(jorvane::time::name(rule));
    // Kept const and copied for each case, so a date set in one case does not leak into the next.
    const auto builder = MakeSchedule(e, t).with_tenor(months(3)).with_rule(rule);
    // A first date must lie after the effective date and may reach the termination date; a
    // next-to-last date must lie strictly between the two.
    expect_error(MakeSchedule(builder).with_first_date(e).build(), first_range);
    expect_error(MakeSchedule(builder).with_first_date(d(2025, 1, 16)).build(), first_range);
    expect_error(MakeSchedule(builder).with_next_to_last_date(e).build(), ntl_range);
    expect_error(MakeSchedule(builder).with_next_to_last_date(t).build(), ntl_range);
    // The first date may be the termination date itself.
    expect_schedule(MakeSchedule(builder).with_first_date(t).build(), {e, t}, {false});
    // Both dates are within the range on their own; only their order is wrong, which has its own
    // message.
    expect_error(MakeSchedule(builder).with_first_date(d(2024, 9, 15)).with_next_to_last_date(d(2024, 6, 15)).build(),
                 "Invalid value error: First date must not be after next-to-last date");
  }

  // ThirdWednesday: IMM dates strictly inside the range.
  const Date imm_e = d(2024, 3, 20), imm_t = d(2024, 12, 18);
  // The ends are IMM dates themselves, so giving one of them as first or next-to-last date passes
  // the IMM check and is refused for the range.
  const auto imm = MakeSchedule(imm_e, imm_t).with_tenor(months(3)).with_rule(Rule::ThirdWednesday);
  expect_error(MakeSchedule(imm).with_first_date(d(2024, 6, 20)).build(), pre + "first date is not an IMM date");
  expect_error(MakeSchedule(imm).with_next_to_last_date(d(2024, 9, 20)).build(),
               pre + "next to last date is not an IMM date");
  // Stricter than Backward and Forward, where the first date may equal the termination date.
  expect_error(MakeSchedule(imm).with_first_date(imm_t).build(), first_range);
  // 17 January 2024 is a third Wednesday, so it is refused for lying before the effective date and
  // not for its weekday.
  expect_error(MakeSchedule(imm).with_first_date(d(2024, 1, 17)).build(), first_range);
  expect_error(MakeSchedule(imm).with_next_to_last_date(imm_e).build(), ntl_range);
  expect_error(MakeSchedule(imm).with_first_date(d(2024, 9, 18)).with_next_to_last_date(d(2024, 6, 19)).build(),
               "Invalid value error: First date must not be after next-to-last date");

  // The clash exists for this tenor in months; with days or weeks the same flag is ignored and the
  // schedule is built.
  for (Rule rule : {Rule::ThirdWednesday, Rule::ThirdWednesdayInclusive, Rule::Twentieth, Rule::TwentiethIMM,
                    Rule::OldCDS, Rule::CDS, Rule::CDS2015}) {
    expect_error(MakeSchedule(e, t).with_tenor(months(3)).with_rule(rule).with_end_of_month(true).build(),
                 pre + "endOfMonth convention incompatible with date generation rule");
  }
}

TEST(MakeSchedule, DegenerateResultsAreRefused) {
  // A weekend period: both ends adjust to the same Monday, or cross.
  const auto weekend = MakeSchedule(d(2024, 6, 15), d(2024, 6, 16)).with_calendar(WeekendsOnly());
  // Saturday the 15th and Sunday the 16th both move to Monday the 17th, which leaves a single date
  // and no period.
  expect_error(MakeSchedule(weekend).with_convention(Bdc::Following).with_termination_date_convention(Bdc::Following).build(),
               "MakeSchedule error: Degenerate schedule");
  // Here the start moves to Monday the 17th and the end back to Friday the 14th, so the order is
  // reversed.
  expect_error(MakeSchedule(weekend).with_convention(Bdc::Following).with_termination_date_convention(Bdc::Preceding).build(),
               "MakeSchedule error: Degenerate schedule");
}

// Whatever the inputs, a schedule that is returned is strictly increasing
// with one flag per period, and begins and ends at the adjusted E and T
// under the rules that keep them.
TEST(MakeSchedule, ResultsAreStrictlyIncreasing) {
  // The lists are chosen to collide: month ends, a leap day and weekend dates, with tenors from a
  // day to a year, so that adjustment and month-end rolling often produce equal or crossing dates.
  const Calendar calendars[] = {Calendar(), WeekendsOnly(), Calendar(jorvane::time::TARGET())};
  const Bdc conventions[] = {Bdc::Unadjusted, Bdc::Following, Bdc::ModifiedFollowing, Bdc::Preceding};
  const Period tenors[] = {{1, TimeUnit::Days}, {1, TimeUnit::Weeks}, months(1), months(3), {1, TimeUnit::Years}};
  const Date starts[] = {d(2024, 1, 31), d(2024, 2, 29), d(2024, 3, 16), d(2024, 6, 30)};
  const Date ends[] = {d(2024, 3, 3), d(2024, 8, 31), d(2025, 2, 28), d(2026, 6, 20)};
  int built = 0;
  for (const auto& calendar : calendars) {
    for (Bdc convention : conventions) {
      for (const auto& tenor : tenors) {
        for (Rule rule : jorvane::time::all_date_generation_rules) {
          for (bool eom : {false, true}) {
            for (Date e : starts) {
              for (Date t : ends) {
                const auto s = MakeSchedule(e, t)
                                   .with_calendar(calendar)
                                   .with_tenor(tenor)
                                   .with_rule(rule)
                                   .with_convention(convention)
                                   .with_termination_date_convention(convention)
                                   .with_end_of_month(eom)
                                   .build();
                // Refusals are expected here. Some starts lie after some ends, such as 16 March
                // and 3 March 2024, and the end-of-month flag clashes with several rules when the
                // tenor is in months.
                if (!s) continue;
                ++built;
                const auto& dates = s->dates();
                ASSERT_GE(dates.size(), 2u);
                // Code that walks the periods indexes both lists together, so there must be
                // exactly one flag fewer than dates.
                ASSERT_EQ(s->regular_flags().size(), dates.size() - 1);
                for (std::size_t i = 1; i < dates.size(); ++i) {
                  // Strictly less also rules out duplicates. On failure the whole list and the
                  // rule are printed, since nothing else here names the combination.
                  ASSERT_LT(dates[i - 1], dates[i]) << text(dates) << " " << jorvane::time::name(rule);
                }
              }
            }
          }
        }
      }
    }
  }
  // Without this the test would pass if each combination were refused.
  EXPECT_GT(built, 0);
}

TEST(NextTwentieth, RollsToTheTwentieth) {
  struct Case {
    Date date;
    Rule rule;
    Date expected;
  };
  // A date already on a valid twentieth stays; any other moves forward. Twentieth accepts each
  // month, while the other rules listed take only March, June, September and December: 21 December
  // 2024 goes to 20 January under Twentieth but to 20 March under TwentiethIMM, and 20 August
  // moves on to 20 September under CDS2015.
  const Case cases[] = {
      {d(2024, 5, 20), Rule::Twentieth, d(2024, 5, 20)}, {d(2024, 5, 21), Rule::Twentieth, d(2024, 6, 20)},
      {d(2024, 5, 1), Rule::CDS, d(2024, 6, 20)},        {d(2024, 10, 25), Rule::CDS, d(2024, 12, 20)},
      {d(2024, 12, 21), Rule::Twentieth, d(2025, 1, 20)}, {d(2024, 12, 21), Rule::TwentiethIMM, d(2025, 3, 20)},
      {d(2024, 7, 2), Rule::OldCDS, d(2024, 9, 20)},     {d(2024, 8, 20), Rule::CDS2015, d(2024, 9, 20)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jorvane::time::next_twentieth(c.date, c.rule), c.expected) << c.date.to_string();
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
