#include "pricers/fx/fxforwardpricer.hpp"

#include <vector>

namespace jorvane::pricers {

namespace {

using core::marketdatahandling::ConstructedElementRequest;
using core::marketdatahandling::FxRequest;
using core::marketdatahandling::MarketDataRequest;
using instruments::FxForward;
using instruments::FxForwardTrade;
using utils::JVError;
using utils::Result;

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
  std::vector<ConstructedElementRequest> elements;
  for (const currencies::Currency currency : {forward.base_currency(), forward.quote_currency()}) {
    // A refused currency is reported by the steps that need its curve.
    const Result<indices::MarketIndex> index = policy->accept(CurrencyDiscountable(currency));
    if (!index) continue;
    ConstructedElementRequest request = ConstructedElementRequest::discount_curve(*index);
    if (std::ranges::find(elements, request) == elements.end()) elements.push_back(std::move(request));
  }
  return MarketDataRequest()
      .with_constructed_elements_request(std::move(elements))
      .with_fx_request({FxRequest{std::nullopt, forward.base_currency(), forward.quote_currency()}});
}

Result<FxForwardPricer::DiscountIndices> FxForwardPricer::discount_indices(const FxForward& forward) const {
  const core::DiscountPolicy* policy = discount_policy();
  if (policy == nullptr) return std::unexpected(JVError::invalid_value("Discount policy required for FX forward pricing"));
  indices::MarketIndex base = JV_TRY(policy->accept(CurrencyDiscountable(forward.base_currency())));
  indices::MarketIndex quote = JV_TRY(policy->accept(CurrencyDiscountable(forward.quote_currency())));
  return DiscountIndices{std::move(base), std::move(quote)};
}

Result<std::pair<ad::Dual, ad::Dual>> FxForwardPricer::forward_and_quote_discount(const FxForward& forward,
                                                                                   const State& state) const {
  const DiscountIndices indices = JV_TRY(discount_indices(forward));
  const core::elements::DiscountCurveElement& base = JV_TRY(state.get_discount_curve_element(indices.base));
  const ad::Dual base_discount = JV_TRY(base.curve()->discount_factor(forward.delivery_date()));
  const core::elements::DiscountCurveElement& quote = JV_TRY(state.get_discount_curve_element(indices.quote));
  const ad::Dual quote_discount = JV_TRY(quote.curve()->discount_factor(forward.delivery_date()));
  const ad::Dual spot = JV_TRY(state.get_exchange_rate(forward.base_currency(), forward.quote_currency()));
  return std::pair{ad::Dual(spot * base_discount / quote_discount), quote_discount};
}

Result<double> FxForwardPricer::handle_value(const FxForwardTrade& trade, State& state) const {
  const FxForward& forward = trade.forward;
  return record_price(state, [&](State& s) -> Result<ad::Dual> {
    const auto [fair, quote_discount] = JV_TRY(forward_and_quote_discount(forward, s));
    // Forward points alone state no contracted rate to value against.
    const std::optional<double> price = forward.forward_price();
    if (!price) {
      return std::unexpected(JVError::invalid_value(
          "FX forward without a forward price has no contracted rate to value; FairRate gives its forward"));
    }
    return ad::Dual((fair - *price) * quote_discount * (core::sign(trade.side) * trade.notional));
  });
}

Result<double> FxForwardPricer::handle_fair_rate(const FxForwardTrade& trade, State& state) const {
  const auto [fair, quote_discount] = JV_TRY(forward_and_quote_discount(trade.forward, state));
  return fair.value();
}

Result<core::SensitivityMap> FxForwardPricer::handle_sensitivities(const FxForwardTrade& trade, State& state) const {
  if (!state.price) JV_CHECK(handle_value(trade, state));
  if (!state.price) return std::unexpected(JVError::unexpected("Missing value in FX forward state"));
  const DiscountIndices indices = JV_TRY(discount_indices(trade.forward));
  std::vector<PillarSource> sources{PillarSource::discount_curve(indices.base)};
  add_source(sources, PillarSource::discount_curve(indices.quote));
  sources.push_back(PillarSource::fx_rates());
  return price_sensitivities(state, sources);
}

}  // namespace jorvane::pricers
