// The library side of bench/python/bench_pyproducts_rates.py: the same
// market (SOFR swaps, TermSOFR3m deposits with a caplet smile, an Acme
// survival curve, a Hull-White swaption configuration) and the same five
// trades, each valued by the pricer and discount policy of its native
// dispatch row; value alone and value with every sensitivity. The gap to the
// Python figures is the binding's dispatch, trade build and result copy.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/pricing/pricingcontext.hpp"
#include "instruments/credit/creditdefaultswap.hpp"
#include "instruments/rates/makecapfloor.hpp"
#include "instruments/rates/makeeuropeanswaption.hpp"
#include "instruments/rates/makeratefutures.hpp"
#include "pricers/credit/cdspricer.hpp"
#include "pricers/rates/closedformblackcapletpricer.hpp"
#include "pricers/rates/closedformblackcappricer.hpp"
#include "pricers/rates/closedformhullwhiteswaptionpricer.hpp"
#include "pricers/rates/ratefuturespricer.hpp"
#include "quotes/quote.hpp"
#include "rates/bootstrapping/creditcurveconfiguration.hpp"
#include "rates/bootstrapping/curveconfiguration.hpp"
#include "volatility/volatilityconfiguration.hpp"

namespace {

using namespace jorvane;
using ad::Dual;
using currencies::Currency;
using indices::MarketIndex;
using time::Date;
using time::Period;
using time::TimeUnit;

// All trade and quote dates in these rows are measured from here, through months() or by adding
// days.
const Date kRef(2025, 1, 15);
// Serves as curve index, discount index, key of the swaption model and underlying of the swaption
// and the futures.
const MarketIndex kSofr = MarketIndex::Kind::SOFR;
const MarketIndex kTerm = MarketIndex::Kind::TermSOFR3m;
// A credit index, used both by the survival curve and by the default swap, which must name the
// same one.
const MarketIndex kAcme = MarketIndex::credit("Acme");

// Moves by calendar months from the reference date: months(24) is 15 January 2027.
Date months(int n) { return kRef + Period(n, TimeUnit::Months); }

// Returns a context with its inputs attached but not yet initialised; context() performs that
// step.
core::PricingContext make_context() {
  quotes::QuoteStore store(kRef);
  // Stores the quote and hands its identifier back, so one call can feed both the store and the
  // list of the curve that uses it.
  auto add = [&](const std::string& id, double value) {
    store.add_quote(quotes::Quote{*quotes::QuoteDetails::parse(id, '_'), {value, {}, {}}});
    return id;
  };
  rates::bootstrapping::CurveConfiguration sofr(kSofr), term(kTerm);
  sofr.day_counter = term.day_counter = time::DayCounter::Actual365;
  for (const auto& [tenor, rate] : std::vector<std::pair<std::string, double>>{
           {"1Y", 0.0372}, {"2Y", 0.0355}, {"3Y", 0.0349}, {"5Y", 0.0350}, {"7Y", 0.0356}, {"10Y", 0.0366}}) {
    // The tenor is spliced into the identifier, so "5Y" gives Swap_USD_SOFR_5Y_Annual_Annual. The
    // field order must stay as the parser expects.
    sofr.quotes.push_back(add("Swap_USD_SOFR_" + tenor + "_Annual_Annual", rate));
  }
  // Eight deposits, three months apart, with rates rising by 4 basis points: 3M at 3.60%, 6M at
  // 3.64%, up to 24M at 3.88%. The last one reaches the end date of the cap.
  for (int i = 0; i < 8; ++i) {
    term.quotes.push_back(add("FixedRateDeposit_USD_TermSOFR3m_" + std::to_string(3 * (i + 1)) + "M", 0.036 + 0.0004 * i));
  }
  volatility::VolatilitySurfaceConfiguration surface;
  surface.market_index = kTerm;
  // Two expiries by two strikes. The cap and the caplet are struck at 0.04, halfway between the
  // quoted 0.03 and 0.05.
  for (const auto& [node, vol] : std::vector<std::pair<std::string, double>>{
           {"1M_Absolute_0.03", 0.31}, {"1M_Absolute_0.05", 0.27}, {"3Y_Absolute_0.03", 0.26}, {"3Y_Absolute_0.05", 0.24}}) {
    surface.quotes.push_back(add("CapletFloorlet_USD_TermSOFR3m_3M_" + node + "_Straddle_Black", vol));
  }
  // The survival curve discounts on SOFR. Its recovery of 0.4 is also the one given to the default
  // swap, so curve and trade agree on the loss after default. The quotes start empty and are added
  // next.
  rates::bootstrapping::CreditCurveConfiguration credit{
      .market_index = kAcme, .currency = Currency::USD, .discount_index = kSofr, .recovery = 0.4, .quotes = {}};
  for (const auto& [tenor, spread] :
       std::vector<std::pair<std::string, double>>{{"1Y", 0.006}, {"3Y", 0.009}, {"5Y", 0.012}, {"10Y", 0.016}}) {
    credit.quotes.push_back(add("Cds_Acme_USD_" + tenor, spread));
  }
  // The model entry is keyed by the SOFR index, and the swaption row asks for it by that index.
  // Its parameters are given as fixed numbers, not calibrated to market quotes.
  core::PricerConfiguration swaptions{
      core::InstrumentType::EuropeanSwaption,
      {core::PricerImplementation::HullWhiteClosedForm{}},
      {{kSofr,
        {models::ModelConfiguration::HullWhite{
            0.03, models::ParameterSource<models::GaussianRateModelParameters>::fixed({0.01})}}}}};
  // The store is moved because nothing needs it any more. The configurations sit in braced lists,
  // which copy their elements.
  return core::PricingContext()
      .with_quote_store(std::move(store))
      .with_curve_configurations({sofr, term})
      .with_volatility_surface_configurations({surface})
      .with_credit_curve_configurations({credit})
      .with_pricer_configurations({swaptions});
}

const core::PricingContext& context() {
  // Runs once on first use. An error in initialisation is thrown and leaves the static unset, so
  // no row can see a half-built market.
  static const core::PricingContext built = [] {
    core::PricingContext c = make_context();
    if (const auto done = c.initialize(); !done) throw std::runtime_error(done.error().to_string());
    return c;
  }();
  return built;
}

// A new policy for each pricer, since the pointer's ownership passes to it.
std::unique_ptr<core::DiscountPolicy> csa() { return std::make_unique<core::SingleCurveCSADiscountPolicy>(kSofr, Currency::USD); }

// Moves the value out of a successful result and throws the library's message otherwise.
template <class T>
T value_of(utils::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().to_string());
  return std::move(*result);
}

