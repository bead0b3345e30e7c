/*
 * Turns the collected inputs into a dated leg and hands it, with the lists still unstretched, to
 * SteppedCouponBond::make. The required inputs are settled first, then the schedule, because its
 * dates fix the number of periods both lists are stretched to. The leg opens with a disbursement,
 * and each period then adds a coupon and, where the outstanding notional falls, a redemption. A
 * failure at any step returns at once, so no partly built bond gets out.
 */
#include "instruments/fixedincome/makesteppedcouponbond.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "instruments/detail/inputchecks.hpp"
#include "time/schedule.hpp"

namespace jorvane::instruments {

using utils::required;

namespace {

using utils::invalid;

// The index of a floating or capped/floored template; none for a fixed one.
template <ad::Scalar T>
const indices::MarketIndex* template_index(const CashflowType<T>& coupon) {
  // An address is returned rather than a copy, so the result must not outlive the coupon.
  if (const auto* f = coupon.template get_if<FloatingRateCoupon<T>>()) return &f->market_index();
  if (const auto* o = coupon.template get_if<OptionEmbeddedCoupon<T>>()) return &o->market_index;
  return nullptr;
}

// The one index all floating templates share; none when they name several or none.
template <ad::Scalar T>
std::optional<indices::MarketIndex> common_forward_index(const std::vector<CashflowType<T>>& coupons) {
  const indices::MarketIndex* found = nullptr;
  for (const auto& coupon : coupons) {
    const indices::MarketIndex* index = template_index(coupon);
    if (index == nullptr) continue;
    // Fixed templates were skipped above and do not count as a difference: fixed, A, A gives A,
    // while A, fixed, B gives none.
    if (found != nullptr && !(*found == *index)) return std::nullopt;
    found = index;
  }
  if (found == nullptr) return std::nullopt;
  return *found;
}

}  // namespace

// Moves the lists, identifier and calls out of the builder, so a builder that has been built from
// must not be used again.
template <ad::Scalar T>
utils::Result<SteppedCouponBond<T>> MakeSteppedCouponBond<T>::build() && {
  const time::Date start = JV_TRY(required(start_date_, "Start date"));
  const time::Date maturity = JV_TRY(required(maturity_date_, "Maturity date"));
  const double notional = JV_TRY(required(notional_, "Notional"));
  std::string identifier = JV_TRY(required(std::move(identifier_), "Identifier"));
  const currencies::Currency currency = JV_TRY(required(currency_, "Currency"));
  // Checked early, since every amount paid below is a multiple of the notional.
  if (!std::isfinite(notional) || !(notional > 0.0)) {
    return invalid("Stepped-coupon bond notional must be finite and positive");
  }
  const time::Frequency frequency = payment_frequency_.value_or(time::Frequency::Semiannual);
  JV_CHECK(detail::check_schedule_frequency(frequency, "Stepped-coupon bond payment frequency"));

  const auto convention = business_day_convention_.value_or(time::BusinessDayConvention::Unadjusted);
  time::MakeSchedule schedule(start, maturity);
  schedule.with_frequency(frequency)
      .with_calendar(calendar_.value_or(time::Calendar()))
      .with_convention(convention)
      .with_termination_date_convention(termination_date_convention_.value_or(convention))
      .with_end_of_month(end_of_month_.value_or(false))
      .with_rule(date_generation_rule_.value_or(time::DateGenerationRule::Backward));
  if (first_coupon_date_) schedule.with_first_date(*first_coupon_date_);
  if (next_to_last_coupon_date_) schedule.with_next_to_last_date(*next_to_last_coupon_date_);
  const time::Schedule built = JV_TRY(std::move(schedule).build());
  const std::vector<time::Date>& dates = built.dates();
  // Must come before the subtraction: the size is unsigned, so an empty list would wrap to a huge
  // period count. The leg also reads dates[1] below.
  if (dates.size() < 2) return invalid("Stepped-coupon bond requires at least one coupon period");
  const std::size_t periods = dates.size() - 1;

  std::vector<CashflowType<T>> coupons = std::move(coupons_).value_or(std::vector<CashflowType<T>>{});
  std::vector<double> percentages = std::move(notional_percentages_).value_or(std::vector<double>{});
  if (coupons.empty()) return invalid("Stepped-coupon bond requires at least one coupon definition");
  if (percentages.empty()) return invalid("Stepped-coupon bond requires at least one notional percentage");
  // Longer lists are refused because repeat_last would silently drop the surplus. Shorter ones are
  // stretched: 1.0, 0.5 over four periods becomes 1.0, 0.5, 0.5, 0.5.
  if (coupons.size() > periods) {
    return invalid(fmt::format("Coupon list has {} entries but the bond has only {} payment periods", coupons.size(),
                               periods));
  }
  if (percentages.size() > periods) {
    return invalid(fmt::format("Notional-percentage list has {} entries but the bond has only {} payment periods",
                               percentages.size(), periods));
  }
  // Written as a negated comparison so that NaN is refused too.
  if (!(std::abs(percentages.front() - 1.0) <= 1e-12)) {
    return invalid("The first outstanding-notional percentage must be 1.0");
  }
  const std::vector<CashflowType<T>> period_coupons = JV_TRY(repeat_last(coupons, periods));
  const std::vector<double> outstanding = JV_TRY(repeat_last(percentages, periods));
  // Keeps the repayments below from being negative. The range of each percentage is left to
  // SteppedCouponBond::make.
  for (std::size_t j = 1; j < periods; ++j) {
    if (outstanding[j] > outstanding[j - 1]) return invalid("Outstanding-notional percentages must be non-increasing");
  }

  std::optional<rates::RateDefinition> coupon_definition;
  if (coupon_day_counter_) {
    // Only the day counter comes from the input; the compounding and the annual frequency are
    // fixed, whatever the payment frequency.
    coupon_definition = rates::RateDefinition{*coupon_day_counter_, rates::Compounding::Simple, time::Frequency::Annual};
  }
  std::vector<CashflowType<T>> cashflows;
  // The most there can be: the disbursement, then a coupon and a redemption per period.
  cashflows.reserve(2 * periods + 1);
  cashflows.emplace_back(Disbursement{notional, start});
  for (std::size_t j = 0; j < periods; ++j) {
    // The coupon is on the notional outstanding during the period, before the repayment made at
    // its end.
    CashflowType<T> coupon = JV_TRY(
        period_coupons[j].for_period(dates[j], dates[j + 1], dates[j + 1], coupon_definition, outstanding[j] * notional));
    cashflows.push_back(std::move(coupon));
    // Nothing stays outstanding after the last period, so its redemption repays the rest. A
    // notional of 100 with 1.0, 0.6, 0.6 gives 40, no redemption, then 60, which add up to the
    // notional.
    const double next = j + 1 < periods ? outstanding[j + 1] : 0.0;
    const double repaid = (outstanding[j] - next) * notional;
    if (repaid > 0.0) cashflows.emplace_back(Redemption{repaid, dates[j + 1]});
  }

  // The leg's first date is the end of the first period, not the start of the bond. Its last date
  // is the bound that make holds the call windows to.
  Leg<T> leg(std::nullopt, std::move(cashflows), std::nullopt, std::nullopt, common_forward_index(coupons), 0,
             dates[1], dates.back(), core::Side::LongReceive, core::AssetClass::FixedIncome, currency);
  return SteppedCouponBond<T>::make(std::move(identifier), std::move(leg), currency, std::move(coupons),
                                    std::move(percentages), units_.value_or(100.0),
                                    std::move(call_schedule_).value_or(std::vector<CallScheduleEntry>{}));
}

// build is defined only in this file, so a scalar type outside this list would fail to link.
#define JV_INSTANCES(S) template class MakeSteppedCouponBond<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
