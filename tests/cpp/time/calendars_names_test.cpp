// Calendar names, their parser, and joint calendars.
#include <gtest/gtest.h>

#include <string>

#include "calendars_testing.hpp"
#include "time/calendar.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace calendars_testing;
using jorvane::time::Brazil;
using jorvane::time::DateSet;
using jorvane::time::HolidaySets;
using jorvane::time::JointCalendar;
using jorvane::time::JointCalendarRule;
using jorvane::time::NullCalendar;
using jorvane::time::TARGET;
using jorvane::time::UnitedKingdom;
using jorvane::time::UnitedStates;
using jorvane::time::Weekday;
using jorvane::time::WeekendsOnly;

// Returns the error's text for a name that fails to parse. A text that parses after all comes back
// as "parsed as ..." with the printed name, so the caller's comparison fails and shows what the
// parser made of it, and error() is not asked of a result that holds a value.
std::string parse_error(std::string_view text) {
  auto c = Calendar::try_from(text);
  if (c) return "parsed as " + c->impl_name();
  return c.error().to_string();
}

// Builds through JointCalendar::create, which can refuse the members. A refusal is recorded as a
// test failure, and a default calendar is returned so that the rest of the test still runs without
// reading an empty result.
Calendar joint(std::vector<Calendar> members, JointCalendarRule rule) {
  auto j = JointCalendar::create(std::move(members), rule);
  if (!j) ADD_FAILURE() << j.error().to_string();
  return j ? Calendar(*std::move(j)) : Calendar();
}

TEST(CalendarNames, EveryPlainNameParsesToItsKindAndPrintsBack) {
  struct Case {
    const char* name;
    std::size_t kind;
  };
  // The number is the position of the calendar's type in the variant that kind() returns, so the
  // markets of one country share it: the seven UnitedStates names all give 3. Reordering the
  // variant's types means renumbering this table.
  const Case cases[] = {
      {"NullCalendar", 0}, {"WeekendsOnly", 1}, {"TARGET", 2},
      {"UnitedStates(Settlement)", 3}, {"UnitedStates(LiborImpact)", 3}, {"UnitedStates(Nyse)", 3},
      {"UnitedStates(GovernmentBond)", 3}, {"UnitedStates(Nerc)", 3}, {"UnitedStates(FederalReserve)", 3},
      {"UnitedStates(Sofr)", 3}, {"Brazil(Settlement)", 4}, {"Brazil(Exchange)", 4}, {"Chile(SSE)", 5},
      {"UnitedKingdom(Settlement)", 6}, {"Japan", 7},
  };
  for (const auto& c : cases) {
    const Calendar parsed = calendar(c.name);
    EXPECT_EQ(parsed.kind().index(), c.kind) << c.name;
    // The printed name must equal the parsed text exactly, which lets a name be stored and read
    // back.
    EXPECT_EQ(parsed.impl_name(), c.name);
    EXPECT_TRUE(parsed.added_holidays().empty() && parsed.removed_holidays().empty()) << c.name;
  }
  // The index does not tell markets apart, so the market is also read from the parsed object
  // itself. std::get throws if the variant holds another type, which fails the test too.
  EXPECT_EQ(std::get<UnitedStates>(calendar("UnitedStates(Nyse)").kind()).market(), UnitedStates::Market::Nyse);
  EXPECT_EQ(std::get<Brazil>(calendar("Brazil(Exchange)").kind()).market(), Brazil::Market::Exchange);
  // The default markets.
  EXPECT_EQ(Calendar(UnitedStates()).impl_name(), "UnitedStates(Sofr)");
  EXPECT_EQ(Calendar(Brazil()).impl_name(), "Brazil(Settlement)");
  // The fallback of the joint() and calendar() helpers is this default, a calendar without
  // holidays or weekends.
  EXPECT_EQ(Calendar().impl_name(), "NullCalendar");
}

