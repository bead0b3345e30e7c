// A signed length of time in one unit: tenors, lags, maturities. Written and
// read as compact text such as 6M, 10Y or 1Y6M.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "time/enums.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::time {

struct Period {
  std::int32_t length = 0;
  TimeUnit units = TimeUnit::Days;

  // Text such as 6M, 1Y6M or -3M (one leading minus negates the whole period).
  // Failures are PeriodOperation errors.
  [[nodiscard]] static utils::Result<Period> from_str(std::string_view text);
  [[nodiscard]] static utils::Result<Period> parse_impl(std::string_view text);

  // Years combine with months and weeks with days; other mixed units, and a
  // length that would not fit 32 bits, are PeriodOperation errors.
  [[nodiscard]] utils::Result<Period> add(const Period& other) const;

  // "6M", "-3M", "0D".
  [[nodiscard]] std::string to_string() const;
  // "Period { length: 6, units: Months }".
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const Period&, const Period&) = default;
  // By length, then by unit (Days < Weeks < Months < Years): 1Y < 2D < 3M.
  friend auto operator<=>(const Period&, const Period&) = default;
};

}  // namespace jorvane::time

template <>
struct fmt::formatter<jorvane::time::Period> : fmt::formatter<std::string_view> {
  format_context::iterator format(const jorvane::time::Period& period, format_context& ctx) const;
};

namespace jorvane::utils::record {

template <>
struct Record<time::Period> {
  static ReadResult<time::Period> read(const Input& in);
  static json::Value write(const time::Period& value);
};

}  // namespace jorvane::utils::record
