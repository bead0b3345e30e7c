// Closed-form pricers on hand-built bundles: a 5Y into 10Y Hull-White
// swaption with a fixed sigma and with sigma recalibrated to a 10-swaption
// cube basket in every run, a 10Y quarterly CDS on a 20-pillar survival
// curve, an EUR/USD option and an equity option on smile surfaces; value
// alone and value with every sensitivity.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/collateral.hpp"
#include "core/pricing/marketdata.hpp"
#include "instruments/rates/makeeuropeanswaption.hpp"
#include "pricers/credit/cdspricer.hpp"
#include "pricers/equity/blackeuropeanoptionpricer.hpp"
#include "pricers/fx/fxeuropeanoptionpricer.hpp"
#include "pricers/rates/closedformhullwhiteswaptionpricer.hpp"
#include "quotes/quote.hpp"
#include "quotes/quotestore.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "volatility/interpolatedvolatilitysurface.hpp"
#include "volatility/volatilitybuilder.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::core::Request;
using jorvane::core::Side;
using jorvane::core::SingleCurveCSADiscountPolicy;
using jorvane::core::marketdatahandling::MarketData;
using jorvane::core::marketdatahandling::MarketDataRequest;
using jorvane::currencies::Currency;
using jorvane::indices::MarketIndex;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using jorvane::time::Period;
using jorvane::time::TimeUnit;
namespace instruments = jorvane::instruments;
namespace volatility = jorvane::volatility;
namespace elements = jorvane::core::elements;

// Times four closed-form pricers on market data made by formula. Provider builds its curves,
// smiles, quotes and volatility cube once, and run evaluates a trade against it repeatedly with a
// pricer the caller has prepared. The swaption appears twice, with a given sigma and with one
// calibrated to the cube, so that the cost of calibration can be read from the difference. Index
// constants such as kSofr and kAcme are the keys that tie trades, policies and market data
// together, so a trade can only be priced if Provider stores data under its indices.
const Date kEval(2025, 1, 15);
const MarketIndex kSofr = MarketIndex::Kind::SOFR;
const MarketIndex kEurColl = MarketIndex::collateral(Currency::EUR, Currency::USD);
const MarketIndex kEurUsd = MarketIndex::fx({Currency::EUR, Currency::USD});
const MarketIndex kAcme = MarketIndex::equity("ACME");
const MarketIndex kAcmeCredit = MarketIndex::credit("Acme");

Period years(int n) { return {n, TimeUnit::Years}; }
Period months(int n) { return {n, TimeUnit::Months}; }

// Zero rates as labelled pillars, 3M to 30Y, with diagonal implicit-function rows.
std::unique_ptr<jorvane::rates::DiscountTermStructure<Dual>> zero_curve(const std::string& name, double level,
                                                                        double slope) {
  // The evaluation date with factor 1 opens the curve. It isn't a pillar, so dates and factors
  // have one entry more than zeros, labels and rows.
  std::vector<Date> dates{kEval};
  std::vector<Dual> factors{Dual::constant(1.0)}, zeros;
  std::vector<std::string> labels;
  std::vector<std::vector<double>> rows;
  // Tenors are in months. The last, 420, is 35 years out, well past the 15 years that the
  // swaption's underlying swap needs.
  const std::vector<int> tenors{3, 6, 9, 12, 18, 24, 36, 48, 60, 72, 84, 96, 108, 120, 144, 180, 240, 300, 360, 420};
  for (std::size_t k = 0; k < tenors.size(); ++k) {
    const Date d = kEval + months(tenors[k]);
    const double t = DayCounter(DayCounter::Actual365).year_fraction(kEval, d);
    const double z = level + slope * t;
    dates.push_back(d);
    factors.push_back(Dual::constant(std::exp(-z * t)));
    zeros.push_back(Dual::constant(z));
    labels.push_back(name + "_" + std::to_string(tenors[k]) + "M");
    // One row per pillar and one column per zero rate. Each factor depends on its own zero rate
    // only, so the rest of the row stays zero.
    std::vector<double> row(tenors.size(), 0.0);
    // The derivative of exp(-z * t) by z. For SOFR at 12 months t is 1 and z is 0.0346, so the
    // entry is about -0.966.
    row[k] = -t * std::exp(-z * t);
    rows.push_back(std::move(row));
  }
  // Each builder step consumes the one before it and is dereferenced unchecked, so the sizes have
  // to match.
  auto c = jorvane::rates::DiscountTermStructure<Dual>::create(dates, factors, DayCounter::Actual365,
                                                               jorvane::math::Interpolator::LogLinear, true);
  auto v = std::move(*c).with_pillar_values(zeros);
  auto l = std::move(*v).with_pillar_labels(labels);
  return std::make_unique<jorvane::rates::DiscountTermStructure<Dual>>(std::move(*l).with_ift_sensitivities(rows));
}