// Matching is exact in case, spaces and brackets. A country with markets needs its market in the
// name, so "Chile" fails although "Chile(SSE)" parses. "JointCalendar" without a bracket and
// "jointcalendar(...)" in small letters get the message for plain names, not the one for joint
// names.
TEST(CalendarNames, TextsThatAreNotNames) {
  const char* invalid[] = {"target", "Target", " TARGET", "TARGET ", "", "UnitedStates", "Brazil", "Chile",
                           "UnitedKingdom", "UnitedStates(sofr)", "UnitedStates( Sofr)", "UnitedStates(Sofr",
                           "Chile(Settlement)", "UnitedKingdom(Exchange)", "JointCalendar", "jointcalendar(JoinHolidays,TARGET,Japan)"};
  for (const char* text : invalid) {
    // The message ends with the text as it was given, spaces included. For the empty text it
    // therefore ends right after the colon and the space.
    EXPECT_EQ(parse_error(text), std::string("Invalid value error: Invalid calendar: ") + text);
  }
}

// Commas inside a member's brackets belong to that member. In the second text the outer calendar
// has two members, JointCalendar(JoinHolidays,TARGET,Japan) and UnitedStates(Nyse), and splitting
// at each comma would tear the first one apart.
TEST(CalendarNames, JointNamesParseNestedAndPrintBack) {
  for (const char* text : {"JointCalendar(JoinHolidays,TARGET,UnitedKingdom(Settlement))",
                           "JointCalendar(JoinBusinessDays,JointCalendar(JoinHolidays,TARGET,Japan),UnitedStates(Nyse))",
                           "JointCalendar(JoinHolidays,NullCalendar,WeekendsOnly,Chile(SSE),Brazil(Exchange))",
                           "JointCalendar(JoinHolidays,JointCalendar(JoinBusinessDays,TARGET,JointCalendar(JoinHolidays,Japan,UnitedStates(Sofr))),UnitedKingdom(Settlement))"}) {
    EXPECT_EQ(calendar(text).impl_name(), text);
  }
  // Printing back could hide a wrongly built tree, so here the rule and the members are checked
  // level by level.
  const Calendar nested = calendar("JointCalendar(JoinBusinessDays,JointCalendar(JoinHolidays,TARGET,Japan),UnitedStates(Nyse))");
  const auto& outer = std::get<JointCalendar>(nested.kind());
  EXPECT_EQ(outer.rule(), JointCalendarRule::JoinBusinessDays);
  // ASSERT rather than EXPECT, because the lines below index into the members and a shorter vector
  // would be read past its end.
  ASSERT_EQ(outer.calendars().size(), 2u);
  const auto& inner = std::get<JointCalendar>(outer.calendars()[0].kind());
  EXPECT_EQ(inner.rule(), JointCalendarRule::JoinHolidays);
  EXPECT_EQ(inner.calendars()[1].impl_name(), "Japan");
  EXPECT_EQ(outer.calendars()[1].impl_name(), "UnitedStates(Nyse)");
}

