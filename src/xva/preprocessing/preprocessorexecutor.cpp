/*
 * Prepares the claims of netting sets in place and lays their simulation requests end to end in
 * one list. Both visits empty the list, reserve room and pass the sets to gather, which runs the
 * preprocessors over a whole set before building its requests. Claims hold positions in that list,
 * good only until the next visit.
 */
#include "xva/preprocessing/preprocessorexecutor.hpp"

#include <fmt/format.h>

#include "utils/cancellation.hpp"

namespace jorvane::xva {

using core::marketdatahandling::DiscountRequest;
using core::marketdatahandling::SimulationRequest;

utils::Result<void> PreprocessorExecutor::visit(std::map<std::string, NettingSet>& netting_sets, std::size_t room) {
  requests_.clear();
  // One request a claim at least, and the caller's: a large set's list is
  // neither regrown nor moved.
  std::size_t claims = 0;
  for (const auto& [name, netting_set] : netting_sets) claims += netting_set.claims.size();
  requests_.reserve(claims + room);
  for (auto& [name, netting_set] : netting_sets) JV_CHECK(gather(name, netting_set));
  return {};
}

utils::Result<void> PreprocessorExecutor::visit(const std::string& name, NettingSet& netting_set, std::size_t room) {
  requests_.clear();
  requests_.reserve(netting_set.claims.size() + room);
  return gather(name, netting_set);
}

utils::Result<void> PreprocessorExecutor::gather(const std::string& name, NettingSet& netting_set) {
  std::size_t seen = 0;
  for (ContingentClaim& claim : netting_set.claims) {
    // The count runs on through both loops: with 300 claims, a stop is polled for at the 256th
    // here and at the 212th of the second loop.
    if (++seen % claims_between_polls == 0) JV_CHECK(utils::poll_cancellation());
    for (const auto& preprocessor : preprocessors_) {
      if (auto done = preprocessor->process(claim); !done) {
        return std::unexpected(std::move(done).error().context(
            fmt::format("preparing the claims of trade '{}' in netting set '{}'", claim.trade_id, name)));
      }
    }
  }
  // A preprocessor may set a claim's fixing or move its accrual start, so requests are taken only
  // after all have run.
  for (ContingentClaim& claim : netting_set.claims) {
    if (++seen % claims_between_polls == 0) JV_CHECK(utils::poll_cancellation());
    auto request = claim.simulation_request();
    request.request_date = claim.payment_date;
    if (netting_set.discount_policy) {
      if (auto index = netting_set.discount_policy->accept(claim)) {
        request.discount = DiscountRequest{std::move(*index), claim.payment_date};
      }
    }
    // Read before the push: with 5 requests listed and a script of 2, this claim gets 5, its
    // script 6 and 7, the next claim 8.
    claim.response_index = requests_.size();
    requests_.push_back(std::move(request));
    // A scripted claim reads its script's answers in the block after its own.
    if (const auto* scripted = std::get_if<strategy::Scripted>(&claim.evaluation_strategy)) {
      if (scripted->payoff == nullptr) utils::abandon("a scripted claim without its payoff");
      const std::span<const time::Date> observed = scripted->payoff->observation_dates();
      const std::span<const SimulationRequest> script = scripted->payoff->requests();
      for (std::size_t r = 0; r < script.size(); ++r) {
        SimulationRequest& script_request = requests_.emplace_back(script[r]);
        script_request.request_date = claim.payment_date;
        // A script request past the last observation date keeps the observed_on it was copied
        // with.
        if (r < observed.size()) script_request.observed_on = observed[r];
      }
    }
  }
  return {};
}

}  // namespace jorvane::xva
