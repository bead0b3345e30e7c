/*
 * Values one payment by handing its number, the date and the responses to the shared engine. The
 * Dual and the plain evaluation pass through one helper, so their errors carry the same context.
 */
#include "scripting/scriptedpayoff.hpp"

#include <utility>

#include <fmt/format.h>

#include "utils/errors.hpp"

namespace jorvane::scripting {

ScriptedPayoff::ScriptedPayoff(std::shared_ptr<const ScriptEngine> engine, std::size_t payment)
    : engine_(std::move(engine)), payment_(payment) {
  // Tests the member because the parameter has been moved from; the later calls dereference
  // engine_ without a check.
  if (!engine_) utils::abandon("a scripted payoff needs a script engine");
}

namespace {

template <class V>
utils::Result<V> with_payment_context(utils::Result<V> value, std::size_t payment, time::Date date) {
  if (!value) {
    // The date named is the simulation date asked for, not the payment's own.
    return std::unexpected(std::move(value).error().context(
        fmt::format("evaluating scripted payment {} on {}", payment, date.to_string())));
  }
  return value;
}

}  // namespace

utils::Result<ad::Dual> ScriptedPayoff::evaluate(
    time::Date date, std::span<const core::marketdatahandling::SimulationResponse> responses) const {
  return with_payment_context(engine_->evaluate_payment(payment_, date, responses), payment_, date);
}

utils::Result<double> ScriptedPayoff::evaluate_value(
    time::Date date, std::span<const core::marketdatahandling::PlainResponse> responses) const {
  return with_payment_context(engine_->evaluate_payment_value(payment_, date, responses), payment_, date);
}

}  // namespace jorvane::scripting
