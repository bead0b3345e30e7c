// Interest-rate futures at the price their index curve implies: 100 minus
// one hundred times the forward rate over the futures period.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/collateral.hpp"
#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/request.hpp"
#include "instruments/rates/ratefutures.hpp"
#include "pricers/closedformpricer.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers {

// The reported value is the model futures price in price points, not the
// value of a position: contracts, side and quoted price are not read.
class RateFuturesPricer {
 public:
  using State = ClosedFormState;
  static constexpr std::string_view missing_request_text = "Missing market-data request for rate futures";

  [[nodiscard]] utils::Result<core::EvaluationResults> evaluate(
      const instruments::RateFuturesTrade& trade, std::span<const core::Request> requests,
      const core::marketdatahandling::MarketDataProvider& provider) const;
  // The curve of the futures' index.
  [[nodiscard]] std::optional<core::marketdatahandling::MarketDataRequest> market_data_request(
      const instruments::RateFuturesTrade& trade) const;
  // No step discounts: the policy is released at once.
  void set_discount_policy(std::unique_ptr<core::DiscountPolicy> policy) { policy.reset(); }

  [[nodiscard]] utils::Result<double> handle_value(const instruments::RateFuturesTrade& trade, State& state) const;
  // To the pillars of the index curve.
  [[nodiscard]] utils::Result<core::SensitivityMap> handle_sensitivities(const instruments::RateFuturesTrade& trade,
                                                                         State& state) const;
};

}  // namespace jorvane::pricers
