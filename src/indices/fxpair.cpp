/*
 * Builds currency pairs and turns them into text and records. from_str trims and splits the text,
 * has each half parsed as a currency and hands both to make, which refuses equal currencies. The
 * record reader fills the fields directly and does not pass through make.
 */
#include "indices/fxpair.hpp"

#include <cstddef>

#include <fmt/format.h>

#include "currencies/detail/trim.hpp"
#include "utils/recordfields.hpp"
#include "utils/utf8.hpp"

namespace jorvane::indices {

using currencies::Currency;

utils::Result<FxPair> FxPair::make(Currency base, Currency quote) {
  if (base == quote) {
    return std::unexpected(utils::JVError::invalid_value(
        fmt::format("FxPair: base and quote must differ, got {}/{}", base, quote)));
  }
  return FxPair{base, quote};
}

utils::Result<FxPair> FxPair::from_str(std::string_view text) {
  const std::string_view pair = currencies::detail::trim_white_space(text);
  // Counts bytes, not characters: "EUR/USD" has seven and is refused, as is an empty text.
  if (pair.size() != 6) {
    return std::unexpected(
        utils::JVError::invalid_value(fmt::format("FxPair: expected 6-character ISO pair, got \"{}\"", pair)));
  }
  // A cut inside a multi-byte character is refused with the first half taken
  // to the end of that character, so the message stays valid UTF-8.
  std::size_t cut = 3;
  while (cut < pair.size() && utils::is_utf8_continuation(pair[cut])) ++cut;
  const Currency base = JV_TRY(currencies::currency_try_from(pair.substr(0, cut)));
  // Reached only with cut still at 3, since a longer first half cannot parse as a code. "EURUSD"
  // gives EUR and USD.
  const Currency quote = JV_TRY(currencies::currency_try_from(pair.substr(3)));
  return make(base, quote);
}

std::string FxPair::to_string() const { return fmt::format("{}{}", base, quote); }

std::string FxPair::debug_string() const { return fmt::format("FxPair {{ base: {}, quote: {} }}", base, quote); }

}  // namespace jorvane::indices

namespace jorvane::utils::record {

namespace {
using indices::FxPair;
constexpr auto fx_pair_fields =
    RecordFields{"struct FxPair", field("base", &FxPair::base), field("quote", &FxPair::quote)}.ignoring_unknown();
}  // namespace

ReadResult<FxPair> Record<FxPair>::read(const Input& in) { return fx_pair_fields.read(in); }

json::Value Record<FxPair>::write(const FxPair& pair) { return fx_pair_fields.write(pair); }

}  // namespace jorvane::utils::record
