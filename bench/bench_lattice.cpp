// A 30Y semiannual 5% Bermudan callable (callable at par on every step from
// year 5) on a 40-pillar curve under Hull-White (alpha 3%, sigma 1%): the
// plain lattice valuation at 12, 48 and 96 steps a year, the whole valuation
// of the value, the OAS solve from a clean price, and the value with all
// sensitivities; peak_rss_mb is the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <vector>

#include "bondmarket.hpp"
#include "pricers/fixedincome/treebasedbondpricer.hpp"
#include "rates/yieldtermstructure/primalcurve.hpp"

namespace {

using jorvane::bench::BondMarket;
using jorvane::bench::BondPricingAnchor;
using jorvane::bench::DayCounter;
using jorvane::bench::kEval;
using jorvane::bench::kSofr;
using jorvane::core::Request;
using jorvane::pricers::fixedincome::TreeBasedBondPricer;

BondMarket market_for(std::int64_t steps_per_year) {
  return BondMarket({jorvane::bench::hull_white_configuration(
      jorvane::bench::tree_based(static_cast<std::uint64_t>(steps_per_year)))});
}

TreeBasedBondPricer::Trade bermudan(BondPricingAnchor anchor) {
  return jorvane::bench::callable_30y(anchor, jorvane::time::Frequency::Semiannual,
                                      jorvane::bench::Date(2054, 12, 15), "CALL30");
}

void peak_memory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The engine's plain valuation alone: what the OAS solve repeats.
void BM_LatticePlainValue(benchmark::State& state) {
  const BondMarket market = market_for(state.range(0));
  const auto trade = bermudan(BondPricingAnchor::oas(0.001));
  const auto engine = jorvane::bench::sofr_engine<TreeBasedBondPricer>();
  auto prepared = engine.prepare(trade, kSofr, market);
  if (!prepared) return state.SkipWithError(prepared.error().to_string().c_str());
  const auto flows = jorvane::pricers::fixedincome::remaining_cashflows(trade.bond.leg(), kEval);
  const auto plain = jorvane::pricers::fixedincome::plain_cashflows(*flows);
  const jorvane::rates::PrimalCurve curve(market.curve());
  const jorvane::pricers::fixedincome::BondPricingInputs<double> inputs{
      curve, plain, trade.bond.leg(), trade.bond.call_schedule(), 100.0, kEval, DayCounter::Actual365};
  for (auto _ : state) {
    auto v = engine.value(prepared->second, inputs, 0.001);
    if (!v) state.SkipWithError(v.error().to_string().c_str());
    benchmark::DoNotOptimize(v);
  }
}

void run(benchmark::State& state, BondPricingAnchor anchor, std::vector<Request> requests) {
  const BondMarket market = market_for(state.range(0));
  const auto trade = bermudan(anchor);
  const auto engine = jorvane::bench::sofr_engine<TreeBasedBondPricer>();
  for (auto _ : state) {
    auto out = engine.evaluate(trade, requests, market);
    if (!out) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
  peak_memory(state);
}

void BM_LatticeValue(benchmark::State& state) { run(state, BondPricingAnchor::oas(0.001), {Request::Value}); }
void BM_LatticeOasFromCleanPrice(benchmark::State& state) {
  run(state, BondPricingAnchor::clean_price(101.0), {Request::OAS});
}
void BM_LatticeValueWithSensitivities(benchmark::State& state) {
  run(state, BondPricingAnchor::oas(0.001), {Request::Value, Request::Sensitivities});
}

BENCHMARK(BM_LatticePlainValue)->Arg(12)->Arg(48)->Arg(96)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatticeValue)->Arg(12)->Arg(48)->Arg(96)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatticeOasFromCleanPrice)->Arg(48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatticeValueWithSensitivities)->Arg(12)->Arg(48)->Arg(96)->Unit(benchmark::kMillisecond);

}  // namespace
