/*
 * Seeds the conventions of an overnight swap from its index and overwrites them from the
 * positional text fields of a quote. `with_quote_fields` walks the texts in order and hands each
 * non-empty one, with its number counted from 1, to `apply_field`, which picks the parser and the
 * member to set. Parsers return errors rather than throw, and the first error ends the walk.
 * Position alone decides the meaning of a text, so the numbers in the switch must stay in step
 * with the quote format.
 */
#include "instruments/rates/oisconventions.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace jorvane::instruments {

namespace {

using utils::JVError;
using utils::Result;

// Carries both the field number and the offending text, so a bad quote can be traced to its
// position.
JVError bad_field(std::size_t n, std::string_view text) {
  return JVError::invalid_value(fmt::format("Invalid OIS optional field {}: {}", n, text));
}

// Decimal digits only, the whole text; none on a stray character or overflow.
template <class T>
std::optional<T> digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // `from_chars` stops quietly at the first character that is not a digit, so "12x" parses as 12
  // and is refused only because `end` falls short of the text's end.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A signed 32-bit count that must not be negative ("-0" is 0).
Result<std::int32_t> non_negative(std::size_t n, std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  // One sign at most is removed: "+-5" leaves "-5", which the unsigned parse then refuses.
  if (body.starts_with('+') || body.starts_with('-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // Digits are read unsigned so that the sign cannot be taken twice.
  const auto magnitude = digits<std::uint32_t>(body);
  // The magnitude may fit 32 unsigned bits and still be too large: "2147483648" parses but exceeds
  // the signed maximum. "-5" fails on its non-zero magnitude. The bound also makes the cast below
  // lossless.
  if (!magnitude || (negative && *magnitude != 0) || *magnitude > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(bad_field(n, text));
  }
  return static_cast<std::int32_t>(*magnitude);
}

Result<std::uint64_t> unsigned_count(std::size_t n, std::string_view text) {
  // A leading plus is dropped but a minus is not, so "-0" fails here although `non_negative` takes
  // it.
  const auto value = digits<std::uint64_t>(text.starts_with('+') ? text.substr(1) : text);
  if (!value) return std::unexpected(bad_field(n, text));
  return *value;
}

// Matches the lowercase words exactly; "True" and "1" are errors.
Result<bool> flag(std::size_t n, std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::unexpected(bad_field(n, text));
}

Result<time::Date> iso_date(std::string_view text) { return time::Date::from_str(text, "%Y-%m-%d"); }

Result<OisPillarDate> pillar(std::size_t n, std::string_view text) {
  using Kind = OisPillarDate::Kind;
  if (text == "LastRelevantDate") return OisPillarDate{Kind::LastRelevantDate, {}};
  if (text == "MaturityDate") return OisPillarDate{Kind::MaturityDate, {}};
  constexpr std::string_view open = "CustomDate(";
  // "CustomDate(2025-03-19)" has 22 characters: 11 for the opening, 10 for the date and 1 for the
  // bracket, so the cut is `substr(11, 10)`. A bad date inside the brackets returns the date
  // parser's error, not `bad_field`.
  if (text.size() >= open.size() + 1 && text.starts_with(open) && text.ends_with(')')) {
    const time::Date date = JV_TRY(iso_date(text.substr(open.size(), text.size() - open.size() - 1)));
    return OisPillarDate{Kind::CustomDate, date};
  }
  return std::unexpected(bad_field(n, text));
}

// Each member is assigned only after its text has parsed, so a failing field leaves `c` as it was.
Result<void> apply_field(OisConventions& c, std::size_t n, std::string_view text) {
  switch (n) {
    case 1: c.fixed_leg_frequency = JV_TRY(time::frequency_from_str(text)); break;
    case 2: c.floating_leg_frequency = JV_TRY(time::frequency_from_str(text)); break;
    case 3: c.settlement_lag = JV_TRY(non_negative(n, text)); break;
    case 4: c.payment_lag = JV_TRY(non_negative(n, text)); break;
    case 5: c.fixed_leg_day_counter = JV_TRY(time::DayCounter::try_from(text)); break;
    case 6: c.settlement_calendar = JV_TRY(time::Calendar::try_from(text)); break;
    case 7: c.fixed_leg_calendar = JV_TRY(time::Calendar::try_from(text)); break;
    case 8: c.floating_leg_calendar = JV_TRY(time::Calendar::try_from(text)); break;
    case 9: c.payment_calendar = JV_TRY(time::Calendar::try_from(text)); break;
    case 10: c.business_day_convention = JV_TRY(time::business_day_convention_try_from(text)); break;
    case 11: c.termination_date_convention = JV_TRY(time::business_day_convention_try_from(text)); break;
    case 12: c.payment_convention = JV_TRY(time::business_day_convention_try_from(text)); break;
    case 13: c.date_generation_rule = JV_TRY(time::date_generation_rule_try_from(text)); break;
    case 14: c.end_of_month = JV_TRY(flag(n, text)); break;
    case 15: c.forward_start = JV_TRY(time::Period::parse_impl(text)); break;
    case 16: c.first_date = JV_TRY(iso_date(text)); break;
    case 17: c.next_to_last_date = JV_TRY(iso_date(text)); break;
    case 18:
      if (text == "Compound") c.overnight.averaging = OvernightAveraging::Compound;
      else if (text == "Simple") c.overnight.averaging = OvernightAveraging::Simple;
      else return std::unexpected(bad_field(n, text));
      break;
    case 19: c.overnight.lookback = JV_TRY(non_negative(n, text)); break;
    case 20: c.overnight.lockout = JV_TRY(unsigned_count(n, text)); break;
    case 21: c.overnight.observation_shift = JV_TRY(flag(n, text)); break;
    case 22: c.overnight.include_spread = JV_TRY(flag(n, text)); break;
    case 23: c.pillar_date = JV_TRY(pillar(n, text)); break;
    // Not an input error: `with_quote_fields` bounds the count before calling, so only a wrong
    // internal call gets here.
    default: utils::abandon("OIS optional field number outside 1 to 23");
  }
  return {};
}

}  // namespace

OisConventions OisConventions::for_index(const indices::MarketIndex& index) {
  using Kind = indices::MarketIndex::Kind;
  OisConventions c;
  // Settlement and payment lags come out as 0 and 0 for SONIA, 1 and 0 for CORRA, 2 and 2 for
  // SOFR, and 2 and 0 for an index not named here.
  c.settlement_lag = index.kind() == Kind::SONIA ? 0 : index.kind() == Kind::CORRA ? 1 : 2;
  c.payment_lag = index.kind() == Kind::SOFR || index.kind() == Kind::SOFRCompounded ? 2 : 0;
  return c;
}

Result<OisConventions> OisConventions::with_quote_fields(std::span<const std::string_view> fields) && {
  // Fewer fields than the maximum are fine; the members beyond the last text keep their values.
  if (fields.size() > field_count) {
    return std::unexpected(JVError::invalid_value("OIS identifier has more than 23 optional fields"));
  }
  OisConventions out = std::move(*this);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The position still counts when a text is skipped: the texts "", "", "1" set only field 3,
    // the settlement lag, to 1.
    if (fields[i].empty()) continue;
    JV_CHECK(apply_field(out, i + 1, fields[i]));
  }
  return out;
}

}  // namespace jorvane::instruments
