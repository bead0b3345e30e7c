// What every calendar kind shares: the two interfaces (the kind's own rule and
// the operations built on it), the added and removed holiday sets, and the
// Easter table of the kinds whose holidays hang on Easter.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "time/date.hpp"
#include "time/enums.hpp"
#include "utils/errors.hpp"
#include "utils/function_ref.hpp"

namespace jorvane::time {

using DateSet = std::unordered_set<Date>;

// Dates forced to be holidays (added) or business days (removed) whatever the
// kind's own rule says; every constructor of the system leaves both empty.
struct HolidaySets {
  DateSet added;
  DateSet removed;
};

// The years of the Easter table: every calendar covers the days of these
// years; the kinds that read the table cover no other.
inline constexpr std::int32_t first_easter_year = 1901;
inline constexpr std::int32_t last_easter_year = 2199;

// The day of year (1-based) of Easter Monday, from the table of 1901 to 2199;
// abandons with "valid easter index" outside it.
[[nodiscard]] std::uint32_t easter_monday(std::int32_t year);

[[nodiscard]] constexpr bool in_easter_table(Date date) {
  return detail::serial_from_civil(first_easter_year, 1, 1) <= date.serial() &&
         date.serial() <= detail::serial_from_civil(last_easter_year, 12, 31);
}

// InvalidValue: the calendar of that name, whose holidays follow Easter, cannot
// tell whether the date is a business day; names the table's years.
[[nodiscard]] utils::JVError uncovered_day(std::string_view calendar, Date date);

// A date taken apart once, for rules that test several fields.
struct DayParts {
  std::int32_t year;
  std::uint32_t month;
  std::uint32_t day;
  std::uint32_t day_of_year;
  Weekday weekday;
};

[[nodiscard]] constexpr DayParts day_parts(Date date) {
  const auto civil = detail::civil_from_days(date.serial());
  return {civil.year, civil.month, civil.day, detail::day_of_year(civil), date.weekday()};
}

[[nodiscard]] constexpr bool is_saturday_or_sunday(Weekday weekday) {
  return weekday == Weekday::Saturday || weekday == Weekday::Sunday;
}

// The dates of [from, to] for which `keep` holds, ascending; none when to < from.
// A span whose every day would not fit the memory budget is refused first.
[[nodiscard]] utils::Result<std::vector<Date>> collect_days(Date from, Date to, utils::FunctionRef<bool(Date)> keep);

// The part of the calendar interface each kind provides, over its own rule
// `impl_is_business_day` (which knows nothing of the holiday sets).
template <class Kind>
class CalendarKind {
 public:
  CalendarKind() = default;
  // The sets are almost always empty: then none is kept, and a calendar is
  // copied, moved and destroyed without touching a set.
  explicit CalendarKind(HolidaySets holidays)
      : holidays_(holidays.added.empty() && holidays.removed.empty()
                      ? nullptr
                      : std::make_shared<const HolidaySets>(std::move(holidays))) {}

  // An added holiday wins over a removed one.
  [[nodiscard]] bool is_business_day(Date date) const {
    if (holidays_) [[unlikely]] {
      if (holidays_->added.contains(date)) return false;
      if (holidays_->removed.contains(date)) return true;
    }
    return self().lookup_business_day(date);
  }
  // The own rule's answer; kinds with a business-day table look it up there.
  [[nodiscard]] bool lookup_business_day(Date date) const { return self().impl_is_business_day(date); }

  [[nodiscard]] DateSet added_holidays() const { return holidays().added; }
  [[nodiscard]] DateSet removed_holidays() const { return holidays().removed; }

  [[nodiscard]] bool is_weekend(Weekday weekday) const { return is_saturday_or_sunday(weekday); }
  [[nodiscard]] std::uint32_t easter_monday(std::int32_t year) const { return time::easter_monday(year); }

  // A kind whose holidays follow Easter says so: it covers, that is tells
  // business days from holidays on, only the days of the Easter table's years.
  [[nodiscard]] bool reads_easter_table() const { return false; }
  [[nodiscard]] bool covers(Date date) const { return !self().reads_easter_table() || in_easter_table(date); }
  [[nodiscard]] utils::Result<void> check_covers(Date date) const {
    if (self().covers(date)) return {};
    return std::unexpected(uncovered_day(self().impl_name(), date));
  }
  // `check_covers` of the first day of [from, to] the kind does not cover,
  // if any. A kind covers every day or the one span of the table's years (so
  // does a joint calendar, whose members' spans meet in one), so the ends
  // tell it.
  [[nodiscard]] utils::Result<void> check_span(Date from, Date to) const {
    if (to < from) return {};
    if (!self().covers(from)) return self().check_covers(from);
    if (!self().covers(to)) return self().check_covers(Date(last_easter_year + 1, 1, 1));
    return {};
  }

  [[nodiscard]] utils::Result<std::vector<Date>> holiday_list(Date from, Date to, bool include_weekends) const {
    return collect_days(from, to, [&](Date d) {
      return !is_business_day(d) && (include_weekends || !is_saturday_or_sunday(d.weekday()));
    });
  }
  [[nodiscard]] utils::Result<std::vector<Date>> business_day_list(Date from, Date to) const {
    return collect_days(from, to, [&](Date d) { return is_business_day(d); });
  }

 protected:
  const HolidaySets& holidays() const {
    static const HolidaySets none;
    return holidays_ ? *holidays_ : none;
  }

 private:
  const Kind& self() const { return static_cast<const Kind&>(*this); }
  // Never changed once made, so copies share them; none when both are empty.
  std::shared_ptr<const HolidaySets> holidays_;
};

// The calendar's own rule and everything listed per kind.
template <class C>
concept ImplCalendar = requires(const C& c, Date d, Weekday w, std::int32_t year, bool flag) {
  { c.impl_is_business_day(d) } -> std::same_as<bool>;
  { c.impl_name() } -> std::same_as<std::string>;
  { c.holiday_list(d, d, flag) } -> std::same_as<utils::Result<std::vector<Date>>>;
  { c.business_day_list(d, d) } -> std::same_as<utils::Result<std::vector<Date>>>;
  { c.added_holidays() } -> std::same_as<DateSet>;
  { c.removed_holidays() } -> std::same_as<DateSet>;
  { c.is_weekend(w) } -> std::same_as<bool>;
  { c.easter_monday(year) } -> std::same_as<std::uint32_t>;
  { c.covers(d) } -> std::same_as<bool>;
  { c.check_covers(d) } -> std::same_as<utils::Result<void>>;
};

// The operations built on the own rule and the holiday sets.
template <class C>
concept IsCalendar = ImplCalendar<C> && requires(const C& c, Date d, std::int32_t n, TimeUnit unit,
                                                 BusinessDayConvention convention, bool flag) {
  { c.is_business_day(d) } -> std::same_as<bool>;
  { c.business_days_between(d, d, flag, flag) } -> std::same_as<std::int64_t>;
  { c.adjust(d, convention) } -> std::same_as<Date>;
  { c.advance(d, n, unit, convention, flag) } -> std::same_as<Date>;
  { c.is_end_of_month(d) } -> std::same_as<bool>;
};

}  // namespace jorvane::time
