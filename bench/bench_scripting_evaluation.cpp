// Valuing one scenario of a script and preparing a script's trees: a
// 40-event script with 10 if statements through the exact and the smoothed
// evaluator, with the tape off and recording; the variable indexer and the
// two if passes over 1,000 events.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ad/tape.hpp"
#include "scripting/nodes/event.hpp"
#include "scripting/visitors/evaluator.hpp"
#include "scripting/visitors/fuzzyevaluator.hpp"
#include "scripting/visitors/ifconditiontransform.hpp"
#include "scripting/visitors/ifprocessor.hpp"
#include "scripting/visitors/simulationdata.hpp"
#include "scripting/visitors/varindexer.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::ad::Tape;
using namespace jorvane::scripting;
using jorvane::time::Date;

// A quarterly coupon on a rate with a barrier on a spot; every fourth event
// checks the barrier.
std::string event_code(int k) {
  // Only the first event sets the starting values. Later events read and update them, so the
  // events must run in order from k = 0.
  std::string code = k == 0 ? "notional = 100; alive = 1; hits = 0; total = 0; barrier = 100;\n" : "";
  code += R"(s = Spot("AAPL"); r = RateIndex("SOFR", "2025-03-31", "2025-06-30");
tau = cvg("2025-03-31", "2025-06-30", "Actual360");
coupon = notional * max(r + 0.001, 0) * tau * alive;
)";
  // With 40 events this holds for k = 0, 4, ..., 36, which gives the 10 ifs reported as a counter;
  // 1,000 events give 250.
  if (k % 4 == 0) code += "if s > barrier { alive = alive * 0.5; } else { hits += 1; }\n";
  // The product with 0 leaves the payment unchanged but still makes the script ask for a discount
  // factor.
  code += "total pays coupon + Df(\"2030-01-02\") * 0;\n";
  return code;
}

// Builds and parses n events dated 91 days apart from 2025-03-31.
EventStream script_events(int n) {
  std::vector<CodedEvent> coded;
  Date date(2025, 3, 31);
  for (int k = 0; k < n; ++k) {
    coded.push_back({event_code(k), date});
    date += 91;
  }
  return *EventStream::try_from(coded);
}

// What an evaluation needs besides market values: the trees, the data they ask for, the variable
// slots and the nesting depth of the ifs.
struct Prepared {
  EventStream events;
  std::vector<SimulationDataRequest> requests;
  VariableIndexes indexes;
  std::size_t depth = 0;
};

// Indexed, and with `passes` also through the two if passes.
Prepared prepared(int n, bool passes = true) {
  Prepared p{script_events(n), {}, {}, 0};
  VarIndexer indexer = VarIndexer().with_local_market_index(jorvane::indices::MarketIndex::other("local"));
  indexer.local_currency = jorvane::currencies::Currency::USD;
  (void)indexer.visit_events(p.events.events());
  // One instance of each pass serves all events, so the depth read at the end covers the whole
  // script. Within an event the transform runs before the processor.
  IfConditionTransform transform;
  IfProcessor processor;
  for (Event& e : p.events) {
    // Leaves the trees without the if passes, for the benchmark that times those passes itself.
    if (!passes) break;
    (void)transform.visit(e.node);
    (void)processor.visit(e.node);
  }
  p.requests = indexer.requests;
  p.indexes = indexer.get_variable_indexes();
  p.depth = processor.max_depth();
  return p;
}

// Gives one entry per request, in the same order, with as many values in each list as the request
// holds, so that positions in the two line up.
std::vector<SimulationData> scenario_for(const Prepared& p) {
  std::vector<SimulationData> scenario;
  for (const SimulationDataRequest& r : p.requests) {
    SimulationData d;
    d.dfs.assign(r.dfs.size(), Dual(0.97));
    d.fwds.assign(r.fwds.size(), Dual(0.03));
    d.fxs.assign(r.fxs.size(), Dual(1.1));
    // The script's barrier is 100, so the exact evaluator takes the first branch in all 10 ifs and
    // alive halves down to 0.5 to the power 10, about 0.001.
    d.spots.assign(r.spots.size(), Dual(100.5));  // every barrier blended
    scenario.push_back(std::move(d));
  }
  return scenario;
}

