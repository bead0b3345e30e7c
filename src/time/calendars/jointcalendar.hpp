// A calendar combined from two or more member calendars: their holidays
// joined, or their business days.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "time/calendars/businessdaytable.hpp"
#include "time/calendars/traits.hpp"
#include "utils/errors.hpp"

namespace jorvane::time {

class Calendar;

enum class JointCalendarRule : std::uint8_t {
  JoinHolidays = 0,      // a holiday of any member is a holiday
  JoinBusinessDays = 1,  // a business day of any member is a business day
};

[[nodiscard]] std::string_view name(JointCalendarRule rule);

class JointCalendar : public CalendarKind<JointCalendar> {
 public:
  // Fails with fewer than two calendars.
  [[nodiscard]] static utils::Result<JointCalendar> create(std::vector<Calendar> calendars, JointCalendarRule rule,
                                                           HolidaySets holidays = {});

  // Out of line: the members are complete only where Calendar is.
  JointCalendar(const JointCalendar& other);
  JointCalendar(JointCalendar&& other) noexcept;
  JointCalendar& operator=(const JointCalendar& other);
  JointCalendar& operator=(JointCalendar&& other) noexcept;
  ~JointCalendar();

  [[nodiscard]] const std::vector<Calendar>& calendars() const { return calendars_; }
  [[nodiscard]] JointCalendarRule rule() const { return rule_; }

  // Combines the members' complete answers, their own holiday sets included.
  [[nodiscard]] bool impl_is_business_day(Date date) const;
  // The same answer from the table combined from the members' tables.
  // A calendar moved from has no table and answers by its rule, as before.
  [[nodiscard]] bool lookup_business_day(Date date) const {
    return table_ ? table_->is_business_day(date) : impl_is_business_day(date);
  }
  // "JointCalendar(rule,member,member...)".
  [[nodiscard]] std::string impl_name() const;
  [[nodiscard]] bool is_weekend(Weekday weekday) const;
  // Where every member covers the date; the failure names the first member that does not.
  [[nodiscard]] bool covers(Date date) const;
  [[nodiscard]] utils::Result<void> check_covers(Date date) const;
  // Drops the weekend days of the joint calendar when weekends are not wanted.
  [[nodiscard]] utils::Result<std::vector<Date>> holiday_list(Date from, Date to, bool include_weekends) const;

 private:
  JointCalendar(std::vector<Calendar> calendars, JointCalendarRule rule, HolidaySets holidays);

  std::vector<Calendar> calendars_;
  JointCalendarRule rule_;
  // Shared by the copies: it holds its own copy of the members.
  std::shared_ptr<const BusinessDayTable> table_;
};

}  // namespace jorvane::time
