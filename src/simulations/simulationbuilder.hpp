// Builds the Monte Carlo simulations of a pricing context: for each
// configuration a model over the context's curves (and surfaces, cubes and
// fixings where it needs them), simulated on a date grid from the evaluation
// date to the horizon with seeded draws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/elements/montecarlosimulationelement.hpp"
#include "core/marketdatahandling/constructedelementstore.hpp"
#include "models/modelconfiguration/simulationconfiguration.hpp"
#include "models/montecarloengine.hpp"
#include "quotes/fixingstore.hpp"
#include "quotes/quotelevel.hpp"
#include "quotes/quotestore.hpp"
#include "rates/interestratestermstructure.hpp"
#include "utils/errors.hpp"

namespace jorvane::simulations {

// `n_paths` paths of one value per time, drawn from a fresh ChaCha12 stream
// of `seed`: path-major, each normal draw the cosine half of a Box-Muller pair
// of two uniforms. Refuses, before allocating, paths x times beyond the
// library's memory budget; the generator's first error ends the call.
[[nodiscard]] utils::Result<std::vector<std::vector<double>>> generate_paths(
    const models::PathGenerator<double>& generator, std::span<const double> times, std::uint64_t n_paths,
    std::uint64_t seed);

// The path generator of an Lgm configuration over the simulated index's
// plain curve, which it may keep a reference to. The LGM models stand above
// the builder and hand it in; without one an Lgm simulation is refused.
using LgmPathGeneratorFactory = std::function<utils::Result<std::unique_ptr<models::PathGenerator<double>>>(
    const models::ModelConfiguration& model, const rates::InterestRatesTermStructure<double>& curve,
    const core::marketdatahandling::ConstructedElementStore& store, const quotes::QuoteSelector& quotes,
    quotes::Level level)>;

using SimulationElements = std::unordered_map<indices::MarketIndex, core::elements::MonteCarloSimulationElement>;

class SimulationBuilder {
 public:
  explicit SimulationBuilder(std::vector<models::SimulationConfiguration> configurations)
      : configurations_(std::move(configurations)) {}

  SimulationBuilder& with_lgm_factory(LgmPathGeneratorFactory factory) & {
    lgm_factory_ = std::move(factory);
    return *this;
  }
  SimulationBuilder&& with_lgm_factory(LgmPathGeneratorFactory factory) && {
    return std::move(with_lgm_factory(std::move(factory)));
  }

  // One element per market index, the last configuration of an index
  // winning; the evaluation date is the quotes' reference date. The first
  // error ends the build and nothing built before it is kept.
  [[nodiscard]] utils::Result<SimulationElements> build(const core::marketdatahandling::ConstructedElementStore& store,
                                                        const quotes::QuoteSelector& quotes,
                                                        const quotes::FixingStore& fixings, quotes::Level level) const;

 private:
  std::vector<models::SimulationConfiguration> configurations_;
  LgmPathGeneratorFactory lgm_factory_;
};

}  // namespace jorvane::simulations
