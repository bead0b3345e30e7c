/*
 * Values a currency forward as the gap between its parity forward and its contracted price, on the
 * curves that the discount policy gives for the two currencies. handle_value records the price in
 * the state; handle_sensitivities differentiates that record and runs handle_value first when no
 * price is there yet. handle_fair_rate needs no contracted price, only the curves and the market
 * state. Without a discount policy market_data_request stays empty.
 */
#include "pricers/fx/fxforwardpricer.hpp"

#include <vector>

#include "pricers/fx/detail/paritymarket.hpp"

namespace jorvane::pricers {

namespace {

using core::marketdatahandling::FxRequest;
using core::marketdatahandling::MarketDataRequest;
using instruments::FxForward;
using instruments::FxForwardTrade;
using utils::JVError;
using utils::Result;

// Shared by parity_of and handle_sensitivities, so that the price and its sensitivities refer to
// the same two curves.
Result<detail::CurrencyCurves> forward_curves_of(const FxForwardPricer& pricer, const FxForward& forward) {
  return detail::currency_curves(pricer.discount_policy(), forward.base_currency(), forward.quote_currency(),
                                 "Discount policy required for FX forward pricing");
}

Result<detail::ParityForward> parity_of(const FxForwardPricer& pricer, const FxForward& forward,
                                        const ClosedFormState& state) {
  const detail::CurrencyCurves curves = JV_TRY(forward_curves_of(pricer, forward));
  return detail::parity_forward(state, curves, forward.base_currency(), forward.quote_currency(),
                                forward.delivery_date());
}

}  // namespace

Result<core::EvaluationResults> FxForwardPricer::evaluate(const FxForwardTrade& trade,
                                                          std::span<const core::Request> requests,
                                                          const core::marketdatahandling::MarketDataProvider& provider) const {
  return evaluate_closed_form(*this, trade, requests, provider);
}

std::optional<MarketDataRequest> FxForwardPricer::market_data_request(const FxForwardTrade& trade) const {
  const core::DiscountPolicy* policy = discount_policy();
  if (policy == nullptr) return std::nullopt;
  const FxForward& forward = trade.forward;
  return MarketDataRequest()
      .with_constructed_elements_request(
          detail::currency_curve_requests(*policy, forward.base_currency(), forward.quote_currency()))
      .with_fx_request({FxRequest{std::nullopt, forward.base_currency(), forward.quote_currency()}});
}

Result<double> FxForwardPricer::handle_value(const FxForwardTrade& trade, State& state) const {
  const FxForward& forward = trade.forward;
  return record_price(state, [&](State& s) -> Result<ad::Dual> {
    const detail::ParityForward parity = JV_TRY(parity_of(*this, forward, s));
    // Forward points alone state no contracted rate to value against.
    const std::optional<double> price = forward.forward_price();
    // Tested after the parity forward is built, so a market-data failure is reported ahead of a
    // missing contracted price.
    if (!price) {
      return std::unexpected(JVError::invalid_value(
          "FX forward without a forward price has no contracted rate to value; FairRate gives its forward"));
    }
    // With a forward of 1.10, a contracted price of 1.08, a quote discount factor of 0.95, a
    // notional of 1,000,000 and a side sign of +1, this is 0.02 * 0.95 * 1,000,000 = 19,000.
    return ad::Dual((parity.forward - *price) * parity.quote_discount * (core::sign(trade.side) * trade.notional));
  });
}

Result<double> FxForwardPricer::handle_fair_rate(const FxForwardTrade& trade, State& state) const {
  const detail::ParityForward parity = JV_TRY(parity_of(*this, trade.forward, state));
  return parity.forward.value();
}

Result<core::SensitivityMap> FxForwardPricer::handle_sensitivities(const FxForwardTrade& trade, State& state) const {
  if (!state.price) JV_CHECK(handle_value(trade, state));
  if (!state.price) return std::unexpected(JVError::unexpected("Missing value in FX forward state"));
  const detail::CurrencyCurves curves = JV_TRY(forward_curves_of(*this, trade.forward));
  std::vector<PillarSource> sources = detail::currency_curve_sources(curves);
  // The parity forward moves with the spot rate as well as with the curves; left out of this list,
  // the rate would get no sensitivity.
  sources.push_back(PillarSource::fx_rates());
  return price_sensitivities(state, sources);
}

}  // namespace jorvane::pricers
