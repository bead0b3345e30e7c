// FX forwards by covered interest parity: the forward S P_base / P_quote,
// and the value of the contracted price against it, in the quote currency.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/instrument.hpp"
#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricer.hpp"
#include "core/request.hpp"
#include "currencies/currency.hpp"
#include "instruments/fx/fxforward.hpp"
#include "pricers/closedformpricer.hpp"
#include "rates/bootstrapping/bootstrapdiscountpolicy.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers {

// A single currency as a discount policy sees it.
using rates::bootstrapping::CurrencyDiscountable;

// Each currency is discounted on the curve its policy accepts; a
// non-deliverable forward is valued as a deliverable one at delivery.
class FxForwardPricer : public core::DiscountPolicySlot {
 public:
  using State = ClosedFormState;
  static constexpr std::string_view missing_request_text = "Missing market-data request for FX forward";

  [[nodiscard]] utils::Result<core::EvaluationResults> evaluate(
      const instruments::FxForwardTrade& trade, std::span<const core::Request> requests,
      const core::marketdatahandling::MarketDataProvider& provider) const;
  // None without a discount policy; else the accepted curves and the pair's rate.
  [[nodiscard]] std::optional<core::marketdatahandling::MarketDataRequest> market_data_request(
      const instruments::FxForwardTrade& trade) const;

  // s N (F - K) P_quote; InvalidValue without a contracted price K.
  [[nodiscard]] utils::Result<double> handle_value(const instruments::FxForwardTrade& trade, State& state) const;
  // The forward F, off the tape.
  [[nodiscard]] utils::Result<double> handle_fair_rate(const instruments::FxForwardTrade& trade, State& state) const;
  // To the base curve, the quote curve when it is another, and the FX rate.
  [[nodiscard]] utils::Result<core::SensitivityMap> handle_sensitivities(const instruments::FxForwardTrade& trade,
                                                                         State& state) const;
};

}  // namespace jorvane::pricers