// Three messages are told apart. A member that is not a calendar name is reported by its own text,
// a bad rule or bad brackets by the text of the joint calendar they occur in, and a well-formed
// name with fewer than two members by a fixed message without the text.
TEST(CalendarNames, JointNameErrors) {
  struct Case {
    const char* text;
    std::string message;
  };
  const auto joint_error = [](std::string t) { return "Invalid value error: Invalid joint calendar: " + t; };
  const auto member_error = [](std::string t) { return "Invalid value error: Invalid calendar: " + t; };
  const std::string too_few = "Invalid value error: JointCalendar requires at least two calendars";
  // The first piece after the bracket is taken as the rule, so in "JointCalendar(TARGET,Japan)" it
  // is TARGET that fails, as a rule. A doubled or trailing comma makes an empty member, whose
  // message ends in nothing. When an inner joint calendar has one member, its too_few error comes
  // out unchanged, although the outer one has its two.
  const Case cases[] = {
      {"JointCalendar(JoinHolidays, TARGET,Japan)", member_error(" TARGET")},
      {"JointCalendar(JoinHolidays,TARGET,target)", member_error("target")},
      {"JointCalendar(JoinHolidays,,TARGET)", member_error("")},
      {"JointCalendar(JoinHolidays,TARGET,Japan,)", member_error("")},
      {"JointCalendar(JoinHolidays,TARGET)", too_few},
      {"JointCalendar(JoinHolidays)", too_few},
      {"JointCalendar(JoinHolidays,TARGET,JointCalendar(JoinBusinessDays,Japan))", too_few},
      {"JointCalendar(TARGET,Japan)", joint_error("JointCalendar(TARGET,Japan)")},
      {"JointCalendar(,TARGET,Japan)", joint_error("JointCalendar(,TARGET,Japan)")},
      {"JointCalendar(joinholidays,TARGET,Japan)", joint_error("JointCalendar(joinholidays,TARGET,Japan)")},
      {"JointCalendar(JoinHolidays,TARGET,Japan", joint_error("JointCalendar(JoinHolidays,TARGET,Japan")},
      {"JointCalendar(JoinHolidays,TARGET),Japan)", joint_error("JointCalendar(JoinHolidays,TARGET),Japan)")},
      {"JointCalendar(JoinHolidays,(TARGET,Japan)", joint_error("JointCalendar(JoinHolidays,(TARGET,Japan)")},
      {"JointCalendar()", joint_error("JointCalendar()")},
      {"JointCalendar(", joint_error("JointCalendar(")},
      {"JointCalendar())", joint_error("JointCalendar())")},
      // The failing member's own text, not the whole name.
      {"JointCalendar(JoinHolidays,TARGET,JointCalendar(JoinHolidays,Japan,TARGET)",
       joint_error("JointCalendar(JoinHolidays,TARGET,JointCalendar(JoinHolidays,Japan,TARGET)")},
      {"JointCalendar(JoinHolidays,TARGET,JointCalendar(Japan,TARGET))",
       joint_error("JointCalendar(Japan,TARGET)")},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;

  // The minimum of two is also enforced by create, for no members and for one, so calendars built
  // without the parser meet the same rule and the same message.
  EXPECT_EQ(JointCalendar::create({}, JointCalendarRule::JoinHolidays).error().to_string(), too_few);
  EXPECT_EQ(JointCalendar::create({TARGET()}, JointCalendarRule::JoinBusinessDays).error().to_string(), too_few);
}

// Parsing one level inside another uses stack for each level, so an unlimited depth would let a
// long text overflow it. The parser has to answer such a text with an ordinary error.
TEST(CalendarNames, DeepNestingIsRefusedNotRecursedInto) {
  // Puts TARGET inside the given number of joint calendars, each with Japan as its second member.
  // nest(1) is "JointCalendar(JoinHolidays,TARGET,Japan)", and nest(2) has that whole text in the
  // place of TARGET.
  const auto nest = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "JointCalendar(JoinHolidays,";
    text += "TARGET";
    for (int i = 0; i < levels; ++i) text += ",Japan)";
    return text;
  };
  // Twenty levels must still parse and print back. The limit itself is not fixed here, just that
  // it lies from 20 up to below 100000.
  EXPECT_EQ(calendar(nest(20)).impl_name(), nest(20));
  const std::string deep = nest(100000);
  // The message carries the whole text, so it is the outermost calendar that is refused and not
  // some member deep inside.
  EXPECT_EQ(parse_error(deep), "Invalid value error: Invalid joint calendar: " + deep);
}

