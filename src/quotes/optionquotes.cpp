// Quote identifiers of the option and FX kinds: FX and equity options, FX
// forwards, and the cap/floor, swaption and caplet/floorlet volatilities.
#include <fmt/format.h>

#include "quotes/detail/quoteparts.hpp"
#include "quotes/quote.hpp"
#include "utils/utf8.hpp"

namespace jorvane::quotes {

using utils::JVError;
using utils::Result;

// Reads the first three bytes as the base and the next three as the quote, so EURUSD gives EUR and
// USD. Equal currencies are not refused here.
Result<std::pair<currencies::Currency, currencies::Currency>> parse_fx_pair(std::string_view part) {
  const auto invalid = [&] {
    return std::unexpected(JVError::invalid_value(fmt::format("Invalid FX currency pair: {}", part)));
  };
  // Must come before the cuts below, as substr throws when its start lies past the end.
  if (part.size() < 6) return invalid();
  // Both three-byte codes must be whole characters: a cut inside a
  // multi-byte character would hand broken text to the currency reader.
  const std::string_view base = part.substr(0, 3);
  const std::string_view quote = part.substr(3, 3);
  if (!utils::is_utf8(base) || !utils::is_utf8(quote) ||
      (part.size() > 6 && utils::is_utf8_continuation(part[6]))) {
    return invalid();
  }
  // Braces evaluate from left to right, so when both codes are unknown the error names the base.
  return std::pair{JV_TRY(currencies::currency_try_from(base)), JV_TRY(currencies::currency_try_from(quote))};
}

namespace detail {

namespace {

// The match is exact and case-sensitive: "atm" is an unknown type.
Result<volatility::Strike::Kind> strike_type(std::string_view part) {
  if (part == "ATM") return volatility::Strike::Kind::Atm;
  if (part == "Absolute") return volatility::Strike::Kind::Absolute;
  if (part == "Relative") return volatility::Strike::Kind::Relative;
  return std::unexpected(JVError::invalid_value(fmt::format("Unknown strike type: {}", part)));
}

// For ATM the value is dropped, so callers may pass any number.
volatility::Strike make_strike(volatility::Strike::Kind kind, double value) {
  switch (kind) {
    case volatility::Strike::Kind::Absolute: return volatility::Strike::absolute(value);
    case volatility::Strike::Kind::Relative: return volatility::Strike::relative(value);
    case volatility::Strike::Kind::Atm: break;
  }
  return volatility::Strike::atm();
}

// The strike of the volatility kinds at `position`: the type, then a value
// when the next part is a number. Returns the position after what it read.
Result<std::size_t> volatility_strike(const IdentifierParts& p, std::size_t position, QuoteDetails& d) {
  // With "Absolute" at position 5 and "0.03" at 6 the result is 7. When position 6 holds no number
  // the result is 6, and the caller reads that part as its next field.
  const auto type_part = p.at(position);
  if (!type_part) return std::unexpected(p.error("Missing strike type in: {}"));
  const auto kind = JV_TRY(strike_type(*type_part));
  ++position;
  double value = 0.0;
  if (const auto next = p.at(position)) {
    // A part that is no number is not an error here, because the value is optional and the part
    // may already be the volatility type or the option strategy.
    if (const auto x = number(*next)) {
      value = *x;
      ++position;
    }
  }
  d.strike = make_strike(kind, value);
  return position;
}

Result<void> volatility_type(const IdentifierParts& p, std::size_t position, QuoteDetails& d) {
  // The position comes from what was read before and may lie past the last part, so it is read
  // with at, which reports absence, and not with the index operator.
  const auto part = p.at(position);
  if (!part) return std::unexpected(p.error("Missing vol type in: {}"));
  d.volatility_type = JV_TRY(volatility::volatility_type_from_str(*part));
  return {};
}

// The parts are keyword, pair, tenor, strike type and strike value. The value part must be present
// even for ATM, where it may be empty. The message is a format whose placeholder takes the
// identifier.
Result<QuoteDetails> parse_fx_option(const IdentifierParts& p, QuoteInstrument instrument, std::string_view short_message) {
  if (p.count() < 5) return std::unexpected(p.error(short_message));
  QuoteDetails d = details_of(p, instrument);
  const auto [base, quote] = JV_TRY(parse_fx_pair(p[2]));
  d.base_currency = base;
  d.quote_currency = quote;
  d.tenor = JV_TRY(p.period(3));
  // The option kinds with a single period fill both fields, so readers of either one find the
  // expiry.
  d.option_expiry = d.tenor;
  d.strike = JV_TRY(parse_strike(p.identifier(), p[4], p[5]));
  // Making the pair can fail, and then the whole identifier is refused.
  d.market_index = indices::MarketIndex::fx(JV_TRY(indices::FxPair::make(base, quote)));
  return d;
}

// Has one part more than the FX option, the currency and the index name taking the place of the
// pair, which moves the strike to positions 5 and 6.
Result<QuoteDetails> parse_equity_option(const IdentifierParts& p, QuoteInstrument instrument,
                                         std::string_view short_message) {
  if (p.count() < 6) return std::unexpected(p.error(short_message));
  QuoteDetails d = details_of(p, instrument);
  d.currency = JV_TRY(p.currency(2));
  // The name is taken as it stands and is not looked up in a list here.
  d.market_index = indices::MarketIndex::equity(std::string(p[3]));
  d.tenor = JV_TRY(p.period(4));
  d.option_expiry = d.tenor;
  d.strike = JV_TRY(parse_strike(p.identifier(), p[5], p[6]));
  return d;
}

}  // namespace

// The value has its own fixed part here, unlike in volatility_strike. "Absolute" with "1.10" gives
// an absolute strike of 1.10 and "ATM" with an empty part gives ATM, while "ATM" with "1.10" and
// "Absolute" with an empty part both fail.
Result<volatility::Strike> parse_strike(std::string_view identifier, std::string_view type_part,
                                        std::string_view value_part) {
  const auto kind = JV_TRY(strike_type(type_part));
  const auto value = number(value_part);
  if (kind == volatility::Strike::Kind::Atm) {
    // A value part that is no number (an empty one included) is ignored.
    if (value) {
      return std::unexpected(
          JVError::invalid_value(fmt::format("ATM strike in {} must not have a strike value", identifier)));
    }
    return volatility::Strike::atm();
  }
  if (!value) {
    return std::unexpected(
        JVError::invalid_value(fmt::format("Bad strike in {}: invalid number '{}'", identifier, value_part)));
  }
  return make_strike(kind, *value);
}

Result<QuoteDetails> parse_fx_put(const IdentifierParts& p) {
  return parse_fx_option(p, QuoteInstrument::FxPut, "FxPut identifier too short: {}");
}

Result<QuoteDetails> parse_fx_call(const IdentifierParts& p) {
  return parse_fx_option(p, QuoteInstrument::FxCall, "FxCall identifier too short: {}");
}

Result<QuoteDetails> parse_equity_put(const IdentifierParts& p) {
  return parse_equity_option(p, QuoteInstrument::EquityPut, "Put identifier too short: {}");
}

Result<QuoteDetails> parse_equity_call(const IdentifierParts& p) {
  return parse_equity_option(p, QuoteInstrument::EquityCall, "Call identifier too short: {}");
}

Result<QuoteDetails> parse_fx_forward(const IdentifierParts& p) {
  // The count must match exactly, so extra parts are refused, whereas the option kinds set only a
  // minimum.
  if (p.count() != 4) return std::unexpected(p.error("FxForward identifier must contain a calibration strategy: {}"));
  QuoteDetails d = details_of(p, QuoteInstrument::FxForward);
  const auto [base, quote] = JV_TRY(parse_fx_pair(p[2]));
  d.base_currency = base;
  d.quote_currency = quote;
  d.tenor = JV_TRY(p.period(3));
  const auto strategy = fx_forward_calibration_strategy_table.from_name(p[4]);
  if (!strategy) {
    return std::unexpected(JVError::invalid_value(fmt::format("Unknown FX forward calibration strategy: {}", p[4])));
  }
  d.fx_forward_calibration_strategy = *strategy;
  return d;
}

Result<QuoteDetails> parse_cap_floor(const IdentifierParts& p) {
  // Six parts is the shortest form, with neither a frequency nor a strike value; each of these
  // adds one part.
  if (p.count() < 6) return std::unexpected(p.error("CapFloor identifier too short: {}"));
  QuoteDetails d = details_of(p, QuoteInstrument::CapFloor);
  d.currency = JV_TRY(p.currency(2));
  d.market_index = p.index(3);
  d.tenor = JV_TRY(p.period(4));
  d.first_frequency = JV_TRY(p.lenient_frequency(5));
  // If position 5 named no frequency it is the strike type itself and is read again as such. With
  // a frequency at 5, the type at 6 and nothing after it, the count check passes but
  // volatility_type reports the missing part.
  const std::size_t next = JV_TRY(volatility_strike(p, d.first_frequency ? 6 : 5, d));
  JV_CHECK(volatility_type(p, next, d));
  return d;
}

Result<QuoteDetails> parse_swaption(const IdentifierParts& p) {
  if (p.count() < 7) return std::unexpected(p.error("Swaption identifier too short: {}"));
  QuoteDetails d = details_of(p, QuoteInstrument::EuropeanSwaption);
  d.currency = JV_TRY(p.currency(2));
  d.market_index = p.index(3);
  // The expiry comes before the swap tenor, and build_swaption counts the tenor from that expiry.
  d.option_expiry = JV_TRY(p.period(4));
  d.tenor = JV_TRY(p.period(5));
  std::size_t position = 6;
  d.first_frequency = JV_TRY(p.lenient_frequency(position));
  // The second frequency is tried only after a first one. With both present the strike type is at
  // 8, its value at 9 and the volatility type at 10; with neither and no value, the type is at 6
  // and the volatility type at 7.
  if (d.first_frequency) {
    ++position;
    d.second_frequency = JV_TRY(p.lenient_frequency(position));
    if (d.second_frequency) ++position;
  }
  const std::size_t next = JV_TRY(volatility_strike(p, position, d));
  JV_CHECK(volatility_type(p, next, d));
  return d;
}

Result<QuoteDetails> parse_caplet_floorlet(const IdentifierParts& p) {
  if (p.count() < 8) return std::unexpected(p.error("CapletFloorlet identifier too short: {}"));
  QuoteDetails d = details_of(p, QuoteInstrument::CapletFloorlet);
  d.currency = JV_TRY(p.currency(2));
  d.market_index = p.index(3);
  // The index tenor comes before the option expiry here, so position 4 does not mean the same as
  // in a swaption identifier.
  d.index_tenor = JV_TRY(p.period(4));
  d.option_expiry = JV_TRY(p.period(5));
  // No frequency can precede the strike, so it starts at 6. Without a value the strategy is at 7
  // and the volatility type at 8, which is the minimum checked above; a value moves both up by
  // one.
  const std::size_t next = JV_TRY(volatility_strike(p, 6, d));
  const auto strategy_part = p.at(next);
  if (!strategy_part) return std::unexpected(p.error("Missing option strategy in: {}"));
  d.option_strategy = JV_TRY(option_strategy_from_str(*strategy_part));
  JV_CHECK(volatility_type(p, next + 1, d));
  return d;
}

}  // namespace detail

}  // namespace jorvane::quotes
