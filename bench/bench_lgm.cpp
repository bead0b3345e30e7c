// The LGM draws and formulas per call: the scrambled-Sobol normal, zeta, the
// numeraire and zero bonds on a 20-piece sigma schedule over a 40-year
// log-linear curve (plain numbers, and Dual on a recording tape), short-rate
// path generation per step and one FX log-Euler step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ad/dual.hpp"
#include "models/lgm/lgmdraws.hpp"
#include "models/lgm/lgmfxmodel.hpp"
#include "models/lgm/lgmratemodel.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::models::lgm::LgmFxModel;
using jorvane::models::lgm::LgmRateModel;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;

// Must equal the number of entries lgm_times() returns, since the item counts are computed from
// it.
constexpr int kCalls = 1000;

// Quarterly pillars to 40 years.
template <class T>
jorvane::rates::DiscountTermStructure<T> lgm_curve(double level) {
  const Date ref(2025, 1, 2);
  std::vector<Date> dates;
  std::vector<T> dfs;
  // The last pillar is 91 * 160 = 14560 days out, about 39.9 years. The first is the reference
  // date itself, with a discount factor of 1.
  for (int i = 0; i <= 160; ++i) {
    dates.push_back(ref + static_cast<std::int64_t>(91 * i));
    const double t = DayCounter(DayCounter::Actual365).year_fraction(ref, dates.back());
    // The zero rate rises linearly with time: at level 0.02 and t = 10 the exponent is -0.2 -
    // 0.04, a discount factor of about 0.787.
    dfs.push_back(T(std::exp(-level * t - 0.0004 * t * t)));
  }
  return *jorvane::rates::DiscountTermStructure<T>::create(dates, dfs, DayCounter::Actual365,
                                                           jorvane::math::Interpolator::LogLinear, true);
}

// Twenty pieces of 1.5 years.
template <class T>
typename LgmRateModel<T>::SigmaSchedule lgm_schedule() {
  typename LgmRateModel<T>::SigmaSchedule schedule;
  // Times run from 0 to 28.5 and sigma from 0.008 to 0.0118, so neighbouring pieces always differ.
  for (int i = 0; i < 20; ++i) schedule.emplace_back(1.5 * i, T(0.008 + 0.0002 * i));
  return schedule;
}

std::vector<double> lgm_times() {
  std::vector<double> t;
  // Runs from 0.03 to 30 years, about 50 times for each 1.5-year piece, so the calls are spread
  // over the whole sigma schedule and not just its start.
  for (int i = 0; i < kCalls; ++i) t.push_back(0.03 * (i + 1));
  return t;
}

void BM_SobolNormal(benchmark::State& state) {
  std::uint32_t sample = 0;
  for (auto _ : state) {
    // Dimensions 0 to 99 of one sample; the factor 100 in the item count below has to match this
    // bound.
    for (std::uint64_t d = 0; d < 100; ++d)
      benchmark::DoNotOptimize(jorvane::models::lgm::sobol_normal(sample, d, 0, 42, 1.0));
    ++sample;
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_SobolNormal);

// Each call of `f` on the model, per time; on Dual the tape records and is
// rewound after each round.
template <class T, class F>
void lgm_per_call(benchmark::State& state, F f) {
  const bool recording = std::is_same_v<T, Dual>;
  // Recording starts before the curve and the model are built, so that their numbers are on the
  // tape when the calls use them.
  if (recording) Tape::start_recording_fwd();
  const auto curve = lgm_curve<T>(0.02);
  const auto model = *LgmRateModel<T>::new_piecewise(T(0.03), lgm_schedule<T>(), curve);
  const T x(0.01);
  const auto times = lgm_times();
  // The mark separates the set-up from the calls. Rewinding to it after each round drops the
  // records of those 1,000 calls but keeps the curve and model, which the next round still needs;
  // a rewind to the start would discard these too.
  if (recording) Tape::set_mark_fwd();
  for (auto _ : state) {
    for (double t : times) benchmark::DoNotOptimize(f(model, x, t));
    if (recording) Tape::rewind_to_mark_fwd();
  }
  if (recording) {
    Tape::stop_recording_fwd();
    // Clears the set-up as well, so the next benchmark starts with an empty tape.
    Tape::rewind_to_init_fwd();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

template <class T>
void BM_LgmZeta(benchmark::State& state) {
  // Zeta depends on time alone, so the state argument is left unnamed.
  lgm_per_call<T>(state, [](const auto& m, const auto&, double t) { return m.zeta(t); });
}
BENCHMARK(BM_LgmZeta<double>);
BENCHMARK(BM_LgmZeta<Dual>);

template <class T>
void BM_LgmNumeraire(benchmark::State& state) {
  lgm_per_call<T>(state, [](const auto& m, const auto& x, double t) { return m.numeraire(x, t); });
}
BENCHMARK(BM_LgmNumeraire<double>);
BENCHMARK(BM_LgmNumeraire<Dual>);

template <class T>
void BM_LgmPDiscount(benchmark::State& state) {
  // The latest maturity is 30 + 5 = 35 years, inside the curve's 39.9.
  lgm_per_call<T>(state, [](const auto& m, const auto& x, double t) { return m.P_discount(x, t, t + 5.0); });
}
BENCHMARK(BM_LgmPDiscount<double>);
BENCHMARK(BM_LgmPDiscount<Dual>);

// Monthly short rates to 30 years, per step.
void BM_LgmGenerate(benchmark::State& state) {
  const auto curve = lgm_curve<double>(0.02);
  const auto model = *LgmRateModel<double>::new_piecewise(0.03, lgm_schedule<double>(), curve);
  std::vector<double> times;
  std::vector<double> draws;
  for (int i = 1; i <= 360; ++i) {
    times.push_back(i / 12.0);
    // A fixed sine sequence stands in for random draws: it is repeatable and stays within -1 and
    // 1.
    draws.push_back(std::sin(0.7 * i));
  }
  std::vector<double> out(times.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.generate(times, draws, out));
    // Makes the compiler treat the contents of out as read, so the writes to it cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(times.size()));
}
BENCHMARK(BM_LgmGenerate);

// One quarterly FX step at each time.
template <class T>
void BM_LgmFxStep(benchmark::State& state) {
  const bool recording = std::is_same_v<T, Dual>;
  if (recording) Tape::start_recording_fwd();
  const auto domestic_curve = lgm_curve<T>(0.02);
  const auto foreign_curve = lgm_curve<T>(0.01);
  const auto domestic = *LgmRateModel<T>::new_piecewise(T(0.03), lgm_schedule<T>(), domestic_curve);
  const auto foreign = *LgmRateModel<T>::new_piecewise(T(0.01), lgm_schedule<T>(), foreign_curve);
  const LgmFxModel<T> fx(domestic, foreign, T(0.1), T(1.1), T(0.3));
  const T x_d(0.01);
  const T x_f(-0.005);
  const auto times = lgm_times();
  // As in lgm_per_call, both curves, both rate models and the FX model lie below the mark and
  // survive each rewind.
  if (recording) Tape::set_mark_fwd();
  for (auto _ : state) {
    // Each step starts again from fx.spot(), so the 1,000 steps are independent and do not form a
    // path.
    for (double t : times) benchmark::DoNotOptimize(fx.evolve_fx_spot_log_euler(fx.spot(), x_d, x_f, t, 0.25, 0.1));
    if (recording) Tape::rewind_to_mark_fwd();
  }
  if (recording) {
    Tape::stop_recording_fwd();
    Tape::rewind_to_init_fwd();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_LgmFxStep<double>);
BENCHMARK(BM_LgmFxStep<Dual>);

}  // namespace
