// What both FX pricers read: the curve the discount policy accepts for each
// currency of the pair, and the forward by covered interest parity.
#pragma once

#include <string_view>
#include <vector>

#include "ad/dual.hpp"
#include "core/collateral.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricerstate.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "pricers/closedformpricer.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers::detail {

struct CurrencyCurves {
  indices::MarketIndex base;
  indices::MarketIndex quote;
};

// The accepted curves, one request each; a refused currency is left out and
// reported by the steps that need its curve.
[[nodiscard]] std::vector<core::marketdatahandling::ConstructedElementRequest> currency_curve_requests(
    const core::DiscountPolicy& policy, currencies::Currency base, currencies::Currency quote);

// InvalidValue `no_policy` without a policy, else the policy's refusal of
// either currency.
[[nodiscard]] utils::Result<CurrencyCurves> currency_curves(const core::DiscountPolicy* policy,
                                                            currencies::Currency base, currencies::Currency quote,
                                                            std::string_view no_policy);

// The base curve, then the quote curve when it is another.
[[nodiscard]] std::vector<PillarSource> currency_curve_sources(const CurrencyCurves& curves);

struct ParityForward {
  ad::Dual forward;         // S P_base / P_quote
  ad::Dual quote_discount;  // P_quote
};

// At `date`; reads the base curve, the quote curve, then the pair's rate.
[[nodiscard]] utils::Result<ParityForward> parity_forward(const core::PricerState& state, const CurrencyCurves& curves,
                                                          currencies::Currency base, currencies::Currency quote,
                                                          time::Date date);

}  // namespace jorvane::pricers::detail
