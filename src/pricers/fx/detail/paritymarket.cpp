/*
 * Supplies FX pricers with the discount curves of a currency pair and the forward they imply. A
 * pricer first turns the policy into curve requests, later resolves the same policy into the two
 * indices, and passes those to parity_forward or to the list of sensitivity sources. The policy is
 * asked anew each time, so it must give the same answer for a currency throughout a valuation.
 */
#include "pricers/fx/detail/paritymarket.hpp"

#include <string>

#include "rates/bootstrapping/bootstrapdiscountpolicy.hpp"

namespace jorvane::pricers::detail {

namespace {

using core::marketdatahandling::ConstructedElementRequest;
using rates::bootstrapping::CurrencyDiscountable;
using utils::JVError;
using utils::Result;

}  // namespace

std::vector<ConstructedElementRequest> currency_curve_requests(const core::DiscountPolicy& policy,
                                                               currencies::Currency base,
                                                               currencies::Currency quote) {
  std::vector<ConstructedElementRequest> elements;
  for (const currencies::Currency currency : {base, quote}) {
    // A refusal is dropped here because this function has no error to return. It surfaces in
    // currency_curves, which asks the policy again.
    const Result<indices::MarketIndex> index = policy.accept(CurrencyDiscountable(currency));
    if (index) add_discount_curve(elements, *index);
  }
  return elements;
}

Result<CurrencyCurves> currency_curves(const core::DiscountPolicy* policy, currencies::Currency base,
                                       currencies::Currency quote, std::string_view no_policy) {
  if (policy == nullptr) return std::unexpected(JVError::invalid_value(std::string(no_policy)));
  indices::MarketIndex base_index = JV_TRY(policy->accept(CurrencyDiscountable(base)));
  indices::MarketIndex quote_index = JV_TRY(policy->accept(CurrencyDiscountable(quote)));
  return CurrencyCurves{std::move(base_index), std::move(quote_index)};
}

std::vector<PillarSource> currency_curve_sources(const CurrencyCurves& curves) {
  std::vector<PillarSource> sources{PillarSource::discount_curve(curves.base)};
  add_source(sources, PillarSource::discount_curve(curves.quote));
  return sources;
}

Result<ParityForward> parity_forward(const core::PricerState& state, const CurrencyCurves& curves,
                                     currencies::Currency base, currencies::Currency quote, time::Date date) {
  const core::elements::DiscountCurveElement& base_curve = JV_TRY(state.get_discount_curve_element(curves.base));
  const ad::Dual base_discount = JV_TRY(base_curve.curve()->discount_factor(date));
  const core::elements::DiscountCurveElement& quote_curve = JV_TRY(state.get_discount_curve_element(curves.quote));
  const ad::Dual quote_discount = JV_TRY(quote_curve.curve()->discount_factor(date));
  const ad::Dual spot = JV_TRY(state.get_exchange_rate(base, quote));
  // With spot 1.10, base discount 0.98 and quote discount 0.95 the forward is 1.10 * 0.98 / 0.95 =
  // 1.1347. The quote discount is returned too, so a caller can discount the payoff without
  // reading the curve again.
  return ParityForward{ad::Dual(spot * base_discount / quote_discount), quote_discount};
}

}  // namespace jorvane::pricers::detail
