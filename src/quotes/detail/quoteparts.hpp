// The part readers the kind parsers of quote identifiers share. Positions
// count from 1, the keyword being position 1; a position past the last part
// reads as absent, so no reader looks beyond the identifier.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "quotes/quote.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "time/period.hpp"
#include "utils/errors.hpp"

namespace jorvane::quotes::detail {

// The dates every calendar can adjust: their holiday tables run from 1901 to 2199.
inline constexpr std::int32_t first_calendar_year = 1901;
inline constexpr std::int32_t last_calendar_year = 2199;
[[nodiscard]] time::Date first_calendar_date();
[[nodiscard]] time::Date last_calendar_date();
[[nodiscard]] std::int64_t calendar_span_days();

// Whether a move by the period can keep a date inside the calendar years.
[[nodiscard]] bool within_calendar_span(const time::Period& period);

// Every occurrence of the separator splits; empty parts count.
[[nodiscard]] std::vector<std::string_view> split(std::string_view text, char separator);

// The identifier and its parts as the kind parsers read them.
class IdentifierParts {
 public:
  IdentifierParts(std::string_view identifier, std::vector<std::string_view> parts)
      : identifier_(identifier), parts_(std::move(parts)) {}

  [[nodiscard]] std::string_view identifier() const { return identifier_; }
  [[nodiscard]] std::size_t count() const { return parts_.size(); }
  [[nodiscard]] bool has(std::size_t position) const { return position >= 1 && position <= parts_.size(); }
  // The part at a position; absent past the last part.
  [[nodiscard]] std::optional<std::string_view> at(std::size_t position) const {
    if (!has(position)) return std::nullopt;
    return parts_[position - 1];
  }
  // The part at a position the kind's count rule guarantees.
  [[nodiscard]] std::string_view operator[](std::size_t position) const;

  // InvalidValue with the message, the identifier in its placeholder.
  [[nodiscard]] utils::JVError error(std::string_view format) const;

  // The part readers.
  [[nodiscard]] utils::Result<currencies::Currency> currency(std::size_t position) const;
  [[nodiscard]] indices::MarketIndex index(std::size_t position) const;
  // A period whose move cannot leave the calendar years is refused, naming the identifier.
  [[nodiscard]] utils::Result<time::Period> period(std::size_t position) const;
  // Absent for a missing or empty part; a part that names no frequency fails.
  [[nodiscard]] utils::Result<std::optional<time::Frequency>> strict_frequency(std::size_t position) const;
  // Absent for a missing part or one that names no frequency.
  [[nodiscard]] utils::Result<std::optional<time::Frequency>> lenient_frequency(std::size_t position) const;

 private:
  [[nodiscard]] utils::Result<std::optional<time::Frequency>> schedule_frequency(time::Frequency frequency) const;

  std::string_view identifier_;
  std::vector<std::string_view> parts_;
};

// A double: optional sign, digits with optional point and exponent, or inf,
// infinity and nan in any case; nothing around it.
[[nodiscard]] std::optional<double> number(std::string_view text);

// The eight option and FX kinds.
[[nodiscard]] utils::Result<QuoteDetails> parse_fx_put(const IdentifierParts& p);
[[nodiscard]] utils::Result<QuoteDetails> parse_fx_call(const IdentifierParts& p);
[[nodiscard]] utils::Result<QuoteDetails> parse_fx_forward(const IdentifierParts& p);
[[nodiscard]] utils::Result<QuoteDetails> parse_equity_put(const IdentifierParts& p);
[[nodiscard]] utils::Result<QuoteDetails> parse_equity_call(const IdentifierParts& p);
[[nodiscard]] utils::Result<QuoteDetails> parse_cap_floor(const IdentifierParts& p);
[[nodiscard]] utils::Result<QuoteDetails> parse_swaption(const IdentifierParts& p);
[[nodiscard]] utils::Result<QuoteDetails> parse_caplet_floorlet(const IdentifierParts& p);

// The strike of an FX or equity option from its type part and value part.
[[nodiscard]] utils::Result<volatility::Strike> parse_strike(std::string_view identifier, std::string_view type_part,
                                                             std::string_view value_part);

// A record of the kind with the identifier set.
[[nodiscard]] QuoteDetails details_of(const IdentifierParts& p, QuoteInstrument instrument);

}  // namespace jorvane::quotes::detail
