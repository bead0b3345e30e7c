// The library side of the Python FX and equity products: the four trades
// the Python benchmark values, built as the product hooks build them and
// valued by their closed-form pricers over an initialised pricing context
// with the same market (SOFR, EUR cash from outright forwards, an ACME growth
// curve, EUR/USD and ACME smiles, a spot fixing). Value alone and value with
// every sensitivity.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/pricing/pricingcontext.hpp"
#include "instruments/equity/makeequityforward.hpp"
#include "instruments/fx/makefxeuropeanoption.hpp"
#include "instruments/fx/makefxforward.hpp"
#include "pricers/equity/blackeuropeanoptionpricer.hpp"
#include "pricers/equity/equityforwardpricer.hpp"
#include "pricers/fx/fxeuropeanoptionpricer.hpp"
#include "pricers/fx/fxforwardpricer.hpp"
#include "quotes/quote.hpp"
#include "volatility/volatilityconfiguration.hpp"

namespace {

using namespace jorvane;
using currencies::Currency;
using indices::MarketIndex;
using time::Date;

// Used as quote date, trade date and fixing date, so the equity fixing below is current for every
// valuation.
const Date kRef(2024, 3, 15);
// One index ties together the growth curve, the equity smile, the fixing and both equity trades.
// The trades must name this same index for their market data to be found.
const MarketIndex kAcme = MarketIndex::other("ACME");
const MarketIndex kEurCash = MarketIndex::collateral(Currency::EUR, Currency::USD);
// Key of the FX smile. The FX option names the same pair, with EUR as base and USD as quote
// currency.
const MarketIndex kPair = MarketIndex::fx({Currency::EUR, Currency::USD});

using Quotes = std::vector<std::pair<std::string, double>>;

const Quotes kSofr = {{"OIS_USD_SOFR_6M", 0.0530}, {"OIS_USD_SOFR_1Y", 0.0505}, {"OIS_USD_SOFR_2Y", 0.0462},
                      {"OIS_USD_SOFR_5Y", 0.0412}};
// Outright dollar prices of one euro. The EUR discount curve is derived from these, so EUR cash
// values depend on the FX market as well as on SOFR.
const Quotes kColl = {{"FxForward_EURUSD_6M_AnchorOutrightPrice", 1.0985},
                      {"FxForward_EURUSD_1Y_AnchorOutrightPrice", 1.1060},
                      {"FxForward_EURUSD_2Y_AnchorOutrightPrice", 1.1180},
                      {"FxForward_EURUSD_5Y_AnchorOutrightPrice", 1.1420}};
const Quotes kGrowth = {{"FixedRateBond_USD_ACME_1Y_Annual_0_AnchorYield", 0.035},
                        {"FixedRateBond_USD_ACME_2Y_Annual_0_AnchorYield", 0.037},
                        {"FixedRateBond_USD_ACME_5Y_Annual_0_AnchorYield", 0.04}};
// Two strikes for each expiry. The option below, struck at 1.12 and expiring ten months out, lies
// between the strikes and between the 6M and 1Y expiries, so its volatility does not come from a
// single node.
const Quotes kFxVols = {{"FxCall_EURUSD_6M_Absolute_1.05", 0.085}, {"FxCall_EURUSD_6M_Absolute_1.15", 0.080},
                        {"FxCall_EURUSD_1Y_Absolute_1.05", 0.090}, {"FxCall_EURUSD_1Y_Absolute_1.15", 0.087},
                        {"FxCall_EURUSD_2Y_Absolute_1.05", 0.095}, {"FxCall_EURUSD_2Y_Absolute_1.15", 0.092}};
// Equity volatilities written with caplet identifiers on the ACME index; the strikes 90 and 110
// are share price levels. The equity option's strike of 104 lies between them.
const Quotes kEqVols = {{"CapletFloorlet_USD_ACME_3M_6M_Absolute_90_Straddle_Black", 0.26},
                        {"CapletFloorlet_USD_ACME_3M_6M_Absolute_110_Straddle_Black", 0.22},
                        {"CapletFloorlet_USD_ACME_3M_1Y_Absolute_90_Straddle_Black", 0.25},
                        {"CapletFloorlet_USD_ACME_3M_1Y_Absolute_110_Straddle_Black", 0.21},
                        {"CapletFloorlet_USD_ACME_3M_2Y_Absolute_90_Straddle_Black", 0.24},
                        {"CapletFloorlet_USD_ACME_3M_2Y_Absolute_110_Straddle_Black", 0.20}};

// Throws the library's message on failure and otherwise moves the value out, so that market and
// trade set-up can stop at the first bad input.
template <class T>
T checked(utils::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().to_string());
  return std::move(*result);
}

