// The multi-curve bootstrap with all pillar sensitivities: a 26-quote SOFR
// curve, an ESTR discount curve with EURIBOR6m and 3M/6M basis curves
// (about 60 quotes), and SOFR curves of 10, 30 and 100 quotes for the growth.
// Each solve starts from resolved configurations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "math/vectornewton.hpp"
#include "quotes/quote.hpp"
#include "quotes/quotestore.hpp"
#include "rates/bootstrapping/bootstrapobjective.hpp"
#include "rates/bootstrapping/bootstraputils.hpp"
#include "rates/bootstrapping/multicurvebootstrapper.hpp"

namespace {

using namespace jorvane;
using indices::MarketIndex;
using rates::bootstrapping::BootstrappedCurve;
using rates::bootstrapping::CurveConfiguration;
using rates::bootstrapping::MultiCurveBootstrapper;

// Times the building of discount curves from market quotes. make_setup turns quote ids and levels
// into a bootstrapper and resolved configurations, and solve_all builds the curves one by one,
// handing those already solved to the next. The order of the configurations therefore matters: a
// curve must come after those it depends on. BM_SofrCurve26SolveOnly goes around the bootstrapper
// and drives the objective and the Newton solver itself.
const time::Date kRef(2024, 3, 15);

using Quotes = std::vector<std::pair<std::string, double>>;

struct Setup {
  MultiCurveBootstrapper bootstrapper;
  std::vector<std::pair<MarketIndex, CurveConfiguration>> resolved;  // in solve order
};

Setup make_setup(const std::vector<std::pair<const char*, Quotes>>& curves, const char* csa, currencies::Currency ccy) {
  quotes::QuoteStore store(kRef);
  std::vector<CurveConfiguration> configurations;
  for (const auto& [index, qs] : curves) {
    CurveConfiguration c(MarketIndex::from_str(index));
    c.day_counter = time::DayCounter::Actual365;
    for (const auto& [id, v] : qs) {
      c.quotes.push_back(id);
      // The id itself describes the instrument, split at underscores, and must parse because the
      // result is dereferenced unchecked. Only the first quote level is filled; resolve later asks
      // for Level::Mid.
      store.add_quote(quotes::Quote{*quotes::QuoteDetails::parse(id, '_'), {v, {}, {}}});
    }
    configurations.push_back(std::move(c));
  }
  Setup s{MultiCurveBootstrapper{configurations, {{}, MarketIndex::from_str(csa), ccy}, {}, quotes::FixingStore{}}, {}};
  // Each configuration is copied, so resolving it leaves the list unchanged.
  for (CurveConfiguration c : configurations) {
    if (!c.resolve(store, quotes::Level::Mid, std::nullopt)) throw std::runtime_error("resolve failed");
    // emplace_back takes references and the pair builds its first member first, so the index is
    // copied before c is moved from.
    s.resolved.emplace_back(c.market_index, std::move(c));
  }
  return s;
}

void solve_all(benchmark::State& state, const Setup& s) {
  for (auto _ : state) {
    // A fresh map for each iteration makes every curve be solved again.
    std::unordered_map<MarketIndex, BootstrappedCurve> solved;
    for (const auto& [index, configuration] : s.resolved) {
      auto curve = s.bootstrapper.bootstrap_next_curve(index, configuration, solved);
      if (!curve) {
        state.SkipWithError(curve.error().to_string().c_str());
        // SkipWithError doesn't leave a range-based loop by itself. Returning also keeps the
        // failed result from being dereferenced below.
        return;
      }
      solved.insert_or_assign(index, std::move(*curve));
    }
    benchmark::DoNotOptimize(solved);
  }
}

// Rates fall smoothly with maturity: 0.053 at zero, about 0.0442 at 3 years and close to 0.039 at
// 50.
double sofr_rate(double years) { return 0.053 - 0.014 * (1.0 - std::exp(-years / 3.0)); }

Quotes sofr_quotes(const std::vector<std::pair<std::string, double>>& tenors) {
  Quotes out;
  for (const auto& [tenor, years] : tenors) out.emplace_back("OIS_USD_SOFR_" + tenor, sofr_rate(years));
  return out;
}

// The year figures only feed sofr_rate, so rough values such as 0.02 for a week are enough; the
// instrument's real maturity comes from the tenor text in its id.
const std::vector<std::pair<std::string, double>> kSofr26 = {
    {"1W", 0.02},  {"2W", 0.04},  {"1M", 0.08},  {"2M", 0.17},  {"3M", 0.25},  {"4M", 0.33},  {"6M", 0.5},
    {"9M", 0.75},  {"1Y", 1.0},   {"18M", 1.5},  {"2Y", 2.0},   {"3Y", 3.0},   {"4Y", 4.0},   {"5Y", 5.0},
    {"6Y", 6.0},   {"7Y", 7.0},   {"8Y", 8.0},   {"9Y", 9.0},   {"10Y", 10.0}, {"12Y", 12.0}, {"15Y", 15.0},
    {"20Y", 20.0}, {"25Y", 25.0}, {"30Y", 30.0}, {"40Y", 40.0}, {"50Y", 50.0}};

void BM_SofrCurve26(benchmark::State& state) {
  // Google Benchmark may call this function several times while it settles the iteration count;
  // static keeps the setup from being rebuilt.
  static const Setup s = make_setup({{"SOFR", sofr_quotes(kSofr26)}}, "SOFR", currencies::Currency::USD);
  solve_all(state, s);
}
BENCHMARK(BM_SofrCurve26)->Unit(benchmark::kMicrosecond);

// The Newton solve alone, without sensitivities or emission.
void BM_SofrCurve26SolveOnly(benchmark::State& state) {
  static const Setup s = make_setup({{"SOFR", sofr_quotes(kSofr26)}}, "SOFR", currencies::Currency::USD);
  const auto& [index, configuration] = s.resolved.front();
  const std::unordered_map<MarketIndex, BootstrappedCurve> none;
  // The reference date takes the first slot, so 26 instruments give 27 times but 26 scales.
  std::vector<double> times{0.0};
  std::vector<double> scales;
  for (const auto& instrument : *configuration.instruments()) {
    times.push_back(configuration.day_counter.year_fraction(*configuration.reference_date(), instrument.pillar_date));
    // The floor of 1 keeps small quotes from giving tiny scales: a rate of 0.053 gets scale 1.
    scales.push_back(std::max(1.0, std::fabs(instrument.value)));
  }
  for (auto _ : state) {
    // The objective is created inside the loop, so its construction counts towards the time.
    auto objective = rates::bootstrapping::BootstrapObjectiveFunc::create(
        {index, *configuration.reference_date(), configuration.interpolator, configuration.day_counter, times,
         *configuration.instruments(), none, s.bootstrapper.discount_policy, s.bootstrapper.fx_store, nullptr});
    // The unknowns leave out the reference date at time 0, hence size() - 1, and each starts from
    // 0.99.
    auto solution = math::VectorNewton::solve(**objective, std::vector<double>(times.size() - 1, 0.99), scales);
    benchmark::DoNotOptimize(solution);
  }
}
BENCHMARK(BM_SofrCurve26SolveOnly)->Unit(benchmark::kMicrosecond);

// n quotes: every 6 months out to n/2 years.
void BM_SofrCurveGrowth(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  std::vector<std::pair<std::string, double>> tenors;
  // k = 1 gives 6M at 0.5 years; with n = 100 the last is 600M at 50 years.
  for (int k = 1; k <= n; ++k) tenors.emplace_back(std::to_string(6 * k) + "M", 0.5 * k);
  // Not static, because the setup depends on n, which differs between the registered arguments.
  const Setup s = make_setup({{"SOFR", sofr_quotes(tenors)}}, "SOFR", currencies::Currency::USD);
  solve_all(state, s);
  state.SetComplexityN(n);
}
BENCHMARK(BM_SofrCurveGrowth)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_EuroChain60(benchmark::State& state) {
  Quotes estr;
  for (const auto& [tenor, years] : std::vector<std::pair<std::string, double>>{
           {"1W", 0.02}, {"1M", 0.08}, {"2M", 0.17}, {"3M", 0.25}, {"6M", 0.5}, {"9M", 0.75},
           {"1Y", 1},    {"18M", 1.5}, {"2Y", 2},    {"3Y", 3},    {"4Y", 4},   {"5Y", 5},
           {"6Y", 6},    {"7Y", 7},    {"8Y", 8},    {"9Y", 9},    {"10Y", 10}, {"12Y", 12},
           {"15Y", 15},  {"20Y", 20},  {"25Y", 25},  {"30Y", 30},  {"40Y", 40}, {"50Y", 50}}) {
    estr.emplace_back("OIS_EUR_ESTR_" + tenor, 0.039 - 0.013 * (1.0 - std::exp(-years / 3.0)));
  }
  // The single deposit covers the short end, as the swaps below start at 1Y.
  Quotes six{{"FixedRateDeposit_EUR_EURIBOR6m_6M", 0.0392}};
  Quotes three{{"FixedRateDeposit_EUR_EURIBOR3m_3M", 0.0389}};
  for (int y : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 25, 30, 40, 50}) {
    six.emplace_back("Swap_EUR_EURIBOR6m_" + std::to_string(y) + "Y_Annual_Semiannual",
                     0.0395 - 0.012 * (1.0 - std::exp(-y / 3.0)));
  }
  // These swaps quote the 3M index against the 6M one, so EURIBOR6m has to be solved before
  // EURIBOR3m.
  for (int y : {1, 2, 3, 4, 5, 7, 10, 12, 15, 20, 25, 30}) {
    three.emplace_back("BasisSwap_EUR_EURIBOR3m_EURIBOR6m_" + std::to_string(y) + "Y_Quarterly_Semiannual",
                       -0.0010 - 0.0002 * (1.0 - std::exp(-y / 5.0)));
  }
  // The lists hold 24, 18 and 13 quotes, 55 in all. Their order is the solve order: discounting
  // first, then 6M, then 3M.
  static const Setup s =
      make_setup({{"ESTR", estr}, {"EURIBOR6m", six}, {"EURIBOR3m", three}}, "ESTR", currencies::Currency::EUR);
  solve_all(state, s);
}
BENCHMARK(BM_EuroChain60)->Unit(benchmark::kMicrosecond);

}  // namespace
