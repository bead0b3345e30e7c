// One valuation of a 30Y semiannual 5% bond on a 40-pillar curve: the value
// from a spread, the spread solve from a clean price, yield and duration, and
// the value with all sensitivities (whose ratio to the value is the cost of
// the backward sweep).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bondmarket.hpp"
#include "instruments/fixedincome/makefixedratebond.hpp"
#include "pricers/fixedincome/bondpricer.hpp"

namespace {

using jorvane::bench::BondPricingAnchor;
using jorvane::bench::Date;
using jorvane::bench::DayCounter;
using jorvane::bench::Dual;
using jorvane::bench::kEval;
using jorvane::bench::kSofr;
using jorvane::core::Request;
using BondTrade = jorvane::instruments::FixedRateBondTrade<Dual>;
using Market = jorvane::bench::BondMarket;

// Times one bond trade under different anchors and requests. The anchor is the known quantity, a
// spread or a clean price, and the requests name what the pricer must derive from it. run builds
// the market, this trade and the pricer before its loop, so the timing covers evaluate and the
// handling of its result. The benchmark functions only choose the anchor and requests.
BondTrade thirty_year(BondPricingAnchor anchor) {
  jorvane::instruments::MakeFixedRateBond<Dual> b;
  b.with_notional(1e6)
      .with_start_date(kEval)
      .with_maturity_date(Date(2055, 1, 15))
      .with_rate(0.05)
      .with_rate_definition(
          {DayCounter::Thirty360, jorvane::rates::Compounding::Compounded, jorvane::time::Frequency::Semiannual})
      .with_currency(jorvane::currencies::Currency::USD)
      .with_identifier("UST30")
      .with_discount_index(kSofr);
  // The builder is consumed by build, and its result is dereferenced without a check, so the terms
  // above must form a valid bond.
  return BondTrade(*std::move(b).build(),
                   {anchor, 1e6, kEval, std::nullopt, jorvane::core::Side::LongReceive, std::nullopt});
}

void run(benchmark::State& state, BondPricingAnchor anchor, std::vector<Request> requests) {
  const Market market;
  const BondTrade trade = thirty_year(anchor);
  jorvane::pricers::fixedincome::BondPricer pricer;
  pricer.set_discount_policy(std::make_unique<jorvane::core::FixedIncomeDiscountPolicy>(true));
  for (auto _ : state) {
    auto out = pricer.evaluate(trade, requests, market);
    // A failed valuation marks the benchmark as an error, so its time isn't reported as a result.
    if (!out) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
}

void BM_BondValue(benchmark::State& state) { run(state, BondPricingAnchor::z_spread(0.01), {Request::Value}); }
void BM_BondSpreadFromCleanPrice(benchmark::State& state) {
  run(state, BondPricingAnchor::clean_price(97.0), {Request::ZSpread});
}
void BM_BondYieldAndDuration(benchmark::State& state) {
  // Both figures are requested in one evaluate call, so this is their joint cost.
  run(state, BondPricingAnchor::clean_price(97.0), {Request::YieldToMaturity, Request::ModifiedDuration});
}
void BM_BondValueWithSensitivities(benchmark::State& state) {
  // The anchor matches BM_BondValue, so the two timings differ only by the added request.
  run(state, BondPricingAnchor::z_spread(0.01), {Request::Value, Request::Sensitivities});
}

BENCHMARK(BM_BondValue);
BENCHMARK(BM_BondSpreadFromCleanPrice);
BENCHMARK(BM_BondYieldAndDuration);
BENCHMARK(BM_BondValueWithSensitivities);

}  // namespace
