/*
 * Gathers the market data the bond's leg needs as of the provider's evaluation date and pairs it
 * with an empty model; a failed request is returned instead.
 */
#include "pricers/fixedincome/bondpricer.hpp"

namespace jorvane::pricers::fixedincome {

utils::Result<std::pair<core::marketdatahandling::MarketData, BondPricer::Model>> BondPricer::prepare(
    const Trade& trade, const indices::MarketIndex& discount_index,
    const core::marketdatahandling::MarketDataProvider& provider) const {
  const auto request = contractual_market_request(bond_leg(trade), discount_index, provider.evaluation_date());
  return std::pair{JV_TRY(provider.handle_request(request)), Model{}};
}

}  // namespace jorvane::pricers::fixedincome
