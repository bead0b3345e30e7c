/*
 * Does business-day arithmetic over whichever calendar kind a Calendar holds, and builds calendars
 * from their names. The templates ending in _on do the walking on a concrete kind, and the
 * Calendar methods reach them through a single std::visit. The plain methods walk on the kind
 * itself, while the try_ methods that walk go through covered, which swaps the answer for an error
 * if the walk met a day the kind does not cover. Names go to try_from, which hands joint calendars
 * to parse_joint_calendar, and that calls try_from again for each member.
 */
#include "time/calendar.hpp"

#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace jorvane::time {
namespace {

using utils::JVError;

// The operations run on the kind itself, so that one dispatch serves a whole
// walk over the days.
template <class K>
Date next_business_day(const K& k, Date d) {
  while (!k.is_business_day(d)) d += 1;
  // A date that is already a business day comes back unchanged, which the adjustments below rely
  // on.
  return d;
}

template <class K>
Date previous_business_day(const K& k, Date d) {
  while (!k.is_business_day(d)) d -= 1;
  return d;
}

// Most adjustments find the date itself a business day: that needs no civil date.
bool other_month(Date a, Date b) {
  if (a == b) return false;
  const auto x = detail::civil_from_days(a.serial());
  const auto y = detail::civil_from_days(b.serial());
  // The year counts too: the same month a year apart is another month.
  return x.month != y.month || x.year != y.year;
}

void refuse_null(Date d) {
  if (d.is_null()) utils::abandon("null date");
}

template <class K>
Date adjust_on(const K& k, Date d, BusinessDayConvention convention) {
  // Tested before the switch, so that a null date is refused under Unadjusted as well.
  refuse_null(d);
  using enum BusinessDayConvention;
  switch (convention) {
    case Unadjusted:
      return d;
    case Following:
      return next_business_day(k, d);
    case Preceding:
      return previous_business_day(k, d);
    case ModifiedFollowing: {
      // With plain weekends, Saturday 31 May 2025 moves on to Monday 2 June, which is another
      // month, so the answer is Friday 30 May.
      const Date f = next_business_day(k, d);
      return other_month(f, d) ? previous_business_day(k, d) : f;
    }
    case ModifiedPreceding: {
      // The mirror case: Sunday 1 June 2025 moves back to Friday 30 May, which is another month,
      // so the answer is Monday 2 June.
      const Date p = previous_business_day(k, d);
      return other_month(p, d) ? next_business_day(k, d) : p;
    }
    case HalfMonthModifiedFollowing: {
      const Date f = next_business_day(k, d);
      // The middle of the month is a border like its end: Saturday 15 February 2025 would move on
      // to Monday the 17th, so it goes back to Friday the 14th.
      if (other_month(f, d) || (d.day() <= 15 && f.day() >= 16)) return previous_business_day(k, d);
      return f;
    }
    case Nearest:
      // The search widens by a day on each side per step. With plain weekends, a Saturday tries
      // Sunday, then Friday, and gives Friday; a Sunday gives Monday at the same step.
      for (std::int64_t step = 0;; ++step) {
        const Date later = d + step;
        if (k.is_business_day(later)) return later;  // a tie goes to the later day
        // At step 0 both sides are the date itself, which has just been tested.
        if (step == 0) continue;
        const Date earlier = d - step;
        if (k.is_business_day(earlier)) return earlier;
      }
  }
  return d;
}

template <class K>
bool is_end_of_month_on(const K& k, Date d) {
  // The date need not be a business day, nor the last day of its month: with plain weekends both
  // Friday 30 May and Saturday 31 May 2025 count, since the next business day after either is 2
  // June.
  return other_month(next_business_day(k, d + 1), d);
}

template <class K>
Date advance_on(const K& k, Date d, std::int32_t n, TimeUnit unit, BusinessDayConvention convention,
                bool end_of_month) {
  refuse_null(d);
  switch (unit) {
    case TimeUnit::Days: {
      // Each business day is at least a day further on: a count beyond the
      // days left in the range must leave it, which the walk would only
      // find out at the range's end.
      const std::int64_t count = n > 0 ? std::int64_t{n} : -std::int64_t{n};
      if (count > (n > 0 ? Date::max() - d : d - Date::min())) {
        utils::abandon(n > 0 ? "date out of range when adding days" : "date out of range when subtracting days");
      }
      const std::int64_t step = n > 0 ? 1 : -1;
      // Only business days use up the count: with plain weekends, Friday plus 2 passes Saturday
      // and Sunday and ends on Tuesday. A count of 0 returns the date as it is, even on a holiday;
      // the convention plays no part for days.
      for (std::int64_t left = count; left > 0;) {
        d += step;
        if (k.is_business_day(d)) --left;
      }
      return d;
    }
    case TimeUnit::Weeks:
      // The 64-bit 7 keeps the product from overflowing for large n. The end_of_month flag has no
      // effect on weeks or days.
      return adjust_on(k, d + std::int64_t{7} * n, convention);
    case TimeUnit::Months:
    case TimeUnit::Years:
      break;
  }
  // The move by months or years ignores holidays; they are dealt with only at the date it lands
  // on.
  const Date t = d.advance(n, unit);
  // A month end stays a month end: Friday 28 February 2025 plus one month gives Monday 31 March,
  // not the 28th. The convention is not used here, as stepping back from the last day finds the
  // month's last business day.
  if (end_of_month && is_end_of_month_on(k, d)) return previous_business_day(k, t.end_of_month());
  return adjust_on(k, t, convention);
}

template <class K>
std::int64_t business_days_between_on(const K& k, Date from, Date to, bool include_first, bool include_last) {
  // A single day is counted once, and only if both ends are included.
  if (from == to) return include_first && include_last && k.is_business_day(from) ? 1 : 0;
  const bool forward = from < to;
  const Date lo = forward ? from : to;
  const Date hi = forward ? to : from;
  std::int64_t count = 0;
  // Counts strictly between the two dates; the ends are added below under their own flags.
  for (Date d = lo + 1; d < hi; d += 1) count += k.is_business_day(d) ? 1 : 0;
  // The flags follow from and to, not the earlier and later date. With plain weekends and only the
  // first day included, Friday to the next Monday gives 1 and Monday back to that Friday gives -1.
  if (include_first && k.is_business_day(from)) ++count;
  if (include_last && k.is_business_day(to)) ++count;
  return forward ? count : -count;
}

// A kind whose business-day test notes the first day the kind does not
// cover and calls it a business day, which ends any walk there: the walk's
// answer then gives way to the failure.
template <class K>
class Covering {
 public:
  explicit Covering(const K& kind) : kind_(kind) {}

