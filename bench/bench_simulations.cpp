// The ChaCha12 generator (64-bit outputs and uniforms per second),
// generate_paths for 10,000 paths of 60 monthly dates under Hull-White and
// Brownian-motion models, and the Hull-White calibration of a swaption basket.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "math/interpolation/interpolator.hpp"
#include "models/brownianmotion/brownianmotionmodel.hpp"
#include "models/hullwhite/calibration/hullwhitecalibration.hpp"
#include "models/hullwhite/hullwhite.hpp"
#include "quotes/quotestore.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "simulations/chacha12rng.hpp"
#include "simulations/simulationbuilder.hpp"

namespace {

using jorvane::simulations::ChaCha12Rng;
using jorvane::time::Date;
using jorvane::time::DayCounter;

// Times three parts of a simulation separately: drawing random numbers, generating paths and
// calibrating a model. Both path benchmarks go through run_paths with the same dates, path count
// and seed, so their times differ by the model alone. One discount curve, built on first use,
// serves the Hull-White paths and the calibration. Setup stays outside the timed loops, except for
// the model being calibrated, which is made anew each time.
constexpr int kDraws = 4096;

void BM_ChaCha12NextU64(benchmark::State& state) {
  ChaCha12Rng rng(42);
  for (auto _ : state) {
    std::uint64_t acc = 0;
    // The xor folds every output into one value, so no draw can be dropped as unused. A batch of
    // draws also makes the cost of the benchmark loop small beside them.
    for (int i = 0; i < kDraws; ++i) acc ^= rng.next_u64();
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_ChaCha12NextU64);

void BM_ChaCha12Uniform(benchmark::State& state) {
  ChaCha12Rng rng(42);
  for (auto _ : state) {
    double acc = 0.0;
    // The sum plays the part of the xor above, for doubles.
    for (int i = 0; i < kDraws; ++i) acc += rng.uniform(0.0, 1.0);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_ChaCha12Uniform);

// Nodes lie 91 days apart on a flat 3% rate, from 1.0 at i = 0 to exp(-0.03 * 3640 / 365), about
// 0.741, at i = 40. Log-linear interpolation keeps the rate flat between them.
const jorvane::rates::DiscountTermStructure<double>& curve() {
  static const auto c = [] {
    const Date ref(2025, 1, 2);
    std::vector<Date> dates;
    std::vector<double> dfs;
    for (int i = 0; i <= 40; ++i) {
      dates.push_back(ref + static_cast<std::int64_t>(91 * i));
      dfs.push_back(std::exp(-0.03 * 91 * i / 365.0));
    }
    return *jorvane::rates::DiscountTermStructure<double>::create(dates, dfs, DayCounter::Actual365,
                                                                  jorvane::math::Interpolator::LogLinear, true);
  }();
  return c;
}

constexpr std::uint64_t kPaths = 10'000;
constexpr int kDates = 60;

// Items are path steps.
void run_paths(benchmark::State& state, const jorvane::models::PathGenerator<double>& model) {
  std::vector<double> times;
  // The divisor is a double; integer division would give 0 for the first 11 dates. The times run
  // from 1/12 to 5 years.
  for (int i = 1; i <= kDates; ++i) times.push_back(i / 12.0);
  for (auto _ : state) {
    // The fixed seed gives each iteration the same work.
    auto paths = jorvane::simulations::generate_paths(model, times, kPaths, 42);
    benchmark::DoNotOptimize(paths);
  }
  // One iteration counts 10,000 * 60 = 600,000 steps. The cast keeps the product signed, as kPaths
  // is unsigned.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPaths) * kDates);
}

void BM_GeneratePathsHullWhite(benchmark::State& state) {
  const auto model = jorvane::models::hullwhite::HullWhite(0.03, curve()).with_constant_volatility(0.01);
  run_paths(state, model);
}
BENCHMARK(BM_GeneratePathsHullWhite)->Unit(benchmark::kMillisecond);

// The two constants belong together: 0.04 is 0.2 squared, so the variance from 1.0 to 1.5 is 0.02.
// A change to one needs the other changed too.
class FlatVolatility final : public jorvane::models::TimeDependentVolatility<double> {
 public:
  jorvane::utils::Result<double> vol(double) const override { return 0.2; }
  jorvane::utils::Result<double> integrated_variance(double from, double to) const override {
    return 0.04 * (to - from);
  }
};

void BM_GeneratePathsBrownianMotion(benchmark::State& state) {
  // The volatility is handed over as a unique_ptr, so the caller keeps no hold on it.
  const jorvane::models::brownianmotion::BrownianMotion<double> model(0.01, std::make_unique<FlatVolatility>(), 100.0,
                                                                      0.03);
  run_paths(state, model);
}
BENCHMARK(BM_GeneratePathsBrownianMotion)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A 10-swaption basket (1Y to 10Y into 5Y) calibrated with its sensitivities.
void BM_HullWhiteCalibration10Swaptions(benchmark::State& state) {
  const Date reference(2025, 1, 2);
  jorvane::quotes::QuoteStore quotes(reference);
  std::vector<std::string> ids;
  for (int y = 1; y <= 10; ++y) {
    ids.push_back(fmt::format("Swaption_USD_SOFR_{}Y_5Y_Absolute_0.03_Black", y));
    // Volatilities fall with expiry, from 0.29 for 1Y to 0.20 for 10Y.
    quotes.add_quote(
        {*jorvane::quotes::QuoteDetails::parse(ids.back(), '_'), {0.3 - 0.01 * y, std::nullopt, std::nullopt}});
  }
  auto instruments = *jorvane::models::hullwhite::build_calibration_instruments(
      ids, quotes, jorvane::quotes::Level::Mid, std::nullopt, reference);
  // Here i starts at 0 where y started at 1, so the values again run from 0.29 down to 0.20.
  for (std::size_t i = 0; i < instruments.size(); ++i) instruments[i].value = 0.29 - 0.01 * static_cast<double>(i);
  for (auto _ : state) {
    // Constructed inside the loop so that no iteration starts from a model that is already
    // calibrated.
    jorvane::models::hullwhite::HullWhite model(0.03, curve());
    auto result = jorvane::models::hullwhite::calibrate_to_instruments(model, instruments, reference, curve());
    if (!result) state.SkipWithError(result.error().to_string().c_str());
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_HullWhiteCalibration10Swaptions)->Unit(benchmark::kMillisecond);

}  // namespace
