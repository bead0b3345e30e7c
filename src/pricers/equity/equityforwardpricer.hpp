// Equity forwards: the spot fixing on the evaluation date grown on the
// index's own curve and reduced by its dividend curve when there is one,
// against the strike, discounted on the curve the policy picks.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricer.hpp"
#include "core/request.hpp"
#include "instruments/equity/equityforward.hpp"
#include "pricers/closedformpricer.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers {

class EquityForwardState : public ClosedFormState {
 public:
  using ClosedFormState::ClosedFormState;
  // The spot fixing as a tape input, set by the value step.
  std::optional<ad::Dual> spot;
};

// Answers Value, FairRate and Sensitivities and refuses every other request.
class EquityForwardPricer : public core::DiscountPolicySlot {
 public:
  using State = EquityForwardState;

  // Checks the trade before any market data is asked for.
  [[nodiscard]] utils::Result<core::EvaluationResults> evaluate(
      const instruments::EquityForwardTrade& trade, std::span<const core::Request> requests,
      const core::marketdatahandling::MarketDataProvider& provider) const;
  // None when the policy refuses the forward.
  [[nodiscard]] std::optional<core::marketdatahandling::MarketDataRequest> market_data_request(
      const instruments::EquityForwardTrade& trade) const;

  // (S q / P_growth - strike) P_discount N s.
  [[nodiscard]] utils::Result<double> handle_value(const instruments::EquityForwardTrade& trade, State& state) const;
  // The spot, then the growth curve when it does not also discount, the
  // discount curve and the dividend curve when there is one.
  [[nodiscard]] utils::Result<core::SensitivityMap> handle_sensitivities(const instruments::EquityForwardTrade& trade,
                                                                         State& state) const;
  // S q / P_growth in plain doubles.
  [[nodiscard]] utils::Result<double> fair_rate(const instruments::EquityForwardTrade& trade,
                                                const State& state) const;

 private:
  [[nodiscard]] utils::Result<indices::MarketIndex> discount_index(const instruments::EquityForward& forward) const;
};

}  // namespace jorvane::pricers
