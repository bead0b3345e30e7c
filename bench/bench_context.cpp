// A book of 1,000 swaps over bootstrapped curves under USD collateral:
// SOFR OIS and EURIBOR6m swaps of 1 to 30 years at random off-market rates.
// The context's initialisation with its bootstraps, then the whole book
// valued, and valued with every pillar sensitivity.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/pricing/pricingcontext.hpp"
#include "instruments/rates/makeovernightindexswap.hpp"
#include "instruments/rates/makeswap.hpp"
#include "pricers/cashflows/discountedcashflowpricer.hpp"
#include "quotes/quote.hpp"

namespace {

using namespace jorvane;
using ad::Dual;
using currencies::Currency;
using indices::MarketIndex;
using instruments::Leg;
using time::Date;
using Trade = instruments::SwapTrade<Dual>;

// The quote store and the swaps both take their date from here, so moving it shifts the curves and
// the book together.
const Date kRef(2024, 3, 15);
// The last tenor matches the longest maturity drawn in make_book, so the yearly quotes span the
// whole book.
constexpr int kTenors[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 25, 30};

// Returns a context that holds its inputs but has bootstrapped nothing: the caller must run
// initialize() and check its result before pricing with it.
core::PricingContext make_context() {
  quotes::QuoteStore store(kRef);
  // Each call does two things: it lists the quote ids in the returned configuration and, through
  // the captured reference, adds the quotes themselves to the store. All calls must therefore come
  // before the store is moved into the context.
  auto curve = [&](const char* index, const std::vector<std::pair<std::string, double>>& quotes) {
    // The collateral curve's index is built from its two currencies, the others from their text.
    // Wrapping one side in std::string makes this a comparison of characters; two bare pointers
    // would compare addresses.
    rates::bootstrapping::CurveConfiguration c(index == std::string("COLL:EUR/USD")
                                                   ? MarketIndex::collateral(Currency::EUR, Currency::USD)
                                                   : MarketIndex::from_str(index));
    c.day_counter = time::DayCounter::Actual365;
    for (const auto& [id, v] : quotes) {
      c.quotes.push_back(id);
      // The details are parsed from the same id the configuration lists, split at underscores, so
      // the ids assembled below must keep their order of parts.
      store.add_quote(quotes::Quote{*quotes::QuoteDetails::parse(id, '_'), {v, {}, {}}});
    }
    return c;
  };
  std::vector<std::pair<std::string, double>> sofr = {{"OIS_USD_SOFR_1M", 0.0532}, {"OIS_USD_SOFR_3M", 0.0533},
                                                      {"OIS_USD_SOFR_6M", 0.0530}};
  std::vector<std::pair<std::string, double>> eur = {{"FixedRateDeposit_EUR_EURIBOR6m_6M", 0.0392}};
  std::vector<std::pair<std::string, double>> coll = {{"FxForward_EURUSD_6M_AnchorOutrightPrice", 1.0985}};
  for (const int y : kTenors) {
    // The rate falls with the logarithm of the tenor: 1Y gives 0.050 because log(1) is 0, and 30Y
    // gives 0.050 - 0.004 * 3.401, about 0.0364.
    sofr.emplace_back("OIS_USD_SOFR_" + std::to_string(y) + "Y", 0.050 - 0.004 * std::log(double(y)));
    eur.emplace_back("Swap_EUR_EURIBOR6m_" + std::to_string(y) + "Y_Annual_Semiannual",
                     0.036 - 0.003 * std::log(double(y)));
    // Forwards grow linearly from the 1.09 spot set below: 1.09 * 1.012 = 1.1031 at 1Y and 1.09 *
    // 1.36 = 1.4824 at 30Y. Change the two together to keep them consistent.
    coll.emplace_back("FxForward_EURUSD_" + std::to_string(y) + "Y_AnchorOutrightPrice", 1.09 * (1.0 + 0.012 * y));
  }
  std::vector<rates::bootstrapping::CurveConfiguration> configurations = {
      curve("SOFR", sofr), curve("COLL:EUR/USD", coll), curve("EURIBOR6m", eur)};
  quotes::FxStore fx;
  (void)fx.add_fx_rate(Currency::EUR, Currency::USD, Dual::constant(1.09));
  // The store is complete only once the configurations above have been built, which is why it is
  // moved here and not earlier.
  return core::PricingContext()
      .with_quote_store(std::move(store))
      .with_fx_store(std::move(fx))
      .with_curve_configurations(std::move(configurations));
}

// Rebuilds a leg of plain doubles as a Dual leg, since the overnight swaps are taken as double
// legs while the book holds Dual trades. The cashflows are converted one by one in their order;
// the indices, dates, side and currency pass through as they are.
Leg<Dual> dual_leg(const Leg<double>& leg) {
  std::vector<instruments::CashflowType<Dual>> cashflows;
  for (instruments::CashflowType<double> c : leg.cashflows()) {
    cashflows.push_back(instruments::CashflowType<Dual>::from(std::move(c)));
  }
  std::optional<Dual> spread;
  // A leg without a spread stays without one; it does not become a spread of zero.
  if (leg.spread()) spread = Dual(*leg.spread());
  return Leg<Dual>(spread, std::move(cashflows), std::nullopt, leg.discount_index(), leg.forward_index(),
                   leg.leg_index(), leg.first_date(), leg.last_date(), leg.side(), leg.asset_class(), leg.currency());
}

// The fixed seed gives the same book on each run with the same standard library, so timings can be
// compared. The distributions may map the generator's output differently in another library.
std::vector<Trade> make_book() {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> years(1, 30);
  std::uniform_real_distribution<double> rate(0.01, 0.06);
  std::vector<Trade> book;
  for (int i = 0; i < 1000; ++i) {
    // The tenor is drawn before the rate, and both kinds of trade use one draw of each. Reordering
    // or adding a draw changes the later trades.
    const int y = years(rng);
    // Even numbers become SOFR swaps and odd ones EURIBOR6m swaps, 500 of each.
    if (i % 2 == 0) {
      auto ois = instruments::MakeOvernightIndexSwap(MarketIndex::Kind::SOFR, kRef, time::Period(y, time::TimeUnit::Years),
                                                     rate(rng))
                     .with_notional(1e7)
                     .build();
      if (!ois) throw std::runtime_error(ois.error().to_string());
      book.push_back({instruments::Swap<Dual>("OIS-" + std::to_string(i), dual_leg(ois->legs()[0]),
                                              dual_leg(ois->legs()[1]), MarketIndex::Kind::SOFR, Currency::USD),
                      1e7, kRef, core::Side::LongReceive});
    } else {
      // Maturity here is counted as 365 days a year, unlike the calendar period of the overnight
      // swaps. For 30 years that is 10,950 days, which ends on 8 March 2054, seven leap days
      // before the anniversary and so inside the last quoted tenor.
      auto swap = instruments::MakeSwap<Dual>()
                      .with_identifier("IRS-" + std::to_string(i))
                      .with_notional(1e7)
                      .with_fixed_rate(rate(rng))
                      .with_rate_definition({time::DayCounter::Thirty360, rates::Compounding::Simple,
                                             time::Frequency::Annual})
                      .with_start_date(kRef)
                      .with_maturity_date(kRef + 365 * y)
                      .with_currency(Currency::EUR)
                      .with_market_index(MarketIndex::Kind::EURIBOR6m)
                      .with_fixed_leg_frequency(time::Frequency::Annual)
                      .with_floating_leg_frequency(time::Frequency::Semiannual)
                      .build();
      if (!swap) throw std::runtime_error(swap.error().to_string());
      book.push_back({std::move(*swap), 1e7, kRef, core::Side::LongReceive});
    }
  }
  return book;
}

void BM_ContextInitialise(benchmark::State& state) {
  for (auto _ : state) {
    // The context is built anew in each iteration because initialize() works on it in place; the
    // timing therefore includes parsing and storing the quotes as well as the bootstraps.
    core::PricingContext context = make_context();
    if (const auto done = context.initialize(); !done) state.SkipWithError(done.error().to_string().c_str());
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_ContextInitialise)->Unit(benchmark::kMillisecond);

// Shared body of the two book benchmarks, which differ only in their requests. Context, book and
// pricer are set up before the loop, so only the evaluations are timed.
void run_book(benchmark::State& state, std::vector<core::Request> requests) {
  core::PricingContext context = make_context();
  if (const auto done = context.initialize(); !done) state.SkipWithError(done.error().to_string().c_str());
  const std::vector<Trade> book = make_book();
  pricers::cashflows::DiscountedCashflowPricer<Trade> pricer;
  pricer.set_discount_policy(std::make_unique<core::SingleCurveCSADiscountPolicy>(MarketIndex::Kind::SOFR, Currency::USD));
  for (auto _ : state) {
    for (const Trade& trade : book) {
      auto results = pricer.evaluate(trade, requests, context);
      if (!results) state.SkipWithError(results.error().to_string().c_str());
      benchmark::DoNotOptimize(results);
    }
  }
  // A rate divides the trade count by the elapsed time, and the inversion turns it into seconds
  // per trade: one pass over 1,000 trades in 2 s reports 0.002.
  state.counters["per_trade"] = benchmark::Counter(static_cast<double>(state.iterations() * book.size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BookValue(benchmark::State& state) { run_book(state, {core::Request::Value}); }
void BM_BookValueAndSensitivities(benchmark::State& state) {
  run_book(state, {core::Request::Value, core::Request::Sensitivities});
}
BENCHMARK(BM_BookValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookValueAndSensitivities)->Unit(benchmark::kMillisecond);

}  // namespace
