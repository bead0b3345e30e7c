#include "time/schedule.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "time/imm.hpp"
#include "utils/budget.hpp"

namespace jorvane::time {

namespace {

using utils::JVError;
using Rule = DateGenerationRule;

bool is_twentieth_rule(Rule rule) {
  return rule == Rule::Twentieth || rule == Rule::TwentiethIMM || rule == Rule::OldCDS || rule == Rule::CDS ||
         rule == Rule::CDS2015;
}

bool is_cds_rule(Rule rule) { return rule == Rule::CDS || rule == Rule::CDS2015; }

bool is_quarter_month(std::uint32_t month) { return month % 3 == 0; }

Date third_wednesday_of_month(Date date) {
  return Date::nth_weekday(3, Weekday::Wednesday, date.month(), date.year());
}

// The 20th of the date's month, or of the month before when that is after
// the date, moved back to the latest March, June, September or December.
Date previous_quarter_twentieth(Date date) {
  Date p(date.year(), date.month(), 20);
  if (p > date) p = p.advance(-1, TimeUnit::Months);
  if (!is_quarter_month(p.month())) p = p.advance(-static_cast<std::int32_t>(p.month() % 3), TimeUnit::Months);
  return p;
}

// What one scheduled date costs once it is a coupon with its fixings and the
// tape of its sensitivities: schedules are sized by what they lead to.
constexpr std::uint64_t kBytesPerScheduledDate = 2048;

// At least as many dates as the schedule can have: the span over the
// tenor's shortest length in days, plus the stubs and both ends.
std::uint64_t most_schedule_dates(Date effective, Date termination, Period tenor) {
  if (tenor.length == 0) return 2;
  const auto days = static_cast<std::uint64_t>(termination - effective);
  std::uint64_t shortest = static_cast<std::uint64_t>(tenor.length);
  switch (tenor.units) {
    case TimeUnit::Days: break;
    case TimeUnit::Weeks: shortest *= 7; break;
    case TimeUnit::Months: shortest *= 28; break;
    case TimeUnit::Years: shortest *= 365; break;
  }
  return days / shortest + 4;
}

// A frequency's tenor; none for OtherFrequency, which has none.
std::optional<Period> frequency_tenor(Frequency frequency) {
  switch (frequency) {
    case Frequency::NoFrequency: return Period{0, TimeUnit::Days};
    case Frequency::Once: return Period{0, TimeUnit::Years};
    case Frequency::Annual: return Period{1, TimeUnit::Years};
    case Frequency::Semiannual: return Period{6, TimeUnit::Months};
    case Frequency::EveryFourthMonth: return Period{4, TimeUnit::Months};
    case Frequency::Quarterly: return Period{3, TimeUnit::Months};
    case Frequency::Bimonthly: return Period{2, TimeUnit::Months};
    case Frequency::Monthly: return Period{1, TimeUnit::Months};
    case Frequency::EveryFourthWeek: return Period{4, TimeUnit::Weeks};
    case Frequency::Biweekly: return Period{2, TimeUnit::Weeks};
    case Frequency::Weekly: return Period{1, TimeUnit::Weeks};
    case Frequency::Daily: return Period{1, TimeUnit::Days};
    default: return std::nullopt;
  }
}

std::unexpected<JVError> schedule_error(std::string message) {
  return std::unexpected(JVError::make_schedule(std::move(message)));
}

// The first date a twentieth rule steps from: the next twentieth, under
// OldCDS at least 30 days after the effective date.
Date first_twentieth(Date effective, Rule rule) {
  const Date n = next_twentieth(effective, rule);
  if (rule == Rule::OldCDS && n - effective < 30) return next_twentieth(n + std::int64_t{1}, rule);
  return n;
}

// The dates and period flags being generated, and the settings they follow.
class Generator {
 public:
  Generator(const Calendar& calendar, Period tenor, BusinessDayConvention convention,
            BusinessDayConvention termination_convention, bool end_of_month)
      : calendar_(calendar),
        tenor_(tenor),
        convention_(convention),
        termination_convention_(termination_convention),
        end_of_month_(end_of_month) {}

