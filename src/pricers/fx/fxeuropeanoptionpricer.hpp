// European FX options: the Black formula on the parity forward S P_base /
// P_quote, the volatility from the pair's surface (or the inverted pair's,
// read at the inverted strike), the value in the quote currency.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricer.hpp"
#include "core/request.hpp"
#include "instruments/fx/fxeuropeanoption.hpp"
#include "pricers/closedformpricer.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers {

// Each currency is discounted on the curve its policy accepts; without a
// policy nothing can be valued.
class FxEuropeanOptionPricer : public core::DiscountPolicySlot {
 public:
  using State = ClosedFormState;
  static constexpr std::string_view missing_request_text = "Missing market-data request for FX option";

  [[nodiscard]] utils::Result<core::EvaluationResults> evaluate(
      const instruments::FxEuropeanOptionTrade& trade, std::span<const core::Request> requests,
      const core::marketdatahandling::MarketDataProvider& provider) const;
  // None without a discount policy.
  [[nodiscard]] std::optional<core::marketdatahandling::MarketDataRequest> market_data_request(
      const instruments::FxEuropeanOptionTrade& trade) const;

  // s N P_quote Black(F, sigma, K, t), t from the evaluation date.
  [[nodiscard]] utils::Result<double> handle_value(const instruments::FxEuropeanOptionTrade& trade, State& state) const;
  // The base curve, the quote curve when it is another, the surface and the FX rate.
  [[nodiscard]] utils::Result<core::SensitivityMap> handle_sensitivities(
      const instruments::FxEuropeanOptionTrade& trade, State& state) const;
};

}  // namespace jorvane::pricers
