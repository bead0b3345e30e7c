// The day-count conventions by name: the number of days between two dates and
// the fraction of a year they make. `year_fraction` is in every pricing loop:
// no allocation, and no calendar built per call.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <fmt/core.h>

#include "time/date.hpp"
#include "utils/enumnames.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::time {

class DayCounter {
 public:
  enum Kind : std::uint8_t {
    Actual360 = 0,
    Actual365 = 1,
    Thirty360 = 2,
    Thirty360US = 3,
    ActualActual = 4,
    Business252 = 5,
  };

  constexpr DayCounter(Kind kind) noexcept : kind_(kind) {}  // NOLINT: converts like an enumeration

  // The member named exactly by the text, else InvalidValue "Invalid day counter: {}".
  [[nodiscard]] static utils::Result<DayCounter> try_from(std::string_view text);

  [[nodiscard]] constexpr Kind kind() const { return kind_; }
  // The member name, which is also the debug text and the record form.
  [[nodiscard]] std::string_view name() const;

  // Signed: an end before the start gives a negative count. Business252
  // abandons over a day its calendar does not cover (see `check_span`).
  [[nodiscard]] std::int64_t day_count(Date start, Date end) const;
  [[nodiscard]] double year_fraction(Date start, Date end) const;
  // Whether the convention counts the days between the dates: every one but
  // Business252, which counts them only over days its Brazil(Settlement)
  // calendar covers (1901 to 2199); InvalidValue otherwise. Dates that come
  // from input are checked before they are counted.
  [[nodiscard]] utils::Result<void> check_span(Date start, Date end) const;
  // `year_fraction` after `check_span`; inline, as curves ask it on every discount factor.
  [[nodiscard]] utils::Result<double> try_year_fraction(Date start, Date end) const {
    if (kind_ == Business252) JV_CHECK(check_span(start, end));
    return year_fraction(start, end);
  }

  friend constexpr bool operator==(DayCounter, DayCounter) = default;

 private:
  Kind kind_;
};

inline constexpr auto day_counter_table = utils::enum_table<DayCounter>({
    {DayCounter::Actual360, "Actual360"}, {DayCounter::Actual365, "Actual365"}, {DayCounter::Thirty360, "Thirty360"},
    {DayCounter::Thirty360US, "Thirty360US"}, {DayCounter::ActualActual, "ActualActual"},
    {DayCounter::Business252, "Business252"}});
inline constexpr std::array<DayCounter, 6> all_day_counters = day_counter_table.members;
// The member names, in the order of `all_day_counters`.
inline constexpr std::array<std::string_view, 6> day_counter_names = day_counter_table.names;

}  // namespace jorvane::time

template <>
struct fmt::formatter<jorvane::time::DayCounter> : fmt::formatter<std::string_view> {
  format_context::iterator format(const jorvane::time::DayCounter& dc, format_context& ctx) const;
};

namespace jorvane::utils::record {

template <>
struct Record<time::DayCounter> {
  static ReadResult<time::DayCounter> read(const Input& in);
  static json::Value write(const time::DayCounter& value);
};

}  // namespace jorvane::utils::record