  // A date past the calendar's years fails the build rather than abandons.
  utils::Result<Date> adj(Date d) const { return calendar_.try_adjust(d, convention_); }
  utils::Result<Date> tadj(Date d) const { return calendar_.try_adjust(d, termination_convention_); }

  // `k` tenors from `d` on the null calendar, whose advance this is without
  // walking day by day: every day is a business day, so no convention moves a
  // date, and a month end is the month's last calendar day.
  Date step(Date d, std::int64_t k) const {
    if (d.is_null()) utils::abandon("null date");
    const std::int64_t n = k * tenor_.length;
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) {
      utils::abandon("date out of range when advancing a schedule");
    }
    const Date t = d.advance(static_cast<std::int32_t>(n), tenor_.units);
    if (end_of_month_ && d == d.end_of_month()) return t.end_of_month();
    return t;
  }

  std::vector<Date> dates;
  std::vector<bool> flags;
  // Beside each date, its adjusted form where generation has worked it out
  // (a null date where not), so the interior dates are not adjusted twice.
  std::vector<Date> adjusted;
  Date seed;

  // The adjusted date at position i, from generation when it is known.
  utils::Result<Date> adjusted_at(std::size_t i) const {
    if (adjusted.size() == dates.size() && !adjusted[i].is_null()) return adjusted[i];
    return adj(dates[i]);
  }

  utils::Result<void> backward(Date effective, Date termination, std::optional<Date> first,
                               std::optional<Date> next_to_last) {
    // Built back to front, and reversed at the end.
    push(termination);
    seed = termination;
    if (next_to_last) {
      append(*next_to_last, step(termination, -1) == *next_to_last);
      seed = *next_to_last;
    }
    const Date exit = first.value_or(effective);
    for (std::int64_t k = 1;; ++k) {
      const Date t = step(seed, -k);
      if (t < exit) {
        if (first && JV_TRY(adjusted_back()) != JV_TRY(adj(*first))) append(*first, false);
        break;
      }
      // A date that would coincide after adjustment is skipped; k still advances.
      if (const Date at = JV_TRY(adj(t)); JV_TRY(adjusted_back()) != at) append(t, true, at);
    }
    if (JV_TRY(adjusted_back()) != JV_TRY(adj(effective))) append(effective, false);
    std::reverse(dates.begin(), dates.end());
    std::reverse(flags.begin(), flags.end());
    std::reverse(adjusted.begin(), adjusted.end());
    return {};
  }

  utils::Result<void> forward(Rule rule, Date effective, Date termination, std::optional<Date> first,
                              std::optional<Date> next_to_last) {
    if (is_cds_rule(rule)) {
      const Date p = previous_quarter_twentieth(effective);
      if (JV_TRY(adj(p)) > effective) {
        push(p - Period{3, TimeUnit::Months});
        flags.push_back(true);
      }
      push(p);
    } else {
      push(effective);
    }
    seed = dates.back();

    if (first) {
      // This one advance is on the schedule's own calendar.
      const Date advanced =
          JV_TRY(calendar_.try_advance(seed, tenor_.length, tenor_.units, convention_, end_of_month_));
      append(*first, advanced == *first);
      seed = *first;
    } else if (is_twentieth_rule(rule)) {
      const Date n = first_twentieth(effective, rule);
      if (n != effective) {
        append(n, is_cds_rule(rule));
        seed = n;
      }
    }

    const Date exit = next_to_last.value_or(termination);
    for (std::int64_t k = 1;; ++k) {
      const Date t = step(seed, k);
      if (t > exit) {
        if (next_to_last && JV_TRY(adjusted_back()) != JV_TRY(adj(*next_to_last))) append(*next_to_last, false);
        break;
      }
      if (const Date at = JV_TRY(adj(t)); JV_TRY(adjusted_back()) != at) append(t, true, at);
    }
    if (JV_TRY(tadj(dates.back())) != JV_TRY(tadj(termination))) {
      if (is_twentieth_rule(rule)) {
        append(next_twentieth(termination, rule), true);
      } else {
        append(termination, false);
      }
    }
    return {};
  }