// Builds a five-expiry surface for the given strikes, which should ascend, since volatility falls
// by 0.01 with each position in the list, not with the size of the strike. That lets one formula
// serve strikes near 1 and near 100.
std::unique_ptr<volatility::InterpolatedVolatilitySurface> smile(const MarketIndex& index, std::vector<double> strikes,
                                                                 double level) {
  volatility::SurfaceVolatilities vols;
  std::vector<std::string> labels;
  for (const int y : {1, 2, 3, 5, 10}) {
    for (std::size_t j = 0; j < strikes.size(); ++j) {
      // With level 0.09, 1Y gives 0.095 at the first strike and 0.055 at the fifth; 10Y gives 0.14
      // at the first. A longer strike list or a lower level could take the result below zero.
      vols[years(y)].insert_or_assign(volatility::F64Key(strikes[j]), Dual::constant(level + 0.005 * y - 0.01 * j));
      // The label ends in the strike's position, not its value, so it is unique only within one
      // surface. The FX and equity surfaces share the same labels.
      labels.push_back("VOL_" + std::to_string(y) + "Y_" + std::to_string(j));
    }
  }
  volatility::VolatilityGridSettings settings{index, kEval};
  settings.extrapolation_policy = jorvane::math::ExtrapolationPolicy::Flat;
  return std::make_unique<volatility::InterpolatedVolatilitySurface>(
      volatility::InterpolatedVolatilitySurface(std::move(vols), settings).with_labels(labels));
}

// Expiry 5 gives Swaption_USD_SOFR_5Y_5Y_Absolute_0.03_Black. Only the expiry varies; the
// underlying swap stays at 5Y and the strike at 0.03.
std::string swaption_quote(int expiry) {
  return "Swaption_USD_SOFR_" + std::to_string(expiry) + "Y_5Y_Absolute_0.03_Black";
}

// Every element built once; each request is answered with what it names.
class Provider final : public jorvane::core::marketdatahandling::MarketDataProvider {
 public:
  Provider() {
    auto& store = elements_;
    store.discount_curves.emplace(kSofr, elements::DiscountCurveElement(kSofr, zero_curve("SOFR", 0.034, 0.0006)));
    store.discount_curves.emplace(kEurColl,
                                  elements::DiscountCurveElement(kEurColl, zero_curve("COLL", 0.024, 0.0004)));
    // The equity index keys a curve here, a surface below and a fixing, each in a store of its
    // own.
    store.discount_curves.emplace(kAcme, elements::DiscountCurveElement(kAcme, zero_curve("ACME", 0.036, 0.0002)));
    store.credit_curves.emplace(kAcmeCredit,
                                elements::CreditCurveElement(kAcmeCredit, zero_curve("HAZARD", 0.012, 0.0008)));
    store.volatility_surfaces.emplace(
        kEurUsd, elements::VolatilitySurfaceElement(kEurUsd, smile(kEurUsd, {1.0, 1.05, 1.1, 1.15, 1.2}, 0.09)));
    store.volatility_surfaces.emplace(
        kAcme, elements::VolatilitySurfaceElement(kAcme, smile(kAcme, {80, 90, 100, 110, 120}, 0.25)));
    (void)fx_.add_fx_rate(Currency::EUR, Currency::USD, Dual::constant(1.085));
    // This fixing on the evaluation date is the only ACME price level the provider holds. At 100
    // it leaves the put struck at 95 out of the money.
    fixings_.add_fixing(kAcme, kEval, 100.0);
    jorvane::quotes::QuoteStore& quotes = quotes_;
    std::vector<std::string> ids;
    for (int y = 1; y <= 10; ++y) {
      // The ids are kept because the cube builder below must name exactly the quotes that were put
      // in the store.
      ids.push_back(swaption_quote(y));
      // Volatility falls from 0.29 at 1Y to 0.20 at 10Y. Only the first level is set, and the cube
      // is built from Level::Mid.
      quotes.add_quote(
          {*jorvane::quotes::QuoteDetails::parse(ids.back(), '_'), {0.3 - 0.01 * y, std::nullopt, std::nullopt}});
    }
    auto cubes = volatility::VolatilityCubeBuilder({{kSofr, volatility::VolatilityType::Black, {}, ids}})
                     .build(quotes, jorvane::quotes::Level::Mid);
    // The elements are moved out of the temporary result into the store, so cubes mustn't be used
    // after this loop.
    for (auto& [index, element] : *cubes) store.volatility_cubes.emplace(index, std::move(element));
  }
  jorvane::utils::Result<MarketData> handle_request(const MarketDataRequest& request) const override {
    jorvane::core::marketdatahandling::MarketDataSources sources{elements_, fixings_, fx_, {}};
    // The quotes are passed by pointer to a member, so the provider must outlive the use of these
    // sources.
    sources.quotes = &quotes_;
    return answer_request(request, sources);
  }
  Date evaluation_date() const override { return kEval; }

