// The answer to one simulation request on one path at one evaluation date:
// each part is absent unless the request asked for it (all are absent once a
// request has expired).
#pragma once

#include <optional>

#include "ad/dual.hpp"

namespace jorvane::core::marketdatahandling {

struct SimulationResponse {
  std::optional<ad::Dual> discount;
  std::optional<ad::Dual> forward_rate;
  // One unit of the request's base currency in its quote currency (without a
  // quote, in the model's base currency); exactly 1 with no tape history when
  // the two are the same.
  std::optional<ad::Dual> fx;
  std::optional<ad::Dual> spot;
  std::optional<ad::Dual> path_dependent;  // no model fills it yet
  // The model numeraire of the evaluation date on this path; carried by
  // every answered response of a path.
  std::optional<ad::Dual> numeraire;
};

}  // namespace jorvane::core::marketdatahandling
