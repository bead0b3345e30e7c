/*
 * Forwards both valuations, with sensitivities and without, to the wrapped payoff, and builds the
 * strategy that holds such a payment.
 */
#include "xva/claims/scriptedpayoffpayment.hpp"

#include <utility>

namespace jorvane::xva {

utils::Result<ad::Dual> ScriptedPayoffPayment::evaluate(
    time::Date date, std::span<const core::marketdatahandling::SimulationResponse> responses) const {
  return payoff_.evaluate(date, responses);
}

// The base's default would first wrap every answer as a constant; passing the plain answers
// straight on skips that.
utils::Result<double> ScriptedPayoffPayment::evaluate_value(
    time::Date date, std::span<const core::marketdatahandling::PlainResponse> responses) const {
  return payoff_.evaluate_value(date, responses);
}

strategy::Scripted scripted_strategy(std::shared_ptr<const scripting::ScriptEngine> engine, std::size_t payment) {
  return strategy::Scripted{
      std::make_shared<const ScriptedPayoffPayment>(scripting::ScriptedPayoff(std::move(engine), payment))};
}

}  // namespace jorvane::xva
