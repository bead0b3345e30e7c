/*
 * Values a payment from plain numbers by turning each answer into a constant, in the same order,
 * running the dual evaluation once and keeping only its value.
 */
#include "xva/claims/scriptedpayment.hpp"

#include <vector>

namespace jorvane::xva {

utils::Result<double> ScriptedPayment::evaluate_value(
    time::Date date, std::span<const core::marketdatahandling::PlainResponse> responses) const {
  std::vector<core::marketdatahandling::SimulationResponse> answers;
  answers.reserve(responses.size());
  for (const auto& r : responses) answers.push_back(core::marketdatahandling::constant_response(r));
  return JV_TRY(evaluate(date, answers)).value();
}

}  // namespace jorvane::xva
