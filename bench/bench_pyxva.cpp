// The library side of bench/python/bench_xva.py: the same SOFR market, the
// same book of swaps under one CSA and the same engine configuration, run as
// claims conversion, engine preparation and run. The gap to the Python
// figure is the binding's netting-set build and result copy.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/pricing/pricingcontext.hpp"
#include "instruments/rates/makeswap.hpp"
#include "quotes/quote.hpp"
#include "rates/bootstrapping/curveconfiguration.hpp"
#include "xva/claims/intocontingentclaims.hpp"
#include "xva/engine/xvaengine.hpp"

namespace {

using namespace jorvane;
using currencies::Currency;
using indices::MarketIndex;
using time::Date;
using time::Period;
using time::TimeUnit;

// Times whole XVA valuations: each iteration turns the trades into contingent claims, puts them in
// one netting set, creates an engine and runs it. The trades are built once before the timed loop,
// and the market context is built on first use and then shared by every engine. Setup and run go
// through value_of, so a failed step ends as an exception and not as a wrong timing. The curve,
// the swaps and the model must all name the same index, kSofr.
const Date kRef(2025, 1, 15);
const MarketIndex kSofr = MarketIndex::Kind::SOFR;
constexpr int kTrades = 20;

// Takes the result by value so that its content can be moved out to the caller; an error becomes
// an exception carrying its text.
template <class T>
T value_of(utils::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().to_string());
  return std::move(*result);
}

// The local static is built on the first call and handed out by reference afterwards. If the build
// throws, the static stays unset and the next call tries again.
const core::PricingContext& context() {
  static const core::PricingContext built = [] {
    quotes::QuoteStore store(kRef);
    rates::bootstrapping::CurveConfiguration sofr(kSofr);
    sofr.day_counter = time::DayCounter::Actual365;
    for (const auto& [tenor, rate] : std::vector<std::pair<std::string, double>>{
             {"1Y", 0.0372}, {"2Y", 0.0355}, {"3Y", 0.0349}, {"5Y", 0.0350}, {"7Y", 0.0356}, {"10Y", 0.0366}}) {
      // The same id names the quote in the store and in the curve's list, so both must come from
      // this one string. For the 5Y tenor it is Swap_USD_SOFR_5Y_Annual_Annual.
      const std::string id = "Swap_USD_SOFR_" + tenor + "_Annual_Annual";
      store.add_quote(quotes::Quote{*quotes::QuoteDetails::parse(id, '_'), {rate, {}, {}}});
      sofr.quotes.push_back(id);
    }
    core::PricingContext c = core::PricingContext().with_quote_store(std::move(store)).with_curve_configurations({sofr});
    if (const auto done = c.initialize(); !done) throw std::runtime_error(done.error().to_string());
    return c;
  }();
  return built;
}

// Swap i: 1 to 10 years from two days out, sides alternating, rates around the curve.
std::vector<instruments::SwapTrade<double>> book() {
  std::vector<instruments::SwapTrade<double>> trades;
  // Maturity counts from kRef and not from the start date two days later. For i = 13 the fixed
  // rate is 0.033 + 0.0026 = 0.0356, the maturity 1 + 3 = 4 years and the side PayShort.
  for (int i = 0; i < kTrades; ++i) {
    const core::Side side = i % 2 == 0 ? core::Side::LongReceive : core::Side::PayShort;
    auto swap = value_of(instruments::MakeSwap<double>()
                             .with_identifier("S" + std::to_string(i))
                             .with_fixed_rate(0.033 + 0.0002 * i)
                             // The Python Swap's defaults.
                             .with_rate_definition({time::DayCounter::Actual360, rates::Compounding::Simple,
                                                    time::Frequency::Semiannual})
                             .with_fixed_leg_frequency(time::Frequency::Semiannual)
                             .with_floating_leg_frequency(time::Frequency::Semiannual)
                             .with_notional(1e6)
                             .with_start_date(kRef + Period(2, TimeUnit::Days))
                             .with_maturity_date(kRef + Period(1 + i % 10, TimeUnit::Years))
                             .with_currency(Currency::USD)
                             .with_market_index(kSofr)
                             .with_side(side)
                             .build());
    // Notional and side are given again here and must equal those passed to the builder above.
    trades.push_back({std::move(swap), 1e6, kRef, side});
  }
  return trades;
}

xva::XvaEngineConfig config() {
  xva::LgmModelConfig sofr;
  sofr.market_index = kSofr;
  sofr.lambda = 0.03;
  sofr.parameter_source = models::ParameterSource<models::GaussianRateModelParameters>::fixed({0.01});
  return {{sofr}, {}, 256, 42, time::Frequency::Semiannual};
}

// Spreads and recovery are decimals: 0.01 is 100 basis points, and a recovery of 0.4 means a loss
// of 60% on default.
xva::CsaTerms terms() {
  xva::CsaTerms t;
  t.credit_spread = 0.01;
  t.recovery = 0.4;
  t.funding_spread = 0.005;
  return t;
}

void BM_LibraryXvaRun(benchmark::State& state) {
  const auto trades = book();
  double cva = 0.0;
  for (auto _ : state) {
    // Rebuilt in each iteration, because the netting set below takes the vector by move.
    std::vector<xva::ContingentClaim> claims;
    for (const auto& trade : trades) {
      auto more = value_of(xva::into_contingent_claims(trade));
      // One trade may yield several claims; they are appended in trade order.
      claims.insert(claims.end(), more.begin(), more.end());
    }
    std::map<std::string, xva::NettingSet> sets;
    sets.emplace("clientA", xva::NettingSet::with_csa_terms(std::move(claims), terms()));
    auto engine = value_of(xva::XvaEngine::create(context(), config()));
    const auto result = value_of(engine.run(sets));
    // The optional is tested before its content, and both before front(), which is undefined on an
    // empty container.
    if (!result.xva_values || result.xva_values->empty()) throw std::runtime_error("no XVA values");
    cva = result.xva_values->front().value;
  }
  // Set once after the loop, so the label shows the figure of the last iteration.
  state.SetLabel(fmt::format("CVA {}", cva));
}
BENCHMARK(BM_LibraryXvaRun)->Unit(benchmark::kMillisecond);

}  // namespace
