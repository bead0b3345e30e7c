/*
 * Refuses volatility surfaces that do not quote Black volatilities, and turns an undiscounted
 * Black price into a signed, discounted position value. The two are separate calls: the pricing
 * step takes a bare sigma and cannot tell what kind of surface it came from, so the surface check
 * has to come first.
 */
#include "pricers/detail/blackoptionvalue.hpp"

#include <fmt/format.h>

#include "models/brownianmotion/brownianmotionmodel.hpp"

namespace jorvane::pricers::detail {

utils::Result<void> require_black_surface(const volatility::VolatilitySurface<ad::Dual>& surface,
                                          const indices::MarketIndex& index) {
  if (surface.volatility_type() != volatility::VolatilityType::Black) {
    return std::unexpected(utils::JVError::invalid_value(
        fmt::format("Black option pricing requires a Black (lognormal) surface, but the surface for {} is {}",
                    index.to_string(), volatility::name(surface.volatility_type()))));
  }
  return {};
}

utils::Result<ad::Dual> black_option_value(const ad::Dual& forward, const ad::Dual& sigma,
                                           instruments::EuroOptionType type, double strike, double time,
                                           const ad::Dual& discount, double notional, core::Side side) {
  // Any type other than Call is priced as a put.
  const ad::Dual undiscounted = JV_TRY(models::brownianmotion::BrownianMotion<ad::Dual>::closed_form_price(
      forward, sigma, type == instruments::EuroOptionType::Call, strike, time));
  // The bracket is worked out in plain numbers, so it enters the statement as one constant weight.
  return ad::Dual(discount * undiscounted * (notional * core::sign(side)));
}

}  // namespace jorvane::pricers::detail
