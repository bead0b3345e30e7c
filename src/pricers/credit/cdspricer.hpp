// Single-name credit default swaps: a risky annuity with accrual on default
// against protection paid at the end of the premium period of default, on a
// discount curve and a survival curve.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricer.hpp"
#include "core/request.hpp"
#include "instruments/credit/creditdefaultswap.hpp"
#include "pricers/closedformpricer.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers {

using CdsState = ClosedFormState;

// Discounts on the curve the policy accepts, or on the CDS's own discount
// index without a policy.
class CdsPricer : public core::DiscountPolicySlot {
 public:
  using State = CdsState;
  static constexpr std::string_view missing_request_text = "Missing market data request";

  [[nodiscard]] utils::Result<core::EvaluationResults> evaluate(
      const instruments::CdsTrade& trade, std::span<const core::Request> requests,
      const core::marketdatahandling::MarketDataProvider& provider) const;
  // Always present.
  [[nodiscard]] std::optional<core::marketdatahandling::MarketDataRequest> market_data_request(
      const instruments::CdsTrade& trade) const;

  // Per unit notional: the risky annuity (per unit spread) and the protection leg.
  [[nodiscard]] utils::Result<std::pair<ad::Dual, ad::Dual>> legs(const instruments::CreditDefaultSwap& cds,
                                                                  const State& state) const;

  // (protection - spread x annuity) x N x side: the protection buyer's value.
  [[nodiscard]] utils::Result<double> handle_value(const instruments::CdsTrade& trade, State& state) const;
  // The par spread protection / annuity, off the tape; the recorded value stays.
  [[nodiscard]] utils::Result<double> handle_fair_rate(const instruments::CdsTrade& trade, State& state) const;
  // The discount curve's pillars, then the credit curve's.
  [[nodiscard]] utils::Result<core::SensitivityMap> handle_sensitivities(const instruments::CdsTrade& trade,
                                                                         State& state) const;

 private:
  [[nodiscard]] utils::Result<indices::MarketIndex> discount_index(const instruments::CreditDefaultSwap& cds) const;
};

}  // namespace jorvane::pricers
