/*
 * Collects quotes, stores and configurations through chained builders, turns them into market
 * objects in initialize, and serves those objects to pricers through handle_request. The builders
 * only store their input, so a new curve or volatility configuration has no effect on the built
 * objects until initialize runs again. That run checks the pricer configurations, shocks a copy of
 * the quotes, then builds curves, volatilities and simulations into a local store, and touches the
 * members only once everything has succeeded. Requests are answered from the members as they
 * stand, so they see the objects of the last successful run.
 */
#include "core/pricing/pricingcontext.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "rates/bootstrapping/bootstrapdiscountpolicy.hpp"
#include "rates/bootstrapping/creditcurvebootstrapper.hpp"
#include "rates/bootstrapping/multicurvebootstrapper.hpp"
#include "simulations/simulationbuilder.hpp"
#include "volatility/volatilitybuilder.hpp"

namespace jorvane::core {

namespace {

using marketdatahandling::ConstructedElementStore;
using utils::JVError;
using utils::Result;

// A step's error under the step's context text.
template <class T>
Result<T> in_step(Result<T> result, std::string_view step) {
  // Only a failure is touched; a success passes through unchanged.
  if (!result) return std::unexpected(std::move(result).error().context(step));
  return result;
}

// Each entry is validated before it is checked as a duplicate, so a second Swap entry that is
// itself invalid reports its own failure, and a valid one reports the duplicate.
Result<void> validate_pricer_configurations(const std::vector<PricerConfiguration>& configurations) {
  std::unordered_set<InstrumentType> seen;
  for (const PricerConfiguration& configuration : configurations) {
    const std::string_view type = name(configuration.instrument_type);
    JV_CHECK(in_step(configuration.validate(), fmt::format("validating pricer configuration for {}", type)));
    if (!seen.insert(configuration.instrument_type).second) {
      return std::unexpected(
          JVError::invalid_value(fmt::format("Duplicate pricer configuration for instrument type {}", type)));
    }
  }
  return {};
}

// A fresh copy of the base quotes with every scenario applied in order.
Result<std::optional<quotes::QuoteStore>> shocked_quotes(const quotes::QuoteStore& base,
                                                         const std::vector<quotes::Scenario>& scenarios) {
  // No scenarios gives an empty optional rather than a plain copy, which tells initialize to read
  // the base quotes directly.
  if (scenarios.empty()) return std::nullopt;
  quotes::QuoteStore copy = base;
  // Each scenario works on the result of those before it, so their order can matter. A failure
  // discards the copy and leaves the base untouched.
  for (const quotes::Scenario& scenario : scenarios) {
    JV_CHECK(in_step(scenario.apply(copy), "applying market scenario"));
  }
  return copy;
}

// Takes the built map by value so its elements can be moved out. An index already present is
// overwritten, not kept.
template <class Map, class Built>
void insert_all(Map& into, Built built) {
  for (auto& [index, element] : built) into.insert_or_assign(index, std::move(element));
}

}  // namespace

PricingContext::PricingContext() : quote_store_(time::Date(1970, 1, 1)) {}

// Like the other builders, this runs only on an rvalue and moves the whole context into the
// result, so the source must not be used afterwards. The old shocked quotes are dropped because
// they derive from the replaced store; until the next initialize, quotes() returns the new base.
PricingContext PricingContext::with_quote_store(quotes::QuoteStore store) && {
  quote_store_ = std::move(store);
  scenario_quotes_.reset();
  return std::move(*this);
}

PricingContext PricingContext::with_scenarios(std::vector<quotes::Scenario> scenarios) && {
  scenarios_ = std::move(scenarios);
  scenario_quotes_.reset();
  return std::move(*this);
}

PricingContext PricingContext::with_fixing_store(quotes::FixingStore store) && {
  fixing_store_ = std::move(store);
  return std::move(*this);
}

PricingContext PricingContext::with_fx_store(quotes::FxStore store) && {
  fx_store_ = std::move(store);
  return std::move(*this);
}

// Keeps only the policy's index and currency, from which csa_policy() assembles a policy again.
PricingContext PricingContext::with_csa_policy(const SingleCurveCSADiscountPolicy& policy) && {
  csa_index_ = policy.collateral_index();
  csa_currency_ = policy.collateral_currency();
  return std::move(*this);
}

PricingContext PricingContext::with_curve_configurations(
    std::vector<rates::bootstrapping::CurveConfiguration> configurations) && {
  curve_configurations_ = std::move(configurations);
  return std::move(*this);
}

PricingContext PricingContext::with_credit_curve_configurations(
    std::vector<rates::bootstrapping::CreditCurveConfiguration> configurations) && {
  credit_curve_configurations_ = std::move(configurations);
  return std::move(*this);
}

PricingContext PricingContext::with_volatility_surface_configurations(
    std::vector<volatility::VolatilitySurfaceConfiguration> configurations) && {
  volatility_surface_configurations_ = std::move(configurations);
  return std::move(*this);
}

PricingContext PricingContext::with_volatility_cube_configurations(
    std::vector<volatility::VolatilityCubeConfiguration> configurations) && {
  volatility_cube_configurations_ = std::move(configurations);
  return std::move(*this);
}

PricingContext PricingContext::with_lgm_factory(simulations::LgmPathGeneratorFactory factory) && {
  lgm_factory_ = std::move(factory);
  return std::move(*this);
}

PricingContext PricingContext::with_simulation_configurations(
    std::vector<models::SimulationConfiguration> configurations) && {
  simulation_configurations_ = std::move(configurations);
  return std::move(*this);
}

PricingContext PricingContext::with_pricer_configurations(std::vector<PricerConfiguration> configurations) && {
  pricer_configurations_ = std::move(configurations);
  return std::move(*this);
}

// The pointer leads into the stored list and ends with it, so replacing the configurations
// invalidates it. Duplicates are refused only in initialize; before that, the first match wins.
const PricerConfiguration* PricingContext::pricer_configuration(InstrumentType type) const {
  const auto it = std::ranges::find(pricer_configurations_, type, &PricerConfiguration::instrument_type);
  return it == pricer_configurations_.end() ? nullptr : &*it;
}

Result<void> PricingContext::initialize() {
  JV_CHECK(validate_pricer_configurations(pricer_configurations_));
  // Stays local until the commit at the end, so a later failure does not leave new shocked quotes
  // beside old objects.
  std::optional<quotes::QuoteStore> shocked = JV_TRY(shocked_quotes(quote_store_, scenarios_));
  const quotes::QuoteStore& source = shocked ? *shocked : quote_store_;

  // Built into a new store so that objects of a removed configuration do not
  // linger and a failure leaves the last complete state in place.
  ConstructedElementStore built;
  const rates::bootstrapping::MultiCurveBootstrapper bootstrapper{
      .curve_configurations = curve_configurations_,
      .discount_policy = {.currency_indices = {},
                          .csa_index = csa_index_,
                          .collateral_currency = csa_currency_,
                          .fixed_income_policy = FixedIncomeDiscountPolicy(true)},
      .fx_store = fx_store_,
      .fixing_store = fixing_store_,
  };
  // Runs even when no curve is configured, unlike the steps below, which are skipped when their
  // list is empty.
  auto bootstrapped = JV_TRY(in_step(bootstrapper.bootstrap(source, quote_level_), "bootstrapping discount curves"));
  insert_all(built.discount_curves, std::move(bootstrapped.curves));
  // Credit curves are bootstrapped against the discount curves just built, so this step has to
  // follow the one above.
  if (!credit_curve_configurations_.empty()) {
    insert_all(built.credit_curves,
               JV_TRY(in_step(rates::bootstrapping::CreditCurveBootstrapper::bootstrap(
                                  credit_curve_configurations_, source, quote_level_, built.discount_curves),
                              "bootstrapping credit curves")));
  }
  if (!volatility_surface_configurations_.empty()) {
    const volatility::VolatilitySurfaceBuilder builder(volatility_surface_configurations_);
    insert_all(built.volatility_surfaces,
               JV_TRY(in_step(builder.build(source, quote_level_), "initializing volatility surfaces")));
  }
  if (!volatility_cube_configurations_.empty()) {
    const volatility::VolatilityCubeBuilder builder(volatility_cube_configurations_);
    insert_all(built.volatility_cubes,
               JV_TRY(in_step(builder.build(source, quote_level_), "initializing volatility cubes")));
  }
  // Comes last because the builder reads the store filled by the earlier steps. The factory is
  // passed on even if none was set.
  if (!simulation_configurations_.empty()) {
    const auto builder = simulations::SimulationBuilder(simulation_configurations_).with_lgm_factory(lgm_factory_);
    insert_all(built.simulations, JV_TRY(in_step(builder.build(built, source, fixing_store_, quote_level_),
                                                 "building Monte Carlo simulations")));
  }

  // From here on nothing returns an error, so the three members change together. The `source`
  // reference must not be read past this point, since it may refer to the quotes being moved away.
  // The warnings are still intact because only the curves were moved out of `bootstrapped`
  // earlier.
  scenario_quotes_ = std::move(shocked);
  elements_ = std::move(built);
  warnings_ = std::move(bootstrapped.warnings);
  return {};
}

// Passes both the base quotes and the shocked ones, the latter as null when no scenarios were
// applied. The fixing store, FX store and pricer configurations are the current ones, so replacing
// them takes effect without a new initialize, while the elements stay those of the last successful
// run.
Result<marketdatahandling::MarketData> PricingContext::handle_request(
    const marketdatahandling::MarketDataRequest& request) const {
  return marketdatahandling::answer_request(
      request, marketdatahandling::MarketDataSources{elements_, fixing_store_, fx_store_, pricer_configurations_,
                                                     quote_level_, &quote_store_,
                                                     scenario_quotes_ ? &*scenario_quotes_ : nullptr});
}

}  // namespace jorvane::core