 private:
  jorvane::core::marketdatahandling::ConstructedElementStore elements_;
  jorvane::quotes::FixingStore fixings_;
  jorvane::quotes::FxStore fx_;
  // The initialiser gives the store its reference date before the constructor body runs, which
  // then adds the quotes.
  jorvane::quotes::QuoteStore quotes_{kEval};
};

// Expiry after 5 years and a swap end 15 years from now leave a 10-year underlying swap. The
// instrument has a notional of 1, and the trade carries the size of 1e7.
instruments::EuropeanSwaptionTrade<Dual> five_into_ten() {
  instruments::MakeSwaption<Dual> b;
  b.with_strike(0.035)
      .with_expiry_date(kEval + years(5))
      .with_identifier("SWPN")
      .with_market_index(kSofr)
      .with_currency(Currency::USD)
      .with_swap_tenor_date(kEval + years(15))
      .with_notional(1.0)
      .with_rate_definition(
          {DayCounter::Actual360, jorvane::rates::Compounding::Simple, jorvane::time::Frequency::Annual})
      .with_fixed_leg_frequency(jorvane::time::Frequency::Annual)
      .with_floating_leg_frequency(jorvane::time::Frequency::Annual);
  return {*std::move(b).build(), 1e7, kEval, Side::LongReceive};
}

// The pricer comes in by reference because the swaption pricers need constructor arguments. run
// changes it by setting the discount policy, which must happen before the first evaluate.
template <class Pricer, class Trade>
void run(benchmark::State& st, Pricer& pricer, const Trade& trade, std::vector<Request> requests) {
  // Building the provider includes the volatility cube, so it is kept outside the timed loop.
  const Provider provider;
  pricer.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(kSofr, Currency::USD));
  for (auto _ : st) {
    auto results = pricer.evaluate(trade, requests, provider);
    if (!results) st.SkipWithError(results.error().to_string().c_str());
    benchmark::DoNotOptimize(results);
  }
}

using jorvane::pricers::ClosedFormHullWhiteSwaptionPricer;
using Source = jorvane::models::ParameterSource<jorvane::models::GaussianRateModelParameters>;

// Both swaption pricers share the second argument 0.03, so they differ only in where sigma comes
// from.
ClosedFormHullWhiteSwaptionPricer fixed_sigma() { return {Source::fixed({0.01}), 0.03}; }
ClosedFormHullWhiteSwaptionPricer calibrated_sigma() {
  volatility::ModelCalibrationConfiguration c;
  // Names the cube by index; Provider must have a cube under kSofr, which it builds from the ten
  // swaption quotes.
  c.source = volatility::CalibrationSource::cube(kSofr);
  return {Source::calibrated(c), 0.03};
}

