/*
 * Support code that takes script text through the whole chain for the scripting tests.
 * prepare_script parses and indexes the events, a scenario is then filled to match the collected
 * requests, and run_script evaluates both together. number_in reads a variable from the result,
 * and a separate helper checks tape derivatives against finite differences. Problems in
 * preparation are recorded as test failures without stopping the caller.
 */
#include "script_run.hpp"

#include <algorithm>
#include <cmath>

#include "ad/tape.hpp"

#include "scripting/visitors/evaluator.hpp"
#include "scripting/visitors/fuzzyevaluator.hpp"
#include "scripting/visitors/ifconditiontransform.hpp"
#include "scripting/visitors/ifprocessor.hpp"

namespace jorvane::scripting::testing {

namespace {
namespace JORVANE_THIS_FILE {

// The prepared events' dates: the first, then one every kEventSpacing days.
const time::Date kFirstEvent(2025, 3, 31);
// From 2025-03-31 the second event falls on 2025-06-30.
constexpr int kEventSpacing = 91;

}  // namespace JORVANE_THIS_FILE
}  // namespace

PreparedScript prepare_script(const std::vector<std::string>& codes, bool ifs) {
  std::vector<CodedEvent> coded;
  time::Date date = JORVANE_THIS_FILE::kFirstEvent;
  for (const std::string& code : codes) {
    coded.push_back({code, date});
    date += JORVANE_THIS_FILE::kEventSpacing;
  }
  auto stream = EventStream::try_from(coded);
  EXPECT_TRUE(stream) << stream.error().to_string();
  PreparedScript script;
  // A script that does not parse comes back empty, after the failure above has been recorded.
  if (!stream) return script;
  script.events = std::move(*stream);
  VarIndexer indexer = VarIndexer().with_local_market_index(indices::MarketIndex(indices::MarketIndex::Kind::SOFR));
  // Must be set before visit_events, because the requests are collected during that visit.
  indexer.local_currency = currencies::Currency::USD;
  const auto indexed = indexer.visit_events(script.events.events());
  EXPECT_TRUE(indexed) << indexed.error().to_string();
  script.requests = indexer.requests;
  script.indexes = indexer.get_variable_indexes();
  // One processor sees all events, so the depth read after the loop covers the deepest of them.
  // Without this step if_depth keeps its default, and run_script hands that value to the smoothed
  // evaluator.
  if (ifs) {
    IfConditionTransform transform;
    IfProcessor processor;
    for (Event& e : script.events) {
      EXPECT_TRUE(transform.visit(e.node));
      EXPECT_TRUE(processor.visit(e.node));
    }
    script.if_depth = processor.max_depth();
  }
  return script;
}

// Builds one entry per event and sizes each list after that event's requests, so every request
// finds an answer.
std::vector<SimulationData> uniform_scenario(const std::vector<SimulationDataRequest>& requests,
                                             const MarketValues& values) {
  std::vector<SimulationData> scenario;
  for (const SimulationDataRequest& r : requests) {
    SimulationData data;
    data.dfs.assign(r.dfs.size(), values.df);
    data.fwds.assign(r.fwds.size(), values.fwd);
    data.fxs.assign(r.fxs.size(), values.fx);
    data.spots.assign(r.spots.size(), values.spot);
    data.numeraire = values.numeraire;
    scenario.push_back(std::move(data));
  }
  return scenario;
}

RunResult run_script(const PreparedScript& script, const std::vector<SimulationData>& scenario,
                     const RunOptions& options) {
  const std::size_t n = script.indexes.size();
  std::unique_ptr<SingleScenarioEvaluator> evaluator;
  if (options.smoothed) {
    // The width setters are called through the FuzzyEvaluator pointer, so they must come before
    // the move into the base pointer. A fixed width has no effect on a run that is not smoothed.
    auto fuzzy = std::make_unique<FuzzyEvaluator>(n, script.if_depth);
    if (options.fixed_width) {
      fuzzy->set_relative_width(false);
      fuzzy->set_fixed_width(*options.fixed_width);
    }
    evaluator = std::move(fuzzy);
  } else {
    evaluator = std::make_unique<SingleScenarioEvaluator>(n);
  }
  evaluator->set_scenario(scenario);
  evaluator->set_payment_target(options.payment_target);
  evaluator->set_cutoff_date(options.cutoff);
  evaluator->set_record_payments(true);
  auto variables = evaluator->visit_events(script.events.events(), script.indexes);
  const auto payments = evaluator->recorded_payments();
  // The payments are copied out while the evaluator still exists. A failed evaluation is passed on
  // in variables rather than reported here.
  return {std::move(variables), evaluator->payment_total(), {payments.begin(), payments.end()}};
}

// One backward pass gives all adjoints, and each is compared with (f(x + h) - f(x - h)) / 2h for
// its input.
void expect_partials_match_central_differences(
    const std::function<ad::Dual(const std::vector<ad::Dual>&)>& evaluate, const std::vector<double>& point) {
  const auto plain = [&](const std::vector<double>& x) {
    return evaluate({x.begin(), x.end()}).value();  // constants: the tape is not recording
  };
  ad::Tape<>::start_recording_fwd();
  // Created after recording starts so that they become inputs on the tape; the adjoints must
  // likewise be read before the rewind below.
  const std::vector<ad::Dual> inputs(point.begin(), point.end());
  const ad::Dual result = evaluate(inputs);
  EXPECT_TRUE(result.backward_to_mark());
  std::vector<double> adjoints;
  // An input without an adjoint counts as 0, which the finite difference then has to confirm.
  for (const ad::Dual& x : inputs) adjoints.push_back(ad::plain_value(x.adjoint().value_or(ad::Fwd2(0.0))));
  ad::Tape<>::stop_recording_fwd();
  ad::Tape<>::rewind_to_init_fwd();
  EXPECT_NEAR(result.value(), plain(point), 1e-12 * std::max(1.0, std::abs(result.value())));
  for (std::size_t i = 0; i < point.size(); ++i) {
    // The step scales with large inputs but never falls below 1e-6: 250 gives 2.5e-4, 0.02 gives
    // 1e-6.
    const double h = 1e-6 * std::max(std::abs(point[i]), 1.0);
    auto up = point, down = point;
    up[i] += h;
    down[i] -= h;
    const double fd = (plain(up) - plain(down)) / (2.0 * h);
    EXPECT_NEAR(adjoints[i], fd, 1e-8 * std::max(1.0, std::abs(fd))) << "input " << i;
  }
}

// Returns NaN after recording the failure, since a fatal assertion cannot be used in a function
// that returns a value. NaN equals nothing, so a later equality check fails as well.
double number_in(const RunResult& run, const std::string& name) {
  if (!run.variables) {
    ADD_FAILURE() << run.variables.error().to_string();
    return std::nan("");
  }
  const auto it = run.variables->find(name);
  if (it == run.variables->end() || !it->second.is_number()) {
    ADD_FAILURE() << name << " holds no number";
    return std::nan("");
  }
  return it->second.as_number().value();
}

}  // namespace jorvane::scripting::testing
