#include "xva/preprocessing/fixingpreprocessor.hpp"

#include <optional>
#include <variant>

#include "instruments/cashflows/floatingratecoupon.hpp"

namespace jorvane::xva {

namespace {

// The spread of a coupon claim; none for the other strategies.
std::optional<double> coupon_spread(const ClaimEvaluationStrategy& strategy) {
  if (const auto* s = std::get_if<strategy::FloatingCoupon>(&strategy)) return s->spread;
  if (const auto* s = std::get_if<strategy::OptionCoupon>(&strategy)) return s->spread;
  return std::nullopt;
}

}  // namespace

utils::Result<void> FixingPreprocessor::process(ContingentClaim& claim) const {
  const std::optional<double> spread = coupon_spread(claim.evaluation_strategy);
  // Paid by the evaluation date, a claim is never valued.
  if (!spread || !claim.index || !claim.accrual_start || claim.payment_date <= evaluation_date_) return {};
  const indices::MarketIndex& index = *claim.index;
  const time::Date start = *claim.accrual_start;
  const time::Date end = claim.accrual_end.value_or(claim.payment_date);
  // The claim's coupon as the valuation sees it: its rules fix it.
  const instruments::FloatingRateCoupon<double> coupon(index, start, end, claim.payment_date, claim.notional,
                                                       *spread);
  // Conventions only for a running overnight coupon.
  const auto conventions = coupon.compounding(evaluation_date_);
  if (!conventions) {
    // The claim carries the fixing date its coupon gave it.
    if (coupon.has_started(evaluation_date_)) {
      const time::Date fixing_date = claim.fixing_date ? *claim.fixing_date : JV_TRY(coupon.term_fixing_date());
      claim.fixing = JV_TRY(fixings_.fixing(index, fixing_date));
    }
    return {};
  }
  const auto fixing_of = [&](time::Date date) -> std::optional<double> {
    const auto fixing = fixings_.fixing(index, date);
    return fixing ? std::optional<double>(*fixing) : std::nullopt;
  };
  const auto periods = JV_TRY(coupon.overnight_periods(*conventions));
  const instruments::OvernightFixedPart fixed =
      JV_TRY(coupon.fixed_overnight_part(evaluation_date_, fixing_of, *conventions));
  if (fixed.periods == periods.size()) {
    claim.fixing = (fixed.product - 1.0) / coupon.day_counter().year_fraction(start, end);
    return {};
  }
  if (fixed.periods == 0) return {};
  // The paths project from the first day not yet fixed to the end, as one
  // period: P(b) / P(end) of the simulated curve. The valuation projects day
  // by day, which telescopes to the same ratio unless the coupon ends off a
  // business day; the factor carried is the one that gives the valuation's
  // rate on today's curve, so that the two agree there in every case.
  const time::Date resume = periods[fixed.periods].observation_start;
  double factor = fixed.product;
  if (const auto curve = curves_.find(index); curve != curves_.end()) {
    const auto discount_factor = [&](time::Date date) { return curve->second.discount_factor(date); };
    const double rate = JV_TRY(coupon.overnight_rate(evaluation_date_, discount_factor, fixing_of, *conventions));
    const double ratio = JV_TRY(discount_factor(resume)) / JV_TRY(discount_factor(end));
    factor = (1.0 + rate * coupon.day_counter().year_fraction(start, end)) / ratio;
  }
  claim.compounded_fixing = std::pair{factor, start};
  claim.accrual_start = resume;
  return {};
}

}  // namespace jorvane::xva
