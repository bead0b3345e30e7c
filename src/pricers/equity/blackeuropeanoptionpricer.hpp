// European equity options: the Black formula on the forward S q / P_growth,
// the spot fixing on the evaluation date grown on the index's own curve and
// reduced by its dividend curve when there is one, discounted on the curve
// the policy picks.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricer.hpp"
#include "core/request.hpp"
#include "instruments/equity/equityeuropeanoption.hpp"
#include "pricers/closedformpricer.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers {

class EquityOptionState : public ClosedFormState {
 public:
  using ClosedFormState::ClosedFormState;
  // The spot fixing as a tape input, set by the value step.
  std::optional<ad::Dual> spot;
};

class BlackEuropeanOptionPricer : public core::DiscountPolicySlot {
 public:
  using State = EquityOptionState;
  static constexpr std::string_view missing_request_text = "Missing market data request";

  // Asks for the spot fixing on the provider's evaluation date.
  [[nodiscard]] utils::Result<core::EvaluationResults> evaluate(
      const instruments::EquityEuropeanOptionTrade& trade, std::span<const core::Request> requests,
      const core::marketdatahandling::MarketDataProvider& provider) const;
  // The curves and the surface; none when the policy refuses the option. The
  // spot fixing depends on the evaluation date, which `evaluate` adds.
  [[nodiscard]] std::optional<core::marketdatahandling::MarketDataRequest> market_data_request(
      const instruments::EquityEuropeanOptionTrade& trade) const;

  // s N P_discount Black(S q / P_growth, sigma, K, t), t from the evaluation date.
  [[nodiscard]] utils::Result<double> handle_value(const instruments::EquityEuropeanOptionTrade& trade,
                                                   State& state) const;
  // The spot, the surface, the discount curve, the growth curve when it does
  // not also discount, and the dividend curve when there is one.
  [[nodiscard]] utils::Result<core::SensitivityMap> handle_sensitivities(
      const instruments::EquityEuropeanOptionTrade& trade, State& state) const;

 private:
  [[nodiscard]] utils::Result<indices::MarketIndex> discount_index(
      const instruments::EquityEuropeanOption& option) const;
};

}  // namespace jorvane::pricers
