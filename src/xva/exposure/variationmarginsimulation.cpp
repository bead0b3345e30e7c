/*
 * Walks one path date by date, turning a netting set's values into exposures after collateral.
 * Both public overloads run the same template, once in sensitivity numbers and once in plain ones.
 * Each step reads the collateral's growth from the previous date's row and the FX rate from the
 * current one, then passes the value to a single margin account. The first missing or unusable
 * answer ends the path with an error.
 */
#include "xva/exposure/variationmarginsimulation.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "xva/csa/variationmarginaccount.hpp"

namespace jorvane::xva {

namespace {

using core::marketdatahandling::PathResponsesOf;
using core::marketdatahandling::SimulationResponseOf;

// Null when the date or the position lies outside the rows, so callers can report a missing answer
// instead of reading past the end.
template <ad::Scalar S>
const SimulationResponseOf<S>* response_at(const PathResponsesOf<S>& responses, std::size_t date,
                                           std::size_t position) {
  if (date >= responses.size() || position >= responses[date].size()) return nullptr;
  return &responses[date][position];
}

template <ad::Scalar S>
bool finite_positive(const S& x) {
  return std::isfinite(ad::value(x)) && ad::value(x) > 0.0;
}

}  // namespace

utils::Result<std::vector<ad::Dual>> VariationMarginSimulation::adjust_path(
    std::span<const ad::Dual> values, const core::marketdatahandling::PathResponses& responses,
    std::span<const time::Date> dates) const {
  return adjust(values, responses, dates);
}

utils::Result<std::vector<double>> VariationMarginSimulation::adjust_path(
    std::span<const double> values, const core::marketdatahandling::PlainPathResponses& responses,
    std::span<const time::Date> dates) const {
  return adjust(values, responses, dates);
}

template <ad::Scalar S>
utils::Result<std::vector<S>> VariationMarginSimulation::adjust(std::span<const S> values,
                                                                const PathResponsesOf<S>& responses,
                                                                std::span<const time::Date> dates) const {
  if (!csa.variation_margin) return std::vector<S>(values.begin(), values.end());
  JV_CHECK(csa.validate_collateral_amounts());
  // The dates are optional, so the error gets its date only where the list reaches k.
  const auto failed = [&](std::size_t k, utils::JVError error) {
    if (k < dates.size()) error = std::move(error).context(fmt::format("margining at {}", dates[k].to_string()));
    return std::unexpected(std::move(error));
  };
  // One account serves the whole path, so the dates must be taken in ascending order and every
  // path needs its own.
  VariationMarginAccount<S> account{ad::constant_of<S>(0.0), csa.counterparty_threshold, csa.own_threshold,
                                    csa.minimum_transfer_amount};
  std::vector<S> exposures;
  exposures.reserve(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    // Nothing has accrued by the first date, so growth stays 1 there and no discount is asked for.
    S growth = ad::constant_of<S>(1.0);
    if (k > 0) {
      const SimulationResponseOf<S>* r = k - 1 < remuneration_request_indices.size()
                                             ? response_at(responses, k - 1, remuneration_request_indices[k - 1])
                                             : nullptr;
      if (r == nullptr || !r->discount) {
        return failed(k, utils::JVError::evaluation("Missing CSA remuneration discount"));
      }
      if (!finite_positive(*r->discount)) {
        return failed(k, utils::JVError::invalid_value("CSA remuneration discount must be finite and positive"));
      }
      // A discount factor of 0.8 to this date grows collateral by 1 / 0.8 = 1.25.
      growth = S(1.0 / *r->discount);
    }
    if (!fx_conversion) {
      exposures.push_back(account.exposure_after_call(values[k], growth));
      continue;
    }
    const SimulationResponseOf<S>* r = response_at(responses, k, fx_request_index);
    if (r == nullptr || !r->fx) return failed(k, utils::JVError::evaluation("Missing CSA collateral FX rate"));
    if (!finite_positive(*r->fx)) {
      return failed(k, utils::JVError::invalid_value("CSA collateral FX rate must be finite and positive"));
    }
    const S& x = *r->fx;
    // At a rate of 1.25 a value of 100 enters the account as 80; an exposure of 20 comes back as
    // 25.
    exposures.push_back(S(account.exposure_after_call(S(values[k] / x), growth) * x));
  }
  return exposures;
}

}  // namespace jorvane::xva
