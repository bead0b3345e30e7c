// One caplet or floorlet by the Black formula.
// Forwards come from the index curve, volatilities from the index's Black
// surface, discount factors from the curve the discount policy picks.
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
#include "instruments/rates/capletfloorlet.hpp"
#include "pricers/closedformpricer.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers {

class ClosedFormBlackCapletPricer : public core::DiscountPolicySlot {
 public:
  using State = ClosedFormState;
  static constexpr std::string_view missing_request_text = "Missing market data request";

  [[nodiscard]] utils::Result<core::EvaluationResults> evaluate(
      const instruments::CapletFloorletTrade& trade, std::span<const core::Request> requests,
      const core::marketdatahandling::MarketDataProvider& provider) const;
  // The index curve, the index surface, and the curve the policy accepts for the instrument.
  [[nodiscard]] std::optional<core::marketdatahandling::MarketDataRequest> market_data_request(
      const instruments::CapletFloorletTrade& trade) const;
  // The same with the fixings of the periods fixed before the evaluation date and not yet paid.
  [[nodiscard]] std::optional<core::marketdatahandling::MarketDataRequest> market_data_request(
      const instruments::CapletFloorletTrade& trade, time::Date evaluation_date) const;

  // s N tau P Black(F, sigma, K, T).
  [[nodiscard]] utils::Result<double> handle_value(const instruments::CapletFloorletTrade& trade, State& state) const;
  // To the discount curve, the index curve when it is another, and the surface.
  [[nodiscard]] utils::Result<core::SensitivityMap> handle_sensitivities(const instruments::CapletFloorletTrade& trade,
                                                                         State& state) const;
};

}  // namespace jorvane::pricers
