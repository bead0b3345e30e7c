// What the exploration views read from the library, without Python: the
// nodes of a 60-pillar bootstrapped curve as date texts and factor values,
// and every value of a 10,000-path, 60-date Hull-White simulation, column by
// column in date order.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/pricing/pricingcontext.hpp"
#include "quotes/quote.hpp"
#include "simulations/simulationbuilder.hpp"
#include "utils/record.hpp"

namespace {

using namespace jorvane;

const time::Date kRef(2024, 6, 3);

// Builds and initialises a context with one SOFR curve from monthly quotes. Rates fall by 2 basis
// points a month: 0.0498 at 1M and 0.05 - 0.012 = 0.038 at 60M.
core::PricingContext sofr_context(int pillars) {
  quotes::QuoteStore store(kRef);
  rates::bootstrapping::CurveConfiguration curve(indices::MarketIndex::Kind::SOFR);
  for (int m = 1; m <= pillars; ++m) {
    const std::string id = "OIS_USD_SOFR_" + std::to_string(m) + "M";
    curve.quotes.push_back(id);
    store.add_quote(quotes::Quote{*quotes::QuoteDetails::parse(id, '_'), {0.05 - 0.0002 * m, {}, {}}});
  }
  auto context = core::PricingContext().with_quote_store(std::move(store)).with_curve_configurations({curve});
  // There is no benchmark state here to report an error to, so a failed bootstrap ends the
  // process.
  if (!context.initialize()) std::abort();
  return context;
}

void BM_CurveNodes60(benchmark::State& state) {
  const core::PricingContext context = sofr_context(60);
  // A reference into the context's elements, so the context must outlive the loop.
  const auto& element = *context.elements().discount_curve(indices::MarketIndex::Kind::SOFR);
  for (auto _ : state) {
    // Fetching the curve and its nodes is inside the loop because a view pays for it on each read;
    // the vectors are likewise allocated afresh each time.
    const auto curve = element.curve();
    const auto nodes = curve->nodes();
    std::vector<std::string> dates;
    std::vector<double> factors;
    dates.reserve(nodes.size());
    factors.reserve(nodes.size());
    for (const auto& [date, factor] : nodes) {
      dates.push_back(date.to_string());
      factors.push_back(factor.value());
    }
    benchmark::DoNotOptimize(dates.data());
    benchmark::DoNotOptimize(factors.data());
  }
}
BENCHMARK(BM_CurveNodes60)->Unit(benchmark::kMicrosecond);

void BM_SimulationPaths10000x60(benchmark::State& state) {
  const core::PricingContext context = sofr_context(60);
  const auto configuration = utils::record::from_json_text<models::SimulationConfiguration>(
      R"({"market_index": "SOFR", "horizon": "5Y", "frequency": "Monthly", "n_paths": 10000,
          "model": {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}})");
  // The simulation is built once, before timing starts, from the curve elements of the initialised
  // context and an empty fixing store.
  const auto built = simulations::SimulationBuilder({*configuration})
                         .build(context.elements(), context.quote_store(), quotes::FixingStore{}, quotes::Level::Mid);
  if (!built) std::abort();
  // Refers into the built result, which must therefore stay alive to the end of the function.
  const auto& element = built->begin()->second;
  for (auto _ : state) {
    const auto simulation = element.simulation();
    const auto& dates = simulation->dates();
    const auto& paths = simulation->path();
    std::vector<std::vector<double>> columns(dates.size());
    // The paths are stored one after another, each indexed by date, so this transposes them:
    // column k takes the k-th value of each path. The inner loop moves to another path at each
    // step, and that access pattern is part of what is measured.
    for (std::size_t k = 0; k < dates.size(); ++k) {
      columns[k].reserve(paths.size());
      for (const auto& path : paths) columns[k].push_back(path[k].value());
    }
    benchmark::DoNotOptimize(columns.data());
  }
  // Reports the number of columns actually read, which comes from the horizon and frequency in the
  // configuration.
  state.counters["dates"] = static_cast<double>(element.simulation()->dates().size());
}
BENCHMARK(BM_SimulationPaths10000x60)->Unit(benchmark::kMillisecond);

}  // namespace
