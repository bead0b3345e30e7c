#include "quotes/scenario.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "quotes/detail/quoteparts.hpp"
#include "quotes/quotestore.hpp"
#include "utils/enumrecord.hpp"

namespace jorvane::quotes {

bool Scenario::matches(std::string_view identifier) const {
  if (identifier == target) return true;
  const auto segments = detail::split(identifier, '_');
  const auto wanted = detail::split(target, '_');
  // A target as long as the identifier names it position by position, so
  // that a 1Y x 5Y swaption target leaves the 5Y x 1Y quote alone and a
  // basis-swap target the quote with its legs reversed.
  if (wanted.size() == segments.size()) return wanted == segments;
  return std::ranges::all_of(wanted, [&](std::string_view w) { return std::ranges::find(segments, w) != segments.end(); });
}

utils::Result<std::size_t> Scenario::apply(QuoteStore& store) const {
  const auto shift = [&](const std::optional<double>& level) -> std::optional<double> {
    if (!level) return std::nullopt;
    return scenario_type == ScenarioType::Absolute ? *level + shock : *level * (shock + 1.0);
  };
  std::vector<Quote> shifted;
  for (const auto& [identifier, quote] : store.quotes()) {
    if (!matches(identifier)) continue;
    Quote copy = quote;
    copy.levels = QuoteLevels{shift(quote.levels.mid), shift(quote.levels.bid), shift(quote.levels.ask)};
    shifted.push_back(std::move(copy));
  }
  if (shifted.empty()) {
    return std::unexpected(
        utils::JVError::not_found(fmt::format("Scenario target '{}' matched no quotes in the store", target)));
  }
  const std::size_t count = shifted.size();
  for (Quote& q : shifted) store.add_quote(std::move(q));
  return count;
}

}  // namespace jorvane::quotes
