// What the FX and equity option pricers share: the refusal of surfaces that
// quote normal volatilities, and the discounted Black price of a position.
#pragma once

#include "ad/dual.hpp"
#include "core/side.hpp"
#include "indices/marketindex.hpp"
#include "instruments/eurooptiontype.hpp"
#include "utils/errors.hpp"
#include "volatility/types/volatilitysurface.hpp"

namespace jorvane::pricers::detail {

// InvalidValue naming the index when the surface is not Black.
[[nodiscard]] utils::Result<void> require_black_surface(const volatility::VolatilitySurface<ad::Dual>& surface,
                                                        const indices::MarketIndex& index);

// discount x Black(F, sigma, K, t) x notional x side, one statement over the
// undiscounted price; the strike and time checks of the Black formula.
[[nodiscard]] utils::Result<ad::Dual> black_option_value(const ad::Dual& forward, const ad::Dual& sigma,
                                                         instruments::EuroOptionType type, double strike, double time,
                                                         const ad::Dual& discount, double notional, core::Side side);

}  // namespace jorvane::pricers::detail
