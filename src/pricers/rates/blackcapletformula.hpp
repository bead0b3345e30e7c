// The Black caplet formula that the cap and caplet pricers share, with their
// market-data request and sensitivity sources.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "ad/dual.hpp"
#include "core/collateral.hpp"
#include "core/instrument.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/side.hpp"
#include "indices/marketindex.hpp"
#include "instruments/rates/capletfloorlet.hpp"
#include "pricers/closedformpricer.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers::detail {

// The index curve, its surface and the curve the policy discounts on (none
// when the policy refuses: the value step reports its error); given the
// evaluation date, also the fixings of the caplets fixed before it and not
// yet paid, which the value step names the caplet for when one is missing.
[[nodiscard]] core::marketdatahandling::MarketDataRequest cap_market_data_request(
    const core::DiscountPolicy* policy, const core::Discountable& instrument, const indices::MarketIndex& index,
    std::span<const instruments::CapletFloorlet> caplets = {},
    std::optional<time::Date> evaluation_date = std::nullopt);

// Fails unless the index has a rate definition and its surface holds Black volatilities.
[[nodiscard]] utils::Result<void> check_black_cap_market(const ClosedFormState& state,
                                                         const indices::MarketIndex& index);

// s N tau P B of one caplet or floorlet: the forward accrues under the
// index's rate definition, the option runs from the evaluation date to the
// fixing date, and one fixing on the evaluation date is worth its intrinsic
// value on the forward. One fixed before the evaluation date is worth its
// intrinsic value on the stored fixing, discounted from its payment date;
// one paid before the evaluation date is worth nothing.
[[nodiscard]] utils::Result<ad::Dual> black_caplet_value(const ClosedFormState& state,
                                                         const instruments::CapletFloorlet& caplet,
                                                         const indices::MarketIndex& discount_index, double notional,
                                                         core::Side side);

// The discount curve, the index curve when it is another, the surface.
[[nodiscard]] std::vector<PillarSource> cap_pillar_sources(const indices::MarketIndex& discount_index,
                                                           const indices::MarketIndex& index);

}  // namespace jorvane::pricers::detail
