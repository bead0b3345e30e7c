// Cost of differentiation: value, recording and backward sweep against the
// plain-double evaluation of the same kernel, and the recording rate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "ad/dual.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::ad::Tape;

// Times two kernels, a discounted sum and a product/quotient chain, each written once as a
// template and run with double and with Dual. A recording run starts the tape, builds fresh
// inputs, evaluates, stops recording, sweeps backward and reads one adjoint, in that order, on
// every iteration. The runs share tape state through static Tape<> calls, so the recording ones
// rewind it after their loops. main passes the timings through RatioReporter, which keeps one
// figure per benchmark name, and then prints Dual time over double time.
constexpr int cashflow_count = 1000;
constexpr int chain_steps = 10;

// Amounts run from 2.5 to 3.499, rates from 0.02 to 0.03998 and times from 0.025 to 25, so no two
// terms of the sum are alike.
struct Cashflows {
  std::vector<double> amounts, rates, times;
  Cashflows() {
    for (int i = 0; i < cashflow_count; ++i) {
      amounts.push_back(2.5 + 0.001 * i);
      rates.push_back(0.02 + 0.00002 * i);
      times.push_back(0.25 * (i + 1) / 10.0);
    }
  }
};
const Cashflows cashflows;

// Every factor and divisor lies within 2% of 1, so ten steps keep the running product near its
// start value.
struct Chain {
  std::vector<double> factors, divisors;
  Chain() {
    for (int i = 0; i < chain_steps; ++i) {
      factors.push_back(1.01 + 0.001 * i);
      divisors.push_back(0.99 + 0.002 * i);
    }
  }
};
const Chain chain;

// Only the rates have type T; amounts and times stay double, so derivatives are taken with respect
// to the rates alone. The unqualified exp lets the argument type select the overload. The loop
// runs to cashflow_count, so rates must hold at least that many elements.
template <class T>
T discounted_sum(const std::vector<T>& rates) {
  using std::exp;
  T total = T(0.0);
  for (int i = 0; i < cashflow_count; ++i) total += cashflows.amounts[i] * exp(-rates[i] * cashflows.times[i]);
  return total;
}

// Start, factors and divisors are all of type T, which gives 21 inputs and 20 operations. Both
// vectors need at least chain_steps elements.
template <class T>
T product_chain(const T& start, const std::vector<T>& factors, const std::vector<T>& divisors) {
  T x = start;
  for (int i = 0; i < chain_steps; ++i) x = x * factors[i] / divisors[i];
  return x;
}

void BM_CashflowsDouble(benchmark::State& state) {
  std::vector<double> rates = cashflows.rates;
  for (auto _ : state) {
    // Exposing the array to the optimiser keeps it from computing the sum once and moving it out
    // of the loop.
    benchmark::DoNotOptimize(rates.data());
    double v = discounted_sum(rates);
    benchmark::DoNotOptimize(v);
  }
}

void BM_CashflowsDualRecordAndSweep(benchmark::State& state) {
  // Allocated before the loop, so the iterations only assign elements.
  std::vector<Dual> rates(cashflow_count);
  std::size_t nodes = 0;
  for (auto _ : state) {
    Tape<>::start_recording_fwd();
    // The inputs are rebuilt after recording starts, so that they belong to this iteration's
    // recording and have adjoints to read after the sweep.
    for (int i = 0; i < cashflow_count; ++i) rates[i] = Dual(cashflows.rates[i]);
    Dual total = discounted_sum(rates);
    Tape<>::stop_recording_fwd();
    auto swept = total.backward_to_mark();
    benchmark::DoNotOptimize(swept);
    // The derivative by the first rate is -amount * time * exp(-rate * time), here -2.5 * 0.025 *
    // exp(-0.0005), about -0.0625.
    double first = plain_value(*rates[0].adjoint());
    benchmark::DoNotOptimize(first);
    nodes += jorvane::ad::TapeHolder<jorvane::ad::Fwd2>::current()->len();
  }
  Tape<>::rewind_to_init_fwd();
  // kIsRate divides the node total by the elapsed time of the whole loop, so the rate includes the
  // sweep as well as the recording.
  state.counters["nodes_per_second"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

void BM_CashflowsDualTapeOff(benchmark::State& state) {
  // Recording is switched off before the Duals are built, so the loop measures the cost of the
  // type without the tape.
  Tape<>::stop_recording_fwd();
  std::vector<Dual> rates;
  for (double r : cashflows.rates) rates.emplace_back(r);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rates.data());
    Dual v = discounted_sum(rates);
    benchmark::DoNotOptimize(v);
  }
}

