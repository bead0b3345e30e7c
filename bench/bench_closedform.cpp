// Closed-form pricers on a hand-built bundle: a 10Y quarterly cap on a
// term-rate forward curve discounted on SOFR (20 bootstrap-style pillars each,
// lower-triangular implicit-function rows) with a 5x5 smile surface, and an
// EUR/USD forward on two curves; value alone and value with every sensitivity.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/collateral.hpp"
#include "core/pricing/marketdata.hpp"
#include "pricers/fx/fxforwardpricer.hpp"
#include "pricers/rates/closedformblackcappricer.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "volatility/interpolatedvolatilitysurface.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::core::Request;
using jorvane::core::Side;
using jorvane::core::SingleCurveCSADiscountPolicy;
using jorvane::core::marketdatahandling::ConstructedElementStore;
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

// Times two closed-form pricers on market data made by formula, with no bootstrap involved.
// Provider builds its curves, volatility surface and FX rate once in its constructor and answers
// the pricer's data requests from them. run creates the provider and pricer before the loop, so
// only evaluate and the handling of its result are timed. Each trade is measured with the value
// alone and with sensitivities added, and the gap between the two is the cost of the latter.
const Date kEval(2025, 1, 15);
const MarketIndex kSofr = MarketIndex::Kind::SOFR;
const MarketIndex kTerm = MarketIndex::Kind::TermSOFR3m;
const MarketIndex kEurColl = MarketIndex::collateral(Currency::EUR, Currency::USD);

// Builds a curve whose zero rate starts at level and rises by 0.0008 a year. Dates and factors
// include the evaluation date and so have 21 entries, while values, labels and rows cover the 20
// pillars only, all in the same order.
std::unique_ptr<jorvane::rates::DiscountTermStructure<Dual>> curve(const std::string& name, double level) {
  std::vector<Date> dates{kEval};
  std::vector<Dual> factors{Dual::constant(1.0)}, values;
  std::vector<std::string> labels;
  std::vector<std::vector<double>> rows;
  constexpr int kPillars = 20;
  for (int k = 0; k < kPillars; ++k) {
    // The first four pillars are quarterly, at 3, 6, 9 and 12 months. Then they are yearly: k = 4
    // gives 24 months and k = 19 gives 204, or 17 years.
    const int months = k < 4 ? 3 * (k + 1) : 12 * (k - 2);
    const Date d = kEval + Period{months, TimeUnit::Months};
    const double t = DayCounter(DayCounter::Actual365).year_fraction(kEval, d);
    const double z = level + 0.0008 * t;
    dates.push_back(d);
    factors.push_back(Dual::constant(std::exp(-z * t)));
    values.push_back(Dual::constant(z));
    labels.push_back(name + "_" + std::to_string(months) + "M");
    std::vector<double> row(kPillars, 0.0);
    // Entries after k stay zero, because a pillar doesn't depend on later quotes.
    for (int j = 0; j < k; ++j) row[j] = 0.01 * t;  // a bootstrap's dependence on earlier quotes
    // The derivative of exp(-z * t) by z. For TERM at 12 months t is 1 and z is 0.0368, so the
    // entry is about -0.964.
    row[k] = -t * std::exp(-z * t);
    rows.push_back(std::move(row));
  }
  auto c = jorvane::rates::DiscountTermStructure<Dual>::create(dates, factors, DayCounter::Actual365,
                                                               jorvane::math::Interpolator::LogLinear, true);
  // Each step consumes the previous object and its result is dereferenced unchecked, so the vector
  // sizes have to agree.
  auto v = std::move(*c).with_pillar_values(values);
  auto l = std::move(*v).with_pillar_labels(labels);
  return std::make_unique<jorvane::rates::DiscountTermStructure<Dual>>(std::move(*l).with_ift_sensitivities(rows));
}

