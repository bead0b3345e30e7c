/*
 * Builds market indices from factories, free text and records, and gives them their text forms,
 * equality and hash. The kind decides which of the stored fields mean anything: the two currencies
 * for FxPair and Collateral, the text for Equity, Credit and Other, and nothing for the rest. Each
 * switch on the kind follows that split, so a new kind that carries data needs a case in all of
 * them. Kind numbers double as positions in kind_names, which parsing and records both rely on.
 */
#include "indices/marketindex.hpp"

#include <array>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "currencies/detail/trim.hpp"
#include "utils/json.hpp"
#include "utils/record.hpp"

namespace jorvane::indices {

using currencies::Currency;
using Kind = MarketIndex::Kind;

namespace {

// Must follow the order of Kind, since names are looked up by enumerator value and matched
// positions are cast back to a Kind. The names without data come first, so that unit_kind_names
// can hand out a plain prefix.
constexpr std::array<std::string_view, MarketIndex::kind_count> kind_names{
    "SOFR", "SOFRCompounded", "TermSOFR1m", "TermSOFR3m", "TermSOFR6m", "TermSOFR12m",
    "ESTR", "EURIBOR1m", "EURIBOR3m", "EURIBOR6m", "EURIBOR12m",
    "SONIA", "TONAR", "TIBOR3m", "TIBOR6m", "SARON", "CORRA", "AONIA", "NZONIA", "NOWA", "SWESTR", "ICP",
    "VIX", "Equity", "FxPair", "Collateral", "Credit", "Other",
};

// VIX is the last variant without data.
constexpr std::size_t unit_kind_count = static_cast<std::size_t>(Kind::VIX) + 1;

// Holds only while the kinds with data stand after VIX: VIX is 22, so unit_kind_count is 23 and
// Equity to Other are 23 to 27.
bool carries_data(Kind kind) { return static_cast<std::size_t>(kind) >= unit_kind_count; }

// A double-quoted literal with quotes, backslashes and control characters escaped.
std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", byte);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// The text between `prefix` and a closing parenthesis that ends the text.
std::optional<std::string_view> parenthesized(std::string_view text, std::string_view prefix) {
  // The length check keeps the subtraction below from wrapping around. "Credit(ABC)" has 11 bytes
  // and the prefix 7, which leaves the 3 of "ABC"; "Credit()" gives an empty view, not nullopt.
  if (text.size() < prefix.size() + 1 || !text.starts_with(prefix) || !text.ends_with(')')) return std::nullopt;
  return text.substr(prefix.size(), text.size() - prefix.size() - 1);
}

// Splits at the first slash, and each half is trimmed by the currency parser, so "USD / EUR" is
// accepted. "USD/EUR/GBP" fails because its second half is "EUR/GBP". The parse errors are
// dropped, as the caller falls back to Other.
std::optional<MarketIndex> parse_collateral(std::string_view inner) {
  const std::size_t slash = inner.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto cash = currencies::currency_try_from(inner.substr(0, slash));
  const auto collateral = currencies::currency_try_from(inner.substr(slash + 1));
  if (!cash || !collateral) return std::nullopt;
  return MarketIndex::collateral(*cash, *collateral);
}

}  // namespace

std::span<const std::string_view> unit_kind_names() { return std::span(kind_names).first(unit_kind_count); }

std::string_view kind_name(Kind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kind_names.size() ? kind_names[i] : std::string_view("Other");
}

// Leaves both currencies at USD and the text absent. from_str and the record reader pass only
// positions below unit_kind_count, so they cannot trigger the abandon.
MarketIndex::MarketIndex(Kind kind) : kind_(kind) {
  if (carries_data(kind)) utils::abandon(fmt::format("MarketIndex::{} carries data", kind_name(kind)));
}

// USD in the factories for named kinds is a filler that equality, hashing and the text forms
// ignore. An empty name is stored as a null pointer, which text() turns back into an empty view.
MarketIndex MarketIndex::equity(std::string name) { return {Kind::Equity, Currency::USD, Currency::USD, std::move(name)}; }
MarketIndex MarketIndex::fx(FxPair pair) { return {Kind::FxPair, pair.base, pair.quote, {}}; }
MarketIndex MarketIndex::collateral(Currency cash, Currency collateral) { return {Kind::Collateral, cash, collateral, {}}; }
MarketIndex MarketIndex::credit(std::string name) { return {Kind::Credit, Currency::USD, Currency::USD, std::move(name)}; }
MarketIndex MarketIndex::other(std::string text) { return {Kind::Other, Currency::USD, Currency::USD, std::move(text)}; }

// Names must match exactly, without trimming, so " SOFR" becomes Other. Of the labels that
// to_string gives to kinds with data, only the FX: form is recognized here; "EQ:ABC" and
// "COLL:USD/EUR" become Other with the whole text kept.
MarketIndex MarketIndex::from_str(std::string_view text) {
  for (std::size_t i = 0; i < unit_kind_count; ++i) {
    if (text == kind_names[i]) return MarketIndex(static_cast<Kind>(i));
  }
  if (text == "\u20ACSTR") return MarketIndex(Kind::ESTR);
  if (text.starts_with("FX:")) {
    // A pair that cannot be parsed, or has equal currencies as in "FX:EUREUR", keeps its prefix
    // and becomes Other.
    if (auto pair = FxPair::from_str(text.substr(3))) return fx(*pair);
    return other(std::string(text));
  }
  if (const auto name = parenthesized(text, "Credit(")) {
    return credit(std::string(currencies::detail::trim_white_space(*name)));
  }
  if (const auto inner = parenthesized(text, "Collateral(")) {
    // On failure control falls through to Other with the full text, parentheses included.
    if (auto index = parse_collateral(*inner)) return std::move(*index);
  }
  return other(std::string(text));
}

std::optional<FxPair> MarketIndex::fx_pair() const {
  if (kind_ != Kind::FxPair) return std::nullopt;
  return FxPair{first_, second_};
}

std::optional<std::pair<Currency, Currency>> MarketIndex::collateral_currencies() const {
  if (kind_ != Kind::Collateral) return std::nullopt;
  return std::pair{first_, second_};
}

std::string MarketIndex::to_string() const {
  switch (kind_) {
    case Kind::Equity: return fmt::format("EQ:{}", text());
    case Kind::FxPair: return fmt::format("FX:{}{}", first_, second_);
    case Kind::Collateral: return fmt::format("COLL:{}/{}", first_, second_);
    case Kind::Credit: return fmt::format("CREDIT:{}", text());
    case Kind::Other: return std::string(text());
    default: return std::string(kind_name(kind_));
  }
}

std::string MarketIndex::debug_string() const {
  switch (kind_) {
    case Kind::Equity:
    case Kind::Credit:
    case Kind::Other: return fmt::format("{}({})", kind_name(kind_), quoted_literal(text()));
    case Kind::FxPair: return fmt::format("FxPair({})", FxPair{first_, second_}.debug_string());
    case Kind::Collateral: return fmt::format("Collateral({}, {})", first_, second_);
    default: return std::string(kind_name(kind_));
  }
}

std::size_t MarketIndex::hash() const noexcept {
  // Mixes in just the fields that operator== compares for the kind, so equal indices hash equally.
  // A kind without data hashes to its own number, such as 22 for VIX. Each mix depends on the hash
  // so far, which makes the order of the two currencies count.
  std::size_t h = static_cast<std::size_t>(kind_);
  const auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2); };
  switch (kind_) {
    case Kind::FxPair:
    case Kind::Collateral:
      mix(static_cast<std::size_t>(first_));
      mix(static_cast<std::size_t>(second_));
      break;
    case Kind::Equity:
    case Kind::Credit:
    case Kind::Other: mix(std::hash<std::string_view>{}(text())); break;
    default: break;
  }
  return h;
}

