/*
 * Prices a single caplet or floorlet by joining the shared Black formula to the closed-form
 * evaluation routine. handle_value resolves the discount index, checks the market and records the
 * formula's result in the state; handle_sensitivities differentiates that record and runs
 * handle_value first if the state holds no price. The request functions differ in one point: only
 * the one given an evaluation date can ask for fixings.
 */
#include "pricers/rates/closedformblackcapletpricer.hpp"

#include "pricers/rates/blackcapletformula.hpp"

namespace jorvane::pricers {

namespace {

using instruments::CapletFloorletTrade;
using utils::JVError;
using utils::Result;

}  // namespace

Result<core::EvaluationResults> ClosedFormBlackCapletPricer::evaluate(
    const CapletFloorletTrade& trade, std::span<const core::Request> requests,
    const core::marketdatahandling::MarketDataProvider& provider) const {
  return evaluate_closed_form(*this, trade, requests, provider);
}

std::optional<core::marketdatahandling::MarketDataRequest> ClosedFormBlackCapletPricer::market_data_request(
    const CapletFloorletTrade& trade) const {
  const instruments::CapletFloorlet& caplet = trade.caplet_floorlet;
  return detail::cap_market_data_request(discount_policy(), caplet, caplet.market_index());
}

std::optional<core::marketdatahandling::MarketDataRequest> ClosedFormBlackCapletPricer::market_data_request(
    const CapletFloorletTrade& trade, time::Date evaluation_date) const {
  const instruments::CapletFloorlet& caplet = trade.caplet_floorlet;
  // The span views the trade's own caplet as a list of one, without a copy, so it is valid only as
  // long as the trade is.
  return detail::cap_market_data_request(discount_policy(), caplet, caplet.market_index(), std::span(&caplet, 1),
                                         evaluation_date);
}

Result<double> ClosedFormBlackCapletPricer::handle_value(const CapletFloorletTrade& trade, State& state) const {
  const instruments::CapletFloorlet& caplet = trade.caplet_floorlet;
  // Resolved before record_price is entered, so a policy that refuses the instrument fails with
  // its own error and nothing is recorded.
  const indices::MarketIndex discount =
      JV_TRY(policy_discount_index(discount_policy(), caplet, caplet.market_index()));
  return record_price(state, [&](State& s) -> Result<ad::Dual> {
    JV_CHECK(detail::check_black_cap_market(s, caplet.market_index()));
    return detail::black_caplet_value(s, caplet, discount, trade.notional, trade.side);
  });
}

Result<core::SensitivityMap> ClosedFormBlackCapletPricer::handle_sensitivities(const CapletFloorletTrade& trade,
                                                                               State& state) const {
  if (!state.price) JV_CHECK(handle_value(trade, state));
  if (!state.price) {
    return std::unexpected(JVError::unexpected("State does not contain price after value computation."));
  }
  const instruments::CapletFloorlet& caplet = trade.caplet_floorlet;
  // Resolved again from the same policy and caplet as in handle_value, so the sources name the
  // curve the price was discounted on. The policy must therefore not change between the two calls.
  const indices::MarketIndex discount =
      JV_TRY(policy_discount_index(discount_policy(), caplet, caplet.market_index()));
  return price_sensitivities(state, detail::cap_pillar_sources(discount, caplet.market_index()));
}

}  // namespace jorvane::pricers
