// One numbered payment of a scripted product as a contingent claim of the
// XVA engine: on each simulation date the claim hands over the responses to
// the script's flat request list (`request_count` of them, full layout) and
// receives the payment's undiscounted amount in its own currency.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "ad/dual.hpp"
#include "core/marketdatahandling/simulationresponse.hpp"
#include "scripting/scriptengine.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::scripting {

class ScriptedPayoff {
 public:
  // All payments of one script share its engine; `engine` must not be null.
  ScriptedPayoff(std::shared_ptr<const ScriptEngine> engine, std::size_t payment);

  // Zero for a payment dated on or before `date` and for a number no payment
  // carries; an error comes back as "evaluating scripted payment {} on {}".
  [[nodiscard]] utils::Result<ad::Dual> evaluate(
      time::Date date, std::span<const core::marketdatahandling::SimulationResponse> responses) const;
  // Its value from plain answers, with the same zeros and errors.
  [[nodiscard]] utils::Result<double> evaluate_value(
      time::Date date, std::span<const core::marketdatahandling::PlainResponse> responses) const;

  // How many responses `evaluate` reads, in the engine's request order.
  [[nodiscard]] std::size_t request_count() const { return engine_->simulation_requests().size(); }
  [[nodiscard]] std::size_t payment() const { return payment_; }
  [[nodiscard]] const ScriptEngine& engine() const { return *engine_; }

 private:
  std::shared_ptr<const ScriptEngine> engine_;
  std::size_t payment_;
};

}  // namespace jorvane::scripting
