// A 30Y semiannual 5% Bermudan callable (callable at par on every step from
// year 5) on a 40-pillar curve under Hull-White (alpha 3%, sigma 1%): the
// plain lattice valuation at 12, 48 and 96 steps a year, the whole valuation
// of the value, the OAS solve from a clean price, and the value with all
// sensitivities; peak_rss_mb is the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ad/dual.hpp"
#include "core/collateral.hpp"
#include "instruments/fixedincome/makesteppedcouponbond.hpp"
#include "pricers/fixedincome/treebasedbondpricer.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "rates/yieldtermstructure/primalcurve.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::core::InstrumentType;
using jorvane::core::PricerConfiguration;
using jorvane::core::PricerImplementation;
using jorvane::core::Request;
using jorvane::core::TimeGridConfiguration;
using jorvane::core::marketdatahandling::MarketData;
using jorvane::core::marketdatahandling::MarketDataRequest;
using jorvane::indices::MarketIndex;
using jorvane::instruments::BondPricingAnchor;
using jorvane::pricers::fixedincome::TreeBasedBondPricer;
using jorvane::time::Date;
using jorvane::time::DayCounter;

const Date kEval(2025, 1, 15);
const MarketIndex kSofr = MarketIndex::Kind::SOFR;

PricerConfiguration configuration(std::uint64_t steps_per_year) {
  jorvane::models::ModelConfiguration model;
  jorvane::models::ModelConfiguration::HullWhite hw;
  hw.alpha = 0.03;
  hw.parameter_source = jorvane::models::ParameterSource<jorvane::models::GaussianRateModelParameters>::fixed({0.01});
  model.model = hw;
  return {InstrumentType::SteppedCouponBond,
          PricerImplementation{PricerImplementation::TreeBased{{steps_per_year, 100'000, DayCounter::Actual365}}},
          {jorvane::core::PricingModelConfiguration{kSofr, model}}};
}

class Market final : public jorvane::core::marketdatahandling::MarketDataProvider,
                     public jorvane::pricers::fixedincome::PricerConfigurationSource {
 public:
  explicit Market(std::uint64_t steps_per_year) : configurations_{configuration(steps_per_year)} {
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
    return answer_request(request, {elements_, fixings_, fx_, configurations_});
  }
  Date evaluation_date() const override { return kEval; }
  const PricerConfiguration* pricer_configuration(InstrumentType) const override { return &configurations_[0]; }
  const jorvane::rates::InterestRatesTermStructure<Dual>& curve() const {
    return *elements_.discount_curves.at(kSofr).curve();
  }

 private:
  std::vector<PricerConfiguration> configurations_;
  jorvane::core::marketdatahandling::ConstructedElementStore elements_;
  jorvane::quotes::FixingStore fixings_;
  jorvane::quotes::FxStore fx_;
};

TreeBasedBondPricer::Trade bermudan(BondPricingAnchor anchor) {
  jorvane::instruments::MakeSteppedCouponBond<Dual> b;
  const jorvane::instruments::CashflowType<Dual> coupon = jorvane::instruments::FixedRateCoupon<Dual>{
      jorvane::rates::InterestRate<Dual>(Dual::constant(0.05), DayCounter::Thirty360,
                                         jorvane::rates::Compounding::Simple, jorvane::time::Frequency::Annual),
      1.0, Date(1970, 1, 1), Date(1970, 1, 1), Date(1970, 1, 1)};
  b.with_start_date(kEval)
      .with_maturity_date(Date(2055, 1, 15))
      .with_notional(1e6)
      .with_identifier("CALL30")
      .with_currency(jorvane::currencies::Currency::USD)
      .with_payment_frequency(jorvane::time::Frequency::Semiannual)
      .with_coupons({coupon})
      .with_notional_percentages({1.0})
      .with_call_schedule({{Date(2030, 1, 15), Date(2054, 12, 15), 100.0}});
  return {*std::move(b).build(), {anchor, 1e6, kEval, std::nullopt, jorvane::core::Side::LongReceive, std::nullopt}};
}

TreeBasedBondPricer pricer() {
  TreeBasedBondPricer p;
  p.set_discount_policy(std::make_unique<jorvane::core::FixedIncomeDiscountPolicy>(
      jorvane::core::FixedIncomeDiscountPolicy(true).with_risk_free_index(jorvane::currencies::Currency::USD, kSofr)));
  return p;
}

void peak_memory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The engine's plain valuation alone: what the OAS solve repeats.
void BM_LatticePlainValue(benchmark::State& state) {
  const Market market(static_cast<std::uint64_t>(state.range(0)));
  const auto trade = bermudan(BondPricingAnchor::oas(0.001));
  const TreeBasedBondPricer engine = pricer();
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
  const Market market(static_cast<std::uint64_t>(state.range(0)));
  const auto trade = bermudan(anchor);
  const TreeBasedBondPricer engine = pricer();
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
