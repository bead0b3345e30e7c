// What a scripted claim needs of its script: how many market answers follow
// the claim's own in a response row, and the payment valued from them. One
// script's claims share it, read-only, across threads.
#pragma once

#include <cstddef>
#include <span>

#include "ad/dual.hpp"
#include "core/marketdatahandling/simulationresponse.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::xva {

class ScriptedPayment {
 public:
  virtual ~ScriptedPayment() = default;
  // The script's requests, answered right after the claim's own response.
  [[nodiscard]] virtual std::size_t n_requests() const = 0;
  // The payment seen at `date`, from exactly `n_requests()` answers.
  [[nodiscard]] virtual utils::Result<ad::Dual> evaluate(
      time::Date date, std::span<const core::marketdatahandling::SimulationResponse> responses) const = 0;

 protected:
  ScriptedPayment() = default;
  ScriptedPayment(const ScriptedPayment&) = default;
  ScriptedPayment& operator=(const ScriptedPayment&) = default;
};

}  // namespace jorvane::xva
