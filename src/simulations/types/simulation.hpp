// What a built Monte Carlo simulation offers: its simulated paths on a grid
// of dates.
#pragma once

#include <cstddef>
#include <vector>

#include "indices/marketindex.hpp"
#include "time/date.hpp"

namespace jorvane::simulations {

template <class T>
class MonteCarloSimulation {
 public:
  virtual ~MonteCarloSimulation() = default;

  // One sequence per path, one number per grid date.
  [[nodiscard]] virtual const std::vector<std::vector<T>>& path() const = 0;
  [[nodiscard]] virtual std::size_t n_paths() const = 0;
  [[nodiscard]] virtual const std::vector<time::Date>& dates() const = 0;
  // The average time step.
  [[nodiscard]] virtual double dt() const = 0;
  [[nodiscard]] virtual indices::MarketIndex market_index() const = 0;

 protected:
  MonteCarloSimulation() = default;
  MonteCarloSimulation(const MonteCarloSimulation&) = default;
  MonteCarloSimulation& operator=(const MonteCarloSimulation&) = default;
};

}  // namespace jorvane::simulations