void BM_ChainDouble(benchmark::State& state) {
  double start = 1.3;
  std::vector<double> factors = chain.factors, divisors = chain.divisors;
  for (auto _ : state) {
    benchmark::DoNotOptimize(start);
    benchmark::DoNotOptimize(factors.data());
    double v = product_chain(start, factors, divisors);
    benchmark::DoNotOptimize(v);
  }
}

void BM_ChainDualRecordAndSweep(benchmark::State& state) {
  std::vector<Dual> factors(chain_steps), divisors(chain_steps);
  std::size_t nodes = 0;
  for (auto _ : state) {
    Tape<>::start_recording_fwd();
    Dual start(1.3);
    for (int i = 0; i < chain_steps; ++i) {
      factors[i] = Dual(chain.factors[i]);
      divisors[i] = Dual(chain.divisors[i]);
    }
    Dual v = product_chain(start, factors, divisors);
    Tape<>::stop_recording_fwd();
    auto swept = v.backward_to_mark();
    benchmark::DoNotOptimize(swept);
    // The chain is linear in start, so this adjoint equals v / 1.3.
    double s = plain_value(*start.adjoint());
    benchmark::DoNotOptimize(s);
    nodes += jorvane::ad::TapeHolder<jorvane::ad::Fwd2>::current()->len();
  }
  Tape<>::rewind_to_init_fwd();
  state.counters["nodes_per_second"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

// main finds its timings by these function names, so a renamed benchmark must be renamed there
// too.
BENCHMARK(BM_CashflowsDouble);
BENCHMARK(BM_CashflowsDualTapeOff);
BENCHMARK(BM_CashflowsDualRecordAndSweep);
BENCHMARK(BM_ChainDouble);
BENCHMARK(BM_ChainDualRecordAndSweep);

// Keeps the time per iteration of every benchmark for the closing ratios:
// the median when repetitions are asked for, else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  // Times are in each run's own time unit, which cancels in a ratio only if both benchmarks use
  // the same one.
  std::map<std::string, double> seconds;
  std::map<std::string, double> rates;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const std::string& name = run.run_name.function_name;
      // A median replaces whatever is stored, and later single runs can't replace it. Runs of 10,
      // 12 and 11 are stored in turn, then the median 11 stays.
      if (median || !medians_.contains(name)) {
        seconds[name] = run.GetAdjustedRealTime();
        auto it = run.counters.find("nodes_per_second");
        if (it != run.counters.end()) rates[name] = it->second;
      }
      if (median) medians_.insert(name);
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::set<std::string> medians_;
};

// The library applies --benchmark_color to its own reporter only; this one
// reads it the same way: colour on a terminal unless told otherwise.
benchmark::ConsoleReporter::OutputOptions console_options(int argc, char** argv) {
  constexpr std::string_view flag = "--benchmark_color=";
  std::string_view color = "auto";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A later flag overrides an earlier one, as the loop doesn't stop at the first match.
    if (arg.starts_with(flag)) color = arg.substr(flag.size());
  }
  const bool on = color == "auto" ? isatty(STDOUT_FILENO) != 0
                                  : color == "true" || color == "yes" || color == "on" || color == "1";
  return on ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before Initialize, which removes the flags it recognises from argv.
  const auto options = console_options(argc, argv);
  benchmark::Initialize(&argc, argv);
  // A misspelt or misread option must fail the run, not be skipped silently.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(options);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* ad, const char* plain) {
    auto a = reporter.seconds.find(ad), p = reporter.seconds.find(plain);
    // A benchmark left out by a filter has no entry, so the ratio becomes NaN instead of reading a
    // missing element.
    return a == reporter.seconds.end() || p == reporter.seconds.end() ? std::nan("") : a->second / p->second;
  };
  std::printf("ratio (value+recording+sweep over double), 1000 discounted cashflows: %.1f\n",
              ratio("BM_CashflowsDualRecordAndSweep", "BM_CashflowsDouble"));
  std::printf("ratio (value+recording+sweep over double), 10-step product/quotient chain: %.1f\n",
              ratio("BM_ChainDualRecordAndSweep", "BM_ChainDouble"));
  std::printf("ratio (Dual with tape off over double), 1000 discounted cashflows: %.1f\n",
              ratio("BM_CashflowsDualTapeOff", "BM_CashflowsDouble"));
  for (const auto& [name, rate] : reporter.rates) std::printf("nodes recorded per second, %s: %.3g\n", name.c_str(), rate);
  benchmark::Shutdown();
  return 0;
}
