/*
 * Bounds-checked reads of an event's observations. The four getters share one helper and differ
 * only in the list they read and the word used in the error.
 */
#include "scripting/visitors/simulationdata.hpp"

#include <string_view>

#include <fmt/format.h>

namespace jorvane::scripting {

namespace {

// Returns a copy of the entry. Position 3 in a list of two spots gives "spot at index 3; scenario
// contains 2 spot observations".
utils::Result<ad::Dual> observation(const std::vector<ad::Dual>& list, std::size_t position,
                                    std::string_view what) {
  if (position < list.size()) return list[position];
  return std::unexpected(utils::JVError::not_found(
      fmt::format("{} at index {}; scenario contains {} {} observations", what, position, list.size(), what)));
}

}  // namespace

utils::Result<ad::Dual> SimulationData::get_df(std::size_t position) const {
  return observation(dfs, position, "discount factor");
}
utils::Result<ad::Dual> SimulationData::get_fwd(std::size_t position) const {
  return observation(fwds, position, "forward rate");
}
utils::Result<ad::Dual> SimulationData::get_fx(std::size_t position) const {
  return observation(fxs, position, "FX rate");
}
utils::Result<ad::Dual> SimulationData::get_spot(std::size_t position) const {
  return observation(spots, position, "spot");
}

}  // namespace jorvane::scripting
