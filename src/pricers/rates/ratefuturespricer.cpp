/*
 * Prices a rate futures off the curve of its own index and differentiates that price to the
 * curve's pillars. The market data request, the valuation and the sensitivity step each look the
 * curve up by the futures' market index, so a change of curve has to be made in all three.
 * Valuation records the price in the state, and the sensitivity step works from that record.
 */
#include "pricers/rates/ratefuturespricer.hpp"

namespace jorvane::pricers {

namespace {

using core::marketdatahandling::ConstructedElementRequest;
using core::marketdatahandling::MarketDataRequest;
using instruments::RateFuturesTrade;
using utils::JVError;
using utils::Result;

}  // namespace

Result<core::EvaluationResults> RateFuturesPricer::evaluate(const RateFuturesTrade& trade,
                                                            std::span<const core::Request> requests,
                                                            const core::marketdatahandling::MarketDataProvider& provider) const {
  return evaluate_closed_form(*this, trade, requests, provider);
}

std::optional<MarketDataRequest> RateFuturesPricer::market_data_request(const RateFuturesTrade& trade) const {
  return MarketDataRequest().with_constructed_elements_request(
      {ConstructedElementRequest::discount_curve(trade.futures.market_index())});
}

Result<double> RateFuturesPricer::handle_value(const RateFuturesTrade& trade, State& state) const {
  const instruments::RateFutures& futures = trade.futures;
  return record_price(state, [&](State& s) -> Result<ad::Dual> {
    const core::elements::DiscountCurveElement& element = JV_TRY(s.get_discount_curve_element(futures.market_index()));
    // The futures rate accrues under its own rate definition, as the bootstrap reads futures quotes.
    const ad::Dual forward = JV_TRY(
        element.curve()->forward_rate(futures.start_date(), futures.end_date(), futures.rate_definition()));
    // A forward of 0.035 gives 100 - 3.5 = 96.5. The 100 enters as a constant, so derivatives come
    // through the forward alone, scaled by -100.
    return ad::Dual(ad::Dual::constant(100.0) - forward * 100.0);
  });
}

Result<core::SensitivityMap> RateFuturesPricer::handle_sensitivities(const RateFuturesTrade& trade,
                                                                     State& state) const {
  // A price already in the state is reused; valuation runs here only when none was recorded.
  if (!state.price) JV_CHECK(handle_value(trade, state));
  if (!state.price) return std::unexpected(JVError::unexpected("Missing value in futures state"));
  const PillarSource sources[] = {PillarSource::discount_curve(trade.futures.market_index())};
  return price_sensitivities(state, sources);
}

}  // namespace jorvane::pricers