// Under JoinHolidays a day is a holiday when at least one member has it as one. Under
// JoinBusinessDays one member that is open is enough to make it a business day.
TEST(JointCalendars, TheTwoRules) {
  const Calendar holidays = joint({TARGET(), UnitedKingdom()}, JointCalendarRule::JoinHolidays);
  const Calendar business = joint({TARGET(), UnitedKingdom()}, JointCalendarRule::JoinBusinessDays);
  // 1 May is a holiday in TARGET alone and 27 May in the United Kingdom alone, so these two dates
  // separate the rules. 29 March and 25 December are holidays in both, 2 May in neither, and 15
  // June is a Saturday.
  const DayCase either[] = {
      {d(2024, 5, 1), false}, {d(2024, 5, 27), false}, {d(2024, 3, 29), false}, {d(2024, 12, 25), false},
      {d(2024, 5, 2), true},  {d(2024, 6, 15), false},
  };
  const DayCase both[] = {
      {d(2024, 5, 1), true},  {d(2024, 5, 27), true},  {d(2024, 3, 29), false}, {d(2024, 12, 25), false},
      {d(2024, 5, 2), true},  {d(2024, 6, 15), false},
  };
  expect_days(holidays, either);
  expect_days(business, both);
  // What remains under JoinBusinessDays is the set of holidays both members share. 1 May, 6 May,
  // 27 May and 26 August drop out because one member is open on them.
  EXPECT_EQ(texts(business.holiday_list(d(2024, 1, 1), d(2024, 12, 31), false)),
            texts({d(2024, 1, 1), d(2024, 3, 29), d(2024, 4, 1), d(2024, 12, 25), d(2024, 12, 26)}));
  // Under JoinHolidays the lists are merged: 1 May comes from TARGET and 6 May from the United
  // Kingdom. The last argument, false, leaves out the weekend of 4 and 5 May.
  EXPECT_EQ(texts(holidays.holiday_list(d(2024, 4, 29), d(2024, 5, 8), false)),
            texts({d(2024, 5, 1), d(2024, 5, 6)}));
  // Adjusting and advancing go by the joint answers.
  EXPECT_EQ(holidays.advance(d(2024, 4, 30), 1, jorvane::time::TimeUnit::Days,
                             jorvane::time::BusinessDayConvention::Following, false),
            d(2024, 5, 2));
  // TARGET is open on Monday 27 May, but the joint calendar is not, so Preceding goes back over
  // the weekend to Friday 24 May.
  EXPECT_EQ(holidays.adjust(d(2024, 5, 27), jorvane::time::BusinessDayConvention::Preceding), d(2024, 5, 24));
}

// NullCalendar has neither holidays nor weekends. Joined by business days it opens the joint
// calendar on every day, and joined by holidays it adds nothing, so the result equals the other
// member.
TEST(JointCalendars, WeekendsOfTheJointCalendar) {
  const Calendar open = joint({NullCalendar(), TARGET()}, JointCalendarRule::JoinBusinessDays);
  const Calendar closed = joint({NullCalendar(), TARGET()}, JointCalendarRule::JoinHolidays);
  EXPECT_TRUE(open.holiday_list(d(2024, 1, 1), d(2024, 12, 31), false)->empty());
  EXPECT_TRUE(open.holiday_list(d(2024, 1, 1), d(2024, 12, 31), true)->empty());
  EXPECT_EQ(texts(closed.holiday_list(d(2024, 1, 1), d(2024, 12, 31), false)),
            texts(Calendar(TARGET()).holiday_list(d(2024, 1, 1), d(2024, 12, 31), false)));
  // 2024 starts on a Monday and has 52 weeks and two days, which gives 104 weekend days. The six
  // TARGET holidays that fall on weekdays bring the count to 110.
  EXPECT_EQ(closed.holiday_list(d(2024, 1, 1), d(2024, 12, 31), true)->size(), 110u);

  // is_weekend combines the members by the same rule as the days do: one member without weekends
  // is enough here to make Saturday no weekend.
  EXPECT_FALSE(open.is_weekend(Weekday::Saturday));
  EXPECT_TRUE(closed.is_weekend(Weekday::Sunday));
  EXPECT_FALSE(closed.is_weekend(Weekday::Monday));
  EXPECT_FALSE(joint({NullCalendar(), NullCalendar()}, JointCalendarRule::JoinHolidays).is_weekend(Weekday::Sunday));
  // A joint calendar as a member answers with its own combined result. closed has TARGET's
  // weekends, so both members agree on Sunday, while open in the next check has none and makes
  // Sunday a working weekday.
  EXPECT_TRUE(joint({WeekendsOnly(), closed}, JointCalendarRule::JoinBusinessDays).is_weekend(Weekday::Sunday));
  EXPECT_FALSE(joint({WeekendsOnly(), open}, JointCalendarRule::JoinBusinessDays).is_weekend(Weekday::Sunday));

  // The business-day list is the complement of the holiday list.
  const auto all = Calendar(NullCalendar()).business_day_list(d(2024, 1, 1), d(2024, 12, 31));
  // 366 days less the 110 holidays and weekend days leave 256 business days.
  EXPECT_EQ(closed.business_day_list(d(2024, 1, 1), d(2024, 12, 31))->size(),
            all->size() - closed.holiday_list(d(2024, 1, 1), d(2024, 12, 31), true)->size());
}

