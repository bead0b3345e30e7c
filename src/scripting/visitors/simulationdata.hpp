// The market data of one script event on one scenario, read by the positions
// the variable indexer wrote into the tree. A scenario is one per event.
#pragma once

#include <cstddef>
#include <vector>

#include "ad/dual.hpp"
#include "utils/errors.hpp"

namespace jorvane::scripting {

struct SimulationData {
  std::vector<ad::Dual> dfs;
  std::vector<ad::Dual> fwds;
  std::vector<ad::Dual> fxs;
  std::vector<ad::Dual> spots;
  ad::Dual numeraire = ad::Dual::constant(1.0);  // divides the event's payments

  // NotFound past the end of the list: the tree and the scenario come from
  // different scripts.
  [[nodiscard]] utils::Result<ad::Dual> get_df(std::size_t position) const;
  [[nodiscard]] utils::Result<ad::Dual> get_fwd(std::size_t position) const;
  [[nodiscard]] utils::Result<ad::Dual> get_fx(std::size_t position) const;
  [[nodiscard]] utils::Result<ad::Dual> get_spot(std::size_t position) const;
};

}  // namespace jorvane::scripting