  [[nodiscard]] bool is_business_day(Date d) const {
    if (kind_.covers(d)) [[likely]] {
      return kind_.is_business_day(d);
    }
    // Only the first uncovered day is kept, as that is the one the error will report.
    if (!uncovered_) uncovered_ = d;
    return true;
  }

  template <class T>
  [[nodiscard]] utils::Result<T> answer(T value) const {
    // Asks the kind again about the noted day, so that the error returned is the kind's own.
    if (uncovered_) JV_CHECK(kind_.check_covers(*uncovered_));
    return value;
  }

 private:
  const K& kind_;
  // Mutable because the walks take their kind by const reference, yet the test has to leave a
  // note.
  mutable std::optional<Date> uncovered_;
};

// `walk` run on the kind held, through `Covering`.
template <class Walk>
auto covered(const Calendar::Kind& kind, Walk walk) {
  return std::visit(
      [&](const auto& k) {
        // Made anew for each call, so a day noted by one walk cannot spoil the next. It refers to
        // the kind inside the variant and must not outlive this visit.
        const Covering covering(k);
        return covering.answer(walk(covering));
      },
      kind);
}

static_assert(ImplCalendar<NullCalendar> && ImplCalendar<WeekendsOnly> && ImplCalendar<TARGET> &&
              ImplCalendar<UnitedStates> && ImplCalendar<Brazil> && ImplCalendar<Chile> &&
              ImplCalendar<UnitedKingdom> && ImplCalendar<Japan> && ImplCalendar<JointCalendar>);
static_assert(IsCalendar<Calendar>);

// The plain names, each with the calendar it stands for.
struct PlainName {
  std::string_view name;
  // A function rather than a finished calendar, which lets the table be constexpr and builds a
  // calendar only for the name that matches.
  Calendar (*make)();
};

// An added entry needs a higher count, or the build fails; a count set too high would leave an
// entry with a null function.
constexpr std::array<PlainName, 15> plain_names{{
    {"NullCalendar", [] { return Calendar(NullCalendar()); }},
    {"WeekendsOnly", [] { return Calendar(WeekendsOnly()); }},
    {"TARGET", [] { return Calendar(TARGET()); }},
    {"UnitedStates(Settlement)", [] { return Calendar(UnitedStates(UnitedStates::Market::Settlement)); }},
    {"UnitedStates(LiborImpact)", [] { return Calendar(UnitedStates(UnitedStates::Market::LiborImpact)); }},
    {"UnitedStates(Nyse)", [] { return Calendar(UnitedStates(UnitedStates::Market::Nyse)); }},
    {"UnitedStates(GovernmentBond)", [] { return Calendar(UnitedStates(UnitedStates::Market::GovernmentBond)); }},
    {"UnitedStates(Nerc)", [] { return Calendar(UnitedStates(UnitedStates::Market::Nerc)); }},
    {"UnitedStates(FederalReserve)", [] { return Calendar(UnitedStates(UnitedStates::Market::FederalReserve)); }},
    {"UnitedStates(Sofr)", [] { return Calendar(UnitedStates(UnitedStates::Market::Sofr)); }},
    {"Brazil(Settlement)", [] { return Calendar(Brazil(Brazil::Market::Settlement)); }},
    {"Brazil(Exchange)", [] { return Calendar(Brazil(Brazil::Market::Exchange)); }},
    {"Chile(SSE)", [] { return Calendar(Chile()); }},
    {"UnitedKingdom(Settlement)", [] { return Calendar(UnitedKingdom()); }},
    {"Japan", [] { return Calendar(Japan()); }},
}};

constexpr std::string_view joint_prefix = "JointCalendar(";
// Members are parsed recursively: deeper nesting than any real calendar needs
// is refused before it can exhaust the stack.
constexpr std::size_t max_nesting = 64;

JVError invalid_joint(std::string_view text) {
  return JVError::invalid_value(fmt::format("Invalid joint calendar: {}", text));
}

}  // namespace

