// What a scripted claim needs of its script: the market answers it asks for
// after the claim's own in a response row, and the payment valued from them.
// One script's claims share it, read-only, across threads.
#pragma once

#include <cstddef>
#include <span>

#include "ad/dual.hpp"
#include "core/marketdatahandling/simulationrequest.hpp"
#include "core/marketdatahandling/simulationresponse.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::xva {

class ScriptedPayment {
 public:
  virtual ~ScriptedPayment() = default;
  // The script's requests, in its order: claim preprocessing copies them in
  // right after the claim's own, so their answers follow the claim's.
  [[nodiscard]] virtual std::span<const core::marketdatahandling::SimulationRequest> requests() const = 0;
  [[nodiscard]] virtual std::size_t n_requests() const { return requests().size(); }
  // Per request, the date the script observes it on; empty: every request
  // is read afresh on each date. An exposure on a date reads an observation
  // made by then as the path made it, and a later one as seen from the date.
  [[nodiscard]] virtual std::span<const time::Date> observation_dates() const { return {}; }
  // The payment seen at `date`, from exactly `n_requests()` answers.
  [[nodiscard]] virtual utils::Result<ad::Dual> evaluate(
      time::Date date, std::span<const core::marketdatahandling::SimulationResponse> responses) const = 0;
  // Its value from plain answers, for a run without sensitivities. By
  // default `evaluate` on the answers taken in as constants of no tape.
  [[nodiscard]] virtual utils::Result<double> evaluate_value(
      time::Date date, std::span<const core::marketdatahandling::PlainResponse> responses) const;

 protected:
  ScriptedPayment() = default;
  ScriptedPayment(const ScriptedPayment&) = default;
  ScriptedPayment& operator=(const ScriptedPayment&) = default;
};

}  // namespace jorvane::xva
