/*
 * Values an equity forward and gives its fair forward price and its sensitivities, serving the
 * requests in a loop of its own. The evaluate step checks the trade, opens a tape, fetches the
 * market data once and answers each request from one shared state. The value step records the spot
 * and the price there; the sensitivity step depends on both and triggers the value step if no
 * price is recorded. The fair rate only reads the state, so it can come at any point in the order.
 */
#include "pricers/equity/equityforwardpricer.hpp"

#include <cmath>
#include <vector>

#include "pricers/equity/detail/equitymarket.hpp"
#include "pricers/equity/detail/spotpillar.hpp"

namespace jorvane::pricers {

namespace {

using core::Request;
using core::marketdatahandling::ConstructedElementRequest;
using core::marketdatahandling::FixingRequest;
using core::marketdatahandling::MarketDataRequest;
using instruments::EquityForward;
using instruments::EquityForwardTrade;
using utils::JVError;
using utils::Result;

using detail::SpotPillar;

}  // namespace

Result<indices::MarketIndex> EquityForwardPricer::discount_index(const EquityForward& forward) const {
  return policy_discount_index(discount_policy(), forward, forward.market_index());
}

std::optional<MarketDataRequest> EquityForwardPricer::market_data_request(const EquityForwardTrade& trade) const {
  const EquityForward& forward = trade.forward;
  const Result<indices::MarketIndex> discount = discount_index(forward);
  // A refusal by the policy becomes an empty request, which evaluate reports as a missing one.
  if (!discount) return std::nullopt;
  std::vector<ConstructedElementRequest> elements{
      ConstructedElementRequest::discount_curve(forward.market_index()),
      ConstructedElementRequest::optional_dividend_curve(forward.market_index())};
  if (*discount != forward.market_index()) elements.push_back(ConstructedElementRequest::discount_curve(*discount));
  // The fixing asked for here is on the trade date. The evaluate step sets a request on the
  // evaluation date before it goes to the provider, and that is the date the handlers look up.
  return MarketDataRequest()
      .with_constructed_elements_request(std::move(elements))
      .with_fixings_request({FixingRequest{forward.market_index(), trade.trade_date, false}});
}

Result<core::EvaluationResults> EquityForwardPricer::evaluate(
    const EquityForwardTrade& trade, std::span<const Request> requests,
    const core::marketdatahandling::MarketDataProvider& provider) const {
  // Direction comes from the trade's side, so the notional holds size only and a negative one is
  // refused. NaN and infinity fail the finite tests.
  const EquityForward& forward = trade.forward;
  // Negative zero passes: it values to zero.
  if (!std::isfinite(trade.notional) || trade.notional < 0.0 || !std::isfinite(forward.strike())) {
    return std::unexpected(
        JVError::invalid_value("Equity forward requires a finite strike and finite non-negative notional"));
  }
  const time::Date evaluation_date = provider.evaluation_date();
  // Delivery on the evaluation date itself is still accepted.
  if (forward.delivery_date() < evaluation_date) {
    return std::unexpected(JVError::invalid_value("Equity forward delivery precedes the evaluation date"));
  }
  // In place before the market data and the value step produce any Dual, and held until the method
  // returns.
  const ad::TapeScope tape;
  const std::string identifier = trade.identifier();
  std::optional<MarketDataRequest> request = market_data_request(trade);
  if (!request) return std::unexpected(JVError::invalid_value("Missing market data request"));
  // The spot is the fixing on the evaluation date, whatever the trade date.
  *request = std::move(*request).with_fixings_request({FixingRequest{forward.market_index(), evaluation_date, false}});
  core::EvaluationResults results = core::EvaluationResults::open(identifier, evaluation_date);
  // One state serves the whole loop, so a price recorded for Value is found again by a later
  // Sensitivities request.
  State state(JV_TRY(provider.handle_request(*request)));
  // The handlers take their date from the state, so it is set before the first request is served.
  state.evaluation_date = evaluation_date;
  for (const Request r : requests) {
    switch (r) {
      case Request::Value: {
        const double value = JV_TRY(handle_value(trade, state));
        // A non-finite number fails the whole evaluation: answers already filled in for earlier
        // requests are not returned.
        JV_CHECK(core::detail::check_finite(value, r, identifier));
        results.price = value;
        break;
      }
      case Request::Sensitivities:
        // A repeated request is served the first map.
        if (!results.sensitivities) {
          core::SensitivityMap map = JV_TRY(handle_sensitivities(trade, state));
          JV_CHECK(core::detail::check_finite(map, identifier));
          results = std::move(results).with_sensitivities(std::move(map));
        }
        break;
      case Request::FairRate: {
        const double rate = JV_TRY(fair_rate(trade, state));
        JV_CHECK(core::detail::check_finite(rate, r, identifier));
        results.fair_rate = rate;
        break;
      }
      // An unsupported request is noticed only when the loop reaches it, after the ones before it
      // have been computed.
      default:
        return std::unexpected(JVError::invalid_value("Equity forward supports only Value, FairRate and Sensitivities"));
    }
  }
  return results;
}

// Sets neither the spot nor the price on the state. The discount policy is not consulted, because
// the result is a price for delivery and is not discounted to today.
Result<double> EquityForwardPricer::fair_rate(const EquityForwardTrade& trade, const State& state) const {
  const EquityForward& forward = trade.forward;
  const indices::MarketIndex index = forward.market_index();
  const time::Date evaluation_date = JV_TRY(state.valuation_date());
  const double spot = JV_TRY(state.get_fixing(index, evaluation_date));
  double dividend = 1.0;
  if (detail::has_dividend_curve(state, index)) {
    const core::elements::DividendCurveElement& curve = JV_TRY(state.get_dividend_curve_element(index));
    dividend = JV_TRY(curve.curve()->discount_factor(forward.delivery_date())).value();
  }
  const core::elements::DiscountCurveElement& growth = JV_TRY(state.get_discount_curve_element(index));
  const double growth_discount = JV_TRY(growth.curve()->discount_factor(forward.delivery_date())).value();
  // A spot of 50, a dividend factor of 0.99 and a growth factor of 0.9 give 49.5 / 0.9 = 55.
  return spot * dividend / growth_discount;
}

Result<double> EquityForwardPricer::handle_value(const EquityForwardTrade& trade, State& state) const {
  const EquityForward& forward = trade.forward;
  const indices::MarketIndex index = forward.market_index();
  const indices::MarketIndex discount_on = JV_TRY(discount_index(forward));
  const time::Date evaluation_date = JV_TRY(state.valuation_date());
  const time::Date delivery = forward.delivery_date();
  return record_price(state, [&](State& s) -> Result<ad::Dual> {
    const ad::Dual spot(JV_TRY(s.get_fixing(index, evaluation_date)));  // a fresh tape input
    s.spot = spot;
    const detail::EquityDiscounts factors = JV_TRY(detail::equity_discounts(s, index, discount_on, delivery));
    const ad::Dual fair(*s.spot * factors.dividend / factors.growth);
    // The strike is paid at delivery, so one discount factor covers the whole difference. A fair
    // price of 55, a strike of 52, a factor of 0.95, a notional of 10 and a side sign of 1 give 3
    // x 0.95 x 10 = 28.5.
    return ad::Dual((fair - forward.strike()) * factors.discount * (trade.notional * core::sign(trade.side)));
  });
}

Result<core::SensitivityMap> EquityForwardPricer::handle_sensitivities(const EquityForwardTrade& trade,
                                                                       State& state) const {
  if (!state.price) JV_CHECK(handle_value(trade, state));
  if (!state.price) return std::unexpected(JVError::unexpected("Equity forward price was not recorded after valuation"));
  // The value step sets the spot before it builds the price, so a price without a spot means the
  // state was not filled by that step.
  if (!state.spot) return std::unexpected(JVError::unexpected("Equity forward spot was not recorded for sensitivities"));
  const EquityForward& forward = trade.forward;
  const indices::MarketIndex index = forward.market_index();
  const indices::MarketIndex discount_on = JV_TRY(discount_index(forward));
  std::vector<PillarSource> sources{PillarSource::discount_curve(index)};
  // The discount index can be the growth index listed just above, and one curve must not be
  // counted twice.
  add_source(sources, PillarSource::discount_curve(discount_on));
  if (detail::has_dividend_curve(state, index)) sources.push_back(PillarSource::dividend_curve(index));
  const SpotPillar spot(index.to_string(), *state.spot);
  return price_sensitivities(state, sources, &spot);
}

}  // namespace jorvane::pricers