const core::PricingContext& context() {
  // The lambda runs once, on first use, and the finished context is then shared as const by every
  // row. If it throws, the static stays unset and the next call starts over.
  static const core::PricingContext built = [] {
    quotes::QuoteStore store(kRef);
    // Does two jobs in one pass: it puts each quote in the store and returns the identifiers in
    // the same order. Curves and smiles built through it therefore refer only to quotes that have
    // been stored.
    const auto ids = [&](const Quotes& quotes) {
      std::vector<std::string> out;
      for (const auto& [id, v] : quotes) {
        out.push_back(id);
        // The value goes in the first slot and the other two stay empty. An identifier that does
        // not parse throws here through checked().
        store.add_quote(quotes::Quote{checked(quotes::QuoteDetails::parse(id, '_')), {v, {}, {}}});
      }
      return out;
    };
    const auto curve = [&](MarketIndex index, const Quotes& quotes) {
      rates::bootstrapping::CurveConfiguration c(std::move(index));
      c.day_counter = time::DayCounter::Actual365;
      c.quotes = ids(quotes);
      return c;
    };
    // Has the same shape as the curve helper, but takes no day counter, so the surface keeps its
    // default.
    const auto smile = [&](MarketIndex index, const Quotes& quotes) {
      volatility::VolatilitySurfaceConfiguration c;
      c.market_index = std::move(index);
      c.quotes = ids(quotes);
      return c;
    };
    // All curves and smiles must be made before the store is moved into the context further down,
    // because the helpers write to it through a reference.
    std::vector<rates::bootstrapping::CurveConfiguration> curves{
        curve(MarketIndex::Kind::SOFR, kSofr), curve(kEurCash, kColl), curve(kAcme, kGrowth)};
    std::vector<volatility::VolatilitySurfaceConfiguration> smiles{smile(kPair, kFxVols), smile(kAcme, kEqVols)};
    quotes::FxStore fx;
    (void)fx.add_fx_rate(Currency::EUR, Currency::USD, ad::Dual::constant(1.09));
    quotes::FixingStore fixings;
    // The spot level for both equity trades. At 100, the forward's strike of 103 and the call's
    // strike of 104 both lie above spot.
    fixings.add_fixing(kAcme, kRef, 100.0);
    // The stores are moved in here; from this point the helpers above must not be called again.
    core::PricingContext c = core::PricingContext()
                                 .with_quote_store(std::move(store))
                                 .with_fx_store(std::move(fx))
                                 .with_fixing_store(std::move(fixings))
                                 .with_curve_configurations(std::move(curves))
                                 .with_volatility_surface_configurations(std::move(smiles));
    // Curves and surfaces have to be ready before the first valuation, and a failure here ends the
    // set-up with the library's message.
    if (const auto done = c.initialize(); !done) throw std::runtime_error(done.error().to_string());
    return c;
  }();
  return built;
}

// The contract is written per euro at 1.095 dollars, and the trade supplies the size of 1,000,000.
// At the contract price that is 1,095,000 USD.
instruments::FxForwardTrade fx_forward() {
  instruments::MakeFxForward make;
  make.with_identifier("FXF")
      .with_delivery_date(Date(2025, 6, 20))
      .with_base_currency(Currency::EUR)
      .with_quote_currency(Currency::USD)
      .with_forward_price(1.095);
  return {checked(std::move(make).build()), 1e6, kRef, core::Side::LongReceive};
}

// A euro put struck at 1.12 dollars, above the 1.09 spot rate in the context. As with the forward,
// the size comes from the trade and not from the option.
instruments::FxEuropeanOptionTrade fx_option() {
  instruments::MakeFxEuropeanOption make;
  make.with_identifier("FXO")
      .with_expiry_date(Date(2025, 1, 15))
      .with_strike(volatility::Strike::absolute(1.12))
      .with_option_type(instruments::EuroOptionType::Put)
      .with_base_currency(Currency::EUR)
      .with_quote_currency(Currency::USD)
      .with_pair({Currency::EUR, Currency::USD});
  // The same pair appears in the two currencies and in the pair setting above; all three must
  // agree for the smile to match the option.
  return {checked(std::move(make).build()), 1e6, kRef, core::Side::LongReceive};
}