bool Calendar::impl_is_business_day(Date date) const {
  return std::visit([date](const auto& k) { return k.impl_is_business_day(date); }, kind_);
}

std::string Calendar::impl_name() const {
  return std::visit([](const auto& k) { return k.impl_name(); }, kind_);
}

utils::Result<std::vector<Date>> Calendar::holiday_list(Date from, Date to, bool include_weekends) const {
  return std::visit(
      [&](const auto& k) -> utils::Result<std::vector<Date>> {
        // The whole span is checked first, so an uncovered day gives an error and no partial list.
        JV_CHECK(k.check_span(from, to));
        return k.holiday_list(from, to, include_weekends);
      },
      kind_);
}

utils::Result<std::vector<Date>> Calendar::business_day_list(Date from, Date to) const {
  return std::visit(
      [&](const auto& k) -> utils::Result<std::vector<Date>> {
        JV_CHECK(k.check_span(from, to));
        return k.business_day_list(from, to);
      },
      kind_);
}

DateSet Calendar::added_holidays() const {
  return std::visit([](const auto& k) { return k.added_holidays(); }, kind_);
}

DateSet Calendar::removed_holidays() const {
  return std::visit([](const auto& k) { return k.removed_holidays(); }, kind_);
}

bool Calendar::is_weekend(Weekday weekday) const {
  return std::visit([weekday](const auto& k) { return k.is_weekend(weekday); }, kind_);
}

std::uint32_t Calendar::easter_monday(std::int32_t year) const {
  return std::visit([year](const auto& k) { return k.easter_monday(year); }, kind_);
}

std::int64_t Calendar::business_days_between(Date from, Date to, bool include_first, bool include_last) const {
  return std::visit(
      [&](const auto& k) { return business_days_between_on(k, from, to, include_first, include_last); }, kind_);
}

Date Calendar::adjust(Date date, BusinessDayConvention convention) const {
  return std::visit([&](const auto& k) { return adjust_on(k, date, convention); }, kind_);
}

Date Calendar::advance(Date date, std::int32_t n, TimeUnit unit, BusinessDayConvention convention,
                       bool end_of_month) const {
  return std::visit([&](const auto& k) { return advance_on(k, date, n, unit, convention, end_of_month); }, kind_);
}

bool Calendar::is_end_of_month(Date date) const {
  return std::visit([date](const auto& k) { return is_end_of_month_on(k, date); }, kind_);
}

