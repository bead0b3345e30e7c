/*
 * Parses, adds and prints periods. Parsing takes off one leading minus, cuts the rest into tokens
 * of digits and a closing character, checks each token and sums them with add, so text may mix
 * just the units that add can combine. Sums are made in 64 bits and narrowed at the end, and
 * failures come back as PeriodOperation errors.
 */
#include "time/period.hpp"

#include <charconv>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "time/detail/numericchars.hpp"
#include "utils/utf8.hpp"

namespace jorvane::time {

namespace {

using utils::JVError;

std::optional<std::int32_t> checked(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// Upper case only: 6m is refused as an invalid unit.
std::optional<TimeUnit> unit_of_letter(std::string_view text) {
  if (text == "D") return TimeUnit::Days;
  if (text == "W") return TimeUnit::Weeks;
  if (text == "M") return TimeUnit::Months;
  if (text == "Y") return TimeUnit::Years;
  return std::nullopt;
}

// One token: its numeric characters and the single character that closed it.
utils::Result<Period> token_period(std::string_view number, std::string_view unit) {
  std::int32_t length = 0;
  // from_chars alone would accept a minus sign, letting 1Y-6M through, so the digits are checked
  // separately. An empty number, as in a bare M, fails here too.
  const bool ascii_digits = !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), length);
  if (!ascii_digits || ec != std::errc() || end != number.data() + number.size()) {
    return std::unexpected(JVError::period_operation(fmt::format("Invalid period length ({})", number)));
  }
  const auto units = unit_of_letter(unit);
  if (!units) return std::unexpected(JVError::period_operation(fmt::format("Invalid time unit ({})", unit)));
  return Period{length, *units};
}

// Unsigned period text: each non-numeric character closes a token of the
// digits before it; trailing digits are dropped.
utils::Result<Period> parse_unsigned(std::string_view text) {
  // Starts as 0D, which add replaces with the first token: 1Y6M goes from 0D to 1Y to 18M. Text
  // that closes no token, such as an empty string, returns this 0D without an error.
  Period total;
  std::size_t start = 0;  // where the current token's numeric characters begin
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto ch = utils::decode_utf8(text, pos);
    const std::size_t at = pos;
    pos += ch.size;
    // Numeric characters beyond ASCII stay in the token's number, so they are reported as an
    // invalid length, not as a unit.
    if (ch.valid && detail::is_numeric(ch.code_point)) continue;
    // In 1Y6M the second token has start 2 and at 3, giving 6 and M. The unit is cut by the
    // decoded size, so an error shows a multi-byte character whole.
    const Period token = JV_TRY(token_period(text.substr(start, at - start), text.substr(at, ch.size)));
    total = JV_TRY(total.add(token));
    start = pos;
  }
  return total;
}

}  // namespace

utils::Result<Period> Period::from_str(std::string_view text) { return parse_impl(text); }

utils::Result<Period> Period::parse_impl(std::string_view text) {
  // A negative period prints with a minus sign, so one leading minus is read
  // back as the negation of the whole period; any other sign is refused.
  if (text.starts_with('-')) {
    const Period p = JV_TRY(parse_unsigned(text.substr(1)));
    return Period{-p.length, p.units};  // lengths parsed unsigned are never the minimum
  }
  return parse_unsigned(text);
}

utils::Result<Period> Period::add(const Period& other) const {
  const Period& left = *this;
  const Period& right = other;
  // A zero length gives way to the other period whatever its unit. Just the left side is tested:
  // 0D plus 3M is 3M, but 3M plus 0D is an impossible addition.
  if (left.length == 0) return right;

  // Both lengths arrive already converted to `units` and widened, so neither the factor of 12 or 7
  // nor the sum can overflow before the range check.
  const auto combine = [&](std::int64_t l, std::int64_t r, TimeUnit units) -> utils::Result<Period> {
    if (const auto n = checked(l + r)) return Period{*n, units};
    return std::unexpected(JVError::period_operation(
        fmt::format("overflow in addition between {} and {}", left.debug_string(), right.debug_string())));
  };
  using enum TimeUnit;
  if (left.units == right.units) return combine(left.length, right.length, left.units);
  // Mixed pairs are expressed in the smaller unit: 1Y plus 6M is 12 + 6 = 18M, and 2W plus 3D is
  // 14 + 3 = 17D.
  if (left.units == Years && right.units == Months) return combine(12 * std::int64_t{left.length}, right.length, Months);
  if (left.units == Months && right.units == Years) return combine(left.length, 12 * std::int64_t{right.length}, Months);
  if (left.units == Weeks && right.units == Days) return combine(7 * std::int64_t{left.length}, right.length, Days);
  if (left.units == Days && right.units == Weeks) return combine(left.length, 7 * std::int64_t{right.length}, Days);
  return std::unexpected(JVError::period_operation(
      fmt::format("impossible addition between {} and {}", left.debug_string(), right.debug_string())));
}

// Writes a single token, so a period read from 1Y6M prints as 18M.
std::string Period::to_string() const { return fmt::format("{}{}", length, unit_letter(units)); }

std::string Period::debug_string() const {
  return fmt::format("Period {{ length: {}, units: {} }}", length, name(units));
}

}  // namespace jorvane::time

fmt::format_context::iterator fmt::formatter<jorvane::time::Period>::format(const jorvane::time::Period& period,
                                                                            format_context& ctx) const {
  // Going through the string formatter applies width and alignment to the whole text.
  return fmt::formatter<std::string_view>::format(period.to_string(), ctx);
}
