// A business-day calendar of one of nine kinds, named by an exact text, with
// the operations every schedule, coupon and day counter moves dates by.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "time/calendars/brazil.hpp"
#include "time/calendars/chile.hpp"
#include "time/calendars/japan.hpp"
#include "time/calendars/jointcalendar.hpp"
#include "time/calendars/nullcalendar.hpp"
#include "time/calendars/target.hpp"
#include "time/calendars/traits.hpp"
#include "time/calendars/unitedkingdom.hpp"
#include "time/calendars/unitedstates.hpp"
#include "time/calendars/weekendsonly.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "utils/errors.hpp"

namespace jorvane::time {

class Calendar {
 public:
  // In the kinds' fixed order; the index is the kind's position.
  using Kind = std::variant<NullCalendar, WeekendsOnly, TARGET, UnitedStates, Brazil, Chile, UnitedKingdom, Japan,
                            JointCalendar>;

  // A NullCalendar.
  Calendar() = default;
  template <class K>
    requires(!std::same_as<std::remove_cvref_t<K>, Calendar> && std::constructible_from<Kind, K &&>)
  Calendar(K&& kind) : kind_(std::forward<K>(kind)) {}  // NOLINT: every kind is a calendar

  // One of the names `impl_name` prints, joint names included; InvalidValue otherwise.
  [[nodiscard]] static utils::Result<Calendar> try_from(std::string_view text);

  [[nodiscard]] const Kind& kind() const { return kind_; }

  // The kind's own rule and lists, forwarded to the kind held.
  [[nodiscard]] bool impl_is_business_day(Date date) const;
  [[nodiscard]] std::string impl_name() const;
  // The lists refuse, with InvalidValue, a span whose every day would not fit
  // the memory budget, and one with a day the calendar does not cover.
  [[nodiscard]] utils::Result<std::vector<Date>> holiday_list(Date from, Date to, bool include_weekends) const;
  [[nodiscard]] utils::Result<std::vector<Date>> business_day_list(Date from, Date to) const;
  [[nodiscard]] DateSet added_holidays() const;
  [[nodiscard]] DateSet removed_holidays() const;
  [[nodiscard]] bool is_weekend(Weekday weekday) const;
  [[nodiscard]] std::uint32_t easter_monday(std::int32_t year) const;

  // The added set, then the removed set, then the kind's rule.
  [[nodiscard]] bool is_business_day(Date date) const {
    return std::visit([date](const auto& k) { return k.is_business_day(date); }, kind_);
  }
  // Business days between the dates; `include_first` is about `from` and
  // `include_last` about `to` whatever their order; negative when to < from.
  [[nodiscard]] std::int64_t business_days_between(Date from, Date to, bool include_first, bool include_last) const;
  // Abandons with "null date" for the null date.
  [[nodiscard]] Date adjust(Date date, BusinessDayConvention convention) const;
  // Days count business days; weeks, months and years move the date and then
  // adjust it. Abandons with "null date" for the null date, and at once when
  // more business days are asked for than days are left in the range.
  [[nodiscard]] Date advance(Date date, std::int32_t n, TimeUnit unit, BusinessDayConvention convention,
                             bool end_of_month) const;
  // Whether the next business day after the date lies in another month.
  [[nodiscard]] bool is_end_of_month(Date date) const;

  // Whether the calendar tells business days from holidays on the date: a
  // kind whose holidays follow Easter only in the Easter table's years (1901
  // to 2199), a joint calendar where each member does. The operations above
  // abandon on a day they test that the calendar does not cover.
  [[nodiscard]] bool covers(Date date) const;
  // InvalidValue naming the calendar (a joint calendar's member), the date
  // and the table's years where it does not.
  [[nodiscard]] utils::Result<void> check_covers(Date date) const;

  // The operations above for dates that come from input: each fails with
  // `check_covers`'s error on the first day its walk meets that the calendar
  // does not cover.
  [[nodiscard]] utils::Result<bool> try_is_business_day(Date date) const;
  [[nodiscard]] utils::Result<std::int64_t> try_business_days_between(Date from, Date to, bool include_first,
                                                                      bool include_last) const;
  [[nodiscard]] utils::Result<Date> try_adjust(Date date, BusinessDayConvention convention) const;
  [[nodiscard]] utils::Result<Date> try_advance(Date date, std::int32_t n, TimeUnit unit,
                                                BusinessDayConvention convention, bool end_of_month) const;
  [[nodiscard]] utils::Result<bool> try_is_end_of_month(Date date) const;

 private:
  Kind kind_;
};

// The joint branch of `Calendar::try_from`: "JointCalendar(rule,member,...)".
[[nodiscard]] utils::Result<Calendar> parse_joint_calendar(std::string_view text);

}  // namespace jorvane::time