  void append(Date d, bool flag, std::optional<Date> adjusted_date = std::nullopt) {
    push(d, adjusted_date.value_or(Date()));
    flags.push_back(flag);
    back_adjusted_ = adjusted_date;
  }

 private:
  // adj of the date last added, kept once known: every step of the loops
  // compares against it, and each adjustment walks the calendar.
  void push(Date d, Date adjusted_date = Date()) {
    dates.push_back(d);
    adjusted.push_back(adjusted_date);
  }

  utils::Result<Date> adjusted_back() {
    if (!back_adjusted_) back_adjusted_ = JV_TRY(adj(dates.back()));
    return *back_adjusted_;
  }

  std::optional<Date> back_adjusted_;
  const Calendar& calendar_;
  Period tenor_;
  BusinessDayConvention convention_;
  BusinessDayConvention termination_convention_;
  bool end_of_month_;
};

// Keeps one of each run of equal neighbours, dropping the empty periods between them.
void drop_repeated_dates(std::vector<Date>& dates, std::vector<bool>& flags) {
  for (std::size_t i = 1; i < dates.size();) {
    if (dates[i] == dates[i - 1]) {
      dates.erase(dates.begin() + static_cast<std::ptrdiff_t>(i));
      flags.erase(flags.begin() + static_cast<std::ptrdiff_t>(i - 1));
    } else {
      ++i;
    }
  }
}

}  // namespace

std::uint64_t most_schedule_dates(Date effective, Date termination, Frequency frequency) {
  if (!(effective < termination)) return 2;
  // OtherFrequency has no tenor: a day's is the shortest any has.
  return most_schedule_dates(effective, termination,
                             frequency_tenor(frequency).value_or(Period{1, TimeUnit::Days}));
}

Date next_twentieth(Date date, DateGenerationRule rule) {
  Date t(date.year(), date.month(), 20);
  if (t < date) t = t.advance(1, TimeUnit::Months);
  if (rule == Rule::TwentiethIMM || rule == Rule::OldCDS || is_cds_rule(rule)) {
    const std::uint32_t m = t.month() % 3;
    if (m == 1) t = t.advance(2, TimeUnit::Months);
    if (m == 2) t = t.advance(1, TimeUnit::Months);
  }
  return t;
}

std::uint64_t MakeSchedule::most_dates() const {
  const Period tenor = tenor_.value_or(Period{0, TimeUnit::Days});
  const Rule rule = tenor.length == 0 ? Rule::Zero : rule_.value_or(Rule::Backward);
  if (rule == Rule::Zero || !(effective_ < termination_)) return 2;
  // The tenor steps between the given dates, the twentieth rules from their
  // first twentieth on; the ends and the given dates add four at the most.
  const Date from = first_date_               ? *first_date_
                    : is_twentieth_rule(rule) ? first_twentieth(effective_, rule)
                                              : effective_;
  const Date to = next_to_last_date_.value_or(termination_);
  if (!(from < to)) return 4;
  std::uint64_t most = most_schedule_dates(from, to, tenor);
  if (rule == Rule::ThirdWednesday || rule == Rule::ThirdWednesdayInclusive) {
    // Every date but the ends moves to its month's third Wednesday, and dates
    // that meet there are one.
    const auto months = static_cast<std::uint64_t>((termination_.year() - effective_.year()) * 12 +
                                                   static_cast<std::int32_t>(termination_.month()) -
                                                   static_cast<std::int32_t>(effective_.month()) + 1);
    most = std::min(most, months + 2);
  }
  // Daily dates that adjust to one business day are one date: the stepped
  // span's business days, one on each side of it, and the ends and given
  // dates bound them. The count walks the span, so only a schedule that may
  // be built is counted.
  const BusinessDayConvention convention = convention_.value_or(BusinessDayConvention::Unadjusted);
  if (tenor.units == TimeUnit::Days && convention != BusinessDayConvention::Unadjusted &&
      utils::fits_memory_budget(most, kBytesPerScheduledDate)) {
    const Calendar calendar = calendar_.value_or(Calendar());
    if (const auto business = calendar.try_business_days_between(from, to, true, true)) {
      most = std::min(most, static_cast<std::uint64_t>(*business) + 6);
    }
  }
  return most;
}