// The order of the tape calls matters: recording starts before the inputs are made, the mark
// follows them, and each iteration rewinds to that mark. The inputs thus stay on the tape while
// the nodes of the previous evaluation are dropped, so the tape does not grow with the iteration
// count.
void evaluate_one_scenario(benchmark::State& state, bool smoothed, bool recording) {
  const Prepared p = prepared(40);
  if (recording) Tape<>::start_recording_fwd();
  const auto scenario = scenario_for(p);  // inputs before the mark
  Tape<>::set_mark_fwd();
  for (auto _ : state) {
    Tape<>::rewind_to_mark_fwd();
    // A new evaluator per iteration starts without variable values from the last one; its
    // construction is timed too. The smoothed one also needs the if depth.
    std::unique_ptr<SingleScenarioEvaluator> evaluator =
        smoothed ? std::make_unique<FuzzyEvaluator>(p.indexes.size(), p.depth)
                 : std::make_unique<SingleScenarioEvaluator>(p.indexes.size());
    evaluator->set_scenario(scenario);
    auto values = evaluator->visit_events(p.events.events(), p.indexes);
    if (!values) state.SkipWithError(values.error().to_string().c_str());
    benchmark::DoNotOptimize(values);
  }
  if (recording) {
    // The rewind comes at the start of an iteration, so the nodes of the last evaluation are still
    // there. The length past the mark is the size of one scenario, and it must be read before the
    // cleanup below.
    const auto* tape = jorvane::ad::TapeHolder<jorvane::ad::Fwd2>::current();
    state.counters["path_nodes"] = static_cast<double>(tape->len() - tape->mark());
  }
  // Clears the mark, stops recording and rewinds, so that the next benchmark does not inherit this
  // one's tape.
  Tape<>::reset_mark_fwd();
  Tape<>::stop_recording_fwd();
  Tape<>::rewind_to_init_fwd();
  state.counters["events"] = 40;
  state.counters["ifs"] = 10;
}

void exact_plain(benchmark::State& state) { evaluate_one_scenario(state, false, false); }
void exact_recording(benchmark::State& state) { evaluate_one_scenario(state, false, true); }
void smoothed_plain(benchmark::State& state) { evaluate_one_scenario(state, true, false); }
void smoothed_recording(benchmark::State& state) { evaluate_one_scenario(state, true, true); }

void index_1000_events(benchmark::State& state) {
  const EventStream parsed = script_events(1000);
  for (auto _ : state) {
    // The clock stands still during the copy, so only the indexing is timed.
    state.PauseTiming();
    EventStream events = parsed;
    state.ResumeTiming();
    VarIndexer indexer;
    indexer.local_currency = jorvane::currencies::Currency::USD;
    if (!indexer.visit_events(events.events())) state.SkipWithError("indexing failed");
    benchmark::DoNotOptimize(indexer.requests);
  }
  state.counters["events"] = 1000;
}

void if_passes_1000_events(benchmark::State& state) {
  // Indexed but without the if passes, so the timed loop meets all 250 ifs in their parsed form.
  const Prepared p = prepared(1000, false);
  for (auto _ : state) {
    state.PauseTiming();
    EventStream events = p.events;
    state.ResumeTiming();
    // Made anew in each iteration, so no depth is carried over from the one before.
    IfConditionTransform transform;
    IfProcessor processor;
    for (Event& e : events) {
      (void)transform.visit(e.node);
      (void)processor.visit(e.node);
    }
    benchmark::DoNotOptimize(processor.max_depth());
  }
  state.counters["events"] = 1000;
}

}  // namespace

BENCHMARK(exact_plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(exact_recording)->Unit(benchmark::kMicrosecond);
BENCHMARK(smoothed_plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(smoothed_recording)->Unit(benchmark::kMicrosecond);
BENCHMARK(index_1000_events)->Unit(benchmark::kMillisecond);
BENCHMARK(if_passes_1000_events)->Unit(benchmark::kMillisecond);
