/*
 * Admits an overnight swap only when its index, legs and currency agree. `create` first has
 * `overnight_index_details` vet the index, then tests the legs against it, and moves its arguments
 * into the private constructor only once everything has passed. The constructor checks nothing
 * itself, so a new way of building the swap has to go through the same tests.
 */
#include "instruments/rates/overnightindexswap.hpp"

#include <algorithm>
#include <utility>

#include "indices/rateindex.hpp"

namespace jorvane::instruments {

utils::Result<const indices::RateIndexDetails*> overnight_index_details(const indices::MarketIndex& index) {
  const indices::RateIndexDetails* details = JV_TRY(index.rate_index_details());
  // Both conditions are needed: an index fixed in advance fails even with simple compounding, and
  // an in-arrears index fails with any other compounding.
  if (!details->is_in_arrears() || details->rate_definition().compounding != rates::Compounding::Simple) {
    return std::unexpected(utils::JVError::invalid_value("OIS requires a simple overnight rate index"));
  }
  return details;
}

utils::Result<OvernightIndexSwap> OvernightIndexSwap::create(std::string identifier, Leg<double> fixed_leg,
                                                             Leg<double> overnight_leg,
                                                             indices::MarketIndex market_index,
                                                             currencies::Currency currency) {
  const indices::RateIndexDetails* details = JV_TRY(overnight_index_details(market_index));
  const auto fixed_coupon = [](const CashflowType<double>& cf) {
    return cf.get_if<FixedRateCoupon<double>>() != nullptr;
  };
  // Matching the index is not enough: a floating coupon on the same index but without overnight
  // conventions is refused.
  const auto overnight_coupon = [&](const CashflowType<double>& cf) {
    const auto* c = cf.get_if<FloatingRateCoupon<double>>();
    return c != nullptr && c->overnight_conventions().has_value() && c->market_index() == market_index;
  };
  const auto& fixed = fixed_leg.cashflows();
  const auto& overnight = overnight_leg.cashflows();
  // The emptiness tests come first because `all_of` is true on an empty range, so a leg without
  // cashflows would otherwise count as consistent. The index currency is compared as well, since
  // two legs may agree with each other and still differ from the index.
  const bool consistent = !fixed.empty() && !overnight.empty() && currency == fixed_leg.currency() &&
                          currency == overnight_leg.currency() && currency == details->currency() &&
                          overnight_leg.forward_index() == market_index &&
                          std::all_of(fixed.begin(), fixed.end(), fixed_coupon) &&
                          std::all_of(overnight.begin(), overnight.end(), overnight_coupon);
  if (!consistent) {
    return std::unexpected(
        utils::JVError::invalid_value("OIS requires fixed and overnight coupon legs in its index currency"));
  }
  return OvernightIndexSwap(std::move(identifier), std::move(fixed_leg), std::move(overnight_leg),
                            std::move(market_index), currency);
}

OvernightIndexSwap::OvernightIndexSwap(std::string identifier, Leg<double> fixed_leg, Leg<double> overnight_leg,
                                       indices::MarketIndex market_index, currencies::Currency currency)
    : identifier_(std::move(identifier)),
      legs_{std::move(fixed_leg), std::move(overnight_leg)},
      market_index_(std::move(market_index)),
      currency_(currency) {}

}  // namespace jorvane::instruments
