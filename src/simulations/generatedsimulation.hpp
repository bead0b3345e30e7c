// A simulation whose paths were generated once and are kept as sensitivity
// numbers. It exposes no pillars: no sensitivity flows back to market data
// through a simulation.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ad/dual.hpp"
#include "core/elements/montecarlosimulationelement.hpp"

namespace jorvane::simulations {

class GeneratedMonteCarloSimulation final : public core::elements::ADMonteCarloSimulationElement {
 public:
  // Each path value becomes a fresh tape input when the calling thread's tape
  // records, a constant otherwise.
  GeneratedMonteCarloSimulation(std::vector<time::Date> dates, const std::vector<std::vector<double>>& paths,
                                indices::MarketIndex market_index, double dt);

  [[nodiscard]] const std::vector<std::vector<ad::Dual>>& path() const override { return paths_; }
  [[nodiscard]] std::size_t n_paths() const override { return paths_.size(); }
  [[nodiscard]] const std::vector<time::Date>& dates() const override { return dates_; }
  [[nodiscard]] double dt() const override { return dt_; }
  [[nodiscard]] indices::MarketIndex market_index() const override { return market_index_; }

  [[nodiscard]] std::optional<std::vector<core::Pillar<ad::Dual>>> pillars() const override { return std::nullopt; }
  [[nodiscard]] std::optional<std::vector<std::string>> pillar_labels() const override { return std::nullopt; }
  void put_pillars_on_tape() override {}

 private:
  std::vector<time::Date> dates_;
  std::vector<std::vector<ad::Dual>> paths_;
  indices::MarketIndex market_index_;
  double dt_;
};

}  // namespace jorvane::simulations
