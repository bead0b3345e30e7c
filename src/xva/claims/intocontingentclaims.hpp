// Trades as lists of contingent claims, one claim per cashflow of each leg in
// order. The first cashflow that cannot be converted ends the conversion and
// drops the claims built so far. Trades built in differentiable numbers only
// (basis and cross-currency swaps) give their claims through their legs.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/fixedratebond.hpp"
#include "instruments/rates/swap.hpp"
#include "utils/errors.hpp"
#include "xva/claims/contingentclaim.hpp"

namespace jorvane::xva {

// A disbursement counts against the leg's direction, as every valuation
// counts it: its claim takes the opposite side. Overnight coupons convert
// only under the plain conventions (NotImplemented otherwise).
[[nodiscard]] utils::Result<std::vector<ContingentClaim>> into_contingent_claims(
    const instruments::Leg<double>& leg, std::string_view trade_id);
[[nodiscard]] utils::Result<std::vector<ContingentClaim>> into_contingent_claims(
    std::span<const instruments::Leg<double>> legs, std::string_view trade_id);
// Under the swap's identifier.
[[nodiscard]] utils::Result<std::vector<ContingentClaim>> into_contingent_claims(
    const instruments::SwapTrade<double>& trade);
// The bond's leg on the trade's side, whatever the leg says.
[[nodiscard]] utils::Result<std::vector<ContingentClaim>> into_contingent_claims(
    const instruments::FixedRateBondTrade<double>& trade, std::string_view trade_id);

}  // namespace jorvane::xva
