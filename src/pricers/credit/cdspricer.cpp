/*
 * Prices a credit default swap from a discount curve and a survival curve. One walk over the
 * premium schedule gives an annuity per unit of spread and a protection sum, both for a notional
 * of one. The value combines them with spread, notional and side and records the result in the
 * state; the par spread is their ratio; the sensitivities sweep back from the recorded price to
 * the pillars of the same two curves.
 */
#include "pricers/credit/cdspricer.hpp"

#include <cmath>
#include <vector>

#include "time/schedule.hpp"

namespace jorvane::pricers {

namespace {

using ad::Dual;
using core::marketdatahandling::ConstructedElementRequest;
using core::marketdatahandling::MarketDataRequest;
using instruments::CdsTrade;
using instruments::CreditDefaultSwap;
using utils::JVError;
using utils::Result;

}  // namespace

Result<core::EvaluationResults> CdsPricer::evaluate(
    const CdsTrade& trade, std::span<const core::Request> requests,
    const core::marketdatahandling::MarketDataProvider& provider) const {
  return evaluate_closed_form(*this, trade, requests, provider);
}

Result<indices::MarketIndex> CdsPricer::discount_index(const CreditDefaultSwap& cds) const {
  return policy_discount_index(discount_policy(), cds, *cds.discount_index());
}

std::optional<MarketDataRequest> CdsPricer::market_data_request(const CdsTrade& trade) const {
  const CreditDefaultSwap& cds = trade.cds;
  // The swap's own discount curve is requested even when a policy picks another one; the policy's
  // curves are then added without repeating it.
  std::vector<ConstructedElementRequest> elements{ConstructedElementRequest::discount_curve(*cds.discount_index()),
                                                  ConstructedElementRequest::credit_curve(cds.credit_index())};
  add_policy_curves(elements, discount_policy(), cds);
  return MarketDataRequest().with_constructed_elements_request(std::move(elements));
}

Result<std::pair<Dual, Dual>> CdsPricer::legs(const CreditDefaultSwap& cds, const State& state) const {
  const indices::MarketIndex discount_on = JV_TRY(discount_index(cds));
  const core::elements::DiscountCurveElement& discount_element = JV_TRY(state.get_discount_curve_element(discount_on));
  const core::elements::CreditCurveElement& credit_element = JV_TRY(state.get_credit_curve_element(cds.credit_index()));
  const auto discount = discount_element.curve();
  const auto survival = credit_element.curve();
  const time::Schedule schedule = JV_TRY(cds.premium_schedule());
  const std::vector<time::Date>& dates = schedule.dates();
  // Past and future periods are told apart by the discount curve's reference date, not by the
  // evaluation date in the state.
  const time::Date reference = discount->reference_date();
  Dual annuity;
  Dual protection;
  // A period that holds the reference date counts in full, its default
  // probability from 1 when every earlier date is past.
  Dual previous = dates.front() <= reference ? Dual::constant(1.0) : JV_TRY(survival->discount_factor(dates.front()));
  for (std::size_t i = 1; i < dates.size(); ++i) {
    // A period ending on the reference date is already over. Skipping leaves `previous` at 1, so
    // the first period counted starts from certain survival.
    if (dates[i] <= reference) continue;
    const double tau = cds.day_counter().year_fraction(dates[i - 1], dates[i]);
    const Dual p = JV_TRY(discount->discount_factor(dates[i]));
    const Dual q = JV_TRY(survival->discount_factor(dates[i]));
    const Dual defaulted(previous - q);
    // Survivors pay the full accrual and those defaulting within the period pay half of it, both
    // discounted from the period's end. With tau 0.25, p 0.99, previous 1 and q 0.98, defaulted is
    // 0.02, the annuity grows by 0.25 * 0.99 * 0.99 = 0.245025 and protection by 0.99 * 0.02 =
    // 0.0198.
    annuity = Dual(annuity + tau * p * (q + 0.5 * defaulted));
    protection = Dual(protection + p * defaulted);
    previous = q;
  }
  // Only the protection side is scaled by the loss: at a recovery of 0.4, 0.0198 becomes 0.01188.
  return std::pair{annuity, Dual((1.0 - cds.recovery()) * protection)};
}

Result<double> CdsPricer::handle_value(const CdsTrade& trade, State& state) const {
  // A repeated request reads the price already recorded: the legs and their
  // tape are made once per call, however often the value is asked for.
  if (state.price) return state.price->value();
  return record_price(state, [&](State& s) -> Result<Dual> {
    const auto [annuity, protection] = JV_TRY(legs(trade.cds, s));
    // With a positive sign the trade gains the protection and pays the spread; a negative one
    // reverses both.
    return Dual((protection - trade.cds.spread() * annuity) * (trade.notional * core::sign(trade.side)));
  });
}

Result<double> CdsPricer::handle_fair_rate(const CdsTrade& trade, State& state) const {
  // Read in plain values and not restarting the tape, so that a recorded
  // value keeps its nodes for a later sweep.
  const auto [annuity, protection] = JV_TRY(legs(trade.cds, state));
  // When every date is past, both sums stay at zero and the call ends here instead of dividing
  // zero by zero.
  if (std::fabs(annuity.value()) < 1e-16) {
    return std::unexpected(JVError::invalid_value("CDS risky annuity is zero; cannot compute par spread"));
  }
  // Notional and side cancel out, so the ratio is the spread at which handle_value gives zero:
  // 0.01188 / 0.245025 is about 0.0485, as a decimal.
  return protection.value() / annuity.value();
}

Result<core::SensitivityMap> CdsPricer::handle_sensitivities(const CdsTrade& trade, State& state) const {
  // The sweep needs a recorded price to start from, so the value step runs here if no earlier
  // request ran it.
  if (!state.price) JV_CHECK(handle_value(trade, state));
  if (!state.price) {
    return std::unexpected(JVError::unexpected("State does not contain price after value computation."));
  }
  const indices::MarketIndex discount_on = JV_TRY(discount_index(trade.cds));
  const core::elements::DiscountCurveElement& discount_element = JV_TRY(state.get_discount_curve_element(discount_on));
  const core::elements::CreditCurveElement& credit_element =
      JV_TRY(state.get_credit_curve_element(trade.cds.credit_index()));
  // The borrows are held until the adjoints are read.
  const auto discount = discount_element.curve();
  const auto survival = credit_element.curve();
  // These must be the curves that `legs` read, found by the same discount index; a curve left out
  // would have its pillars missing from the result.
  const std::vector<const core::Pillars<Dual>*> objects{&*discount, &*survival};
  return core::sweep_sensitivities(*state.price, objects);
}

}  // namespace jorvane::pricers
