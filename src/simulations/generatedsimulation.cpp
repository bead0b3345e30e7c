/*
 * Copies plain simulated paths into sensitivity numbers, keeping the order of paths and of values
 * within each path.
 */
#include "simulations/generatedsimulation.hpp"

#include <utility>

namespace jorvane::simulations {

GeneratedMonteCarloSimulation::GeneratedMonteCarloSimulation(std::vector<time::Date> dates,
                                                             const std::vector<std::vector<double>>& paths,
                                                             indices::MarketIndex market_index, double dt)
    : dates_(std::move(dates)), market_index_(std::move(market_index)), dt_(dt) {
  paths_.reserve(paths.size());
  for (const auto& plain : paths) {
    auto& path = paths_.emplace_back();
    path.reserve(plain.size());
    // Building each number from its double here is what enters it on a recording tape; the
    // caller's paths stay unchanged.
    for (double x : plain) path.emplace_back(x);
  }
}

}  // namespace jorvane::simulations
