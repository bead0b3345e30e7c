// The worker pool's throughput: blocks per second for a CPU-bound block, on
// pools of 1, 2, 4 and 8 threads, plain and recording on each worker's tape.
// Scaling efficiency is the rate on n threads over n times the rate on one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>

#include "ad/dual.hpp"
#include "ad/tape.hpp"
#include "parallel/workerpool.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::parallel::WorkerPool;
using jorvane::utils::Result;

constexpr std::size_t block_size = 256;
constexpr std::size_t n_blocks = 128;
constexpr int steps_per_item = 64;

Result<double> plain_block(std::size_t, std::size_t begin, std::size_t end) {
  double total = 0.0;
  for (std::size_t i = begin; i < end; ++i) {
    double x = 1e-3 * static_cast<double>(i % 1000);
    for (int step = 0; step < steps_per_item; ++step) x = std::exp(-x) * 0.5 + 0.25;
    total += x;
  }
  return total;
}

// One path's worth of recording per item, swept back and rewound as a Monte
// Carlo block does.
Result<double> recording_block(std::size_t, std::size_t begin, std::size_t end) {
  jorvane::ad::Tape<>::start_recording_fwd();
  const Dual rate(0.03);
  jorvane::ad::Tape<>::set_mark_fwd();
  double total = 0.0;
  for (std::size_t i = begin; i < end; ++i) {
    Dual x = rate * (1e-3 * static_cast<double>(i % 1000));
    for (int step = 0; step < steps_per_item; ++step) x = Dual::exp(-x) * 0.5 + 0.25;
    if (!x.backward_to_mark()) return 0.0;
    total += x.value();
    jorvane::ad::Tape<>::rewind_to_mark_fwd();
  }
  jorvane::ad::Tape<>::propagate_mark_to_start_fwd();
  return total + jorvane::ad::plain_value(*rate.adjoint());
}

template <Result<double> (*Block)(std::size_t, std::size_t, std::size_t)>
void BM_Blocks(benchmark::State& state) {
  auto pool = WorkerPool::create(static_cast<std::size_t>(state.range(0)));
  if (!pool) {
    state.SkipWithError(pool.error().to_string().c_str());
    return;
  }
  for (auto _ : state) {
    auto results = jorvane::parallel::parallel_blocks(**pool, n_blocks * block_size, block_size, Block);
    benchmark::DoNotOptimize(results);
  }
  state.counters["blocks_per_second"] =
      benchmark::Counter(static_cast<double>(n_blocks), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Blocks<plain_block>)->Name("BM_PlainBlocks")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blocks<recording_block>)->Name("BM_RecordingBlocks")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
