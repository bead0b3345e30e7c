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

#include "ad/dual.hpp"
#include "core/collateral.hpp"
#include "instruments/fixedincome/makesteppedcouponbond.hpp"
#include "pricers/fixedincome/backwardfourierevolutionbondpricer.hpp"
#include "pricers/fixedincome/treebasedbondpricer.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::core::PricerConfiguration;
using jorvane::core::PricerImplementation;
using jorvane::core::Request;
using jorvane::core::marketdatahandling::MarketData;
using jorvane::core::marketdatahandling::MarketDataRequest;
using jorvane::indices::MarketIndex;
using jorvane::instruments::BondPricingAnchor;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using Trade = jorvane::instruments::SteppedCouponBondTrade<Dual>;

const Date kEval(2025, 1, 15);
const MarketIndex kSofr = MarketIndex::Kind::SOFR;

PricerConfiguration configuration(PricerImplementation pricer) {
  jorvane::models::ModelConfiguration model;
  jorvane::models::ModelConfiguration::HullWhite hw;
  hw.alpha = 0.03;
  hw.parameter_source = jorvane::models::ParameterSource<jorvane::models::GaussianRateModelParameters>::fixed({0.01});
  model.model = hw;
  return {jorvane::core::InstrumentType::SteppedCouponBond, std::move(pricer),
          {jorvane::core::PricingModelConfiguration{kSofr, model}}};
}

class Market final : public jorvane::core::marketdatahandling::MarketDataProvider,
                     public jorvane::pricers::fixedincome::PricerConfigurationSource {
 public:
  explicit Market(PricerConfiguration configuration) : configurations_{std::move(configuration)} {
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
  const PricerConfiguration* pricer_configuration(jorvane::core::InstrumentType type) const override {
    return configurations_.front().instrument_type == type ? &configurations_.front() : nullptr;
  }

 private:
  std::vector<PricerConfiguration> configurations_;
  jorvane::core::marketdatahandling::ConstructedElementStore elements_;
  jorvane::quotes::FixingStore fixings_;
  jorvane::quotes::FxStore fx_;
};

Trade thirty_year(BondPricingAnchor anchor) {
  jorvane::instruments::MakeSteppedCouponBond<Dual> b;
  const jorvane::instruments::CashflowType<Dual> coupon = jorvane::instruments::FixedRateCoupon<Dual>{
      jorvane::rates::InterestRate<Dual>(Dual::constant(0.05), DayCounter::Thirty360,
                                         jorvane::rates::Compounding::Simple, jorvane::time::Frequency::Annual),
      1.0, Date(1970, 1, 1), Date(1970, 1, 1), Date(1970, 1, 1)};
  b.with_start_date(kEval)
      .with_maturity_date(Date(2055, 1, 15))
      .with_notional(1'000'000.0)
      .with_identifier("CALLABLE30")
      .with_currency(jorvane::currencies::Currency::USD)
      .with_payment_frequency(jorvane::time::Frequency::Annual)
      .with_coupons({coupon})
      .with_notional_percentages({1.0})
      .with_call_schedule({{Date(2030, 1, 15), Date(2054, 1, 15), 100.0}});
  return Trade(*std::move(b).build(),
               {anchor, 1'000'000.0, kEval, std::nullopt, jorvane::core::Side::LongReceive, std::nullopt});
}

template <class Engine>
void run(benchmark::State& state, PricerImplementation pricer, BondPricingAnchor anchor, std::vector<Request> requests) {
  const Market market(configuration(std::move(pricer)));
  const Trade trade = thirty_year(anchor);
  Engine engine;
  engine.set_discount_policy(std::make_unique<jorvane::core::FixedIncomeDiscountPolicy>(
      jorvane::core::FixedIncomeDiscountPolicy(true).with_risk_free_index(jorvane::currencies::Currency::USD, kSofr)));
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
  return {PricerImplementation::BackwardFourierEvolution{
      {static_cast<std::uint64_t>(steps), 100'000, DayCounter::Actual365}, {static_cast<std::uint64_t>(points), 10.0}}};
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
      state,
      {PricerImplementation::TreeBased{{static_cast<std::uint64_t>(state.range(0)), 100'000, DayCounter::Actual365}}},
      BondPricingAnchor::oas(0.001), {Request::Value});
}

BENCHMARK(BM_FourierValue)->ArgsProduct({{12, 48}, {256, 1024, 4096}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourierOasFromCleanPrice)->Args({48, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourierValueWithSensitivities)->Args({12, 1024})->Args({48, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatticeValue)->Arg(12)->Arg(48)->Arg(192)->Unit(benchmark::kMillisecond);

}  // namespace
