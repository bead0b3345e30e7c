// A payment of a parsed script as the scripted claim's payment: the script
// engine's flat requests are the claim's further requests, and the scripted
// payoff values them on each simulation date.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <utility>

#include "ad/dual.hpp"
#include "core/marketdatahandling/simulationrequest.hpp"
#include "core/marketdatahandling/simulationresponse.hpp"
#include "scripting/scriptedpayoff.hpp"
#include "scripting/scriptengine.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"
#include "xva/claims/claimevaluationstrategy.hpp"
#include "xva/claims/scriptedpayment.hpp"

namespace jorvane::xva {

class ScriptedPayoffPayment final : public ScriptedPayment {
 public:
  explicit ScriptedPayoffPayment(scripting::ScriptedPayoff payoff) : payoff_(std::move(payoff)) {}

  [[nodiscard]] std::span<const core::marketdatahandling::SimulationRequest> requests() const override {
    return payoff_.engine().simulation_requests();
  }
  [[nodiscard]] std::size_t n_requests() const override { return payoff_.request_count(); }
  // Each request's event date.
  [[nodiscard]] std::span<const time::Date> observation_dates() const override {
    return payoff_.engine().request_dates();
  }
  [[nodiscard]] utils::Result<ad::Dual> evaluate(
      time::Date date, std::span<const core::marketdatahandling::SimulationResponse> responses) const override;
  [[nodiscard]] utils::Result<double> evaluate_value(
      time::Date date, std::span<const core::marketdatahandling::PlainResponse> responses) const override;

  [[nodiscard]] const scripting::ScriptedPayoff& payoff() const { return payoff_; }

 private:
  scripting::ScriptedPayoff payoff_;
};

// The strategy of payment `payment` of a script; every claim of the script
// shares `engine`.
[[nodiscard]] strategy::Scripted scripted_strategy(std::shared_ptr<const scripting::ScriptEngine> engine,
                                                   std::size_t payment);

}  // namespace jorvane::xva
