/*
 * Combines several calendars into one: under JoinHolidays a day is open when all members are open,
 * otherwise when at least one is. Members are asked as whole calendars, so their own added and
 * removed holidays count. A lazily filled table caches the combined answer, while the name,
 * weekend and coverage queries go to the members directly.
 */
#include "time/calendars/jointcalendar.hpp"

#include <algorithm>

#include "time/calendar.hpp"

namespace jorvane::time {
namespace {

bool combine(const std::vector<Calendar>& members, JointCalendarRule rule, Date date) {
  const auto open = [date](const Calendar& c) { return c.is_business_day(date); };
  return rule == JointCalendarRule::JoinHolidays ? std::ranges::all_of(members, open)
                                                 : std::ranges::any_of(members, open);
}

}  // namespace

std::string_view name(JointCalendarRule rule) {
  return rule == JointCalendarRule::JoinBusinessDays ? "JoinBusinessDays" : "JoinHolidays";
}

// The table's rule copies calendars_, since the parameter has been moved from by then; calendars_
// must therefore be declared before table_. Holding a copy rather than this keeps the rule valid
// when the object is moved or destroyed. The joint calendar's own holiday sets are not in the
// table.
JointCalendar::JointCalendar(std::vector<Calendar> calendars, JointCalendarRule rule, HolidaySets holidays)
    : CalendarKind(std::move(holidays)),
      calendars_(std::move(calendars)),
      rule_(rule),
      table_(std::make_shared<const BusinessDayTable>(
          [members = calendars_, rule](Date date) { return combine(members, rule, date); })) {}

utils::Result<JointCalendar> JointCalendar::create(std::vector<Calendar> calendars, JointCalendarRule rule,
                                                   HolidaySets holidays) {
  // With no members, all_of would open every day and any_of would open none.
  if (calendars.size() < 2) {
    return std::unexpected(utils::JVError::invalid_value("JointCalendar requires at least two calendars"));
  }
  return JointCalendar(std::move(calendars), rule, std::move(holidays));
}

// Defaulted here, where Calendar is complete: it holds a JointCalendar by value, so it can only be
// defined after this class.
JointCalendar::JointCalendar(const JointCalendar& other) = default;
JointCalendar::JointCalendar(JointCalendar&& other) noexcept = default;
JointCalendar& JointCalendar::operator=(const JointCalendar& other) = default;
JointCalendar& JointCalendar::operator=(JointCalendar&& other) noexcept = default;
JointCalendar::~JointCalendar() = default;

bool JointCalendar::impl_is_business_day(Date date) const { return combine(calendars_, rule_, date); }

std::string JointCalendar::impl_name() const {
  std::string out = "JointCalendar(";
  out += name(rule_);
  for (const Calendar& c : calendars_) {
    out += ',';
    out += c.impl_name();
  }
  out += ')';
  return out;
}

// The quantifiers are the reverse of those in combine, because this asks about closed days: under
// JoinHolidays one member's weekend is enough.
bool JointCalendar::is_weekend(Weekday weekday) const {
  const auto weekend = [weekday](const Calendar& c) { return c.is_weekend(weekday); };
  return rule_ == JointCalendarRule::JoinHolidays ? std::ranges::any_of(calendars_, weekend)
                                                  : std::ranges::all_of(calendars_, weekend);
}

// Every member must cover the date under both rules, even where combine could settle the answer
// before reaching the last one.
bool JointCalendar::covers(Date date) const {
  return std::ranges::all_of(calendars_, [date](const Calendar& c) { return c.covers(date); });
}

utils::Result<void> JointCalendar::check_covers(Date date) const {
  for (const Calendar& c : calendars_) JV_CHECK(c.check_covers(date));
  return {};
}

utils::Result<std::vector<Date>> JointCalendar::holiday_list(Date from, Date to, bool include_weekends) const {
  // Without include_weekends, a closed day is dropped only if its weekday is a weekend of the
  // joint calendar, not merely of one member under JoinBusinessDays.
  return collect_days(from, to, [&](Date d) {
    return !is_business_day(d) && (include_weekends || !is_weekend(d.weekday()));
  });
}

}  // namespace jorvane::time
