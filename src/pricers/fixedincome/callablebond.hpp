// The front end shared by the callable-bond engines: the validated pricer
// configuration of stepped-coupon bonds, the Hull-White model of the bond's
// discount index with its market data, calibration and time grid, and the
// setup of an engine from them.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "ad/dual.hpp"
#include "ad/scalar.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricerconfiguration.hpp"
#include "indices/marketindex.hpp"
#include "instruments/fixedincome/steppedcouponbond.hpp"
#include "models/hullwhite/parameters/hullwhiteparameters.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers::fixedincome {

template <ad::Scalar U>
struct CallableBondModel {
  models::hullwhite::HullWhiteParameters<U> parameters;
  core::TimeGridConfiguration time_grid;  // day counter: the calibration's when it has one
};

using core::PricerConfigurationSource;

namespace callablebond {

using Trade = instruments::SteppedCouponBondTrade<ad::Dual>;

// The validated SteppedCouponBond configuration; the provider's own request
// error when it has none.
[[nodiscard]] utils::Result<core::PricerConfiguration> pricer_configuration(
    const Trade& trade, const core::marketdatahandling::MarketDataProvider& provider);

// The market data of the bond (with the calibration quotes of a calibrated
// sigma) and the model of `discount_index`, calibrated.
[[nodiscard]] utils::Result<std::pair<core::marketdatahandling::MarketData, CallableBondModel<double>>>
prepare_callable_bond(const Trade& trade, const indices::MarketIndex& discount_index,
                      const core::marketdatahandling::MarketDataProvider& provider,
                      const core::PricerConfiguration& configuration, core::TimeGridConfiguration time_grid);

// What an engine of implementation `I` values with: the bond's market data,
// and with calls its model together with the configuration's `I`.
template <class I>
struct EngineSetup {
  core::marketdatahandling::MarketData data;
  std::optional<std::pair<CallableBondModel<double>, I>> callable;
};

// A bond without calls asks only its contractual market data. With calls,
// InvalidValue "<engine> requires a <implementation> context configuration,
// got ..." when the configuration holds another implementation.
template <class I>
[[nodiscard]] utils::Result<EngineSetup<I>> engine_setup(const Trade& trade, const indices::MarketIndex& discount_index,
                                                         const core::marketdatahandling::MarketDataProvider& provider,
                                                         std::string_view engine, std::string_view implementation);

extern template utils::Result<EngineSetup<core::PricerImplementation::TreeBased>> engine_setup(
    const Trade&, const indices::MarketIndex&, const core::marketdatahandling::MarketDataProvider&, std::string_view,
    std::string_view);
extern template utils::Result<EngineSetup<core::PricerImplementation::BackwardFourierEvolution>> engine_setup(
    const Trade&, const indices::MarketIndex&, const core::marketdatahandling::MarketDataProvider&, std::string_view,
    std::string_view);

}  // namespace callablebond
}  // namespace jorvane::pricers::fixedincome
