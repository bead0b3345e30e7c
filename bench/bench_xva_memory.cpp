// The XVA working-set estimate against what a run takes, for the sets too
// large for the table test (tests/cpp/xvamemory, whose counting allocator
// and books this program shares): 1,000 and 5,000 USD swaps and 1,000
// EUR/USD cross-currency swaps, each from its own day, a mixed and a
// margined set, values alone and with every sensitivity, on 1, 8 and 16
// workers and 256 to 16,384 paths. Each row reports the workers the budget
// lets the run take, the estimate on them, the peak of what the run
// allocated and of its resident growth; a row whose estimate is below what
// the run took or past twice it fails. The desk-size rows (5,000 swaps at
// 2,048 paths; 1,000 cross-currency swaps at 2,048 and 16,384), at the
// default budget on 16 workers, fail too where the resident growth passes
// the budget. A failed row fails the program.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "utils/budget.hpp"
#include "xvamemory/xvamemory.hpp"

namespace {

using jorvane::xva::memory::Book;
using jorvane::xva::memory::Measured;
using jorvane::xva::memory::Row;

bool any_failed = false;

void fail(benchmark::State& state, const std::string& why) {
  any_failed = true;
  state.SkipWithError(why.c_str());
}

void BM_XvaMemory(benchmark::State& state, Row row, bool desk) {
  Measured m;
  for (auto _ : state) m = jorvane::xva::memory::measure(row);
  if (!m.failed.empty()) {
    fail(state, m.failed);
    return;
  }
  constexpr double mb = 1e6;
  state.counters["workers"] = static_cast<double>(m.workers);
  state.counters["estimate_MB"] = static_cast<double>(m.estimate) / mb;
  state.counters["taken_MB"] = static_cast<double>(m.taken) / mb;
  state.counters["ratio"] = static_cast<double>(m.estimate) / static_cast<double>(m.taken);
  if (m.resident_growth) state.counters["resident_MB"] = static_cast<double>(*m.resident_growth) / mb;
  if (m.estimate < m.taken || m.estimate > 2 * m.taken) {
    fail(state, "the estimate is not between what the run took and twice that");
  } else if (desk && (!m.resident_growth || *m.resident_growth >= *jorvane::utils::memory_budget())) {
    fail(state, "the run's resident growth is not under the memory budget");
  }
}

// name: the row, and whether it is a desk-size run.
const bool registered = [] {
  const struct {
    const char* name;
    Row row;
    bool desk;
  } rows[] = {
      {"usd_1000", {"1,000 USD swaps", Book{.swaps = 1000}, 2048, true, 8}, false},
      {"usd_1000_values", {"1,000 USD swaps", Book{.swaps = 1000}, 2048, false, 1}, false},
      {"usd_1000_16384", {"1,000 USD swaps", Book{.swaps = 1000}, 16384, true, 16}, false},
      {"usd_5000", {"5,000 USD swaps", Book{.swaps = 5000}, 2048, true, 16}, true},
      {"xccy_1000", {"1,000 EUR/USD swaps", Book{.cross_currency = 1000}, 2048, true, 16}, true},
      {"xccy_1000_values", {"1,000 EUR/USD swaps", Book{.cross_currency = 1000}, 256, false, 1}, false},
      {"xccy_1000_16384", {"1,000 EUR/USD swaps", Book{.cross_currency = 1000}, 16384, true, 16}, true},
      {"mixed", {"mixed", Book{.swaps = 1000, .cross_currency = 100}, 2048, true, 16}, false},
      {"margined", {"margined", Book{.swaps = 1000, .cross_currency = 100, .margined = true}, 2048, true, 8}, false},
  };
  for (const auto& r : rows) {
    benchmark::RegisterBenchmark((std::string("BM_XvaMemory/") + r.name).c_str(), BM_XvaMemory, r.row, r.desk)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return any_failed ? 1 : 0;
}