// The pricer is made by the caller and reused for all iterations, so the measured time covers the
// valuation alone.
template <class Pricer, class Trade>
void run(benchmark::State& state, const Pricer& pricer, const Trade& trade) {
  // The benchmark argument selects the request list: 0 asks for the value, anything else adds the
  // sensitivities. Every function that calls this must therefore be registered with an argument.
  const std::vector<core::Request> requests = state.range(0) == 0
                                                  ? std::vector{core::Request::Value}
                                                  : std::vector{core::Request::Value, core::Request::Sensitivities};
  // The four rows that have not touched the context earlier trigger its set-up here, still ahead
  // of the timing loop.
  const core::PricingContext& market = context();
  for (auto _ : state) {
    auto results = pricer.evaluate(trade, requests, market);
    // Reports a failed valuation as a skipped row with its message.
    if (!results) state.SkipWithError(results.error().to_string().c_str());
    benchmark::DoNotOptimize(results);
  }
}

// The pricer is derived from the context's configuration for this instrument type, so the model
// numbers are kept in one place. This reads the shared context before run() does.
void BM_EuropeanSwaption(benchmark::State& state) {
  const auto* configuration = context().pricer_configuration(core::InstrumentType::EuropeanSwaption);
  auto pricer = value_of(pricers::ClosedFormHullWhiteSwaptionPricer::from_configuration(*configuration, kSofr));
  pricer.set_discount_policy(csa());
  // An option expiring in 24 months on a swap that ends at month 84, so the underlying swap lasts
  // five years. The swaption has a notional of 1 and the trade brings the size of 1,000,000.
  instruments::MakeSwaption<Dual> make;
  make.with_identifier("SW")
      .with_strike(0.035)
      .with_notional(1.0)
      .with_expiry_date(months(24))
      .with_swap_tenor_date(months(84))
      .with_market_index(kSofr)
      .with_currency(Currency::USD)
      .with_rate_definition({time::DayCounter::Actual360, rates::Compounding::Simple, time::Frequency::Annual})
      .with_fixed_leg_frequency(time::Frequency::Annual)
      .with_floating_leg_frequency(time::Frequency::Quarterly)
      .with_swaption_type(instruments::SwaptionType::Payer);
  // Held by name: GCC 12 misreads the destruction of a temporary result here as freeing a non-heap object.
  auto swaption = std::move(make).build();
  if (!swaption) throw std::runtime_error(swaption.error().to_string());
  const instruments::EuropeanSwaptionTrade<Dual> trade{std::move(*swaption), 1e6, kRef, core::Side::LongReceive};
  run(state, pricer, trade);
}

