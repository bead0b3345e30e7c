/*
 * Turns the plain sigma schedule into tape numbers, either as values that sensitivities flow
 * through or as constants that stop them. For a calibrated curve the stored sigmas are kept as
 * they are, and the stored partials tie each one to the quote leaves and to the caller's node
 * factors. Both results keep the schedule's times and order.
 */
#include "models/lgm/lgmresolvedparams.hpp"

namespace jorvane::models::lgm {

using ad::Dual;

std::vector<std::pair<double, Dual>> LgmResolvedParams::dualfwd_schedule(LabelledInputs& inputs,
                                                                         std::span<const Dual> node_factors) const {
  std::vector<std::pair<double, Dual>> schedule;
  schedule.reserve(sigma_schedule.size());
  if (!vol_pillars) {
    for (const auto& [t, sigma] : sigma_schedule) schedule.emplace_back(t, Dual(sigma));
    return schedule;
  }
  std::vector<Dual> quotes;
  quotes.reserve(vol_pillars->size());
  for (const VolPillar& pillar : *vol_pillars) {
    quotes.push_back(Dual(pillar.market_vol));
    // The labelled input must be the very Dual used as a parent below, or the quote's sensitivity
    // would not reach its label.
    inputs.emplace_back(pillar.label, quotes.back());
  }
  std::vector<Dual> parents;
  std::vector<double> partials;
  for (std::size_t i = 0; i < sigma_schedule.size(); ++i) {
    parents.clear();
    partials.clear();
    if (i < dsigma_dquote.size()) {
      const std::vector<double>& row = dsigma_dquote[i];
      for (std::size_t q = 0; q < quotes.size() && q < row.size(); ++q) {
        parents.push_back(quotes[q]);
        partials.push_back(row[q]);
      }
    }
    // Taken whole or not at all: 3 partials against 4 factors add no parents, whereas a quote row
    // is cut to the shorter length.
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

std::vector<std::pair<double, Dual>> LgmResolvedParams::constant_schedule() const {
  std::vector<std::pair<double, Dual>> schedule;
  schedule.reserve(sigma_schedule.size());
  for (const auto& [t, sigma] : sigma_schedule) schedule.emplace_back(t, Dual::constant(sigma));
  return schedule;
}

}  // namespace jorvane::models::lgm
