/*
 * Stores spot rates by ordered currency pair and derives the rates between other currencies by
 * chaining stored ones. A lookup tries equal currencies, then the stored pair, then a
 * breadth-first search that treats the pairs as edges of a graph; the search yields only steps,
 * and the arithmetic over them is done separately, so it can also run on rates supplied by a
 * caller. Pillars, labels and entries walk the same hash map, so their positions match only while
 * no pair is inserted in between.
 */
#include "quotes/fxstore.hpp"

#include <cmath>
#include <deque>
#include <unordered_set>

#include <fmt/format.h>

#include "utils/recordfields.hpp"

namespace jorvane::quotes {

using currencies::Currency;
using utils::JVError;
using utils::Result;

std::string FxStore::label(const CurrencyPair& pair) {
  return fmt::format("{}/{}", currencies::as_str(pair.first), currencies::as_str(pair.second));
}

Result<FxStore> FxStore::from_records(std::vector<FxRateRecord> records) {
  FxStore store;
  for (const FxRateRecord& r : records) JV_CHECK(store.add_fx_rate(r.base, r.quote, ad::Dual(r.rate)));
  return store;
}

Result<void> FxStore::add_fx_rate(Currency base, Currency quote, ad::Dual rate) {
  const double v = rate.value();
  // NaN and the infinities fail isfinite; zero is refused too, since an inverted step divides by
  // the rate.
  if (!(std::isfinite(v) && v > 0.0)) {
    return std::unexpected(JVError::invalid_value(
        fmt::format("FX rate for {} needs to be finite and positive", label({base, quote}))));
  }
  rates_.insert_or_assign(CurrencyPair{base, quote}, std::move(rate));
  return {};
}

// With EUR/USD at 1.10 and GBP/USD at 1.25 stored, EUR to GBP multiplies by the first and divides
// by the second: 1.10 / 1.25 = 0.88.
Result<ad::Dual> FxStore::get_fx_rate(Currency base, Currency quote) const {
  if (base == quote) return ad::Dual::constant(1.0);
  if (const auto it = rates_.find({base, quote}); it != rates_.end()) return it->second;
  const std::vector<ChainStep> chain = JV_TRY(fx_chain(base, quote));
  std::vector<ad::Dual> rates;
  rates.reserve(chain.size());
  // The lookup cannot miss, as fx_chain takes its pairs from the keys of this map.
  for (const ChainStep& step : chain) rates.push_back(rates_.at(step.pair));
  return along(chain, rates);
}

Result<std::vector<FxStore::ChainStep>> FxStore::fx_chain(Currency base, Currency quote) const {
  if (base == quote) return std::vector<ChainStep>{};
  if (rates_.contains({base, quote})) return std::vector<ChainStep>{{{base, quote}, false}};
  // Breadth first over the entries in map order; each currency reached keeps
  // the chain that reached it first.
  std::deque<std::pair<Currency, std::vector<ChainStep>>> queue;
  queue.emplace_back(base, std::vector<ChainStep>{});
  std::unordered_set<Currency> visited{base};
  while (!queue.empty()) {
    auto [c, chain] = std::move(queue.front());
    queue.pop_front();
    for (const auto& [pair, r] : rates_) {
      const auto& [x, y] = pair;
      Currency candidate;
      bool inverted = false;
      // An entry can be crossed from either side. Currencies already reached are skipped, which
      // makes the search end even when the pairs form a cycle.
      if (x == c && !visited.contains(y)) {
        candidate = y;
      } else if (y == c && !visited.contains(x)) {
        candidate = x;
        inverted = true;
      } else {
        continue;
      }
      std::vector<ChainStep> longer = chain;
      longer.push_back({pair, inverted});
      // Chains leave the queue in order of length, so the first to reach the quote currency is one
      // of the shortest.
      if (candidate == quote) return longer;
      visited.insert(candidate);
      queue.emplace_back(candidate, std::move(longer));
    }
  }
  return std::unexpected(JVError::not_found(fmt::format("No exchange rate path between {} and {}",
                                                        currencies::as_str(base), currencies::as_str(quote))));
}

ad::Dual FxStore::along(std::span<const ChainStep> chain, std::span<const ad::Dual> rates) {
  if (chain.size() != rates.size()) utils::abandon("FX chain: one rate a step");
  // Hands back the given rate itself, as get_fx_rate does for a stored pair, instead of the
  // product 1 * rate.
  if (chain.size() == 1 && !chain[0].inverted) return rates[0];
  ad::Dual value = ad::Dual::constant(1.0);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    // Both branches are spelled as Dual so that the conditional has one type whatever the
    // operators return.
    value = chain[i].inverted ? ad::Dual(value / rates[i]) : ad::Dual(value * rates[i]);
  }
  return value;
}

std::optional<std::vector<core::Pillar<ad::Dual>>> FxStore::pillars() const {
  std::vector<core::Pillar<ad::Dual>> out;
  out.reserve(rates_.size());
  for (const auto& [pair, rate] : rates_) out.emplace_back(label(pair), std::cref(rate));
  return out;
}

std::optional<std::vector<std::string>> FxStore::pillar_labels() const {
  std::vector<std::string> out;
  out.reserve(rates_.size());
  for (const auto& entry : rates_) out.push_back(label(entry.first));
  return out;
}

void FxStore::put_pillars_on_tape() {
  for (auto& entry : rates_) entry.second.put_on_tape();
}

}  // namespace jorvane::quotes

namespace jorvane::utils::record {

namespace {
constexpr auto fx_rate_fields =
    RecordFields{"struct FxRateRecord", field("base", &quotes::FxRateRecord::base),
                 field("quote", &quotes::FxRateRecord::quote), field("rate", &quotes::FxRateRecord::rate)}
        .ignoring_unknown();
}  // namespace

ReadResult<quotes::FxRateRecord> Record<quotes::FxRateRecord>::read(const Input& in) {
  // The starting values are placeholders; a rate still at 0.0 would be refused by add_fx_rate.
  return fx_rate_fields.read(in, quotes::FxRateRecord{currencies::Currency::USD, currencies::Currency::USD, 0.0});
}

json::Value Record<quotes::FxRateRecord>::write(const quotes::FxRateRecord& record) {
  return fx_rate_fields.write(record);
}

}  // namespace jorvane::utils::record
