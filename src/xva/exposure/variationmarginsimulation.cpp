#include "xva/exposure/variationmarginsimulation.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "xva/csa/variationmarginaccount.hpp"

namespace jorvane::xva {

namespace {

using core::marketdatahandling::PathResponses;
using core::marketdatahandling::SimulationResponse;

const SimulationResponse* response_at(const PathResponses& responses, std::size_t date, std::size_t position) {
  if (date >= responses.size() || position >= responses[date].size()) return nullptr;
  return &responses[date][position];
}

bool finite_positive(const ad::Dual& x) { return std::isfinite(x.value()) && x.value() > 0.0; }

}  // namespace

utils::Result<std::vector<ad::Dual>> VariationMarginSimulation::adjust_path(std::span<const ad::Dual> values,
                                                                            const PathResponses& responses,
                                                                            std::span<const time::Date> dates) const {
  if (!csa.variation_margin) return std::vector<ad::Dual>(values.begin(), values.end());
  JV_CHECK(csa.validate_collateral_amounts());
  const auto failed = [&](std::size_t k, utils::JVError error) {
    if (k < dates.size()) error = std::move(error).context(fmt::format("margining at {}", dates[k].to_string()));
    return std::unexpected(std::move(error));
  };
  VariationMarginAccount account{ad::Dual::constant(0.0), csa.counterparty_threshold, csa.own_threshold,
                                 csa.minimum_transfer_amount};
  std::vector<ad::Dual> exposures;
  exposures.reserve(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    ad::Dual growth = ad::Dual::constant(1.0);
    if (k > 0) {
      const SimulationResponse* r =
          k - 1 < remuneration_request_indices.size()
              ? response_at(responses, k - 1, remuneration_request_indices[k - 1])
              : nullptr;
      if (r == nullptr || !r->discount) {
        return failed(k, utils::JVError::evaluation("Missing CSA remuneration discount"));
      }
      if (!finite_positive(*r->discount)) {
        return failed(k, utils::JVError::invalid_value("CSA remuneration discount must be finite and positive"));
      }
      growth = 1.0 / *r->discount;
    }
    if (!fx_conversion) {
      exposures.push_back(account.exposure_after_call(values[k], growth));
      continue;
    }
    const SimulationResponse* r = response_at(responses, k, fx_request_index);
    if (r == nullptr || !r->fx) return failed(k, utils::JVError::evaluation("Missing CSA collateral FX rate"));
    if (!finite_positive(*r->fx)) {
      return failed(k, utils::JVError::invalid_value("CSA collateral FX rate must be finite and positive"));
    }
    const ad::Dual& x = *r->fx;
    exposures.push_back(account.exposure_after_call(values[k] / x, growth) * x);
  }
  return exposures;
}

}  // namespace jorvane::xva