MakeSchedule& MakeSchedule::with_calendar(Calendar calendar) & {
  calendar_ = std::move(calendar);
  return *this;
}

MakeSchedule& MakeSchedule::with_frequency(Frequency frequency) & {
  tenor_ = frequency_tenor(frequency);
  if (!tenor_) utils::abandon("Invalid frequency");
  return *this;
}

MakeSchedule& MakeSchedule::with_first_date(Date date) & {
  first_date_ = date.is_null() ? std::nullopt : std::optional<Date>(date);
  return *this;
}

MakeSchedule& MakeSchedule::with_next_to_last_date(Date date) & {
  next_to_last_date_ = date.is_null() ? std::nullopt : std::optional<Date>(date);
  return *this;
}

utils::Result<Schedule> MakeSchedule::build() && {
  const Date e = effective_;
  const Date t = termination_;
  // The defaults of the inputs left out.
  const Period tenor = tenor_.value_or(Period{0, TimeUnit::Days});
  Calendar calendar = std::move(calendar_).value_or(Calendar());
  const BusinessDayConvention convention = convention_.value_or(BusinessDayConvention::Unadjusted);
  const BusinessDayConvention termination_convention =
      termination_date_convention_.value_or(BusinessDayConvention::Unadjusted);
  const bool end_of_month_flag = end_of_month_.value_or(false);
  const auto& first = first_date_;
  const auto& next_to_last = next_to_last_date_;

  if (!(e < t)) {
    return std::unexpected(
        JVError::invalid_value(fmt::format("Effective date must be before termination date, got {} and {}", e, t)));
  }
  if (tenor.length < 0) return schedule_error(fmt::format("non positive tenor ({})", tenor.length));
  const std::uint64_t most_dates = most_schedule_dates(e, t, tenor);
  if (!utils::fits_memory_budget(most_dates, kBytesPerScheduledDate)) {
    JV_CHECK(utils::check_memory(fmt::format("A schedule from {} to {} every {}", e, t, tenor), most_dates,
                                 kBytesPerScheduledDate));
  }
  const Rule rule = tenor.length == 0 ? Rule::Zero : rule_.value_or(Rule::Backward);
  const bool no_given_dates = rule == Rule::Zero || rule == Rule::ThirdWednesdayInclusive || is_twentieth_rule(rule);
  // Month ends roll with tenors in months and years only; days and weeks ignore the flag.
  const bool end_of_month = end_of_month_flag && (tenor.units == TimeUnit::Months || tenor.units == TimeUnit::Years);

  if (first) {
    if (no_given_dates) return schedule_error("first date incompatible with date generation rule");
    if (rule == Rule::ThirdWednesday && !IMM::is_imm_date(*first)) {
      return schedule_error("first date is not an IMM date");
    }
    const bool in_range = rule == Rule::ThirdWednesday ? e < *first && *first < t : e < *first && *first <= t;
    if (!in_range) return schedule_error("first date out of effective-termination date range");
  }
  if (next_to_last) {
    if (no_given_dates) return schedule_error("next to last date incompatible with date generation rule");
    if (rule == Rule::ThirdWednesday && !IMM::is_imm_date(*next_to_last)) {
      return schedule_error("next to last date is not an IMM date");
    }
    if (!(e < *next_to_last && *next_to_last < t)) {
      return schedule_error("next to last date out of effective-termination date range");
    }
  }
  if (first && next_to_last && *first > *next_to_last) {
    return std::unexpected(JVError::invalid_value("First date must not be after next-to-last date"));
  }
  if (end_of_month &&
      (rule == Rule::ThirdWednesday || rule == Rule::ThirdWednesdayInclusive || is_twentieth_rule(rule))) {
    return schedule_error("endOfMonth convention incompatible with date generation rule");
  }

  Generator g(calendar, tenor, convention, termination_convention, end_of_month);
  if (rule == Rule::Zero) {
    g.dates = {e, t};
    g.flags = {true};
  } else if (rule == Rule::Backward) {
    JV_CHECK(g.backward(e, t, first, next_to_last));
  } else {
    JV_CHECK(g.forward(rule, e, t, first, next_to_last));
  }
  auto& dates = g.dates;
  auto& flags = g.flags;
  if (dates.empty()) return schedule_error("Schedule dates are empty");

  const std::size_t n = dates.size();
  if (rule == Rule::ThirdWednesday || rule == Rule::ThirdWednesdayInclusive) {
    const std::size_t from = rule == Rule::ThirdWednesday ? 1 : 0;
    const std::size_t to = rule == Rule::ThirdWednesday ? n - 1 : n;
    for (std::size_t i = from; i < to; ++i) dates[i] = third_wednesday_of_month(dates[i]);
    drop_repeated_dates(dates, flags);
    g.adjusted.clear();  // adjustments of the dates before the move
  }
  if (convention != BusinessDayConvention::Unadjusted && rule != Rule::OldCDS) {
    dates.front() = JV_TRY(g.adj(dates.front()));
  }
  if (termination_convention != BusinessDayConvention::Unadjusted && !is_cds_rule(rule)) {
    dates.back() = JV_TRY(g.tadj(dates.back()));
  }

  // Interior dates. The month-end move leaves a first or next-to-last date
  // given by the caller where it is: moving it would repeat its neighbour.
  const bool to_month_end = end_of_month && rule != Rule::Zero && JV_TRY(calendar.try_is_end_of_month(g.seed));
  for (std::size_t i = 1; i + 1 < dates.size(); ++i) {
    const bool given = dates[i] == first || dates[i] == next_to_last;
    if (to_month_end && !given) {
      dates[i] = convention == BusinessDayConvention::Unadjusted
                     ? dates[i].end_of_month()
                     : JV_TRY(calendar.try_adjust(dates[i].end_of_month(), BusinessDayConvention::Preceding));
    } else {
      dates[i] = JV_TRY(g.adjusted_at(i));
    }
  }

  // A last or first period that adjustment has emptied or turned round is
  // merged into its neighbour.
  if (dates.size() >= 2 && dates[dates.size() - 2] >= dates.back()) {
    const std::size_t m = dates.size();
    if (flags.size() >= 2) flags[m - 3] = dates[m - 2] == dates[m - 1];
    dates[m - 2] = dates[m - 1];
    dates.pop_back();
    if (!flags.empty()) flags.pop_back();
  }
  if (dates.size() >= 2 && dates[1] <= dates[0]) {
    if (flags.size() >= 2) flags[1] = dates[1] == dates[0];
    dates[1] = dates[0];
    dates.erase(dates.begin());
    if (!flags.empty()) flags.erase(flags.begin());
  }

  // Legs rely on d0 < d1 < ... < dn.
  if (dates.size() < 2 || flags.size() + 1 != dates.size() ||
      std::adjacent_find(dates.begin(), dates.end(), std::greater_equal<>()) != dates.end()) {
    return schedule_error("Degenerate schedule");
  }

  Schedule s;
  s.dates_ = std::move(dates);
  s.regular_ = std::move(flags);
  s.calendar_ = std::move(calendar);
  s.tenor_ = rule == Rule::Zero ? Period{0, TimeUnit::Years} : tenor;
  s.first_date_ = first;
  s.next_to_last_date_ = next_to_last;
  s.end_of_month_ = end_of_month_flag;
  s.convention_ = convention;
  s.termination_date_convention_ = termination_convention;
  s.rule_ = rule;
  return s;
}

}  // namespace jorvane::time
