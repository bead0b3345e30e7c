// The answer to one simulation request on one path at one evaluation date:
// each part is absent unless the request asked for it (all are absent once a
// request has expired). In sensitivity numbers, or in plain numbers for a
// caller that takes no sensitivities: a plain answer is under a third of the
// bytes, and nothing in it can reach a tape.
#pragma once

#include <optional>

#include "ad/dual.hpp"

namespace jorvane::core::marketdatahandling {

template <class S>
struct SimulationResponseOf {
  std::optional<S> discount;
  std::optional<S> forward_rate;
  // One unit of the request's base currency in its quote currency (without a
  // quote, in the model's base currency); exactly 1 with no tape history when
  // the two are the same.
  std::optional<S> fx;
  std::optional<S> spot;
  std::optional<S> path_dependent;  // no model fills it yet
  // The model numeraire of the evaluation date on this path; carried by
  // every answered response of a path.
  std::optional<S> numeraire;
};

using SimulationResponse = SimulationResponseOf<ad::Dual>;
using PlainResponse = SimulationResponseOf<double>;

// The values of a response's parts.
[[nodiscard]] inline PlainResponse plain_response(const SimulationResponse& r) {
  const auto value = [](const std::optional<ad::Dual>& x) { return x ? std::optional(x->value()) : std::nullopt; };
  return {value(r.discount), value(r.forward_rate),   value(r.fx),
          value(r.spot),     value(r.path_dependent), value(r.numeraire)};
}

// Plain parts as numbers that never reach the tape.
[[nodiscard]] inline SimulationResponse constant_response(const PlainResponse& r) {
  const auto constant = [](const std::optional<double>& x) {
    return x ? std::optional(ad::Dual::constant(*x)) : std::nullopt;
  };
  return {constant(r.discount), constant(r.forward_rate),   constant(r.fx),
          constant(r.spot),     constant(r.path_dependent), constant(r.numeraire)};
}

}  // namespace jorvane::core::marketdatahandling
