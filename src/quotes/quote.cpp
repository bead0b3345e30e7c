// Quote identifiers: splitting, dispatch on the first part and the layouts
// of the rate and credit kinds; the option and FX kinds are in optionquotes.cpp.
#include "quotes/quote.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "instruments/rates/oisconventions.hpp"
#include "quotes/detail/quoteparts.hpp"
#include "utils/enumrecord.hpp"

namespace jorvane::quotes {

namespace {

using detail::IdentifierParts;
using utils::JVError;
using utils::Result;

JVError reaches_past(std::string_view what, std::string_view value, std::string_view identifier) {
  return JVError::invalid_value(fmt::format("{} {} in {} reaches past the calendars' date range ({} to {})", what,
                                            value, identifier, detail::first_calendar_year,
                                            detail::last_calendar_year));
}

// Lags, a forward start and explicit dates that no calendar could adjust.
Result<void> check_ois_reach(const instruments::OisConventions& c, std::string_view identifier) {
  // The bound is the calendars' whole span in days, so a lag above it would leave the range
  // whatever date it is counted from. A lag equal to the span still passes.
  const std::int64_t span = detail::calendar_span_days();
  const auto lag = [&](std::string_view what, std::int64_t n) -> Result<void> {
    if (n > span) return std::unexpected(reaches_past(what, fmt::format("{}", n), identifier));
    return {};
  };
  JV_CHECK(lag("Settlement lag", c.settlement_lag));
  JV_CHECK(lag("Payment lag", c.payment_lag));
  JV_CHECK(lag("Lookback", c.overnight.lookback));
  if (c.forward_start && !detail::within_calendar_span(*c.forward_start)) {
    return std::unexpected(reaches_past("Forward start", c.forward_start->to_string(), identifier));
  }
  // Both ends of the range are allowed, and a date that is not set passes, so optional convention
  // fields can be handed in without a test first.
  const auto date = [&](std::string_view what, const std::optional<time::Date>& d) -> Result<void> {
    if (d && (*d < detail::first_calendar_date() || *d > detail::last_calendar_date())) {
      return std::unexpected(reaches_past(what, d->to_string(), identifier));
    }
    return {};
  };
  JV_CHECK(date("First date", c.first_date));
  JV_CHECK(date("Next-to-last date", c.next_to_last_date));
  // The custom date is tested only under the CustomDate choice, because calibration_pillar_date
  // reads it in no other case.
  if (c.pillar_date.kind == instruments::OisPillarDate::Kind::CustomDate) {
    JV_CHECK(date("Custom pillar date", c.pillar_date.custom_date));
  }
  return {};
}

// Currency, index and tenor at positions 2 to 4, as several kinds begin.
Result<QuoteDetails> currency_index_tenor(const IdentifierParts& p, QuoteInstrument instrument) {
  // Parts are counted from 1, the instrument keyword being the first: in OIS_USD_SOFR_1Y, USD is
  // part 2, SOFR part 3 and 1Y part 4. Callers must have checked for at least four parts before
  // calling.
  QuoteDetails d = detail::details_of(p, instrument);
  d.currency = JV_TRY(p.currency(2));
  d.market_index = p.index(3);
  d.tenor = JV_TRY(p.period(4));
  return d;
}

Result<QuoteDetails> parse_ois(const IdentifierParts& p) {
  if (p.count() < 4) return std::unexpected(p.error("OIS identifier too short: {}"));
  QuoteDetails d = JV_TRY(currency_index_tenor(p, QuoteInstrument::OIS));
  d.first_frequency = JV_TRY(p.strict_frequency(5));
  d.second_frequency = JV_TRY(p.strict_frequency(6));
  // The conventions are worked out here to refuse bad optional parts and out-of-range lags or
  // dates at parse time, and are then dropped. The call reads the kind, index and identifier from
  // `d`, so it must come after they are filled in.
  const instruments::OisConventions conventions = JV_TRY(d.ois_conventions());
  JV_CHECK(check_ois_reach(conventions, p.identifier()));
  return d;
}

// The index comes before the currency here, the reverse of the rate kinds, so currency_index_tenor
// cannot be used. Parts after the tenor are not read.
Result<QuoteDetails> parse_cds(const IdentifierParts& p) {
  if (p.count() < 4) return std::unexpected(p.error("Cds identifier too short: {}"));
  QuoteDetails d = detail::details_of(p, QuoteInstrument::Cds);
  d.market_index = indices::MarketIndex::credit(std::string(p[2]));
  d.currency = JV_TRY(p.currency(3));
  d.tenor = JV_TRY(p.period(4));
  return d;
}

Result<QuoteDetails> parse_swap(const IdentifierParts& p) {
  // The upper limit refuses trailing parts. parse_ois has no such limit because its parts after
  // the tenor carry conventions.
  if (p.count() < 4 || p.count() > 6) return std::unexpected(p.error("Swap identifier requires four to six fields: {}"));
  QuoteDetails d = JV_TRY(currency_index_tenor(p, QuoteInstrument::Swap));
  d.first_frequency = JV_TRY(p.strict_frequency(5));
  d.second_frequency = JV_TRY(p.strict_frequency(6));
  return d;
}

// A month letter (either case) then a year digit, as the IMM dates read them.
bool is_contract_code(std::string_view code) {
  constexpr std::string_view months = "FGHJKMNQUVXZfghjkmnquvxz";
  // The length is tested first so that both characters exist when they are read. "H5" passes,
  // "H25" fails on its length and "A5" fails because A is not a month letter.
  return code.size() == 2 && months.find(code[0]) != std::string_view::npos && code[1] >= '0' && code[1] <= '9';
}

// Keyword, currency, index and contract code make up the layout. There is no tenor, as the code
// itself fixes the contract's dates.
Result<QuoteDetails> parse_future_like(const IdentifierParts& p, QuoteInstrument instrument, std::string_view short_message) {
  if (p.count() < 4) return std::unexpected(p.error(short_message));
  QuoteDetails d = detail::details_of(p, instrument);
  d.currency = JV_TRY(p.currency(2));
  d.market_index = p.index(3);
  const std::string_view code = p[4];
  if (!is_contract_code(code)) {
    return std::unexpected(JVError::invalid_value(fmt::format(
        "Invalid futures contract code '{}' in {}: expected a month letter and a year digit", code, p.identifier())));
  }
  // `code` is only a view of the identifier's text, so the details keep their own copy.
  d.contract_code = std::string(code);
  return d;
}

Result<QuoteDetails> parse_future(const IdentifierParts& p) {
  return parse_future_like(p, QuoteInstrument::Future, "Future identifier too short: {}");
}

Result<QuoteDetails> parse_convexity_adjustment(const IdentifierParts& p) {
  return parse_future_like(p, QuoteInstrument::ConvexityAdjustment, "ConvexityAdjustment identifier too short: {}");
}

// Two frequencies from `position` on; the second is read only after a first.
Result<void> two_lenient_frequencies(const IdentifierParts& p, std::size_t position, QuoteDetails& d) {
  d.first_frequency = JV_TRY(p.lenient_frequency(position));
  // When the first frequency comes back empty, the following part is left unread, so a second
  // frequency is never set without a first.
  if (d.first_frequency) d.second_frequency = JV_TRY(p.lenient_frequency(position + 1));
  return {};
}

// The second index pushes the tenor to part 5, hence the minimum of five. When the instrument is
// built, the first index and first frequency go to the pay leg, the second ones to the receive
// leg.
Result<QuoteDetails> parse_basis_swap(const IdentifierParts& p) {
  if (p.count() < 5) return std::unexpected(p.error("BasisSwap identifier too short: {}"));
  QuoteDetails d = detail::details_of(p, QuoteInstrument::BasisSwap);
  d.currency = JV_TRY(p.currency(2));
  d.market_index = p.index(3);
  d.secondary_market_index = p.index(4);
  d.tenor = JV_TRY(p.period(5));
  JV_CHECK(two_lenient_frequencies(p, 6, d));
  return d;
}

Result<QuoteDetails> parse_fixed_rate_deposit(const IdentifierParts& p) {
  if (p.count() != 4) {
    return std::unexpected(p.error("FixedRateDeposit identifier must contain exactly four fields: {}"));
  }
  return currency_index_tenor(p, QuoteInstrument::FixedRateDeposit);
}

Result<QuoteDetails> parse_fixed_rate_bond(const IdentifierParts& p) {
  if (p.count() < 4) return std::unexpected(p.error("FixedRateBond identifier too short: {}"));
  QuoteDetails d = JV_TRY(currency_index_tenor(p, QuoteInstrument::FixedRateBond));
  // `next` moves on only past a part that was recognised, so frequency, coupon and strategy may
  // each be left out but must keep this order. With 0.04 and AnchorPrice after the tenor, part 5
  // is no frequency and becomes the coupon, part 6 the strategy, and `next` ends at 7.
  std::size_t next = 5;
  if (p.has(next) && time::frequency_table.from_name(p[next])) {
    d.first_frequency = JV_TRY(p.lenient_frequency(next));
    ++next;
  }
  if (p.has(next)) {
    if (const auto coupon = detail::number(p[next])) {
      d.coupon_rate = *coupon;
      ++next;
    }
  }
  if (p.has(next)) {
    const auto strategy = bond_calibration_strategy_table.from_name(p[next]);
    // A part that is neither a frequency nor a number ends up here, so a misspelt frequency is
    // also reported as an unknown strategy.
    if (!strategy) {
      return std::unexpected(
          JVError::invalid_value(fmt::format("Unknown fixed-rate bond calibration strategy: {}", p[next])));
    }
    d.bond_calibration_strategy = *strategy;
    ++next;
  }
  // Parts in the wrong order are caught here: a coupon written after the strategy is still unread
  // at this point.
  if (p.has(next)) return std::unexpected(p.error("Unexpected fields in fixed-rate bond identifier: {}"));
  return d;
}

// The two cross-currency kinds differ only by the float-float kind's second
// index, which shifts every later part by one.
Result<QuoteDetails> parse_cross_currency_swap(const IdentifierParts& p, QuoteInstrument instrument,
                                               std::string_view short_message) {
  // Without the shift the quote currency is part 4, the tenor part 5 and the frequencies parts 6
  // and 7, with five parts as the minimum. With it they are parts 5, 6, 7 and 8, and six parts are
  // needed.
  const std::size_t shift = instrument == QuoteInstrument::FloatFloatCrossCurrencySwap ? 1 : 0;
  if (p.count() < 5 + shift) return std::unexpected(p.error(short_message));
  QuoteDetails d = detail::details_of(p, instrument);
  d.currency = JV_TRY(p.currency(2));
  // The first currency is stored twice: the instrument builders take the domestic currency from
  // `base_currency` and the foreign one from `quote_currency`.
  d.base_currency = d.currency;
  d.market_index = p.index(3);
  if (shift == 1) d.secondary_market_index = p.index(4);
  d.quote_currency = JV_TRY(p.currency(4 + shift));
  d.tenor = JV_TRY(p.period(5 + shift));
  JV_CHECK(two_lenient_frequencies(p, 6 + shift, d));
  return d;
}

Result<QuoteDetails> parse_fix_float_cross_currency_swap(const IdentifierParts& p) {
  return parse_cross_currency_swap(p, QuoteInstrument::FixFloatCrossCurrencySwap,
                                   "FixFloatCrossCurrencySwap identifier too short: {}");
}

Result<QuoteDetails> parse_float_float_cross_currency_swap(const IdentifierParts& p) {
  return parse_cross_currency_swap(p, QuoteInstrument::FloatFloatCrossCurrencySwap,
                                   "FloatFloatCrossCurrencySwap identifier too short: {}");
}

using KindParser = Result<QuoteDetails> (*)(const IdentifierParts&);

struct Keyword {
  std::string_view keyword;
  KindParser parse;
};

// Matching is on the whole keyword, so the order of entries does not matter. The size has to equal
// the number of entries: a larger one would leave an empty keyword with a null parser, which an
// identifier starting with the separator would match.
constexpr std::array<Keyword, 18> keywords{{
    {"FixedRateDeposit", parse_fixed_rate_deposit},
    {"FixedRateBond", parse_fixed_rate_bond},
    {"BasisSwap", parse_basis_swap},
    {"OIS", parse_ois},
    {"Swap", parse_swap},
    {"EquityCall", detail::parse_equity_call},
    {"EquityPut", detail::parse_equity_put},
    {"FxCall", detail::parse_fx_call},
    {"FxPut", detail::parse_fx_put},
    {"FixFloatCrossCurrencySwap", parse_fix_float_cross_currency_swap},
    {"FloatFloatCrossCurrencySwap", parse_float_float_cross_currency_swap},
    {"FxForward", detail::parse_fx_forward},
    {"Future", parse_future},
    {"ConvexityAdjustment", parse_convexity_adjustment},
    {"CapletFloorlet", detail::parse_caplet_floorlet},
    {"Swaption", detail::parse_swaption},
    {"CapFloor", detail::parse_cap_floor},
    {"Cds", parse_cds},
}};

}  // namespace

Result<QuoteDetails> QuoteDetails::parse(std::string_view identifier, char separator) {
  // A byte of a multi-byte character would split inside characters.
  if (static_cast<unsigned char>(separator) >= 0x80) utils::abandon("quote identifier separator must be ASCII");
  IdentifierParts p(identifier, detail::split(identifier, separator));
  // Three parts is a floor that makes reading the keyword possible; each parser then applies its
  // own minimum. "OIS_USD" is refused here, while "OIS_USD_SOFR" gets as far as parse_ois and is
  // refused there.
  if (p.count() < 3) return std::unexpected(p.error("Identifier has fewer than 3 parts: {}"));
  for (const Keyword& k : keywords) {
    if (k.keyword == p[1]) return k.parse(p);
  }
  return std::unexpected(JVError::invalid_value(fmt::format("Unknown instrument type in identifier: {}", p[1])));
}

Result<instruments::OisConventions> QuoteDetails::ois_conventions() const {
  if (instrument != QuoteInstrument::OIS) return std::unexpected(JVError::invalid_value("Not an OIS quote"));
  if (!market_index) return std::unexpected(JVError::value_not_set("OIS index"));
  // The separator given to parse is not stored, so it is recovered as the character right after
  // the "OIS" keyword. The underscore is used when the identifier does not have that form.
  char separator = '_';
  if (identifier.size() > 3 && identifier.starts_with("OIS") && static_cast<unsigned char>(identifier[3]) < 0x80) {
    separator = identifier[3];
  }
  // Most identifiers stop at the tenor (four parts): they have no optional field to split out.
  if (std::count(identifier.begin(), identifier.end(), separator) < 4) {
    // Four parts have three separators, as in OIS_USD_SOFR_1Y, so fewer than four separators means
    // the index defaults apply with no override.
    return instruments::OisConventions::for_index(*market_index).with_quote_fields({});
  }
  const auto parts = detail::split(identifier, separator);
  const std::span<const std::string_view> optional =
      parts.size() > 4 ? std::span<const std::string_view>(parts).subspan(4) : std::span<const std::string_view>();
  // The defaults follow the current `market_index`, not the index text in the identifier, so
  // replacing the index through with_market_index changes them while the overrides stay the same.
  return instruments::OisConventions::for_index(*market_index).with_quote_fields(optional);
}

Result<double> QuoteLevels::value(Level level) const {
  // A level that is neither Bid nor Ask reads the mid, and the default case below matches that
  // choice.
  const std::optional<double>& v = level == Level::Bid ? bid : level == Level::Ask ? ask : mid;
  if (v) return *v;
  switch (level) {
    case Level::Bid: return std::unexpected(JVError::not_found("No bid quote available"));
    case Level::Ask: return std::unexpected(JVError::not_found("No ask quote available"));
    default: return std::unexpected(JVError::not_found("No mid quote available"));
  }
}

Result<OptionStrategy> option_strategy_from_str(std::string_view text) {
  if (const auto s = option_strategy_table.from_name(text)) return *s;
  return std::unexpected(JVError::invalid_value(fmt::format("Unknown option strategy: {}", text)));
}

}  // namespace jorvane::quotes
