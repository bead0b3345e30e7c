// Caps and floors by the Black formula: the sum of their caplets' or floorlets' values.
// Forwards come from the index curve, volatilities from the index's Black
// surface, discount factors from the curve the discount policy picks;
// periods fixed before the evaluation date are worth their intrinsic amount
// on the stored fixing, periods already paid nothing.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/collateral.hpp"
#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricer.hpp"
#include "core/request.hpp"
#include "instruments/rates/capfloor.hpp"
#include "pricers/closedformpricer.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers {

class ClosedFormBlackCapPricer : public core::DiscountPolicySlot {
 public:
  using State = ClosedFormState;
  static constexpr std::string_view missing_request_text = "Missing market data request";

  [[nodiscard]] utils::Result<core::EvaluationResults> evaluate(
      const instruments::CapFloorTrade& trade, std::span<const core::Request> requests,
      const core::marketdatahandling::MarketDataProvider& provider) const;
  // The index curve, the index surface, and the curve the policy accepts for the instrument.
  [[nodiscard]] std::optional<core::marketdatahandling::MarketDataRequest> market_data_request(
      const instruments::CapFloorTrade& trade) const;
  // The same with the fixings of the periods fixed before the evaluation date and not yet paid.
  [[nodiscard]] std::optional<core::marketdatahandling::MarketDataRequest> market_data_request(
      const instruments::CapFloorTrade& trade, time::Date evaluation_date) const;

  // The sum over the caplets and floorlets; 0 for none.
  [[nodiscard]] utils::Result<double> handle_value(const instruments::CapFloorTrade& trade, State& state) const;
  // To the discount curve, the index curve when it is another, and the surface.
  [[nodiscard]] utils::Result<core::SensitivityMap> handle_sensitivities(const instruments::CapFloorTrade& trade,
                                                                         State& state) const;
};

}  // namespace jorvane::pricers
