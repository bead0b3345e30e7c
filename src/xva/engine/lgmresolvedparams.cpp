/*
 * Puts an already calibrated sigma schedule on the tape using stored partial derivatives, so
 * sensitivities reach the vol quotes and curve nodes without calibrating again.
 */
#include "xva/engine/lgmresolvedparams.hpp"

#include <algorithm>

namespace jorvane::xva {

using ad::Dual;

std::vector<std::pair<double, Dual>> LgmResolvedParams::dualfwd_schedule(LabelledInputs& inputs,
                                                                         std::span<const Dual> node_factors) const {
  std::vector<std::pair<double, Dual>> schedule;
  // Without vol pillars no quote is added to the inputs and the node factors are not read.
  if (!vol_pillars) {
    schedule.reserve(sigma_schedule.size());
    for (const auto& [t, sigma] : sigma_schedule) schedule.emplace_back(t, Dual(sigma));
    return schedule;
  }
  const std::size_t n = std::min(sigma_schedule.size(), vol_pillars->size());
  std::vector<Dual> quotes;
  quotes.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    quotes.push_back(Dual((*vol_pillars)[j].market_vol));
    inputs.emplace_back((*vol_pillars)[j].label, quotes.back());
  }
  std::vector<Dual> parents;
  std::vector<double> partials;
  for (std::size_t i = 0; i < n; ++i) {
    parents.clear();
    partials.clear();
    const std::vector<double>& row = (*vol_pillars)[i].dsigma_dquote;
    // Sigma i depends on quotes 0 to i only: for i = 2, a row of three gives three parents, a row
    // of two gives two.
    for (std::size_t j = 0; j <= i && j < row.size(); ++j) {
      parents.push_back(quotes[j]);
      partials.push_back(row[j]);
    }
    // Node partials count only when the row has one entry per node factor; otherwise this sigma
    // keeps its quote parents alone.
    if (i < dsigma_dnode.size() && dsigma_dnode[i].size() == node_factors.size()) {
      for (std::size_t c = 0; c < node_factors.size(); ++c) {
        parents.push_back(node_factors[c]);
        partials.push_back(dsigma_dnode[i][c]);
      }
    }
    schedule.emplace_back(sigma_schedule[i].first, ad::record_statement(sigma_schedule[i].second, parents, partials));
  }
  return schedule;
}

}  // namespace jorvane::xva
