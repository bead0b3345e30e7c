// Trades as lists of contingent claims, one claim per cashflow of each leg in
// order. The first cashflow that cannot be converted ends the conversion and
// drops the claims built so far. Trades built in differentiable numbers only
// (basis and cross-currency swaps) give their claims through their legs.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "ad/scalar.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/fixedratebond.hpp"
#include "instruments/rates/swap.hpp"
#include "utils/errors.hpp"
#include "xva/claims/contingentclaim.hpp"

namespace jorvane::xva {

// A disbursement counts against the leg's direction, as every valuation
// counts it: its claim takes the opposite side. Overnight coupons convert
// only under the plain conventions (NotImplemented otherwise). Claims hold
// plain numbers: a differentiable leg gives the values of its rates and
// spreads. A coupon's claim carries its fixing date only where the index's
// calendar covers the days its fixing lag walks over.
template <ad::Scalar S>
[[nodiscard]] utils::Result<std::vector<ContingentClaim>> into_contingent_claims(const instruments::Leg<S>& leg,
                                                                                std::string_view trade_id);
template <ad::Scalar S>
[[nodiscard]] utils::Result<std::vector<ContingentClaim>> into_contingent_claims(
    std::span<const instruments::Leg<S>> legs, std::string_view trade_id);

#define JV_INSTANCES(S)                                                                                    \
  extern template utils::Result<std::vector<ContingentClaim>> into_contingent_claims(                      \
      const instruments::Leg<S>&, std::string_view);                                                        \
  extern template utils::Result<std::vector<ContingentClaim>> into_contingent_claims(                      \
      std::span<const instruments::Leg<S>>, std::string_view);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES
// Under the swap's identifier.
[[nodiscard]] utils::Result<std::vector<ContingentClaim>> into_contingent_claims(
    const instruments::SwapTrade<double>& trade);
// The bond's leg on the trade's side, whatever the leg says.
[[nodiscard]] utils::Result<std::vector<ContingentClaim>> into_contingent_claims(
    const instruments::FixedRateBondTrade<double>& trade, std::string_view trade_id);

}  // namespace jorvane::xva
