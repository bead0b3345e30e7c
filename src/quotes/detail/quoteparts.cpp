/*
 * Cuts quote identifiers into parts and turns single parts, addressed by position, into
 * currencies, indices, periods and frequencies. Bad text comes back as an error or an empty
 * optional, while reading a position that does not exist abandons, so the number of parts has to
 * be checked first. Periods are also held to the calendars' span before they are handed on.
 */
#include "quotes/detail/quoteparts.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>

namespace jorvane::quotes::detail {

using utils::JVError;
using utils::Result;

time::Date first_calendar_date() { return time::Date(first_calendar_year, 1, 1); }
time::Date last_calendar_date() { return time::Date(last_calendar_year, 12, 31); }
std::int64_t calendar_span_days() { return last_calendar_date() - first_calendar_date(); }

bool within_calendar_span(const time::Period& period) {
  // Widened before the absolute value, since the most negative 32-bit length has no positive
  // counterpart in 32 bits, and so that 7 * n below has room.
  const std::int64_t n = std::llabs(std::int64_t{period.length});
  const std::int64_t years = last_calendar_year - first_calendar_year;
  switch (period.units) {
    case time::TimeUnit::Days: return n <= calendar_span_days();
    case time::TimeUnit::Weeks: return 7 * n <= calendar_span_days();
    // January of the first year to December of the last is 12 * years + 11 months: 131 for years =
    // 10. Only the length is tested, so a period that passes can still end beyond the span when
    // counted from a late date.
    case time::TimeUnit::Months: return n <= 12 * years + 11;
    case time::TimeUnit::Years: return n <= years;
  }
  return false;
}

// Empty parts are kept, so "A--B" cut at '-' gives "A", "" and "B", and empty text gives one empty
// part. The parts are views into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string_view IdentifierParts::operator[](std::size_t position) const {
  if (!has(position)) utils::abandon("quote identifier part read past the count its kind checked");
  // Positions count from one.
  return parts_[position - 1];
}

JVError IdentifierParts::error(std::string_view format) const {
  // The format is read at run time, so the compiler does not check it; it may refer to one
  // argument only, the identifier.
  return JVError::invalid_value(fmt::format(fmt::runtime(format), identifier_));
}

Result<currencies::Currency> IdentifierParts::currency(std::size_t position) const {
  return currencies::currency_try_from((*this)[position]);
}

indices::MarketIndex IdentifierParts::index(std::size_t position) const {
  return indices::MarketIndex::from_str((*this)[position]);
}

Result<time::Period> IdentifierParts::period(std::size_t position) const {
  auto parsed = time::Period::parse_impl((*this)[position]);
  if (!parsed) {
    return std::unexpected(std::move(parsed).error().context(
        fmt::format("period '{}' of quote {} (whole numbers of D, W, M or Y, as 6M, 10Y or 1Y6M)", (*this)[position],
                    identifier_)));
  }
  const time::Period period = *parsed;
  if (!within_calendar_span(period)) {
    return std::unexpected(JVError::invalid_value(fmt::format(
        "Period {} in {} reaches past the calendars' date range ({} to {})", period, identifier_,
        first_calendar_year, last_calendar_year)));
  }
  return period;
}

// Every kind with frequencies builds a schedule from them, which no rule
// fixes for OtherFrequency.
Result<std::optional<time::Frequency>> IdentifierParts::schedule_frequency(time::Frequency frequency) const {
  if (frequency == time::Frequency::OtherFrequency) {
    return std::unexpected(error("OtherFrequency cannot generate a schedule: {}"));
  }
  return frequency;
}

// A missing or empty part means no frequency, but an unknown name is an error; the lenient form
// below treats an unknown name as absent too. Both refuse OtherFrequency.
Result<std::optional<time::Frequency>> IdentifierParts::strict_frequency(std::size_t position) const {
  const auto part = at(position);
  if (!part || part->empty()) return std::optional<time::Frequency>{};
  return schedule_frequency(JV_TRY(time::frequency_from_str(*part)));
}

Result<std::optional<time::Frequency>> IdentifierParts::lenient_frequency(std::size_t position) const {
  const auto part = at(position);
  if (!part) return std::optional<time::Frequency>{};
  const auto frequency = time::frequency_table.from_name(*part);
  if (!frequency) return std::optional<time::Frequency>{};
  return schedule_frequency(*frequency);
}

std::optional<double> number(std::string_view text) {
  // from_chars takes a minus but no plus; one plus before anything but a sign is accepted.
  if (text.starts_with('+') && !(text.size() > 1 && (text[1] == '+' || text[1] == '-'))) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "1.5x" is refused. The test comes before the range check
  // because from_chars moves past an out-of-range literal as well.
  if (end != text.data() + text.size()) return std::nullopt;
  // Out-of-range literals read as the infinities and zeros the decimal rounds to.
  if (ec == std::errc::result_out_of_range) {
    // strtod needs a terminated string, which a view does not promise, hence the copy. "1e999"
    // becomes infinity.
    return std::strtod(std::string(text).c_str(), nullptr);
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

QuoteDetails details_of(const IdentifierParts& p, QuoteInstrument instrument) {
  QuoteDetails d;
  d.identifier = std::string(p.identifier());
  d.instrument = instrument;
  return d;
}

}  // namespace jorvane::quotes::detail
