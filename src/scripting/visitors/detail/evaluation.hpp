// The walk shared by the exact and the smoothed evaluator: their settings,
// the state of one evaluation, and the node semantics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ad/dual.hpp"
#include "scripting/nodes/node.hpp"
#include "scripting/visitors/recordedpayment.hpp"
#include "scripting/visitors/simulationdata.hpp"
#include "scripting/visitors/value.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::scripting::detail {

struct EvaluationSettings {
  std::span<const SimulationData> scenario;
  bool has_scenario = false;
  std::optional<std::size_t> payment_target;
  std::optional<time::Date> cutoff_date;
  bool record_payments = false;
  std::size_t variable_count = 0;
  const std::unordered_map<std::string, std::size_t>* indexes = nullptr;  // names for messages
  // Smoothing.
  bool smoothed = false;
  std::size_t if_depth = 0;
  double fixed_width = 1e-12;
  bool relative_width = true;
};

struct EvaluationState {
  std::vector<Value> variables;
  std::vector<ad::Dual> numbers;
  std::vector<std::uint8_t> bools;
  std::vector<std::string> strings;
  std::vector<Value::Array> arrays;
  std::vector<ad::Dual> conditions;  // truth degrees of the smoothed evaluator
  std::size_t current_event = 0;
  std::optional<time::Date> current_date;
  std::optional<ad::Dual> payment_total;
  std::vector<RecordedPayment> recorded_payments;
  std::size_t created = 0;  // values created and loop iterations run
  // Smoothing: the weight of the branch being evaluated and, per nesting
  // level, the listed variables before the if and after its then-branch.
  ad::Dual branch_weight = ad::Dual::constant(1.0);
  std::vector<std::vector<ad::Dual>> saved_values;
  std::vector<std::vector<ad::Dual>> then_values;
  std::vector<std::vector<std::uint8_t>> saved_set;  // whether the variable held a number
  std::size_t if_level = 0;

  // Variables unset, value stores of the settings' shape.
  explicit EvaluationState(const EvaluationSettings& settings);
  // Fresh stacks, sums and records for a new evaluation; variables stay.
  void restart();
};

[[nodiscard]] utils::Result<const SimulationData*> market_data(const EvaluationSettings& settings,
                                                               const EvaluationState& state);

// Evaluates one node against the state.
[[nodiscard]] utils::Result<void> evaluate(const EvaluationSettings& settings, EvaluationState& state,
                                           const Node& node);

}  // namespace jorvane::scripting::detail