void BM_SwaptionFixedSigmaValue(benchmark::State& st) {
  auto p = fixed_sigma();
  run(st, p, five_into_ten(), {Request::Value});
}
void BM_SwaptionFixedSigmaValueAndSensitivities(benchmark::State& st) {
  auto p = fixed_sigma();
  run(st, p, five_into_ten(), {Request::Value, Request::Sensitivities});
}
void BM_SwaptionCalibratedValue(benchmark::State& st) {
  auto p = calibrated_sigma();
  run(st, p, five_into_ten(), {Request::Value});
}
void BM_SwaptionCalibratedValueAndSensitivities(benchmark::State& st) {
  auto p = calibrated_sigma();
  run(st, p, five_into_ten(), {Request::Value, Request::Sensitivities});
}

// Ties the contract to two curves: survival from kAcmeCredit and discounting from kSofr. The
// result of make is dereferenced unchecked, so the terms must be valid.
instruments::CdsTrade ten_year_cds() {
  auto cds =
      instruments::CreditDefaultSwap::make("CDS", kAcmeCredit, kSofr, Currency::USD, kEval, kEval + years(10), 0.01,
                                           0.4, jorvane::time::Frequency::Quarterly, DayCounter::Actual360);
  return {std::move(*cds), 1e7, kEval, Side::LongReceive};
}
void BM_CdsValue(benchmark::State& st) {
  jorvane::pricers::CdsPricer p;
  run(st, p, ten_year_cds(), {Request::Value});
}
void BM_CdsValueAndSensitivities(benchmark::State& st) {
  jorvane::pricers::CdsPricer p;
  // Also asks for the fair rate, so the gap to BM_CdsValue covers that figure as well as the
  // sensitivities.
  run(st, p, ten_year_cds(), {Request::Value, Request::FairRate, Request::Sensitivities});
}

// The strike of 1.1 is the middle one in the smile, and 400 days falls between the 1Y and 2Y
// expiries, so the volatility is read inside the grid. The call is struck above the spot of 1.085.
instruments::FxEuropeanOptionTrade eur_usd_call() {
  return {instruments::FxEuropeanOption(volatility::Strike::absolute(1.1), "FXO", kEurUsd, kEval + 400,
                                        instruments::EuroOptionType::Call, DayCounter::Actual365, Currency::EUR,
                                        Currency::USD),
          1e6, kEval, Side::LongReceive};
}
void BM_FxOptionValue(benchmark::State& st) {
  jorvane::pricers::FxEuropeanOptionPricer p;
  run(st, p, eur_usd_call(), {Request::Value});
}
void BM_FxOptionValueAndSensitivities(benchmark::State& st) {
  jorvane::pricers::FxEuropeanOptionPricer p;
  run(st, p, eur_usd_call(), {Request::Value, Request::Sensitivities});
}

// The strike of 95 lies between the 90 and 100 nodes and 500 days between 1Y and 2Y, so this
// lookup interpolates in both directions.
instruments::EquityEuropeanOptionTrade acme_put() {
  return {instruments::EquityEuropeanOption(volatility::Strike::absolute(95), "EQO", kAcme, kEval + 500,
                                            instruments::EuroOptionType::Put, DayCounter::Actual365, Currency::USD),
          1000, kEval, Side::LongReceive};
}
void BM_EquityOptionValue(benchmark::State& st) {
  jorvane::pricers::BlackEuropeanOptionPricer p;
  run(st, p, acme_put(), {Request::Value});
}
void BM_EquityOptionValueAndSensitivities(benchmark::State& st) {
  jorvane::pricers::BlackEuropeanOptionPricer p;
  run(st, p, acme_put(), {Request::Value, Request::Sensitivities});
}

// Each value-only benchmark is registered just before its partner with sensitivities, which puts
// the two timings next to each other in the output.
BENCHMARK(BM_SwaptionFixedSigmaValue);
BENCHMARK(BM_SwaptionFixedSigmaValueAndSensitivities);
BENCHMARK(BM_SwaptionCalibratedValue);
BENCHMARK(BM_SwaptionCalibratedValueAndSensitivities);
BENCHMARK(BM_CdsValue);
BENCHMARK(BM_CdsValueAndSensitivities);
BENCHMARK(BM_FxOptionValue);
BENCHMARK(BM_FxOptionValueAndSensitivities);
BENCHMARK(BM_EquityOptionValue);
BENCHMARK(BM_EquityOptionValueAndSensitivities);

}  // namespace