// The trade size is 10,000 units, against 1,000,000 for the FX trades, because each unit is worth
// about 100. The strike amount is 1,030,000.
instruments::EquityForwardTrade equity_forward() {
  instruments::MakeEquityForward make;
  make.with_identifier("EQF")
      .with_market_index(kAcme)
      .with_delivery_date(Date(2025, 9, 15))
      .with_strike(103.0)
      .with_currency(Currency::USD)
      .with_day_counter(time::DayCounter::Actual360);
  return {checked(std::move(make).build()), 1e4, kRef, core::Side::LongReceive};
}

// The option is made through its constructor, which returns no result to test, so checked() has no
// part here.
instruments::EquityEuropeanOptionTrade equity_option() {
  return {instruments::EquityEuropeanOption(volatility::Strike::absolute(104.0), "EQO", kAcme, Date(2025, 1, 15),
                                            instruments::EuroOptionType::Call, time::DayCounter::Actual360,
                                            Currency::EUR),
          1e4, kRef, core::Side::LongReceive};
}

// The pricer type is named by the caller and the trade type is deduced. The trade arrives already
// built, so its construction is outside the measured time.
template <class Pricer, class Trade>
void run(benchmark::State& state, const Trade& trade, std::vector<core::Request> requests) {
  // Calling this before the loop keeps the one-time market set-up out of the first row's figure.
  const core::PricingContext& market = context();
  for (auto _ : state) {
    // A new pricer and policy per valuation, as the Python dispatch makes them.
    Pricer pricer;
    // The context's own CSA policy is copied into a new object that the pricer owns. This
    // allocation is inside the loop and so counts towards each valuation.
    pricer.set_discount_policy(std::make_unique<core::SingleCurveCSADiscountPolicy>(market.csa_policy()));
    auto results = pricer.evaluate(trade, requests, market);
    // A failed valuation marks the row as skipped with the library's message, so it does not
    // appear as an ordinary timing.
    if (!results) state.SkipWithError(results.error().to_string().c_str());
    // Stops the optimiser from removing a valuation whose result is not used afterwards.
    benchmark::DoNotOptimize(results);
  }
}

// Passed by value into run(), so the copy is made once per benchmark run and not once per
// iteration.
const std::vector<core::Request> kValue{core::Request::Value};
const std::vector<core::Request> kWithSensitivities{core::Request::Value, core::Request::Sensitivities};

// Each product has a pair of functions that differ only in the request list. The gap between the
// two rows is the cost of the sensitivities.
void BM_FxForwardValue(benchmark::State& s) { run<pricers::FxForwardPricer>(s, fx_forward(), kValue); }
void BM_FxForwardValueAndSensitivities(benchmark::State& s) {
  run<pricers::FxForwardPricer>(s, fx_forward(), kWithSensitivities);
}
void BM_FxOptionValue(benchmark::State& s) { run<pricers::FxEuropeanOptionPricer>(s, fx_option(), kValue); }
void BM_FxOptionValueAndSensitivities(benchmark::State& s) {
  run<pricers::FxEuropeanOptionPricer>(s, fx_option(), kWithSensitivities);
}
void BM_EquityForwardValue(benchmark::State& s) { run<pricers::EquityForwardPricer>(s, equity_forward(), kValue); }
void BM_EquityForwardValueAndSensitivities(benchmark::State& s) {
  run<pricers::EquityForwardPricer>(s, equity_forward(), kWithSensitivities);
}
void BM_EquityOptionValue(benchmark::State& s) {
  run<pricers::BlackEuropeanOptionPricer>(s, equity_option(), kValue);
}
void BM_EquityOptionValueAndSensitivities(benchmark::State& s) {
  run<pricers::BlackEuropeanOptionPricer>(s, equity_option(), kWithSensitivities);
}

// Registration only stores the functions; the shared market is built when the first of them runs.
BENCHMARK(BM_FxForwardValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FxForwardValueAndSensitivities)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FxOptionValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FxOptionValueAndSensitivities)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EquityForwardValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EquityForwardValueAndSensitivities)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EquityOptionValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EquityOptionValueAndSensitivities)->Unit(benchmark::kMicrosecond);

}  // namespace
