/*
 * Gives strike rules their text, record form and storage key. Key and grid kind are derived
 * separately from the same strike: an absolute level and an equal relative offset yield the same
 * key, so a key has meaning only together with its grid.
 */
#include "volatility/types/volatilityindexing.hpp"

#include <fmt/format.h>

#include "utils/enumrecord.hpp"
#include "utils/json.hpp"

namespace jorvane::volatility {

namespace {

// Positions matter: the record reader takes index 0 as Absolute, 1 as Atm and the remaining one as
// Relative.
constexpr std::array<utils::record::Variant, 3> strike_variants{{
    {"Absolute", utils::record::VariantKind::Newtype},
    {"Atm", utils::record::VariantKind::Unit},
    {"Relative", utils::record::VariantKind::Newtype},
}};

}  // namespace

std::string Strike::debug_string() const {
  switch (kind_) {
    case Kind::Absolute: return "Absolute(" + utils::json::debug_number(value_) + ")";
    case Kind::Atm: return "Atm";
    case Kind::Relative: return "Relative(" + utils::json::debug_number(value_) + ")";
  }
  return "Atm";
}

std::string debug_string(const std::optional<Strike>& strike) {
  return strike ? "Some(" + strike->debug_string() + ")" : "None";
}

F64Key smile_key(const Strike& strike) {
  // The at-the-money point is 0, so a relative strike's key is its offset.
  const double key = strike.value().value_or(0.0);
  // Minus zero compares equal to 0.0 and is replaced by plus zero. F64Key keeps the two apart, so
  // Relative(-0.0) and Atm would otherwise get different keys for the same point.
  return F64Key(key == 0.0 ? 0.0 : key);
}

std::string_view name(SmileGrid grid) { return grid == SmileGrid::Strike ? "strike" : "moneyness"; }

SmileGrid smile_grid_of(const Strike& strike) {
  return strike.kind() == Strike::Kind::Absolute ? SmileGrid::Strike : SmileGrid::Moneyness;
}

}  // namespace jorvane::volatility

namespace jorvane::utils::record {

ReadResult<volatility::Strike> Record<volatility::Strike>::read(const Input& in) {
  std::optional<volatility::Strike> out;
  JV_CHECK(read_tagged(in, volatility::strike_variants, [&](std::size_t variant, const Input* content) -> ReadResult<void> {
    if (variant == 1) {
      out = volatility::Strike::atm();
      return {};
    }
    const double x = JV_TRY(Record<double>::read(*content));
    out = variant == 0 ? volatility::Strike::absolute(x) : volatility::Strike::relative(x);
    return {};
  }));
  // The callback fills this on each of its successful paths, so it holds a strike once the check
  // above has passed.
  return *out;
}

json::Value Record<volatility::Strike>::write(const volatility::Strike& strike) {
  const auto value = strike.value();
  // Atm is the one kind without a value, so it becomes a bare string while the others become an
  // object with one key.
  if (!value) return json::Value("Atm");
  json::Value out;
  out.insert(strike.kind() == volatility::Strike::Kind::Absolute ? "Absolute" : "Relative", json::Value(*value));
  return out;
}

}  // namespace jorvane::utils::record
