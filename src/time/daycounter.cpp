/*
 * Answers every question about a day-count convention by a switch on the stored kind, handing the
 * 30/360, Actual/Actual and Business/252 arithmetic to their own functions. Names go both ways
 * through one table, so the text that name() returns is text that try_from accepts. Dates from
 * input go through check_span before they are counted, because a count has no way to return an
 * error.
 */
#include "time/daycounter.hpp"

#include <fmt/format.h>

#include "time/daycounters/actualactual.hpp"
#include "time/daycounters/business252.hpp"
#include "time/daycounters/thirty360.hpp"

namespace jorvane::time {

utils::Result<DayCounter> DayCounter::try_from(std::string_view text) {
  if (const auto dc = day_counter_table.from_name(text)) return *dc;
  return std::unexpected(utils::JVError::invalid_value(fmt::format("Invalid day counter: {}", text)));
}

std::string_view DayCounter::name() const {
  const auto i = day_counter_table.index(*this);
  if (!i) utils::abandon("day counter outside its members");
  return day_counter_names[*i];
}

std::int64_t DayCounter::day_count(Date start, Date end) const {
  switch (kind_) {
    case Actual360:
    case Actual365:
    case ActualActual:
      return end - start;
    case Thirty360:
      return thirty360_day_count(start, end);
    case Thirty360US:
      // Inside the class the bare name Thirty360US is the enumerator, so the struct of that name
      // needs the time:: qualifier.
      return time::Thirty360US::day_count(start, end);
    case Business252:
      return time::Business252::day_count(start, end);
  }
  // Reached only when kind_ holds a value outside the enumeration; without a default case,
  // compilers can warn about a kind left out above.
  utils::abandon("day counter outside its members");
}

utils::Result<void> DayCounter::check_span(Date start, Date end) const {
  if (kind_ == Business252) return time::Business252::check_span(start, end);
  return {};
}

double DayCounter::year_fraction(Date start, Date end) const {
  switch (kind_) {
    case Actual360:
      return static_cast<double>(end - start) / 360.0;
    case Actual365:
      return static_cast<double>(end - start) / 365.0;
    case Thirty360:
      return static_cast<double>(thirty360_day_count(start, end)) / 360.0;
    case Thirty360US:
      return time::Thirty360US::year_fraction(start, end);
    case ActualActual:
      return time::ActualActual::year_fraction(start, end);
    case Business252:
      return time::Business252::year_fraction(start, end);
  }
  utils::abandon("day counter outside its members");
}

}  // namespace jorvane::time

fmt::format_context::iterator fmt::formatter<jorvane::time::DayCounter>::format(const jorvane::time::DayCounter& dc,
                                                                               format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(dc.name(), ctx);
}
