#include "scripting/scriptedpayoff.hpp"

#include <utility>

#include <fmt/format.h>

#include "utils/errors.hpp"

namespace jorvane::scripting {

ScriptedPayoff::ScriptedPayoff(std::shared_ptr<const ScriptEngine> engine, std::size_t payment)
    : engine_(std::move(engine)), payment_(payment) {
  if (!engine_) utils::abandon("a scripted payoff needs a script engine");
}

utils::Result<ad::Dual> ScriptedPayoff::evaluate(
    time::Date date, std::span<const core::marketdatahandling::SimulationResponse> responses) const {
  auto value = engine_->evaluate_payment(payment_, date, responses);
  if (!value) {
    return std::unexpected(
        std::move(value).error().context(fmt::format("evaluating scripted payment {} on {}", payment_, date.to_string())));
  }
  return value;
}

}  // namespace jorvane::scripting
