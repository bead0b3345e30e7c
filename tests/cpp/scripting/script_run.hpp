// Test helpers of the evaluators: a script prepared as the script engine
// prepares it (indexer, condition transform, if processor), and scenarios
// made in the test from one value per kind of market data.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ad/dual.hpp"
#include "scripting/nodes/event.hpp"
#include "scripting/visitors/recordedpayment.hpp"
#include "scripting/visitors/simulationdata.hpp"
#include "scripting/visitors/simulationdatarequest.hpp"
#include "scripting/visitors/value.hpp"
#include "scripting/visitors/varindexer.hpp"
#include "time/date.hpp"

namespace jorvane::scripting::testing {

struct PreparedScript {
  EventStream events;
  std::vector<SimulationDataRequest> requests;
  VariableIndexes indexes;
  std::size_t if_depth = 0;
};

// Events dated 2025-03-31 and every 91 days after, in USD discounted on SOFR.
// `ifs` runs the condition transform and the if processor too.
PreparedScript prepare_script(const std::vector<std::string>& codes, bool ifs = false);

// One value for every observation of its kind, each its own copy.
struct MarketValues {
  ad::Dual df = ad::Dual::constant(1.0);
  ad::Dual fwd = ad::Dual::constant(0.0);
  ad::Dual fx = ad::Dual::constant(1.0);
  ad::Dual spot = ad::Dual::constant(100.0);
  ad::Dual numeraire = ad::Dual::constant(1.0);
};
std::vector<SimulationData> uniform_scenario(const std::vector<SimulationDataRequest>& requests,
                                             const MarketValues& values);

struct RunOptions {
  bool smoothed = false;  // the smoothed evaluator instead of the exact one
  std::optional<std::size_t> payment_target;
  std::optional<time::Date> cutoff;
  // Smoothing with this fixed width instead of widths relative to the operands.
  std::optional<double> fixed_width = {};
};
struct RunResult {
  utils::Result<std::unordered_map<std::string, Value>> variables;
  std::optional<ad::Dual> payment_total;
  std::vector<RecordedPayment> payments;
};
RunResult run_script(const PreparedScript& script, const std::vector<SimulationData>& scenario,
                     const RunOptions& options = {});

// Runs `evaluate` once on tape inputs at `point` and expects each input's
// adjoint to match a central difference of plain runs to 1e-8 relative.
void expect_partials_match_central_differences(
    const std::function<ad::Dual(const std::vector<ad::Dual>&)>& evaluate, const std::vector<double>& point);

// The number a variable holds, or NaN (with a failure) when it holds none.
double number_in(const RunResult& run, const std::string& name);

}  // namespace jorvane::scripting::testing
