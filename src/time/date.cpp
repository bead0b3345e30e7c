/*
 * Builds, parses, prints and moves dates, each kept as one serial day number. Calendar fields are
 * derived from the serial when needed and turned back into a serial afterwards. Input that may be
 * bad comes back as an empty optional or an error from the `from_` functions, while the checked
 * constructor and the arithmetic abandon. Day and week steps add to the serial; month and year
 * steps go through `add_months`, which works on year and month.
 */
#include "time/date.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "time/detail/dateformat.hpp"

namespace jorvane::time {

namespace {

// The largest day count that is still a span of seconds in 64-bit milliseconds.
constexpr std::int64_t max_day_span = std::numeric_limits<std::int64_t>::max() / 1000 / 86400;

}  // namespace

Date::Date(std::int32_t year, std::uint32_t month, std::uint32_t day) {
  if (!detail::is_valid_civil(year, month, day)) utils::abandon(fmt::format("Invalid date: {}-{}-{}", year, month, day));
  serial_ = detail::serial_from_civil(year, month, day);
}

std::optional<Date> Date::from_ymd(std::int64_t year, std::int64_t month, std::int64_t day) {
  if (!detail::is_valid_civil(year, month, day)) return std::nullopt;
  return Date(detail::serial_from_civil(year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)),
              Raw{});
}

std::optional<Date> Date::from_serial(std::int64_t serial) {
  // Compared in 64 bits before the cast, since 4294967296 would narrow to 0.
  if (serial < detail::min_serial || serial > detail::max_serial) return std::nullopt;
  return Date(static_cast<std::int32_t>(serial), Raw{});
}

utils::Result<Date> Date::from_str(std::string_view text, std::string_view format) {
  const auto serial = detail::parse_days(text, format);
  if (!serial) return std::unexpected(utils::JVError::date_parsing(serial.error()));
  return Date(*serial, Raw{});
}

std::string Date::to_str(std::string_view format) const {
  auto text = detail::format_days(serial_, format);
  // A bad format abandons here, whereas `from_str` returns its failure to the caller.
  if (!text) utils::abandon(fmt::format("date format cannot be rendered: {}", format));
  return std::move(*text);
}

std::string Date::to_string() const { return to_str("%Y-%m-%d"); }

std::uint32_t Date::days_in_month() const {
  const auto c = civil();
  return detail::days_in_month(c.year, c.month);
}

Date Date::end_of_month() const {
  const auto c = civil();
  return Date(detail::serial_from_civil(c.year, c.month, detail::days_in_month(c.year, c.month)), Raw{});
}

Date Date::nth_weekday(std::int32_t n, Weekday weekday, std::uint32_t month, std::int32_t year) {
  const Date first(year, month, 1);
  const std::int64_t f = static_cast<std::int64_t>(first.weekday());
  const std::int64_t w = static_cast<std::int64_t>(weekday);
  // When the weekday comes earlier in the week than the 1st does, its first occurrence is a week
  // further on. Third Wednesday of March 2024: the 1st is a Friday, so w - f is -2, skip is 3 and
  // the day is 1 - 2 + 21 = 20.
  const std::int64_t skip = w >= f ? std::int64_t{n} - 1 : std::int64_t{n};
  const std::int64_t day = 1 + w - f + 7 * skip;
  if (day < 0) utils::abandon("valid day for nth weekday");
  // Reached by an occurrence the month lacks, such as a fifth one in a month with four; n = 0
  // gives a day of 0 or less, so it abandons too.
  if (day == 0 || day > first.days_in_month()) utils::abandon("valid date for nth weekday");
  return first + (day - 1);
}

Date Date::plus_days(std::int64_t days) const {
  // Bounding the count first keeps the 64-bit sum below from overflowing; `from_serial` then
  // checks the date range itself.
  if (days > max_day_span || days < -max_day_span) utils::abandon("valid day count");
  const auto moved = from_serial(serial_ + days);
  if (!moved) utils::abandon("date out of range when adding days");
  return *moved;
}

Date Date::minus_days(std::int64_t days) const {
  if (days > max_day_span || days < -max_day_span) utils::abandon("valid day count");
  const auto moved = from_serial(serial_ - days);
  if (!moved) utils::abandon("date out of range when subtracting days");
  return *moved;
}

namespace {

// Calendar months with the day clamped to the target month's length.
Date add_months(Date date, std::int64_t months) {
  const detail::CivilDate civil = detail::civil_from_days(date.serial());  // taken apart once
  // Months counted from year 0, so carrying over a year end is plain division: January 2024 minus
  // one month is 24287, which gives year 2023 and month 12.
  const std::int64_t index = std::int64_t{civil.year} * 12 + (civil.month - 1) + months;
  const std::int64_t year = detail::floor_div(index, 12);
  const auto month = static_cast<std::uint32_t>(index - year * 12 + 1);
  // Must precede the last line, which dereferences `from_ymd` without testing it.
  if (year < Date::min_year || year > Date::max_year) {
    utils::abandon(months >= 0 ? "date out of range when adding months" : "date out of range when subtracting months");
  }
  // 31 January 2024 plus one month is 29 February. The original day is not remembered, so one more
  // month gives 29 March, not 31.
  const std::uint32_t day = std::min(civil.day, detail::days_in_month(year, month));
  return *Date::from_ymd(year, month, day);
}

}  // namespace

Date Date::advance(std::int32_t n, TimeUnit unit) const {
  if (unit == TimeUnit::Months && n == std::numeric_limits<std::int32_t>::min()) utils::abandon("valid month count");
  // The count widens to 64 bits here, so the products with 7 and 12 in `shift` cannot overflow.
  return shift(n, unit);
}

Date Date::shift(std::int64_t n, TimeUnit unit) const {
  switch (unit) {
    case TimeUnit::Days: return plus_days(n);
    case TimeUnit::Weeks: return plus_days(7 * n);
    case TimeUnit::Months: return add_months(*this, n);
    case TimeUnit::Years:
      // The equivalent months must fit 32 bits, which allows up to 178956970 years either way;
      // smaller counts that still leave the date range abandon in `add_months`.
      if (12 * n < std::numeric_limits<std::int32_t>::min() || 12 * n > std::numeric_limits<std::int32_t>::max()) {
        utils::abandon("valid year count");
      }
      return add_months(*this, 12 * n);
  }
  utils::abandon("time unit outside its members");
}

}  // namespace jorvane::time

fmt::format_context::iterator fmt::formatter<jorvane::time::Date>::format(const jorvane::time::Date& date,
                                                                          format_context& ctx) const {
  // Going through the string formatter lets width and alignment apply to the date's text.
  return fmt::formatter<std::string_view>::format(date.to_string(), ctx);
}
