/*
 * Reads the growth, discount and dividend factors for one date off a pricer state. A missing
 * growth or discount curve ends the read with an error, while a missing dividend curve counts as a
 * factor of 1, so callers can multiply by it without a branch.
 */
#include "pricers/equity/detail/equitymarket.hpp"

namespace jorvane::pricers::detail {

bool has_dividend_curve(const core::PricerState& state, const indices::MarketIndex& index) {
  return state.get_dividend_curve_element(index).has_value();
}

utils::Result<EquityDiscounts> equity_discounts(const core::PricerState& state, const indices::MarketIndex& index,
                                                const indices::MarketIndex& discount_on, time::Date date) {
  const core::elements::DiscountCurveElement& growth = JV_TRY(state.get_discount_curve_element(index));
  const ad::Dual growth_discount = JV_TRY(growth.curve()->discount_factor(date));
  // If discount_on equals index, this reads the growth curve again and both factors agree.
  const core::elements::DiscountCurveElement& discount = JV_TRY(state.get_discount_curve_element(discount_on));
  const ad::Dual discount_factor = JV_TRY(discount.curve()->discount_factor(date));
  ad::Dual dividend = ad::Dual::constant(1.0);
  if (const auto curve = state.get_dividend_curve_element(index)) {
    dividend = JV_TRY(curve->get().curve()->discount_factor(date));
  }
  return EquityDiscounts{growth_discount, discount_factor, dividend};
}

}  // namespace jorvane::pricers::detail
