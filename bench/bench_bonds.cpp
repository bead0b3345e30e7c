// One valuation of a 30Y semiannual 5% bond on a 40-pillar curve: the value
// from a spread, the spread solve from a clean price, yield and duration, and
// the value with all sensitivities (whose ratio to the value is the cost of
// the backward sweep).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ad/dual.hpp"
#include "core/collateral.hpp"
#include "instruments/fixedincome/makefixedratebond.hpp"
#include "pricers/fixedincome/bondpricer.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::core::Request;
using jorvane::core::marketdatahandling::MarketData;
using jorvane::core::marketdatahandling::MarketDataRequest;
using jorvane::indices::MarketIndex;
using jorvane::instruments::BondPricingAnchor;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using BondTrade = jorvane::instruments::FixedRateBondTrade<Dual>;

const Date kEval(2025, 1, 15);
const MarketIndex kSofr = MarketIndex::Kind::SOFR;

class Market final : public jorvane::core::marketdatahandling::MarketDataProvider {
 public:
  Market() {
    std::vector<Date> dates;
    std::vector<Dual> factors;
    std::vector<std::string> labels;
    for (int i = 0; i <= 40; ++i) {
      const double t = 0.8 * i;
      dates.push_back(kEval + static_cast<std::int64_t>(292 * i));
      factors.push_back(Dual::constant(std::exp(-0.03 * t - 0.0002 * t * t)));
      labels.push_back("SOFR_" + std::to_string(i));
    }
    auto curve = jorvane::rates::DiscountTermStructure<Dual>::create(dates, factors, DayCounter::Actual365,
                                                                     jorvane::math::Interpolator::LogLinear, true);
    elements_.discount_curves.emplace(kSofr, jorvane::core::elements::DiscountCurveElement(
                                                 kSofr, std::make_unique<jorvane::rates::DiscountTermStructure<Dual>>(
                                                            *std::move(*curve).with_pillar_labels(labels))));
  }
  jorvane::utils::Result<MarketData> handle_request(const MarketDataRequest& request) const override {
    return answer_request(request, {elements_, fixings_, fx_, {}});
  }
  Date evaluation_date() const override { return kEval; }

 private:
  jorvane::core::marketdatahandling::ConstructedElementStore elements_;
  jorvane::quotes::FixingStore fixings_;
  jorvane::quotes::FxStore fx_;
};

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
    if (!out) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
}

void BM_BondValue(benchmark::State& state) { run(state, BondPricingAnchor::z_spread(0.01), {Request::Value}); }
void BM_BondSpreadFromCleanPrice(benchmark::State& state) {
  run(state, BondPricingAnchor::clean_price(97.0), {Request::ZSpread});
}
void BM_BondYieldAndDuration(benchmark::State& state) {
  run(state, BondPricingAnchor::clean_price(97.0), {Request::YieldToMaturity, Request::ModifiedDuration});
}
void BM_BondValueWithSensitivities(benchmark::State& state) {
  run(state, BondPricingAnchor::z_spread(0.01), {Request::Value, Request::Sensitivities});
}

BENCHMARK(BM_BondValue);
BENCHMARK(BM_BondSpreadFromCleanPrice);
BENCHMARK(BM_BondYieldAndDuration);
BENCHMARK(BM_BondValueWithSensitivities);

}  // namespace