bool Calendar::covers(Date date) const {
  return std::visit([date](const auto& k) { return k.covers(date); }, kind_);
}

utils::Result<void> Calendar::check_covers(Date date) const {
  return std::visit([date](const auto& k) { return k.check_covers(date); }, kind_);
}

utils::Result<bool> Calendar::try_is_business_day(Date date) const {
  return std::visit(
      [date](const auto& k) -> utils::Result<bool> {
        // A single day involves no walk, so its coverage is checked directly instead of through
        // Covering.
        JV_CHECK(k.check_covers(date));
        return k.is_business_day(date);
      },
      kind_);
}

utils::Result<std::int64_t> Calendar::try_business_days_between(Date from, Date to, bool include_first,
                                                                bool include_last) const {
  return covered(kind_,
                 [&](const auto& k) { return business_days_between_on(k, from, to, include_first, include_last); });
}

utils::Result<Date> Calendar::try_adjust(Date date, BusinessDayConvention convention) const {
  return covered(kind_, [&](const auto& k) { return adjust_on(k, date, convention); });
}

utils::Result<Date> Calendar::try_advance(Date date, std::int32_t n, TimeUnit unit, BusinessDayConvention convention,
                                          bool end_of_month) const {
  return covered(kind_, [&](const auto& k) { return advance_on(k, date, n, unit, convention, end_of_month); });
}

utils::Result<bool> Calendar::try_is_end_of_month(Date date) const {
  return covered(kind_, [&](const auto& k) { return is_end_of_month_on(k, date); });
}

utils::Result<Calendar> Calendar::try_from(std::string_view text) {
  for (const PlainName& entry : plain_names) {
    // The match is exact: letter case and spaces count.
    if (entry.name == text) return entry.make();
  }
  if (text.starts_with(joint_prefix)) return parse_joint_calendar(text);
  return std::unexpected(JVError::invalid_value(fmt::format("Invalid calendar: {}", text)));
}

utils::Result<Calendar> parse_joint_calendar(std::string_view text) {
  // Testing for the prefix is left to the caller, as try_from does. The length test keeps the
  // unsigned subtraction below from wrapping.
  if (text.size() <= joint_prefix.size() || !text.ends_with(')')) return std::unexpected(invalid_joint(text));
  const std::string_view inner = text.substr(joint_prefix.size(), text.size() - joint_prefix.size() - 1);

  // Split at the commas outside any parentheses, so members may carry their own.
  std::vector<std::string_view> parts;
  // With R for a rule name, the inner text R,TARGET,JointCalendar(R,Japan,TARGET) splits into
  // three parts, because the commas of the nested calendar are met at depth 1.
  std::size_t depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (c == '(') {
      // The outermost call sees the nesting of the whole text, so text that is too deep is refused
      // before any member is parsed.
      if (++depth > max_nesting) return std::unexpected(invalid_joint(text));
    } else if (c == ')') {
      // A closing parenthesis without an opening one would wrap the unsigned depth.
      if (depth == 0) return std::unexpected(invalid_joint(text));
      --depth;
    } else if (c == ',' && depth == 0) {
      parts.push_back(inner.substr(start, i - start));
      start = i + 1;
    }
  }
  if (depth != 0) return std::unexpected(invalid_joint(text));
  // The last part has no comma after it. Pushing it unconditionally also means that parts is never
  // empty, so front() below is valid.
  parts.push_back(inner.substr(start));

  JointCalendarRule rule;
  if (parts.front() == name(JointCalendarRule::JoinHolidays)) {
    rule = JointCalendarRule::JoinHolidays;
  } else if (parts.front() == name(JointCalendarRule::JoinBusinessDays)) {
    rule = JointCalendarRule::JoinBusinessDays;
  } else {
    return std::unexpected(invalid_joint(text));
  }

  std::vector<Calendar> members;
  members.reserve(parts.size() - 1);
  // Members keep the order of the text. The first one that fails ends the parse with its own
  // error, which names that member and not the whole text.
  for (std::size_t i = 1; i < parts.size(); ++i) members.push_back(JV_TRY(Calendar::try_from(parts[i])));
  // Text with a rule and no members gets this far with an empty list, and create decides what
  // becomes of it.
  return Calendar(JV_TRY(JointCalendar::create(std::move(members), rule)));
}

}  // namespace jorvane::time
