/*
 * Holds the Easter Monday dates and the day-by-day walk behind the calendars' date lists. Reading
 * a year outside the table abandons, so code that wants an error instead tests coverage first and
 * returns `uncovered_day`. The walk asks its caller's predicate about each day in turn.
 */
#include "time/calendars/traits.hpp"

#include <array>

#include <fmt/format.h>

#include "time/calendars/detail/easter.hpp"
#include "utils/budget.hpp"
#include "utils/errors.hpp"

namespace jorvane::time {
namespace {

// Computed once, at compile time; the published rows are checked below.
constexpr auto easter_table = [] {
  std::array<std::uint32_t, last_easter_year - first_easter_year + 1> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = detail::gregorian_easter_monday(first_easter_year + static_cast<std::int32_t>(i));
  }
  return table;
}();

static_assert(easter_table.size() == 299);
static_assert(easter_table[0] == 98 && easter_table[2024 - 1901] == 92 && easter_table.back() == 105);

}  // namespace

std::uint32_t easter_monday(std::int32_t year) {
  if (year < first_easter_year || year > last_easter_year) utils::abandon("valid easter index");
  // 2024 reads slot 123, which holds 92, that is 1 April.
  return easter_table[static_cast<std::size_t>(year - first_easter_year)];
}

utils::JVError uncovered_day(std::string_view calendar, Date date) {
  return utils::JVError::invalid_value(
      fmt::format("{} cannot tell whether {} is a business day: its holidays follow Easter, and the Easter table "
                  "covers {} to {}",
                  calendar, date, first_easter_year, last_easter_year));
}

utils::Result<std::vector<Date>> collect_days(Date from, Date to, utils::FunctionRef<bool(Date)> keep) {
  std::vector<Date> out;
  // Has to come first: a negative span cast to unsigned would be a huge count, and the walk below
  // stops only on meeting `to`.
  if (to < from) return out;
  // Counts the whole span, both ends included, because how many days `keep` accepts is not known
  // yet.
  JV_CHECK(utils::check_memory("a list of dates", static_cast<std::uint64_t>(to - from + 1), sizeof(Date)));
  for (Date d = from;; d += 1) {
    if (keep(d)) out.push_back(d);
    if (d == to) break;  // stepping past `to` could leave the date range
  }
  return out;
}

}  // namespace jorvane::time