// Holds all market data for the benchmarks. The stores are filled in the constructor and only read
// afterwards, so repeated requests meet the same data.
class Provider final : public jorvane::core::marketdatahandling::MarketDataProvider {
 public:
  Provider() {
    // The forward curve lies 0.002 above the SOFR curve at every pillar, so the projected rates
    // differ from the discount rates.
    elements_.discount_curves.emplace(kTerm, elements::DiscountCurveElement(kTerm, curve("TERM", 0.036)));
    elements_.discount_curves.emplace(kSofr, elements::DiscountCurveElement(kSofr, curve("SOFR", 0.034)));
    elements_.discount_curves.emplace(kEurColl, elements::DiscountCurveElement(kEurColl, curve("COLL", 0.024)));
    volatility::SurfaceVolatilities vols;
    std::vector<std::string> labels;
    for (const int y : {1, 2, 3, 5, 10}) {
      for (const double k : {0.02, 0.03, 0.04, 0.05, 0.06}) {
        // Volatility falls with expiry and rises with strike: 0.31 at 1Y and 0.02, 0.22 at 10Y and
        // 0.02, 0.26 at 10Y and 0.06.
        vols[Period{y, TimeUnit::Years}].insert_or_assign(volatility::F64Key(k), Dual::constant(0.3 - 0.01 * y + k));
        // Labels are added in the same order as the grid is walked, expiry first and then strike,
        // giving 25 labels for 25 nodes.
        labels.push_back("VOL_" + std::to_string(y) + "Y_" + std::to_string(k));
      }
    }
    volatility::VolatilityGridSettings settings{kTerm, kEval};
    // The first caplets start before the 1Y expiry, the shortest in the grid, so the surface must
    // answer outside its nodes.
    settings.extrapolation_policy = jorvane::math::ExtrapolationPolicy::Flat;
    elements_.volatility_surfaces.emplace(
        kTerm, elements::VolatilitySurfaceElement(kTerm, std::make_unique<volatility::InterpolatedVolatilitySurface>(
                                                             volatility::InterpolatedVolatilitySurface(
                                                                 std::move(vols), settings)
                                                                 .with_labels(labels))));
    (void)fx_.add_fx_rate(Currency::EUR, Currency::USD, Dual::constant(1.085));
  }
  jorvane::utils::Result<MarketData> handle_request(const MarketDataRequest& request) const override {
    return answer_request(request, jorvane::core::marketdatahandling::MarketDataSources{elements_, fixings_, fx_, {}});
  }
  Date evaluation_date() const override { return kEval; }

 private:
  ConstructedElementStore elements_;
  jorvane::quotes::FixingStore fixings_;
  jorvane::quotes::FxStore fx_;
};

// Builds 39 caplets with one strike of 0.04. The zero rates of the forward curve imply forwards of
// roughly 0.036 + 0.0016 * t, so the early caplets are out of the money and the later ones in it.
instruments::CapFloorTrade ten_year_cap() {
  std::vector<instruments::CapletFloorlet> caplets;
  // Starting at 1 leaves out the period that begins on the evaluation date. The last caplet, q =
  // 39, runs from month 117 to month 120.
  for (int q = 1; q < 40; ++q) {
    const Date start = kEval + Period{3 * q, TimeUnit::Months};
    // The end is counted from the evaluation date, like the next caplet's start, so consecutive
    // periods meet exactly.
    const Date end = kEval + Period{3 * q + 3, TimeUnit::Months};
    caplets.emplace_back("CPL", start, start, end, end, volatility::Strike::absolute(0.04), Currency::USD, kTerm,
                         instruments::CapletFloorletType::Caplet);
  }
  return {instruments::CapFloor(volatility::Strike::absolute(0.04), "CAP", std::move(caplets), kTerm,
                                kEval + Period{3, TimeUnit::Months}, kEval + Period{10, TimeUnit::Years},
                                instruments::CapFloorType::Cap, Currency::USD),
          1e6, kEval, Side::LongReceive};
}

// Pricer can't be deduced and is named by the caller; Trade is deduced. Pricer must be default
// constructible.
template <class Pricer, class Trade>
void run(benchmark::State& st, const Trade& trade, std::vector<Request> requests) {
  const Provider provider;
  Pricer pricer;
  // Discounts on the SOFR curve in USD, which Provider has to hold under kSofr.
  pricer.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(kSofr, Currency::USD));
  for (auto _ : st) {
    auto results = pricer.evaluate(trade, requests, provider);
    // Marks the benchmark as failed, so that an error result isn't reported as a timing.
    if (!results) st.SkipWithError(results.error().to_string().c_str());
    benchmark::DoNotOptimize(results);
  }
}

void BM_CapValue(benchmark::State& st) {
  run<jorvane::pricers::ClosedFormBlackCapPricer>(st, ten_year_cap(), {Request::Value});
}
void BM_CapValueAndSensitivities(benchmark::State& st) {
  run<jorvane::pricers::ClosedFormBlackCapPricer>(st, ten_year_cap(), {Request::Value, Request::Sensitivities});
}

// The agreed rate of 1.1 lies above the spot of 1.085, and delivery is 400 days out, between the
// 12 and 24 month pillars of the curves.
instruments::FxForwardTrade eur_usd() {
  return {instruments::FxForward(1.1, std::nullopt, "FXF", std::nullopt, kEval + 400, DayCounter::Actual360,
                                 Currency::EUR, Currency::USD),
          1e6, kEval, Side::LongReceive};
}
void BM_FxForwardValue(benchmark::State& st) { run<jorvane::pricers::FxForwardPricer>(st, eur_usd(), {Request::Value}); }
void BM_FxForwardValueAndSensitivities(benchmark::State& st) {
  run<jorvane::pricers::FxForwardPricer>(st, eur_usd(), {Request::Value, Request::Sensitivities});
}

BENCHMARK(BM_CapValue);
BENCHMARK(BM_CapValueAndSensitivities);
BENCHMARK(BM_FxForwardValue);
BENCHMARK(BM_FxForwardValueAndSensitivities);

}  // namespace