TEST(JointCalendars, MembersKeepTheirSetsAndTheJointSetsComeOnTop) {
  const Date wednesday = d(2024, 6, 12), thursday = d(2024, 6, 13), saturday = d(2024, 6, 15);
  // The first set holds added holidays and the second removed ones. This member is therefore
  // closed on an ordinary Wednesday and open on a Saturday, neither of which plain TARGET would
  // be.
  const Calendar member = TARGET(HolidaySets{DateSet{wednesday}, DateSet{saturday}});
  auto j = JointCalendar::create({member, WeekendsOnly()}, JointCalendarRule::JoinHolidays,
                                 HolidaySets{DateSet{thursday}, DateSet{wednesday}});
  ASSERT_TRUE(j);
  const Calendar c = *j;
  EXPECT_TRUE(c.is_business_day(wednesday));   // a member's holiday, removed by the joint set
  // impl_is_business_day asks the members, with their own sets, but leaves out the sets of the
  // calendar it is called on. The member's added Wednesday thus still counts here, while
  // is_business_day lets the joint set remove it.
  EXPECT_FALSE(c.impl_is_business_day(wednesday));
  EXPECT_FALSE(c.is_business_day(thursday));   // added by the joint set
  EXPECT_FALSE(c.is_business_day(saturday));   // the other member still has its weekend
  EXPECT_EQ(texts(c.holiday_list(d(2024, 6, 10), d(2024, 6, 16), false)), texts({thursday}));
  // The added and removed days do not show in the name, so parsing a printed name does not bring
  // them back.
  EXPECT_EQ(c.impl_name(), "JointCalendar(JoinHolidays,TARGET,WeekendsOnly)");

  // Copies are deep: the members come along with their sets.
  const Calendar copy = c;
  EXPECT_FALSE(std::get<JointCalendar>(copy.kind()).calendars()[0].is_business_day(wednesday));
  EXPECT_EQ(copy.added_holidays(), DateSet{thursday});
}

// The order of the members matters as soon as one of them can abandon: a member whose answer
// already settles the result keeps the later ones from being asked.
TEST(JointCalendars, MembersAreAskedInOrderUntilTheAnswerIsKnown) {
  // The NullCalendar answers first, so TARGET's Easter table is never read for 1850.
  const Calendar open = joint({NullCalendar(), TARGET()}, JointCalendarRule::JoinBusinessDays);
  EXPECT_TRUE(open.is_business_day(d(1850, 3, 6)));
  const Calendar closed = joint({NullCalendar(), TARGET()}, JointCalendarRule::JoinHolidays);
  // Under JoinHolidays an open first member settles nothing, so TARGET is asked next and abandons
  // for a year outside its table.
  EXPECT_EQ(abandon_message([&] { (void)closed.is_business_day(d(1850, 3, 6)); }), "valid easter index");
  const Calendar weekend_first = joint({WeekendsOnly(), TARGET()}, JointCalendarRule::JoinHolidays);
  // WeekendsOnly answers "holiday" for the Saturday, which settles it. TARGET would abandon on
  // this date even though it is a Saturday, so with the members swapped this check would not get
  // an answer.
  EXPECT_FALSE(weekend_first.is_business_day(d(1850, 3, 9)));  // a Saturday
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
