// The backward Fourier-evolution engine on a 30Y 5% callable bond (annual
// coupons, callable at par every year from 2030) on a 40-pillar curve: the
// value from a spread at 256, 1,024 and 4,096 points and 12 and 48 steps a
// year, the option-adjusted spread from a clean price, and the value with all
// sensitivities (its ratio to the value is the cost of the adjoint); the
// lattice beside it at the same steps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bondmarket.hpp"
#include "pricers/fixedincome/backwardfourierevolutionbondpricer.hpp"
#include "pricers/fixedincome/treebasedbondpricer.hpp"

namespace {

using jorvane::bench::BondMarket;
using jorvane::bench::BondPricingAnchor;
using jorvane::bench::PricerImplementation;
using jorvane::core::Request;

template <class Engine>
void run(benchmark::State& state, PricerImplementation pricer, BondPricingAnchor anchor, std::vector<Request> requests) {
  const BondMarket market({jorvane::bench::hull_white_configuration(std::move(pricer))});
  const auto trade = jorvane::bench::callable_30y(anchor, jorvane::time::Frequency::Annual,
                                                  jorvane::bench::Date(2054, 1, 15), "CALLABLE30");
  const auto engine = jorvane::bench::sofr_engine<Engine>();
  double value = 0.0;
  for (auto _ : state) {
    auto out = engine.evaluate(trade, requests, market);
    if (!out) {
      state.SkipWithError(out.error().to_string().c_str());
      break;
    }
    if (out->price) value = *out->price;
    benchmark::DoNotOptimize(out);
  }
  state.counters["value"] = value;
}

PricerImplementation fourier(std::int64_t steps, std::int64_t points) {
  return jorvane::bench::fourier(static_cast<std::uint64_t>(steps), static_cast<std::uint64_t>(points));
}

void BM_FourierValue(benchmark::State& state) {
  run<jorvane::pricers::fixedincome::BackwardFourierEvolutionBondPricer>(
      state, fourier(state.range(0), state.range(1)), BondPricingAnchor::oas(0.001), {Request::Value});
}
void BM_FourierOasFromCleanPrice(benchmark::State& state) {
  run<jorvane::pricers::fixedincome::BackwardFourierEvolutionBondPricer>(
      state, fourier(state.range(0), state.range(1)), BondPricingAnchor::clean_price(100.0), {Request::OAS});
}
void BM_FourierValueWithSensitivities(benchmark::State& state) {
  run<jorvane::pricers::fixedincome::BackwardFourierEvolutionBondPricer>(
      state, fourier(state.range(0), state.range(1)), BondPricingAnchor::oas(0.001),
      {Request::Value, Request::Sensitivities});
}
void BM_LatticeValue(benchmark::State& state) {
  run<jorvane::pricers::fixedincome::TreeBasedBondPricer>(
      state, jorvane::bench::tree_based(static_cast<std::uint64_t>(state.range(0))), BondPricingAnchor::oas(0.001),
      {Request::Value});
}

BENCHMARK(BM_FourierValue)->ArgsProduct({{12, 48}, {256, 1024, 4096}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourierOasFromCleanPrice)->Args({48, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourierValueWithSensitivities)->Args({12, 1024})->Args({48, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatticeValue)->Arg(12)->Arg(48)->Arg(192)->Unit(benchmark::kMillisecond);

}  // namespace
