// What both equity pricers read of an index's market at one date: the growth
// curve, the discount curve and the dividend curve when there is one.
#pragma once

#include "ad/dual.hpp"
#include "core/pricing/pricerstate.hpp"
#include "indices/marketindex.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers::detail {

// The dividend curve is optional in the request: present only when the bundle has it.
[[nodiscard]] bool has_dividend_curve(const core::PricerState& state, const indices::MarketIndex& index);

struct EquityDiscounts {
  ad::Dual growth;    // on the index's own curve
  ad::Dual discount;  // on the curve the policy picks
  ad::Dual dividend;  // 1 without a dividend curve
};

// The three factors at `date`, read in that order.
[[nodiscard]] utils::Result<EquityDiscounts> equity_discounts(const core::PricerState& state,
                                                              const indices::MarketIndex& index,
                                                              const indices::MarketIndex& discount_on,
                                                              time::Date date);

}  // namespace jorvane::pricers::detail
