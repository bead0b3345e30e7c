#include "core/pricing/evaluationresults.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace jorvane::core {

SensitivityMap SensitivityMap::with_instrument_keys(std::span<const std::string> keys) && {
  instrument_keys.assign(keys.begin(), keys.end());
  return std::move(*this);
}

SensitivityMap SensitivityMap::with_exposure(std::span<const double> values) && {
  exposure.assign(values.begin(), values.end());
  return std::move(*this);
}

SensitivityMap SensitivityMap::aggregate() && {
  const std::size_t n = std::min(instrument_keys.size(), exposure.size());
  SensitivityMap out;
  // The labels move into `out`, whose room is taken up front so that the
  // views the positions are keyed by stay valid.
  out.instrument_keys.reserve(n);
  out.exposure.reserve(n);
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto it = position.find(std::string_view(instrument_keys[i]));
    if (it == position.end()) {
      out.instrument_keys.push_back(std::move(instrument_keys[i]));
      out.exposure.push_back(0.0);  // so that -0.0 alone sums to +0.0
      it = position.emplace(std::string_view(out.instrument_keys.back()), out.instrument_keys.size() - 1).first;
    }
    out.exposure[it->second] += exposure[i];
  }
  return out;
}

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
