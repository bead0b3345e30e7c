/*
 * Values a European equity option from a spot fixing, its curves and a volatility surface, and
 * reads the sensitivities back from the same recorded price. The evaluate step wraps the pricer in
 * a dated adapter, because the spot request needs the provider's evaluation date, and hands it to
 * the shared request loop. The value step leaves the spot and the price on the state. The
 * sensitivity step needs both and runs the value step itself when no price is there.
 */
#include "pricers/equity/blackeuropeanoptionpricer.hpp"

#include <vector>

#include "pricers/detail/blackoptionvalue.hpp"
#include "pricers/equity/detail/equitymarket.hpp"
#include "pricers/equity/detail/spotpillar.hpp"
#include "volatility/smilereader.hpp"

namespace jorvane::pricers {

namespace {

using core::marketdatahandling::ConstructedElementRequest;
using core::marketdatahandling::FixingRequest;
using core::marketdatahandling::MarketDataRequest;
using instruments::EquityEuropeanOption;
using instruments::EquityEuropeanOptionTrade;
using utils::JVError;
using utils::Result;

using detail::SpotPillar;

// The pricer's handlers with the request's spot fixing on the evaluation date.
class DatedOptionPricer : public detail::DatedPricer<BlackEuropeanOptionPricer, EquityEuropeanOptionTrade> {
 public:
  using DatedPricer::DatedPricer;

  // Hides the base version, whose request carries no fixing. An empty request, from a policy that
  // refuses the option, passes through unchanged.
  [[nodiscard]] std::optional<MarketDataRequest> market_data_request(const EquityEuropeanOptionTrade& t) const {
    std::optional<MarketDataRequest> request = DatedPricer::market_data_request(t);
    if (request) {
      *request =
          std::move(*request).with_fixings_request({FixingRequest{t.option.market_index(), evaluation_date(), false}});
    }
    return request;
  }
};

}  // namespace

// The request, the price and the sensitivities all pick the curve through here, so they name the
// same one.
Result<indices::MarketIndex> BlackEuropeanOptionPricer::discount_index(const EquityEuropeanOption& option) const {
  return policy_discount_index(discount_policy(), option, option.market_index());
}

Result<core::EvaluationResults> BlackEuropeanOptionPricer::evaluate(
    const EquityEuropeanOptionTrade& trade, std::span<const core::Request> requests,
    const core::marketdatahandling::MarketDataProvider& provider) const {
  const DatedOptionPricer dated(*this, provider.evaluation_date());
  return core::evaluate_requests(dated, trade, requests, provider);
}

std::optional<MarketDataRequest> BlackEuropeanOptionPricer::market_data_request(
    const EquityEuropeanOptionTrade& trade) const {
  const EquityEuropeanOption& option = trade.option;
  const Result<indices::MarketIndex> discount = discount_index(option);
  // Only the refusal is passed on; the policy's reason does not leave this method.
  if (!discount) return std::nullopt;
  std::vector<ConstructedElementRequest> elements{
      ConstructedElementRequest::discount_curve(option.market_index()),
      ConstructedElementRequest::optional_dividend_curve(option.market_index()),
      ConstructedElementRequest::volatility_surface(option.market_index())};
  // When the policy discounts on the option's own index, the growth curve requested above already
  // serves both purposes.
  if (*discount != option.market_index()) elements.push_back(ConstructedElementRequest::discount_curve(*discount));
  return MarketDataRequest().with_constructed_elements_request(std::move(elements));
}

Result<double> BlackEuropeanOptionPricer::handle_value(const EquityEuropeanOptionTrade& trade, State& state) const {
  const EquityEuropeanOption& option = trade.option;
  const indices::MarketIndex& index = option.market_index();
  const indices::MarketIndex discount_on = JV_TRY(discount_index(option));
  const time::Date evaluation = JV_TRY(state.valuation_date());
  const time::Date expiry = option.expiry_date();
  const double t = option.day_counter().year_fraction(evaluation, expiry);
  return record_price(state, [&](State& s) -> Result<ad::Dual> {
    const ad::Dual spot(JV_TRY(s.get_fixing(index, evaluation)));  // a fresh tape input
    // The forward is built from this stored Dual and the spot pillar later refers to it, so the
    // sensitivity is taken to the very input the price used.
    s.spot = spot;
    const core::elements::VolatilitySurfaceElement& surface_element = JV_TRY(s.get_volatility_surface_element(index));
    const auto surface = surface_element.surface();
    // Comes before sigma is read: a normal volatility put into the Black formula would give a
    // wrong price without any error.
    JV_CHECK(detail::require_black_surface(*surface, index));
    const detail::EquityDiscounts factors = JV_TRY(detail::equity_discounts(s, index, discount_on, expiry));
    // A spot of 100, a dividend factor of 0.98 and a growth factor of 0.95 give a forward of 98 /
    // 0.95 = 103.16.
    const ad::Dual forward(*s.spot * factors.dividend / factors.growth);
    const double strike = volatility::reading_key(volatility::SmileGrid::Strike, option.strike(), forward.value());
    // The smile is read at the forward's plain value, so sigma has no tape link to the spot: the
    // spot sensitivity does not include a move along the smile.
    const ad::Dual sigma = JV_TRY(volatility::volatility_at_strike(*surface, expiry, option.strike(), forward.value()));
    return detail::black_option_value(forward, sigma, option.option_type(), strike, t, factors.discount,
                                      trade.notional, trade.side);
  });
}

Result<core::SensitivityMap> BlackEuropeanOptionPricer::handle_sensitivities(const EquityEuropeanOptionTrade& trade,
                                                                             State& state) const {
  if (!state.price) JV_CHECK(handle_value(trade, state));
  if (!state.price)
    return std::unexpected(JVError::unexpected("State does not contain price, altough it was requested."));
  if (!state.spot) return std::unexpected(JVError::unexpected("Spot not recorded on state"));
  const EquityEuropeanOption& option = trade.option;
  const indices::MarketIndex& index = option.market_index();
  const indices::MarketIndex discount_on = JV_TRY(discount_index(option));
  std::vector<PillarSource> sources{PillarSource::volatility_surface(index), PillarSource::discount_curve(discount_on)};
  // The growth index may equal the discount index already listed, hence add_source and not a plain
  // push_back.
  add_source(sources, PillarSource::discount_curve(index));
  if (detail::has_dividend_curve(state, index)) sources.push_back(PillarSource::dividend_curve(index));
  // Refers to the Dual inside the state, so state.spot must not be reset before
  // price_sensitivities returns.
  const SpotPillar spot(index.to_string(), *state.spot);
  return price_sensitivities(state, sources, &spot);
}

}  // namespace jorvane::pricers
