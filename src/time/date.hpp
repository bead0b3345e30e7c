// The calendar day of the whole system: one proleptic Gregorian day, held as
// a signed 32-bit day count, over the years -262143 to 262142.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>  // also declares std::hash, specialised below
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "time/detail/gregorian.hpp"
#include "time/enums.hpp"
#include "time/period.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::time {

class Date {
 public:
  static constexpr std::int32_t min_year = detail::min_year;
  static constexpr std::int32_t max_year = detail::max_year;

  // The null date, -262143-01-01: the absent date of fixed-size records.
  constexpr Date() noexcept = default;
  // Abandons with "Invalid date: {}-{}-{}" when the day does not exist.
  Date(std::int32_t year, std::uint32_t month, std::uint32_t day);

  // The day, or none when it does not exist or lies outside the range.
  [[nodiscard]] static std::optional<Date> from_ymd(std::int64_t year, std::int64_t month, std::int64_t day);
  // The day of a day count (0 is 1970-01-01), or none outside the range.
  [[nodiscard]] static std::optional<Date> from_serial(std::int64_t serial);

  [[nodiscard]] static constexpr Date null_date() { return Date(); }
  [[nodiscard]] static constexpr Date min() { return Date(); }
  [[nodiscard]] static constexpr Date max() { return Date(detail::max_serial, Raw{}); }
  [[nodiscard]] constexpr bool is_null() const { return serial_ == detail::min_serial; }

  // Parses under a strftime-style format; failures are DateParsing errors.
  [[nodiscard]] static utils::Result<Date> from_str(std::string_view text, std::string_view format);
  // Writes under a strftime-style format; abandons on a format it cannot render.
  [[nodiscard]] std::string to_str(std::string_view format) const;
  // "%Y-%m-%d", as 2024-03-05 or -262143-01-01.
  [[nodiscard]] std::string to_string() const;

  // Days since 1970-01-01; its order is the calendar order.
  [[nodiscard]] constexpr std::int32_t serial() const { return serial_; }

  [[nodiscard]] constexpr std::int32_t year() const { return civil().year; }
  [[nodiscard]] constexpr std::uint32_t month() const { return civil().month; }
  [[nodiscard]] constexpr std::uint32_t day() const { return civil().day; }
  [[nodiscard]] constexpr std::uint32_t day_of_year() const { return detail::day_of_year(civil()); }
  [[nodiscard]] constexpr Weekday weekday() const {
    return static_cast<Weekday>(detail::weekday_from_days(serial_) + 1);
  }
  [[nodiscard]] static constexpr bool is_leap_year(std::int32_t year) { return detail::is_leap_year(year); }

  [[nodiscard]] Date end_of_month() const;
  [[nodiscard]] std::uint32_t days_in_month() const;
  // The n-th given weekday of a month: nth_weekday(3, Wednesday, 3, 2024) is 2024-03-20.
  [[nodiscard]] static Date nth_weekday(std::int32_t n, Weekday weekday, std::uint32_t month, std::int32_t year);

  // Moves by n days, weeks, calendar months (day clamped to the month's
  // length) or years (12n months); abandons outside the range.
  [[nodiscard]] Date advance(std::int32_t n, TimeUnit unit) const;
  [[nodiscard]] Date add_period(const Period& period) const { return advance(period.length, period.units); }
  friend Date operator+(Date date, const Period& period) { return date.add_period(period); }
  // Negated in 64 bits: the minimum length has no 32-bit negation.
  friend Date operator-(Date date, const Period& period) {
    return date.shift(-std::int64_t{period.length}, period.units);
  }

  // Whole days; abandons when the result leaves the range.
  friend Date operator+(Date date, std::int64_t days) { return date.plus_days(days); }
  friend Date operator-(Date date, std::int64_t days) { return date.minus_days(days); }
  Date& operator+=(std::int64_t days) { return *this = plus_days(days); }
  Date& operator-=(std::int64_t days) { return *this = minus_days(days); }
  // The signed number of days from `right` to `left`.
  friend constexpr std::int64_t operator-(Date left, Date right) {
    return std::int64_t{left.serial_} - std::int64_t{right.serial_};
  }

  friend constexpr bool operator==(Date, Date) = default;
  friend constexpr auto operator<=>(Date, Date) = default;

 private:
  struct Raw {};
  constexpr Date(std::int32_t serial, Raw) : serial_(serial) {}
  constexpr detail::CivilDate civil() const { return detail::civil_from_days(serial_); }

  Date plus_days(std::int64_t days) const;
  Date minus_days(std::int64_t days) const;
  // Moves by n units without the 32-bit month-count check of `advance`.
  Date shift(std::int64_t n, TimeUnit unit) const;

  std::int32_t serial_ = detail::min_serial;
};

}  // namespace jorvane::time

template <>
struct std::hash<jorvane::time::Date> {
  std::size_t operator()(jorvane::time::Date date) const noexcept {
    // splitmix64's finaliser: neighbouring days spread over the whole word.
    auto x = static_cast<std::uint64_t>(static_cast<std::uint32_t>(date.serial()));
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<std::size_t>(x ^ (x >> 31));
  }
};

template <>
struct fmt::formatter<jorvane::time::Date> : fmt::formatter<std::string_view> {
  format_context::iterator format(const jorvane::time::Date& date, format_context& ctx) const;
};

namespace jorvane::utils::record {

template <>
struct Record<time::Date> {
  static ReadResult<time::Date> read(const Input& in);
  static json::Value write(const time::Date& value);
};

}  // namespace jorvane::utils::record
