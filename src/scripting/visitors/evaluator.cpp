/*
 * Evaluates a script's events in order against one scenario, leaving the node semantics to
 * `detail::evaluate`. The setters fill the settings, which the walk only reads; what it changes
 * lives in the state, where the accessors find variables, payment sums and records afterwards. A
 * moved-from evaluator holds two null pointers, so it must be assigned to before any other call.
 */
#include "scripting/visitors/evaluator.hpp"

#include <utility>

#include <fmt/format.h>

#include "scripting/visitors/detail/evaluation.hpp"

namespace jorvane::scripting {

SingleScenarioEvaluator::SingleScenarioEvaluator(std::size_t variable_count)
    : SingleScenarioEvaluator(variable_count, 0, false) {}

SingleScenarioEvaluator::SingleScenarioEvaluator(std::size_t variable_count, std::size_t if_depth, bool smoothed)
    : settings_(std::make_unique<detail::EvaluationSettings>()) {
  settings_->variable_count = variable_count;
  settings_->if_depth = if_depth;
  settings_->smoothed = smoothed;
  // Built last, since the state takes its shape from the settings filled in above.
  state_ = std::make_unique<detail::EvaluationState>(*settings_);
}

// Defaulted here because the header only declares the two detail types, and `unique_ptr` needs
// them complete to delete them.
SingleScenarioEvaluator::~SingleScenarioEvaluator() = default;
SingleScenarioEvaluator::SingleScenarioEvaluator(SingleScenarioEvaluator&&) noexcept = default;
SingleScenarioEvaluator& SingleScenarioEvaluator::operator=(SingleScenarioEvaluator&&) noexcept = default;

void SingleScenarioEvaluator::set_scenario(std::span<const SimulationData> scenario) {
  settings_->scenario = scenario;
  // An empty span alone could not tell a scenario without entries from none set.
  settings_->has_scenario = true;
}
void SingleScenarioEvaluator::set_payment_target(std::optional<std::size_t> payment) {
  settings_->payment_target = payment;
}
void SingleScenarioEvaluator::set_cutoff_date(std::optional<time::Date> date) { settings_->cutoff_date = date; }
void SingleScenarioEvaluator::set_record_payments(bool on) { settings_->record_payments = on; }

utils::Result<std::unordered_map<std::string, Value>> SingleScenarioEvaluator::visit_events(
    std::span<const Event> events, const VariableIndexes& indexes) {
  state_->restart();
  // Borrowed for this call only; both exits reset it, so no pointer to the caller's map is left
  // behind.
  settings_->indexes = &indexes;
  for (std::size_t i = 0; i < events.size(); ++i) {
    state_->current_event = i;
    state_->current_date = events[i].date;
    if (auto done = detail::evaluate(*settings_, *state_, events[i].node); !done) {
      settings_->indexes = nullptr;
      return std::unexpected(std::move(done).error().context(
          fmt::format("evaluating script event {} dated {}", i, events[i].date.to_string())));
    }
  }
  settings_->indexes = nullptr;
  std::unordered_map<std::string, Value> values;
  for (const auto& [name, slot] : indexes) {
    // A slot past the store is left out of the result: with 2 variables, slot 2 gives no entry.
    if (slot < state_->variables.size()) values.emplace(name, state_->variables[slot]);
  }
  return values;
}

void SingleScenarioEvaluator::set_variable(std::size_t slot, Value value) {
  // Slot 4 in a store of 2 grows it to 5; growth can invalidate spans from `variables()`.
  if (slot >= state_->variables.size()) state_->variables.resize(slot + 1);
  state_->variables[slot] = std::move(value);
}

utils::Result<const SimulationData*> SingleScenarioEvaluator::current_market_data() const {
  return detail::market_data(*settings_, *state_);
}

std::span<const Value> SingleScenarioEvaluator::variables() const { return state_->variables; }
const std::optional<ad::Dual>& SingleScenarioEvaluator::payment_total() const { return state_->payment_total; }
std::span<const RecordedPayment> SingleScenarioEvaluator::recorded_payments() const {
  return state_->recorded_payments;
}

// Const, yet it can change the state, as constness stops at the pointer.
utils::Result<void> SingleScenarioEvaluator::const_visit(const Node& node) const {
  return detail::evaluate(*settings_, *state_, node);
}

}  // namespace jorvane::scripting
