/*
 * Prepares what a callable-bond engine values with: the bond's market data and, when there are
 * calls, a calibrated Hull-White model beside the engine's own settings. Control enters at
 * engine_setup, which sends a bond without calls straight to its contractual data request. With
 * calls it first obtains the validated configuration, checks that it holds the requested
 * implementation, and only then builds the model and asks for the bond's data. The first step that
 * fails ends the setup, and its error goes back to the caller.
 */
#include "pricers/fixedincome/callablebond.hpp"

#include <algorithm>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "pricers/fixedincome/bondanalytics.hpp"

namespace jorvane::pricers::fixedincome::callablebond {

using core::InstrumentType;
using core::marketdatahandling::ConstructedElementRequest;
using core::marketdatahandling::MarketData;
using core::marketdatahandling::MarketDataProvider;
using core::marketdatahandling::MarketDataRequest;
using utils::JVError;
using utils::Result;

Result<core::PricerConfiguration> pricer_configuration(const Trade&, const MarketDataProvider& provider) {
  constexpr InstrumentType type = InstrumentType::SteppedCouponBond;
  const MarketDataRequest request = MarketDataRequest{}.with_pricer_configuration_request({type});
  const MarketData data = JV_TRY(provider.handle_request(request));
  // The configuration is read through the provider's PricerConfigurationSource side, not from the
  // reply. A provider without that side gives a null cast, which ends in the same not-found error
  // as a missing entry.
  const auto* source = dynamic_cast<const PricerConfigurationSource*>(&provider);
  const core::PricerConfiguration* found = source != nullptr ? source->pricer_configuration(type) : nullptr;
  if (found == nullptr || !data.pricer_configurations.contains(type)) {
    return std::unexpected(JVError::not_found(fmt::format("Pricer configuration not found for {}", name(type))));
  }
  // `found` points at an object the source owns, so validation and the return work on a copy that
  // belongs to the caller.
  core::PricerConfiguration copy = *found;
  JV_CHECK(copy.validate());
  return copy;
}

// The parameters are made before the request because they decide whether calibration quotes must
// join it. The bond's data and those quotes then arrive in one reply, from which the calibration
// is resolved.
Result<std::pair<MarketData, CallableBondModel<double>>> prepare_callable_bond(
    const Trade& trade, const indices::MarketIndex& discount_index, const MarketDataProvider& provider,
    const core::PricerConfiguration& configuration, core::TimeGridConfiguration time_grid) {
  const models::ModelConfiguration* model = configuration.model(discount_index);
  if (model == nullptr) {
    return std::unexpected(
        JVError::not_found(fmt::format("Bond pricing model not found for index {}", discount_index)));
  }
  models::hullwhite::HullWhiteParameters<double> parameters =
      JV_TRY(models::hullwhite::make_hull_white_parameters(*model));

  MarketDataRequest request = contractual_market_request(trade.bond.leg(), discount_index, provider.evaluation_date());
  request.with_pricer_configuration_request({InstrumentType::SteppedCouponBond});
  if (const auto calibration = models::hullwhite::calibration_request(parameters)) {
    // Starts from the elements the bond's own request already holds, or from an empty list, so
    // that the calibration's volatility and curve are added to them.
    std::vector<ConstructedElementRequest> elements = 
        request.constructed_elements_request().value_or(std::vector<ConstructedElementRequest>{});
    const indices::MarketIndex& index = calibration->source.market_index;
    elements.push_back(calibration->source.kind == volatility::CalibrationSource::Kind::Cube
                           ? ConstructedElementRequest::volatility_cube(index)
                           : ConstructedElementRequest::volatility_surface(index));
    const ConstructedElementRequest curve = ConstructedElementRequest::discount_curve(index);
    // The calibration's index may be one whose discount curve is already listed, and it is then
    // not listed a second time.
    if (std::ranges::find(elements, curve) == elements.end()) elements.push_back(curve);
    request.with_constructed_elements_request(std::move(elements));
    request.with_calibration_request(*calibration);
  }
  MarketData data = JV_TRY(provider.handle_request(request));
  JV_CHECK(models::hullwhite::resolve_calibration(parameters, data, discount_index));
  if (parameters.day_counter) time_grid.day_counter = *parameters.day_counter;
  return std::pair{std::move(data), CallableBondModel<double>{std::move(parameters), time_grid}};
}

template <class I>
Result<EngineSetup<I>> engine_setup(const Trade& trade, const indices::MarketIndex& discount_index,
                                    const MarketDataProvider& provider, std::string_view engine,
                                    std::string_view implementation) {
  // This comes before the configuration is read, so a bond without calls can be set up where no
  // pricer configuration exists.
  if (trade.bond.call_schedule().empty()) {
    const auto request = contractual_market_request(trade.bond.leg(), discount_index, provider.evaluation_date());
    return EngineSetup<I>{JV_TRY(provider.handle_request(request)), std::nullopt};
  }
  const core::PricerConfiguration configuration = JV_TRY(pricer_configuration(trade, provider));
  const auto* chosen = std::get_if<I>(&configuration.pricer.value);
  if (chosen == nullptr) {
    return std::unexpected(JVError::invalid_value(fmt::format("{} requires a {} context configuration, got {}", engine,
                                                              implementation, to_string(configuration.pricer))));
  }
  // The time grid is passed by value. A day counter taken from the calibration therefore changes
  // the model's grid, while the copy of `*chosen` returned below keeps the configured one.
  auto [data, model] = JV_TRY(prepare_callable_bond(trade, discount_index, provider, configuration, chosen->time_grid));
  return EngineSetup<I>{std::move(data), std::pair{std::move(model), *chosen}};
}

// The template's body is in this source file and the header declares these instantiations extern.
// Another implementation type needs a line in both places, or its callers will not link.
template Result<EngineSetup<core::PricerImplementation::TreeBased>> engine_setup(const Trade&,
                                                                                 const indices::MarketIndex&,
                                                                                 const MarketDataProvider&,
                                                                                 std::string_view, std::string_view);
template Result<EngineSetup<core::PricerImplementation::BackwardFourierEvolution>> engine_setup(
    const Trade&, const indices::MarketIndex&, const MarketDataProvider&, std::string_view, std::string_view);

}  // namespace jorvane::pricers::fixedincome::callablebond