// Runs from month 3 to month 24, which makes seven quarterly caplets. The first three months are
// left out, so every fixing lies after the reference date.
void BM_CapFloor(benchmark::State& state) {
  pricers::ClosedFormBlackCapPricer pricer;
  pricer.set_discount_policy(csa());
  instruments::MakeCapFloor make;
  make.with_identifier("CAP")
      .with_start_date(months(3))
      .with_maturity_date(months(24))
      .with_strike(0.04)
      .with_notional(1e6)
      .with_market_index(kTerm)
      .with_currency(Currency::USD)
      .with_cap_floor_type(instruments::CapFloorType::Cap)
      .with_frequency(time::Frequency::Quarterly);
  const instruments::CapFloorTrade trade{value_of(std::move(make).build()), 1e6, kRef, core::Side::LongReceive};
  run(state, pricer, trade);
}

void BM_CapletFloorlet(benchmark::State& state) {
  pricers::ClosedFormBlackCapletPricer pricer;
  pricer.set_discount_policy(csa());
  // A single caplet over the period from month 9 to month 12, that is 15 October 2025 to 15
  // January 2026. Two dates fill four arguments, each given twice, so check the order before
  // changing one.
  const instruments::CapletFloorletTrade trade{
      instruments::CapletFloorlet("CPL", months(9), months(9), months(12), months(12),
                                  volatility::Strike::absolute(0.04), Currency::USD, kTerm,
                                  instruments::CapletFloorletType::Caplet),
      1e6, kRef, core::Side::LongReceive};
  run(state, pricer, trade);
}

void BM_RateFutures(benchmark::State& state) {
  const pricers::RateFuturesPricer pricer;  // no discount policy
  instruments::MakeRateFutures make;
  // The period runs from 17 March to 16 June 2025, which is 91 days. A price of 95.5 corresponds
  // to a futures rate of 4.5%, as 100 less the price.
  make.with_identifier("FUT").with_market_index(kSofr).with_start_date(kRef + 61).with_end_date(kRef + 152).with_futures_price(95.5);
  const instruments::RateFuturesTrade trade{value_of(std::move(make).build()), 1.0, kRef, core::Side::LongReceive};
  run(state, pricer, trade);
}

// Five years of protection at a spread of 0.012, the same as the 5Y quote of the Acme curve.
// Change the recovery here together with the one in the curve configuration.
void BM_CreditDefaultSwap(benchmark::State& state) {
  pricers::CdsPricer pricer;
  pricer.set_discount_policy(csa());
  const instruments::CdsTrade trade{
      value_of(instruments::CreditDefaultSwap::make("CDS", kAcme, kSofr, Currency::USD, kRef, months(60), 0.012, 0.4,
                                                    time::Frequency::Quarterly, time::DayCounter::Actual360)),
      1e6, kRef, core::Side::LongReceive};
  run(state, pricer, trade);
}

// Argument 0: value alone; 1: value and sensitivities.
BENCHMARK(BM_EuropeanSwaption)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// Each registration gives two rows, with /0 and /1 after the name; run() reads that number.
BENCHMARK(BM_CapFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CapletFloorlet)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RateFutures)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreditDefaultSwap)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
