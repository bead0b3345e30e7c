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

namespace {
std::string label(const FxStore::CurrencyPair& pair) {
  return fmt::format("{}/{}", currencies::as_str(pair.first), currencies::as_str(pair.second));
}
}  // namespace

Result<FxStore> FxStore::from_records(std::vector<FxRateRecord> records) {
  FxStore store;
  for (const FxRateRecord& r : records) JV_CHECK(store.add_fx_rate(r.base, r.quote, ad::Dual(r.rate)));
  return store;
}

Result<void> FxStore::add_fx_rate(Currency base, Currency quote, ad::Dual rate) {
  const double v = rate.value();
  if (!(std::isfinite(v) && v > 0.0)) {
    return std::unexpected(JVError::invalid_value(
        fmt::format("FX rate for {} needs to be finite and positive", label({base, quote}))));
  }
  rates_.insert_or_assign(CurrencyPair{base, quote}, std::move(rate));
  return {};
}

Result<ad::Dual> FxStore::get_fx_rate(Currency base, Currency quote) const {
  if (base == quote) return ad::Dual::constant(1.0);
  if (const auto it = rates_.find({base, quote}); it != rates_.end()) return it->second;

  std::deque<std::pair<Currency, ad::Dual>> queue;
  queue.emplace_back(base, ad::Dual::constant(1.0));
  std::unordered_set<Currency> visited{base};
  while (!queue.empty()) {
    const auto [c, a] = std::move(queue.front());
    queue.pop_front();
    for (const auto& [pair, r] : rates_) {
      const auto& [x, y] = pair;
      Currency candidate;
      ad::Dual value;
      if (x == c && !visited.contains(y)) {
        candidate = y;
        value = a * r;
      } else if (y == c && !visited.contains(x)) {
        candidate = x;
        value = a / r;
      } else {
        continue;
      }
      if (candidate == quote) return value;
      visited.insert(candidate);
      queue.emplace_back(candidate, std::move(value));
    }
  }
  return std::unexpected(JVError::not_found(fmt::format("No exchange rate path between {} and {}",
                                                        currencies::as_str(base), currencies::as_str(quote))));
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
  return fx_rate_fields.read(in, quotes::FxRateRecord{currencies::Currency::USD, currencies::Currency::USD, 0.0});
}

json::Value Record<quotes::FxRateRecord>::write(const quotes::FxRateRecord& record) {
  return fx_rate_fields.write(record);
}

}  // namespace jorvane::utils::record
