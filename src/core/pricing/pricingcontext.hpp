// The library pricing context: the market data and configurations of a
// series of valuations, the market objects built from them, and the
// market-data provider that hands each pricer what it asks for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/collateral.hpp"
#include "core/marketdatahandling/constructedelementstore.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricerconfiguration.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "models/modelconfiguration/simulationconfiguration.hpp"
#include "quotes/fixingstore.hpp"
#include "quotes/fxstore.hpp"
#include "quotes/quotelevel.hpp"
#include "quotes/quotestore.hpp"
#include "quotes/scenario.hpp"
#include "rates/bootstrapping/creditcurveconfiguration.hpp"
#include "rates/bootstrapping/curveconfiguration.hpp"
#include "simulations/simulationbuilder.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"
#include "volatility/volatilityconfiguration.hpp"

namespace jorvane::core {

class PricingContext final : public marketdatahandling::MarketDataProvider, public PricerConfigurationSource {
 public:
  // Empty stores (quotes of 1970-01-01), no configurations, collateral on
  // SOFR in USD, quotes read at Mid.
  PricingContext();

  // Each builder replaces one part. Changing the quotes or the scenarios
  // drops the shocked quotes at once; built objects change only by initialize.
  [[nodiscard]] PricingContext with_quote_store(quotes::QuoteStore store) &&;
  [[nodiscard]] PricingContext with_scenarios(std::vector<quotes::Scenario> scenarios) &&;
  [[nodiscard]] PricingContext with_fixing_store(quotes::FixingStore store) &&;
  [[nodiscard]] PricingContext with_fx_store(quotes::FxStore store) &&;
  [[nodiscard]] PricingContext with_csa_policy(const SingleCurveCSADiscountPolicy& policy) &&;
  [[nodiscard]] PricingContext with_curve_configurations(
      std::vector<rates::bootstrapping::CurveConfiguration> configurations) &&;
  [[nodiscard]] PricingContext with_credit_curve_configurations(
      std::vector<rates::bootstrapping::CreditCurveConfiguration> configurations) &&;
  [[nodiscard]] PricingContext with_volatility_surface_configurations(
      std::vector<volatility::VolatilitySurfaceConfiguration> configurations) &&;
  [[nodiscard]] PricingContext with_volatility_cube_configurations(
      std::vector<volatility::VolatilityCubeConfiguration> configurations) &&;
  [[nodiscard]] PricingContext with_simulation_configurations(
      std::vector<models::SimulationConfiguration> configurations) &&;
  [[nodiscard]] PricingContext with_pricer_configurations(std::vector<PricerConfiguration> configurations) &&;
  // The models that build Lgm simulations stand above the context, so it is
  // handed their factory; without one an Lgm simulation is refused.
  [[nodiscard]] PricingContext with_lgm_factory(simulations::LgmPathGeneratorFactory factory) &&;

  // Settable any time before initialize.
  void set_quote_level(quotes::Level level) { quote_level_ = level; }
  [[nodiscard]] quotes::Level quote_level() const { return quote_level_; }

  [[nodiscard]] SingleCurveCSADiscountPolicy csa_policy() const { return {csa_index_, csa_currency_}; }
  // The first configuration of the type, in list order, or null.
  [[nodiscard]] const PricerConfiguration* pricer_configuration(InstrumentType type) const override;

  // Validates the pricer configurations, applies the scenarios to a copy of
  // the quotes and builds every configured object anew. Either every step
  // succeeds and its results replace the previous ones whole, or the first
  // failure is returned under its step's context text and the context keeps
  // the state of its last successful run.
  [[nodiscard]] utils::Result<void> initialize();
  // What the last successful initialize built on but doubts, one text each,
  // for the caller to pass on; the library reports nothing itself.
  [[nodiscard]] const std::vector<std::string>& warnings() const { return warnings_; }

  // Shared handles on the requested elements, copies of everything else.
  [[nodiscard]] utils::Result<marketdatahandling::MarketData> handle_request(
      const marketdatahandling::MarketDataRequest& request) const override;
  // The base quotes' reference date, also under scenarios.
  [[nodiscard]] time::Date evaluation_date() const override { return quote_store_.reference_date(); }

  [[nodiscard]] const quotes::QuoteStore& quote_store() const { return quote_store_; }
  [[nodiscard]] const std::optional<quotes::QuoteStore>& scenario_quotes() const { return scenario_quotes_; }
  // The shocked quotes when there are any, else the base quotes.
  [[nodiscard]] const quotes::QuoteStore& quotes() const { return scenario_quotes_ ? *scenario_quotes_ : quote_store_; }
  [[nodiscard]] const std::vector<quotes::Scenario>& scenarios() const { return scenarios_; }
  [[nodiscard]] const quotes::FixingStore& fixing_store() const { return fixing_store_; }
  [[nodiscard]] const quotes::FxStore& fx_store() const { return fx_store_; }
  [[nodiscard]] const std::vector<rates::bootstrapping::CurveConfiguration>& curve_configurations() const {
    return curve_configurations_;
  }
  [[nodiscard]] const std::vector<models::SimulationConfiguration>& simulation_configurations() const {
    return simulation_configurations_;
  }
  [[nodiscard]] const std::vector<PricerConfiguration>& pricer_configurations() const {
    return pricer_configurations_;
  }
  [[nodiscard]] const marketdatahandling::ConstructedElementStore& elements() const { return elements_; }

 private:
  quotes::QuoteStore quote_store_;
  std::vector<quotes::Scenario> scenarios_;
  std::optional<quotes::QuoteStore> scenario_quotes_;
  quotes::FixingStore fixing_store_;
  quotes::FxStore fx_store_;
  std::vector<rates::bootstrapping::CurveConfiguration> curve_configurations_;
  std::vector<rates::bootstrapping::CreditCurveConfiguration> credit_curve_configurations_;
  std::vector<volatility::VolatilitySurfaceConfiguration> volatility_surface_configurations_;
  std::vector<volatility::VolatilityCubeConfiguration> volatility_cube_configurations_;
  // Held for the simulation step, which has no builder to run yet.
  std::vector<models::SimulationConfiguration> simulation_configurations_;
  simulations::LgmPathGeneratorFactory lgm_factory_;
  std::vector<PricerConfiguration> pricer_configurations_;
  marketdatahandling::ConstructedElementStore elements_;
  std::vector<std::string> warnings_;
  indices::MarketIndex csa_index_ = indices::MarketIndex::Kind::SOFR;
  currencies::Currency csa_currency_ = currencies::Currency::USD;
  quotes::Level quote_level_ = quotes::Level::Mid;
};

}  // namespace jorvane::core
