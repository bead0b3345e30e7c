/*
 * Guards the way into a SteppedCouponBond: the private constructor checks nothing, so make does
 * all the checking before calling it. Units, templates and percentages are checked first, on their
 * own. The call windows are then held against two dates read from the leg, sorted and tested for
 * overlap. The leg's amounts are taken as given and not compared with the percentages.
 */
#include "instruments/fixedincome/steppedcouponbond.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "utils/numbertext.hpp"

namespace jorvane::instruments {

namespace {
using utils::invalid;
}  // namespace

// Works on the list before it is stretched. Repeating the last element cannot break any of these
// rules, so a list that passes here also holds over all the periods.
utils::Result<void> validate_notional_percentages(const std::vector<double>& percentages) {
  if (percentages.empty()) return invalid("Stepped-coupon bond requires at least one notional percentage");
  for (double p : percentages) {
    // Zero is refused, so the notional cannot be fully repaid before the last period: 1.0, 0.5,
    // 0.0 fails on its third element.
    if (!std::isfinite(p) || !(p > 0.0) || p > 1.0) {
      return invalid(
          fmt::format("Outstanding-notional percentages must be in (0, 1], got {}", utils::fixed_text(p)));
    }
  }
  // A plain comparison is enough here, as the loop above has already refused NaN.
  if (std::abs(percentages.front() - 1.0) > 1e-12) {
    return invalid("The first outstanding-notional percentage must be 1.0");
  }
  for (std::size_t i = 1; i < percentages.size(); ++i) {
    // Equal neighbours pass, so 1.0, 0.5, 0.5 is accepted.
    if (percentages[i] > percentages[i - 1]) return invalid("Outstanding-notional percentages must be non-increasing");
  }
  return {};
}

template <ad::Scalar T>
SteppedCouponBond<T>::SteppedCouponBond(Leg<T> leg, std::string identifier, std::vector<CashflowType<T>> coupons,
                                        std::vector<double> notional_percentages,
                                        std::vector<CallScheduleEntry> call_schedule, double units,
                                        currencies::Currency currency)
    : leg_(std::move(leg)),
      identifier_(std::move(identifier)),
      coupons_(std::move(coupons)),
      notional_percentages_(std::move(notional_percentages)),
      call_schedule_(std::move(call_schedule)),
      units_(units),
      currency_(currency) {}

template <ad::Scalar T>
utils::Result<SteppedCouponBond<T>> SteppedCouponBond<T>::make(std::string identifier, Leg<T> leg,
                                                               currencies::Currency currency,
                                                               std::vector<CashflowType<T>> coupons,
                                                               std::vector<double> notional_percentages, double units,
                                                               std::vector<CallScheduleEntry> call_schedule) {
  if (!std::isfinite(units) || !(units > 0.0)) return invalid("Stepped-coupon bond units must be finite and positive");
  if (coupons.empty()) return invalid("Stepped-coupon bond requires at least one coupon definition");
  for (const auto& coupon : coupons) JV_CHECK(coupon.validate_coupon());
  JV_CHECK(validate_notional_percentages(notional_percentages));

  // The lambda's pointer serves as the condition: it is null for other kinds of cashflow, so the
  // search stops at the first disbursement, wherever it stands in the leg.
  const auto disbursement = std::find_if(leg.cashflows().begin(), leg.cashflows().end(),
                                         [](const CashflowType<T>& cf) { return cf.template get_if<Disbursement>(); });
  if (disbursement == leg.cashflows().end()) {
    return invalid("Stepped-coupon bond leg requires an initial disbursement");
  }
  const time::Date bond_start = disbursement->template get_if<Disbursement>()->payment_date;
  const time::Date final_payment = leg.last_date();
  for (const CallScheduleEntry& entry : call_schedule) {
    JV_CHECK(entry.validate());
    // Strict at both ends: a window that starts on the disbursement date or ends on the final
    // payment date is refused.
    if (!(entry.start_date > bond_start) || !(entry.window_end() < final_payment)) {
      return invalid(fmt::format("Bond call window {} through {} must follow start {} and precede final payment {}",
                                 entry.start_date, entry.window_end(), bond_start, final_payment));
    }
  }
  // The overlap test below compares neighbours only, so it needs the windows in date order.
  std::stable_sort(call_schedule.begin(), call_schedule.end(),
                   [](const CallScheduleEntry& a, const CallScheduleEntry& b) { return a.date() < b.date(); });
  for (std::size_t i = 1; i < call_schedule.size(); ++i) {
    // Both ends belong to a window. One from the 1st to the 10th followed by one from the 10th is
    // refused; from the 11th it passes.
    if (!(call_schedule[i - 1].window_end() < call_schedule[i].start_date)) {
      return invalid("Bond call schedule contains overlapping inclusive windows");
    }
  }
  // Copies the leg field by field, replacing only the side, so the bond is LongReceive whatever
  // side the caller's leg had. A field added to Leg must be passed on here or it is lost.
  Leg<T> received(leg.spread(), leg.cashflows(), leg.rate(), leg.discount_index(), leg.forward_index(),
                  leg.leg_index(), leg.first_date(), leg.last_date(), core::Side::LongReceive, leg.asset_class(),
                  leg.currency());
  return SteppedCouponBond(std::move(received), std::move(identifier), std::move(coupons),
                           std::move(notional_percentages), std::move(call_schedule), units, currency);
}

// Reads nothing of the bond, so even one without calls and with a flat notional gets this error.
template <ad::Scalar T>
utils::Result<rates::RateDefinition> SteppedCouponBondTrade<T>::yield_rate_definition() const {
  return invalid(
      "Yield-to-maturity and modified duration are not defined for SteppedCouponBond; use price, OAS, and "
      "sensitivities");
}

// Both types have members defined only in this file, and the header's extern declarations rely on
// these instances.
#define JV_INSTANCES(S)                 \
  template class SteppedCouponBond<S>; \
  template struct SteppedCouponBondTrade<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
