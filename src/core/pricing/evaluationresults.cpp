/*
 * Builds up valuation results and sums sensitivities by label. The functions that add a part to a
 * result or map work on an expiring object and move it on, so calls chain without copying what is
 * already held. Aggregation likewise uses up its source, whose labels move into the new map.
 */
#include "core/pricing/evaluationresults.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace jorvane::core {

SensitivityMap SensitivityMap::with_instrument_keys(std::span<const std::string> keys) && {
  instrument_keys.assign(keys.begin(), keys.end());
  return std::move(*this);
}

SensitivityMap SensitivityMap::with_exposure(std::span<const double> values) && {
  exposure.assign(values.begin(), values.end());
  return std::move(*this);
}

// Pairs beyond the shorter list are dropped. Labels a, b, a with exposures 1, 2, 3 give a 4 and b
// 2.
SensitivityMap SensitivityMap::aggregate() && {
  const std::size_t n = std::min(instrument_keys.size(), exposure.size());
  SensitivityMap out;
  out.instrument_keys.reserve(n);
  out.exposure.reserve(n);
  // Each label's position in `out`, in a table of at least twice as many
  // slots as labels probed in turn: one allocation, where a hash map took
  // one per label on every valuation.
  constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
  // The size stays a power of two so that a mask can replace the remainder. At least half the
  // slots stay empty, so every probe ends: 20 labels need 40 slots and get 64.
  std::size_t size = 16;
  while (size < 2 * n) size *= 2;
  std::vector<std::size_t> slots(size, kEmpty);
  const std::hash<std::string_view> hash;
  for (std::size_t i = 0; i < n; ++i) {
    // This view points into the source label, so it must not be read once that label has been
    // moved below.
    const std::string_view key(instrument_keys[i]);
    std::size_t h = hash(key) & (size - 1);
    while (slots[h] != kEmpty && out.instrument_keys[slots[h]] != key) h = (h + 1) & (size - 1);
    if (slots[h] == kEmpty) {
      // The slot takes the label's position before the push, which is the index the push then
      // fills.
      slots[h] = out.instrument_keys.size();
      out.instrument_keys.push_back(std::move(instrument_keys[i]));
      out.exposure.push_back(0.0);  // so that -0.0 alone sums to +0.0
    }
    out.exposure[slots[h]] += exposure[i];
  }
  return out;
}

// Every column grows by one on each call, which keeps the rows aligned; the table's size is read
// from the payment dates alone.
void CashflowsTable::add_cashflow(time::Date payment_date_, std::string type_, double amount_,
                                  std::optional<double> fixing_, double accrual_period_,
                                  currencies::Currency currency_, std::optional<double> floorlet_strike_,
                                  std::optional<double> caplet_strike_, std::uint32_t leg_index_) {
  payment_date.push_back(payment_date_);
  type.push_back(std::move(type_));
  amount.push_back(amount_);
  fixing.push_back(fixing_);
  accrual_period.push_back(accrual_period_);
  currency.push_back(currency_);
  floorlet_strike.push_back(floorlet_strike_);
  caplet_strike.push_back(caplet_strike_);
  leg_index.push_back(leg_index_);
}

EvaluationResults EvaluationResults::open(std::string identifier, time::Date evaluation_date) {
  EvaluationResults out;
  out.identifier = std::move(identifier);
  out.evaluation_date = evaluation_date;
  return out;
}

EvaluationResults EvaluationResults::with_sensitivities(SensitivityMap map) && {
  sensitivities = std::move(map);
  return std::move(*this);
}

EvaluationResults EvaluationResults::with_cashflows(CashflowsTable table) && {
  cashflows = std::move(table);
  return std::move(*this);
}

}  // namespace jorvane::core
