// What the exposure evaluation gives: per netting set the values of its
// claims on every path and date (before variation margin), the XVA figures
// and their sensitivities to every labelled input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/marketdatahandling/pathblock.hpp"
#include "time/date.hpp"

namespace jorvane::xva {

struct XvaValue {
  std::string netting_set;
  std::string measure;  // "CVA" or "FVA"
  double value = 0.0;
};

struct NpvCube {
  // What the rows of `paths` paths over `dates` dates hold, as the blocks
  // fill them and the run merges them.
  [[nodiscard]] static std::uint64_t bytes_for(std::uint64_t paths, std::uint64_t dates);

  std::string netting_set;
  std::vector<time::Date> dates;
  std::vector<std::vector<double>> values;  // one row per path, one entry per date

  struct Profiles {
    std::vector<double> epe;
    std::vector<double> ene;
    std::vector<double> ee;
  };
  // The discounted profile, which the figures sum: the same means of the
  // exposures the aggregators see (after variation margin), each divided
  // by its path's numeraire at the date and multiplied by today's,
  // E[max(V, 0) / N(t)] N(0) and alike; set by the exposure evaluation.
  std::optional<Profiles> discounted;
  // The base curve's discount factor P(0, t) at each date, set by the run.
  std::vector<double> discount_factors;
  // Why the set's paths, or a block of them, went one by one rather than
  // lane by lane: the first such block's reason; none where every block
  // took the lanes.
  std::optional<core::marketdatahandling::PathByPath> path_by_path;

  // Means over the paths of the positive part, the negative part and the
  // value at each date; all zero without paths.
  [[nodiscard]] Profiles exposure_profiles() const;
  // The expected exposure in each date's money under that date's forward
  // measure: the discounted profile over P(0, t), E[max(V, 0) / N(t)] N(0)
  // / P(0, t) and alike, which depends neither on the simulation's measure
  // nor on its numeraire; after variation margin where the set has it. The
  // plain means above where the cube has no discounted profile or factors.
  [[nodiscard]] Profiles forward_profiles() const;
  [[nodiscard]] std::vector<double> ee() const { return exposure_profiles().ee; }
  [[nodiscard]] std::vector<double> ene() const { return exposure_profiles().ene; }
  [[nodiscard]] std::vector<double> epe() const { return exposure_profiles().epe; }
};

struct ExposureResult {
  std::vector<NpvCube> cubes;  // netting-set names ascending
  std::optional<std::vector<XvaValue>> xva_values;
  // Labels ascending; "{netting set}.{label}" for an aggregator's inputs.
  std::optional<std::vector<std::pair<std::string, double>>> sensitivities;
};

}  // namespace jorvane::xva
