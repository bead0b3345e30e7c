// The option formulas per call (plain, Dual, Dual on a recording tape), the
// Hull-White bond put and 10Yx10Y annual swaption on a 40-pillar log-linear
// curve, the calibration of a ten-swaption basket with its sensitivities to
// the curve and the volatilities, and Hull-White and Brownian-motion path
// generation per step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "models/blackformula.hpp"
#include "models/brownianmotion/brownianmotionmodel.hpp"
#include "models/hullwhite/hullwhite.hpp"
#include "models/hullwhite/calibration/hullwhitecalibration.hpp"
#include "quotes/quotestore.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "volatility/volatilitybuilder.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::models::hullwhite::HullWhite;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;

constexpr int kCalls = 1000;

// Strikes spread around the forward so that both branches of N are taken.
std::vector<double> strikes() {
  std::vector<double> k;
  // Strikes run from 60 to 139.92 in steps of 0.08. With forward 100, volatility 0.2 and two
  // years, d1 changes sign at 100 * exp(0.04) = 104.1 and d2 at 100 * exp(-0.04) = 96.1, so both
  // arguments of N take either sign.
  for (int i = 0; i < kCalls; ++i) k.push_back(60.0 + 80.0 * i / kCalls);
  return k;
}

void BM_BlackCallPlain(benchmark::State& state) {
  const auto k = strikes();
  for (auto _ : state) {
    for (double strike : k) benchmark::DoNotOptimize(jorvane::models::black_call(100.0, strike, 0.2, 2.0));
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_BlackCallPlain);

// Call or put is fixed at compile time, while recording is an ordinary flag checked once on each
// side of the strike loop.
template <bool Call>
void black_dual(benchmark::State& state, bool recording) {
  const auto k = strikes();
  for (auto _ : state) {
    // Recording starts before the forward and the volatility are created, so both are inputs on
    // the tape. Strike and time stay plain doubles and get no sensitivities.
    if (recording) Tape::start_recording_fwd();
    const Dual f(100.0);
    const Dual sigma(0.2);
    for (double strike : k) {
      auto r = Call ? jorvane::models::black_call_ad(f, sigma, strike, 2.0)
                    : jorvane::models::black_put_ad(f, sigma, strike, 2.0);
      benchmark::DoNotOptimize(r);
    }
    if (recording) {
      Tape::stop_recording_fwd();
      // No backward sweep is run, so the recording figures show the cost of writing the tape and
      // rewinding it, not of computing derivatives from it.
      Tape::rewind_to_init_fwd();
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
void BM_BlackCallDual(benchmark::State& state) { black_dual<true>(state, false); }
void BM_BlackCallDualRecording(benchmark::State& state) { black_dual<true>(state, true); }
void BM_BlackPutDual(benchmark::State& state) { black_dual<false>(state, false); }
void BM_BlackPutDualRecording(benchmark::State& state) { black_dual<false>(state, true); }
BENCHMARK(BM_BlackCallDual);
BENCHMARK(BM_BlackCallDualRecording);
BENCHMARK(BM_BlackPutDual);
BENCHMARK(BM_BlackPutDualRecording);

void BM_BachelierCall(benchmark::State& state) {
  std::vector<double> k;
  // Strikes run from -0.01 to just under 0.05 and meet the forward of 0.02 at i = 500. Negative
  // strikes are valid in the normal model, which takes no logarithm.
  for (int i = 0; i < kCalls; ++i) k.push_back(-0.01 + 0.06 * i / kCalls);
  for (auto _ : state) {
    for (double strike : k) benchmark::DoNotOptimize(jorvane::models::bachelier_call(0.02, strike, 0.008, 2.0));
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_BachelierCall);

// Quarterly pillars to 40 years.
const jorvane::rates::DiscountTermStructure<double>& curve() {
  // Built on the first call and shared from then on, so calling curve() inside a timed loop does
  // not rebuild it.
  static const auto c = [] {
    const Date ref(2025, 1, 2);
    std::vector<Date> dates;
    std::vector<double> dfs;
    for (int i = 0; i <= 160; ++i) {
      dates.push_back(ref + static_cast<std::int64_t>(91 * i));
      const double t = DayCounter(DayCounter::Actual365).year_fraction(ref, dates.back());
      // The same shape as a 2% level plus a rising term: at t = 20 the exponent is -0.4 - 0.16, a
      // discount factor of about 0.571.
      dfs.push_back(std::exp(-0.02 * t - 0.0004 * t * t));
    }
    return *jorvane::rates::DiscountTermStructure<double>::create(dates, dfs, DayCounter::Actual365,
                                                                  jorvane::math::Interpolator::LogLinear, true);
  }();
  return c;
}

void BM_HullWhiteBondPut(benchmark::State& state) {
  const HullWhite model(0.03, curve());
  // On this curve the forward price from year 5 to year 10 is exp(-0.24) / exp(-0.11) = 0.878, so
  // 0.85 lies a little below it.
  for (auto _ : state) benchmark::DoNotOptimize(model.bond_put_price(curve(), 5.0, 10.0, 0.85, 0.01));
}
BENCHMARK(BM_HullWhiteBondPut);

void BM_HullWhiteSwaption10Yx10Y(benchmark::State& state) {
  const HullWhite model(0.03, curve());
  std::vector<std::pair<double, double>> leg;
  // Ten yearly entries at 11 to 20 years, the first one year after the 10.0 passed to
  // swaption_price.
  for (int i = 1; i <= 10; ++i) leg.emplace_back(10.0 + i, 1.0);
  for (auto _ : state) benchmark::DoNotOptimize(model.swaption_price(leg, curve(), 0.04, 10.0, 0.01));
}
BENCHMARK(BM_HullWhiteSwaption10Yx10Y);

// ATM 5Y swaptions expiring yearly from 1Y to 10Y, from a cube, on the
// 160-node curve.
void BM_HullWhiteCalibrateBasket10(benchmark::State& state) {
  // The same date as the reference inside curve(), so quotes and curve agree on time zero.
  const Date ref(2025, 1, 2);
  const jorvane::indices::MarketIndex sofr = jorvane::indices::MarketIndex::Kind::SOFR;
  jorvane::quotes::QuoteStore quotes(ref);
  std::vector<std::string> ids;
  for (int y = 1; y <= 10; ++y) {
    // The tenor in the name and the quoted volatility both follow y: y = 3 gives
    // Swaption_USD_SOFR_3Y_5Y_ATM_Black with 0.27. The volatilities fall from 0.29 to 0.20.
    ids.push_back("Swaption_USD_SOFR_" + std::to_string(y) + "Y_5Y_ATM_Black");
    quotes.add_quote({*jorvane::quotes::QuoteDetails::parse(ids.back(), '_'), {0.3 - 0.01 * y, {}, {}}});
  }
  jorvane::core::marketdatahandling::ConstructedElementStore store;
  // The cube is built from the very ids just stored as quotes, so each one can be found. All this
  // is set up once and is not part of the time measured.
  auto cubes = jorvane::volatility::VolatilityCubeBuilder({{sofr, jorvane::volatility::VolatilityType::Black, {}, ids}})
                   .build(quotes, jorvane::quotes::Level::Mid);
  // Moves the elements out of cubes, which must not be used for them afterwards; the store owns
  // them from here on.
  for (auto& [index, element] : *cubes) store.volatility_cubes.emplace(index, std::move(element));
  jorvane::volatility::ModelCalibrationConfiguration configuration;
  configuration.source = jorvane::volatility::CalibrationSource::cube(sofr);
  for (auto _ : state) {
    // A new model for each iteration, so that no calibration starts from what the previous one
    // left behind. Its construction is therefore timed as well.
    HullWhite model(0.03, curve());
    auto r = jorvane::models::hullwhite::calibrate_with_configuration(model, configuration, store, quotes, curve(),
                                                                      jorvane::quotes::Level::Mid);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_HullWhiteCalibrateBasket10)->Unit(benchmark::kMicrosecond);

// 360 monthly steps to 30 years; items are path steps.
constexpr int kSteps = 360;
// Times run from 1/12 to 30 years, without a point at zero. Draws are a fixed sine sequence, so
// runs are repeatable and no random generator is timed.
std::pair<std::vector<double>, std::vector<double>> grid_and_draws() {
  std::vector<double> times;
  std::vector<double> draws;
  for (int i = 1; i <= kSteps; ++i) {
    times.push_back(i / 12.0);
    draws.push_back(std::sin(1.7 * i));
  }
  return {times, draws};
}

// Works for any model with generate(times, draws, out). The grid, the draws and the output vector
// are made once outside the loop, and out has one slot per step, so only the path generation is
// timed.
template <class Model>
void generate_paths(benchmark::State& state, const Model& model) {
  const auto [times, draws] = grid_and_draws();
  std::vector<double> out(kSteps);
  for (auto _ : state) {
    auto r = model.generate(times, draws, out);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}

void BM_HullWhiteGenerate(benchmark::State& state) {
  HullWhite model(0.03, curve());
  // Set before the paths are generated, which is why the model is not const here. The times 0, 1,
  // 2, 5 and 10 all fall within the monthly grid, which continues for 20 years past the last.
  model.set_calibration(
      {{{0.0, 0.008}, {1.0, 0.01}, {2.0, 0.011}, {5.0, 0.009}, {10.0, 0.0085}}, std::nullopt, std::nullopt}, {});
  generate_paths(state, model);
}
BENCHMARK(BM_HullWhiteGenerate);

class FlatVolatility final : public jorvane::models::TimeDependentVolatility<double> {
 public:
  jorvane::utils::Result<double> vol(double) const override { return 0.2; }
  // 0.04 is the square of the 0.2 returned by vol(), so the two must change together. One monthly
  // step gives 0.04 / 12 = 0.0033, and the variances of adjoining steps add up to that of the
  // whole span.
  jorvane::utils::Result<double> integrated_variance(double from, double to) const override {
    return 0.04 * (to - from);
  }
};

void BM_BrownianMotionGenerate(benchmark::State& state) {
  // The model takes ownership of the volatility through the unique_ptr.
  const jorvane::models::brownianmotion::BrownianMotion<double> model(0.01, std::make_unique<FlatVolatility>(), 100.0,
                                                                      0.03);
  generate_paths(state, model);
}
BENCHMARK(BM_BrownianMotionGenerate);

}  // namespace
