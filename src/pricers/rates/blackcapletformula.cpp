/*
 * Computes one caplet or floorlet as a differentiable number and lists the market data and
 * sensitivity sources that go with it. A caller first requests the data, then runs
 * check_black_cap_market, then calls black_caplet_value for each period. That function picks one
 * of four cases by date: paid, fixed earlier, fixing on the evaluation date, or still open, and
 * only the last reads a volatility. The date tests is_fixed and is_paid also decide which fixings
 * are requested, so request and valuation have to keep using the same ones.
 */
#include "pricers/rates/blackcapletformula.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "indices/rateindex.hpp"
#include "models/blackformula.hpp"
#include "volatility/smilereader.hpp"
#include "volatility/types/volatilitytype.hpp"

namespace jorvane::pricers::detail {

namespace {

using core::marketdatahandling::ConstructedElementRequest;
using core::marketdatahandling::FixingRequest;
using core::marketdatahandling::MarketDataRequest;
using indices::MarketIndex;
using utils::JVError;
using utils::Result;

// Strict, so a caplet that fixes on the evaluation date does not count as fixed: no stored fixing
// is requested for it and it is valued on the forward.
bool is_fixed(const instruments::CapletFloorlet& caplet, time::Date evaluation_date) {
  return caplet.fixing_date() < evaluation_date;
}

// Strict as well: a payment due on the evaluation date itself still counts in the value.
bool is_paid(const instruments::CapletFloorlet& caplet, time::Date evaluation_date) {
  return caplet.payment_date() < evaluation_date;
}

// s N tau P max(+-(x - K), 0) on the stored fixing x. An Atm or Relative
// strike is resolved against the fixing, the forward the period ended up at.
Result<ad::Dual> fixed_caplet_value(const ClosedFormState& state, const instruments::CapletFloorlet& caplet,
                                    const MarketIndex& discount_index, double tau, double notional, core::Side side) {
  const MarketIndex& index = caplet.market_index();
  const bool is_call = caplet.payoff_type() == instruments::CapletFloorletType::Caplet;
  const Result<double> fixing = state.get_fixing(index, caplet.fixing_date());
  if (!fixing) {
    return std::unexpected(JVError::not_found(
        fmt::format("Fixing for index {} on date {} not found for the {} from {} to {}.", index.to_string(),
                    caplet.fixing_date().to_string(), is_call ? "caplet" : "floorlet",
                    caplet.start_accrual_date().to_string(), caplet.end_accrual_date().to_string())));
  }
  const double strike = volatility::reading_key(volatility::SmileGrid::Strike, caplet.strike(), *fixing);
  if (strike <= 0.0) return std::unexpected(JVError::invalid_value("strike must be positive"));
  // A fixing of 0.04 against a strike of 0.03 gives a caplet 0.01 and a floorlet max(-0.01, 0) =
  // 0. With tau 0.25, notional 1,000,000, discount factor 0.98 and sign +1, the caplet is then
  // worth 2,450.
  const double intrinsic = std::max(is_call ? *fixing - strike : strike - *fixing, 0.0);
  const core::elements::DiscountCurveElement& discount_curve = JV_TRY(state.get_discount_curve_element(discount_index));
  const ad::Dual discount = JV_TRY(discount_curve.curve()->discount_factor(caplet.payment_date()));
  // The discount factor is the one dual here; fixing, strike and accrual are plain numbers, so a
  // fixed period is sensitive to the discount curve alone.
  return ad::Dual(discount * (core::sign(side) * notional * tau * intrinsic));
}

}  // namespace

MarketDataRequest cap_market_data_request(const core::DiscountPolicy* policy, const core::Discountable& instrument,
                                          const MarketIndex& index,
                                          std::span<const instruments::CapletFloorlet> caplets,
                                          std::optional<time::Date> evaluation_date) {
  std::vector<ConstructedElementRequest> elements{ConstructedElementRequest::discount_curve(index),
                                                  ConstructedElementRequest::volatility_surface(index)};
  // When the policy discounts on the index's own curve nothing is added, because that curve is
  // already the first element.
  if (const Result<MarketIndex> discount = policy_discount_index(policy, instrument, index);
      discount && *discount != index) {
    elements.push_back(ConstructedElementRequest::discount_curve(*discount));
  }
  MarketDataRequest request;
  request.with_constructed_elements_request(std::move(elements));
  std::vector<FixingRequest> fixings;
  if (evaluation_date) {
    for (const instruments::CapletFloorlet& caplet : caplets) {
      // A paid caplet needs no fixing, since black_caplet_value returns zero before looking one
      // up. On 10 June, a caplet fixed on 1 March is skipped if it was paid on 3 June and
      // requested if it pays on 12 June.
      if (is_fixed(caplet, *evaluation_date) && !is_paid(caplet, *evaluation_date)) {
        fixings.push_back(FixingRequest{caplet.market_index(), caplet.fixing_date(), true});
      }
    }
  }
  if (!fixings.empty()) request.with_fixings_request(std::move(fixings));
  return request;
}

Result<void> check_black_cap_market(const ClosedFormState& state, const MarketIndex& index) {
  // An index without a rate definition fails here, before its surface is looked up.
  JV_CHECK(index.rate_index_details());
  const core::elements::VolatilitySurfaceElement& element = JV_TRY(state.get_volatility_surface_element(index));
  if (element.surface()->volatility_type() != volatility::VolatilityType::Black) {
    return std::unexpected(JVError::invalid_value(fmt::format(
        "Black cap pricing requires a Black (lognormal) surface, but the surface for {} is {}", index.to_string(),
        volatility::name(element.surface()->volatility_type()))));
  }
  return {};
}

Result<ad::Dual> black_caplet_value(const ClosedFormState& state, const instruments::CapletFloorlet& caplet,
                                    const MarketIndex& discount_index, double notional, core::Side side) {
  const MarketIndex& index = caplet.market_index();
  const indices::RateIndexDetails* details = JV_TRY(index.rate_index_details());
  const rates::RateDefinition definition = details->rate_definition();
  const time::Date evaluation = JV_TRY(state.valuation_date());
  const double tau = definition.day_counter.year_fraction(caplet.start_accrual_date(), caplet.end_accrual_date());
  // A recorded zero, so that the sensitivities of a cap paid in full are an empty sweep.
  if (is_paid(caplet, evaluation)) return ad::Dual(0.0);
  // Has to follow the paid test: a caplet can be both fixed and paid, and this branch would then
  // fail for want of a fixing that was never requested.
  if (is_fixed(caplet, evaluation)) return fixed_caplet_value(state, caplet, discount_index, tau, notional, side);
  const double expiry = definition.day_counter.year_fraction(evaluation, caplet.fixing_date());

  // Forwards come from the index's curve and discounting from the curve of discount_index; when
  // the two indices are equal, both lookups use the same index and the curve's sensitivity gathers
  // both effects.
  const core::elements::DiscountCurveElement& forward_curve = JV_TRY(state.get_discount_curve_element(index));
  const ad::Dual forward =
      JV_TRY(forward_curve.curve()->forward_rate(caplet.start_accrual_date(), caplet.end_accrual_date(), definition));
  // The strike is the reader's key on a strike grid: F for Atm, F + x for Relative(x).
  const double strike = volatility::reading_key(volatility::SmileGrid::Strike, caplet.strike(), forward.value());
  const core::elements::DiscountCurveElement& discount_curve = JV_TRY(state.get_discount_curve_element(discount_index));
  const ad::Dual discount = JV_TRY(discount_curve.curve()->discount_factor(caplet.payment_date()));
  const bool is_call = caplet.payoff_type() == instruments::CapletFloorletType::Caplet;

  ad::Dual payoff = ad::Dual::constant(0.0);
  // On the fixing date no time is left for volatility to act, so this branch takes the intrinsic
  // value and does not read the surface.
  if (caplet.fixing_date() == evaluation) {
    if (strike <= 0.0) return std::unexpected(JVError::invalid_value("strike must be positive"));
    const double intrinsic = is_call ? forward.value() - strike : strike - forward.value();
    // At or out of the money the payoff stays the constant zero, so it has no slope in the
    // forward; in the money the slope is +1 for a caplet and -1 for a floorlet.
    if (intrinsic > 0.0) payoff = is_call ? ad::Dual(forward - strike) : ad::Dual(strike - forward);
  } else {
    const core::elements::VolatilitySurfaceElement& surface = JV_TRY(state.get_volatility_surface_element(index));
    const ad::Dual sigma =
        JV_TRY(volatility::volatility_at_strike(*surface.surface(), caplet.fixing_date(), caplet.strike(), forward.value()));
    payoff = is_call ? JV_TRY(models::black_call_ad(forward, sigma, strike, expiry))
                     : JV_TRY(models::black_put_ad(forward, sigma, strike, expiry));
  }
  return ad::Dual(payoff * discount * (core::sign(side) * notional * tau));
}

std::vector<PillarSource> cap_pillar_sources(const MarketIndex& discount_index, const MarketIndex& index) {
  std::vector<PillarSource> sources{PillarSource::discount_curve(discount_index)};
  // Goes through add_source, unlike the surface, because the index curve may be the discount curve
  // that already heads the list.
  add_source(sources, PillarSource::discount_curve(index));
  sources.push_back(PillarSource::volatility_surface(index));
  return sources;
}

}  // namespace jorvane::pricers::detail
