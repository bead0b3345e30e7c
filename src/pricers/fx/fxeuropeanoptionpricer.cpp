/*
 * Prices European FX options in closed form and reports their sensitivities. The shared
 * closed-form driver receives this pricer from evaluate and works through its request, value and
 * sensitivity methods. They share the state: handle_value records the price there as a Dual, and
 * handle_sensitivities differentiates that price against the curves, surface and rate it was read
 * from.
 */
#include "pricers/fx/fxeuropeanoptionpricer.hpp"

#include <vector>

#include "models/brownianmotion/brownianmotionmodel.hpp"
#include "pricers/detail/blackoptionvalue.hpp"
#include "pricers/fx/detail/paritymarket.hpp"
#include "volatility/smilereader.hpp"

namespace jorvane::pricers {

namespace {

using core::marketdatahandling::ConstructedElementRequest;
using core::marketdatahandling::FxRequest;
using core::marketdatahandling::MarketDataRequest;
using instruments::FxEuropeanOption;
using instruments::FxEuropeanOptionTrade;
using utils::JVError;
using utils::Result;

// Used by the value and the sensitivities alike, so both resolve the same curves and fail with the
// same message when there is no policy.
Result<detail::CurrencyCurves> curves_of(const FxEuropeanOptionPricer& pricer, const FxEuropeanOption& option) {
  return detail::currency_curves(pricer.discount_policy(), option.base_currency(), option.quote_currency(),
                                 "Discount policy required for FX option pricing");
}

}  // namespace

Result<core::EvaluationResults> FxEuropeanOptionPricer::evaluate(
    const FxEuropeanOptionTrade& trade, std::span<const core::Request> requests,
    const core::marketdatahandling::MarketDataProvider& provider) const {
  return evaluate_closed_form(*this, trade, requests, provider);
}

std::optional<MarketDataRequest> FxEuropeanOptionPricer::market_data_request(const FxEuropeanOptionTrade& trade) const {
  const core::DiscountPolicy* policy = discount_policy();
  if (policy == nullptr) return std::nullopt;
  const FxEuropeanOption& option = trade.option;
  std::vector<ConstructedElementRequest> elements =
      detail::currency_curve_requests(*policy, option.base_currency(), option.quote_currency());
  // The surface is requested under the option's own market index, while the valuation looks it up
  // by currency pair.
  elements.push_back(ConstructedElementRequest::volatility_surface(option.market_index()));
  return MarketDataRequest()
      .with_constructed_elements_request(std::move(elements))
      .with_fx_request({FxRequest{std::nullopt, option.base_currency(), option.quote_currency()}});
}

Result<double> FxEuropeanOptionPricer::handle_value(const FxEuropeanOptionTrade& trade, State& state) const {
  const FxEuropeanOption& option = trade.option;
  const time::Date expiry = option.expiry_date();
  // The steps run inside record_price, which takes the Dual they return, so an error in any of
  // them leaves through its result.
  return record_price(state, [&](State& s) -> Result<ad::Dual> {
    const detail::CurrencyCurves curves = JV_TRY(curves_of(*this, option));
    const time::Date evaluation = JV_TRY(s.valuation_date());
    const double t = option.day_counter().year_fraction(evaluation, expiry);
    const auto [forward, quote_discount] = JV_TRY(
        detail::parity_forward(s, curves, option.base_currency(), option.quote_currency(), expiry));
    const indices::FxPair pair = JV_TRY(option.pair());
    const core::marketdatahandling::FxSurfaceLookup lookup = JV_TRY(s.get_fx_volatility_surface(pair));
    const auto surface = lookup.element.get().surface();
    JV_CHECK(detail::require_black_surface(*surface, lookup.element.get().market_index()));
    // Turns the option's strike into a plain number, given the forward. Both the inverted reading
    // and the Black formula use it. For K = 1.25 and F = 1.20 an inverted surface is read at 0.80
    // against 0.8333. The forward goes in as a plain number, so the volatility carries no
    // derivative through it.
    const double strike = volatility::reading_key(volatility::SmileGrid::Strike, option.strike(), forward.value());
    // The inverted pair's surface quotes 1/S: read it at 1/K against 1/F.
    const ad::Dual sigma =
        lookup.inverted ? JV_TRY(volatility::volatility_at_strike(
                              *surface, expiry, volatility::Strike::absolute(1.0 / strike), 1.0 / forward.value()))
                        : JV_TRY(volatility::volatility_at_strike(*surface, expiry, option.strike(), forward.value()));
    // The forward, volatility and quote discount go in as Duals, which ties the price to the
    // curves, the spot rate and the surface.
    return detail::black_option_value(forward, sigma, option.option_type(), strike, t, quote_discount, trade.notional,
                                      trade.side);
  });
}

Result<core::SensitivityMap> FxEuropeanOptionPricer::handle_sensitivities(const FxEuropeanOptionTrade& trade,
                                                                          State& state) const {
  // Run for the price it records in the state; the returned number is not needed. A price that is
  // already there is reused.
  if (!state.price) JV_CHECK(handle_value(trade, state));
  if (!state.price) return std::unexpected(JVError::unexpected("Missing value in FX option state"));
  const detail::CurrencyCurves curves = JV_TRY(curves_of(*this, trade.option));
  const indices::FxPair pair = JV_TRY(trade.option.pair());
  const core::marketdatahandling::FxSurfaceLookup lookup = JV_TRY(state.get_fx_volatility_surface(pair));
  // One curve for both currencies is reported once.
  std::vector<PillarSource> sources = detail::currency_curve_sources(curves);
  // The source is named by the index of the surface found, not by the option's. When the lookup
  // fell back on the inverted pair, the sensitivities are thus reported against the surface that
  // was read.
  sources.push_back(PillarSource::volatility_surface(lookup.element.get().market_index()));
  sources.push_back(PillarSource::fx_rates());
  return price_sensitivities(state, sources);
}

}  // namespace jorvane::pricers