bool operator==(const MarketIndex& a, const MarketIndex& b) {
  // With the kinds known to be equal, one switch serves both sides; Equity("X") and Credit("X")
  // differ already here. Texts are compared by content, not by shared pointer.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::FxPair:
    case Kind::Collateral: return a.first_ == b.first_ && a.second_ == b.second_;
    case Kind::Equity:
    case Kind::Credit:
    case Kind::Other: return a.text() == b.text();
    default: return true;
  }
}

}  // namespace jorvane::indices

namespace jorvane::utils::record {

using indices::MarketIndex;
using Kind = MarketIndex::Kind;

namespace {

constexpr std::string_view collateral_expecting = "tuple variant MarketIndex::Collateral";

ReadResult<MarketIndex> read_collateral(const Input& in) {
  std::array<currencies::Currency, 2> both{};
  std::size_t count = 0;
  JV_CHECK(in.elements(collateral_expecting, [&](std::size_t i, const Input& e) -> ReadResult<void> {
    // Elements past the second are counted but not parsed, so the length error can report the real
    // count. The check after the loop also keeps the USD defaults in both from passing for input
    // when elements are absent.
    if (i < 2) both[i] = JV_TRY(Record<currencies::Currency>::read(e));
    count = i + 1;
    return {};
  }));
  if (count != 2) {
    return std::unexpected(in.error(fmt::format("invalid length {}, expected {}", count, collateral_expecting)));
  }
  return MarketIndex::collateral(both[0], both[1]);
}

}  // namespace

ReadResult<MarketIndex> Record<MarketIndex>::read(const Input& in) {
  // Built at compile time: every kind starts as Unit, then those with data are marked. Newtype
  // kinds carry one value and Collateral a tuple of two, which must agree with how the switch
  // below reads the content.
  static constexpr std::array<Variant, MarketIndex::kind_count> variants = [] {
    std::array<Variant, MarketIndex::kind_count> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {indices::kind_names[i], VariantKind::Unit};
    for (const Kind kind : {Kind::Equity, Kind::FxPair, Kind::Credit, Kind::Other}) {
      out[static_cast<std::size_t>(kind)].kind = VariantKind::Newtype;
    }
    out[static_cast<std::size_t>(Kind::Collateral)].kind = VariantKind::Tuple;
    return out;
  }();
  // An optional, because MarketIndex has no default constructor and the value is first made inside
  // the callback.
  std::optional<MarketIndex> out;
  JV_CHECK(read_tagged(in, variants, [&](std::size_t variant, const Input* content) -> ReadResult<void> {
    const auto kind = static_cast<Kind>(variant);
    if (variant < indices::unit_kind_count) {
      out.emplace(kind);
      return {};
    }
    // read_tagged refuses a bare name of a data variant, so content is set here.
    switch (kind) {
      case Kind::Equity: out.emplace(MarketIndex::equity(JV_TRY(Record<std::string>::read(*content)))); break;
      case Kind::Credit: out.emplace(MarketIndex::credit(JV_TRY(Record<std::string>::read(*content)))); break;
      case Kind::Other: out.emplace(MarketIndex::other(JV_TRY(Record<std::string>::read(*content)))); break;
      case Kind::FxPair: out.emplace(MarketIndex::fx(JV_TRY(Record<indices::FxPair>::read(*content)))); break;
      // Collateral is the one kind left for the default.
      default: out.emplace(JV_TRY(read_collateral(*content))); break;
    }
    return {};
  }));
  if (!out) return std::unexpected(in.invalid_type("variant identifier"));
  return std::move(*out);
}

// A kind without data is written as its bare name, the others as one entry from name to content,
// such as "Collateral" with ["USD", "EUR"]. The reader above expects the same shapes.
json::Value Record<MarketIndex>::write(const MarketIndex& index) {
  const std::string_view name = indices::kind_name(index.kind());
  json::Value out;
  switch (index.kind()) {
    case Kind::Equity:
    case Kind::Credit:
    case Kind::Other: out.insert(std::string(name), json::Value(index.text())); break;
    // The dereference relies on the case label, since fx_pair is empty only for other kinds; the
    // collateral case below does likewise.
    case Kind::FxPair: out.insert(std::string(name), Record<indices::FxPair>::write(*index.fx_pair())); break;
    case Kind::Collateral: {
      const auto [cash, collateral] = *index.collateral_currencies();
      json::Array pair;
      pair.push_back(Record<currencies::Currency>::write(cash));
      pair.push_back(Record<currencies::Currency>::write(collateral));
      out.insert(std::string(name), json::Value(std::move(pair)));
      break;
    }
    default: return json::Value(name);
  }
  return out;
}

}  // namespace jorvane::utils::record
