// Schedules: the dates that cut an instrument's life into periods, with one
// flag per period telling a regular period from a stub, and their builder.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "time/period.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::time {

class MakeSchedule;

// Dates strictly increasing, at least two; period i runs from dates()[i] to
// dates()[i + 1] and regular_flags()[i] says whether it is one tenor long.
class Schedule {
 public:
  [[nodiscard]] const std::vector<Date>& dates() const { return dates_; }
  [[nodiscard]] const std::vector<bool>& regular_flags() const { return regular_; }
  [[nodiscard]] const Calendar& calendar() const { return calendar_; }
  // 0 Years when the Zero rule was used.
  [[nodiscard]] Period tenor() const { return tenor_; }
  [[nodiscard]] std::optional<Date> first_date() const { return first_date_; }
  [[nodiscard]] std::optional<Date> next_to_last_date() const { return next_to_last_date_; }
  [[nodiscard]] bool end_of_month() const { return end_of_month_; }
  [[nodiscard]] BusinessDayConvention convention() const { return convention_; }
  [[nodiscard]] BusinessDayConvention termination_date_convention() const { return termination_date_convention_; }
  [[nodiscard]] DateGenerationRule rule() const { return rule_; }

 private:
  friend class MakeSchedule;
  Schedule() = default;

  std::vector<Date> dates_;
  std::vector<bool> regular_;
  Calendar calendar_;
  Period tenor_;
  std::optional<Date> first_date_;
  std::optional<Date> next_to_last_date_;
  bool end_of_month_ = false;
  BusinessDayConvention convention_ = BusinessDayConvention::Unadjusted;
  BusinessDayConvention termination_date_convention_ = BusinessDayConvention::Unadjusted;
  DateGenerationRule rule_ = DateGenerationRule::Backward;
};

// At least as many dates as a schedule from `effective` to `termination`
// every `frequency` can hold, whatever its rule, calendar, stubs and given
// dates: what work built on the schedule is sized by before it is built.
[[nodiscard]] std::uint64_t most_schedule_dates(Date effective, Date termination, Frequency frequency);

// Defaults: tenor 0 Days (so the Zero rule), the null calendar, Unadjusted
// conventions, Backward, no end-of-month rule, no first or next-to-last date.
class MakeSchedule {
 public:
  MakeSchedule(Date effective, Date termination) : effective_(effective), termination_(termination) {}

  // Out of line: inlined, g++ 12 takes the moved calendar for uninitialised.
  MakeSchedule& with_calendar(Calendar calendar) &;
  JV_BUILDER_ON_TEMPORARY(MakeSchedule, calendar, Calendar)
  // Abandons with "Invalid frequency" for OtherFrequency, which has no tenor.
  MakeSchedule& with_frequency(Frequency frequency) &;
  JV_BUILDER_ON_TEMPORARY(MakeSchedule, frequency, Frequency)
  JV_BUILDER_INPUT(MakeSchedule, tenor, Period)
  JV_BUILDER_INPUT(MakeSchedule, convention, BusinessDayConvention)
  JV_BUILDER_INPUT(MakeSchedule, termination_date_convention, BusinessDayConvention)
  JV_BUILDER_INPUT(MakeSchedule, rule, DateGenerationRule)
  JV_BUILDER_INPUT(MakeSchedule, end_of_month, bool)
  // The null date means none.
  MakeSchedule& with_first_date(Date date) &;
  JV_BUILDER_ON_TEMPORARY(MakeSchedule, first_date, Date)
  MakeSchedule& with_next_to_last_date(Date date) &;
  JV_BUILDER_ON_TEMPORARY(MakeSchedule, next_to_last_date, Date)

  // The schedule, or an error for inconsistent inputs, for a date the
  // calendar does not cover (`Calendar::check_covers`) and for a result that
  // would not be strictly increasing with at least two dates.
  [[nodiscard]] utils::Result<Schedule> build() &&;

  // At least as many dates as `build` gives, and not many more, under any
  // rule: two under Zero (or a tenor of none), a date per month touched and
  // the two ends under the ThirdWednesday rules, and for daily tenors that
  // adjust, the span's business days and the stubs; else
  // `most_schedule_dates`. Builds nothing.
  [[nodiscard]] std::uint64_t most_dates() const;

 private:
  Date effective_;
  Date termination_;
  std::optional<Period> tenor_;
  std::optional<Calendar> calendar_;
  std::optional<BusinessDayConvention> convention_;
  std::optional<BusinessDayConvention> termination_date_convention_;
  std::optional<DateGenerationRule> rule_;
  std::optional<bool> end_of_month_;
  std::optional<Date> first_date_;
  std::optional<Date> next_to_last_date_;
};

// The 20th of the date's month, or of the next month when that is before the
// date; under TwentiethIMM and the CDS rules moved on to March, June,
// September or December.
[[nodiscard]] Date next_twentieth(Date date, DateGenerationRule rule);

}  // namespace jorvane::time
