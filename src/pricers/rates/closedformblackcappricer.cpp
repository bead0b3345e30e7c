/*
 * Prices a cap or floor by adding up the Black values of its periods within one recording, so that
 * a single sweep yields the sensitivities of the whole instrument. handle_value fills the state
 * and handle_sensitivities reads it, calling handle_value itself when no price is present.
 * Discounting is decided once for the cap and applied to each of its periods.
 */
#include "pricers/rates/closedformblackcappricer.hpp"

#include "pricers/rates/blackcapletformula.hpp"

namespace jorvane::pricers {

namespace {

using instruments::CapFloorTrade;
using utils::JVError;
using utils::Result;

}  // namespace

Result<core::EvaluationResults> ClosedFormBlackCapPricer::evaluate(
    const CapFloorTrade& trade, std::span<const core::Request> requests,
    const core::marketdatahandling::MarketDataProvider& provider) const {
  return evaluate_closed_form(*this, trade, requests, provider);
}

std::optional<core::marketdatahandling::MarketDataRequest> ClosedFormBlackCapPricer::market_data_request(
    const CapFloorTrade& trade) const {
  return detail::cap_market_data_request(discount_policy(), trade.cap_floor, trade.cap_floor.market_index());
}

std::optional<core::marketdatahandling::MarketDataRequest> ClosedFormBlackCapPricer::market_data_request(
    const CapFloorTrade& trade, time::Date evaluation_date) const {
  const instruments::CapFloor& cap = trade.cap_floor;
  // Passes the periods along with the date, so that a stored fixing is requested for those already
  // fixed but still to be paid.
  return detail::cap_market_data_request(discount_policy(), cap, cap.market_index(), cap.caplets(), evaluation_date);
}

Result<double> ClosedFormBlackCapPricer::handle_value(const CapFloorTrade& trade, State& state) const {
  const instruments::CapFloor& cap = trade.cap_floor;
  const indices::MarketIndex discount = JV_TRY(policy_discount_index(discount_policy(), cap, cap.market_index()));
  return record_price(state, [&](State& s) -> Result<ad::Dual> {
    // Checked once, on the cap's index, before any period is valued; the loop below relies on the
    // periods carrying that same index.
    JV_CHECK(detail::check_black_cap_market(s, cap.market_index()));
    ad::Dual total = ad::Dual::constant(0.0);
    for (const instruments::CapletFloorlet& caplet : cap.caplets()) {
      // Each term already includes the notional and the side's sign, so the total must not be
      // scaled again. The first period that fails ends the whole valuation; no partial sum is
      // returned.
      total = total + JV_TRY(detail::black_caplet_value(s, caplet, discount, trade.notional, trade.side));
    }
    return total;
  });
}

Result<core::SensitivityMap> ClosedFormBlackCapPricer::handle_sensitivities(const CapFloorTrade& trade,
                                                                            State& state) const {
  if (!state.price) JV_CHECK(handle_value(trade, state));
  if (!state.price) {
    return std::unexpected(JVError::unexpected("State does not contain price after value computation."));
  }
  const instruments::CapFloor& cap = trade.cap_floor;
  // Must give the same index as in handle_value, or the sources would name a curve other than the
  // one the price was discounted on.
  const indices::MarketIndex discount = JV_TRY(policy_discount_index(discount_policy(), cap, cap.market_index()));
  return price_sensitivities(state, detail::cap_pillar_sources(discount, cap.market_index()));
}

}  // namespace jorvane::pricers
