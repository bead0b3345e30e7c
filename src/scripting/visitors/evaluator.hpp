// The exact evaluator: walks the prepared trees of all events of a script
// once for one scenario and gives the final value of every variable. Values
// travel on four operand stacks (numbers, truth values, texts, arrays); each
// statement leaves them as it found them. The stacks live in a state object
// that each evaluation starts afresh, so two evaluations never share them.
//
// One scenario is bounded: an array of more than `max_array_elements`
// elements, or more than `max_created_values` values created or loop
// iterations run, ends the evaluation with an evaluation error.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ad/dual.hpp"
#include "scripting/nodes/event.hpp"
#include "scripting/visitors/nodevisitor.hpp"
#include "scripting/visitors/recordedpayment.hpp"
#include "scripting/visitors/simulationdata.hpp"
#include "scripting/visitors/value.hpp"
#include "scripting/visitors/varindexer.hpp"
#include "time/date.hpp"

namespace jorvane::scripting {

namespace detail {
struct EvaluationSettings;
struct EvaluationState;
}  // namespace detail

class SingleScenarioEvaluator : public NodeConstVisitor {
 public:
  static constexpr std::size_t max_array_elements = 1'000'000;
  static constexpr std::size_t max_created_values = 10'000'000;

  // `variable_count` unset variables.
  explicit SingleScenarioEvaluator(std::size_t variable_count);
  ~SingleScenarioEvaluator() override;
  SingleScenarioEvaluator(SingleScenarioEvaluator&&) noexcept;
  SingleScenarioEvaluator& operator=(SingleScenarioEvaluator&&) noexcept;

  // The scenario, one entry per event; borrowed until the evaluator is dropped.
  void set_scenario(std::span<const SimulationData> scenario);
  // The payment number whose amounts `payment_total` sums; absent: payments without a number.
  void set_payment_target(std::optional<std::size_t> payment);
  // Payments dated on or before it are worth zero and neither summed nor recorded.
  void set_cutoff_date(std::optional<time::Date> date);
  void set_record_payments(bool on);

  // Evaluates the events in order from fresh stacks (variables keep their
  // values); an error is wrapped as "evaluating script event {i} dated {date}".
  // Gives each variable of `indexes` with a slot in the store its final value.
  [[nodiscard]] utils::Result<std::unordered_map<std::string, Value>> visit_events(std::span<const Event> events,
                                                                                  const VariableIndexes& indexes);
  // Extends the store with unset variables up to the slot when needed.
  void set_variable(std::size_t slot, Value value);
  [[nodiscard]] utils::Result<const SimulationData*> current_market_data() const;

  [[nodiscard]] std::span<const Value> variables() const;
  [[nodiscard]] const std::optional<ad::Dual>& payment_total() const;
  [[nodiscard]] std::span<const RecordedPayment> recorded_payments() const;

  // One node against the current state, within the evaluation's bounds.
  [[nodiscard]] utils::Result<void> const_visit(const Node& node) const override;

 protected:
  SingleScenarioEvaluator(std::size_t variable_count, std::size_t if_depth, bool smoothed);
  [[nodiscard]] detail::EvaluationSettings& settings() { return *settings_; }

 private:
  std::unique_ptr<detail::EvaluationSettings> settings_;
  std::unique_ptr<detail::EvaluationState> state_;
};

}  // namespace jorvane::scripting
