/*
 * Builds an overnight-index swap in stages. The trade date leads to the spot, effective and
 * maturity dates; leg_dates turns these into period and payment dates for a leg; ois_leg turns the
 * dates and a coupon template into the leg itself. Both legs share one LegContext and take
 * opposite sides. Payment dates may come through a memo shared between builds, and a failure at
 * any stage ends the build with its error.
 */
#include "instruments/rates/makeovernightindexswap.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "indices/rateindex.hpp"
#include "instruments/cashflows/cashflowtype.hpp"
#include "instruments/rates/oisdatememo.hpp"
#include "rates/interestrate.hpp"
#include "time/calendar.hpp"
#include "time/schedule.hpp"

namespace jorvane::instruments {

using time::BusinessDayConvention;
using time::Calendar;
using time::Date;
using utils::JVError;

namespace {

using utils::invalid;

// What both legs share: the dates, the conventions and the calendars resolved
// against the index's.
struct LegContext {
  // The references point at the builder's members and at a local of build, so a context must not
  // outlive the build that made it.
  const OisConventions& conventions;
  const Calendar& index_calendar;
  Date effective;
  Date maturity;
  bool end_of_month;
  double notional;
  const indices::MarketIndex& index;
  currencies::Currency currency;
  OisDateMemo* memo;  // none: every date worked out afresh
};

// A leg's period dates and its payment dates, each paid `payment_lag`
// business days after its period end.
struct LegDates {
  // Holds one entry more than payments: payments[i] belongs to the period from periods[i] to
  // periods[i + 1].
  std::vector<Date> periods;
  std::vector<Date> payments;
};

utils::Result<LegDates> leg_dates(const LegContext& ctx, time::Frequency frequency,
                                  const std::optional<Calendar>& schedule_calendar) {
  const OisConventions& c = ctx.conventions;
  // The leg's own calendar is used if there is one, else the index's. Without a termination date
  // convention, the last date follows the general business day convention.
  time::MakeSchedule schedule(ctx.effective, ctx.maturity);
  schedule.with_frequency(frequency)
      .with_calendar(schedule_calendar.value_or(ctx.index_calendar))
      .with_end_of_month(ctx.end_of_month)
      .with_convention(c.business_day_convention)
      .with_termination_date_convention(c.termination_date_convention.value_or(c.business_day_convention))
      .with_rule(c.date_generation_rule);
  // Stub dates are passed on only when set, which leaves an ordinary schedule to the schedule
  // builder's own handling.
  if (c.first_date) schedule.with_first_date(*c.first_date);
  if (c.next_to_last_date) schedule.with_next_to_last_date(*c.next_to_last_date);
  LegDates out{JV_TRY(std::move(schedule).build()).dates(), {}};
  // At least two dates are guaranteed past this point, so each leg has at least one coupon and
  // front() and back() in ois_leg are valid.
  if (out.periods.size() < 2) return invalid("Empty OIS schedule");

  const Calendar& payment_calendar = c.payment_calendar ? *c.payment_calendar : ctx.index_calendar;
  // Counts the lag from the period end, on the payment calendar. With a lag of 2 and only weekends
  // closed, a period ending on a Thursday is paid on the following Monday.
  const auto pay = [&](Date end) -> utils::Result<Date> {
    const Date lagged =
        JV_TRY(payment_calendar.try_advance(end, c.payment_lag, time::TimeUnit::Days, c.payment_convention, false));
    return payment_calendar.try_adjust(lagged, c.payment_convention);
  };
  // The memo holds dates on the index's own calendar, which its kind names.
  OisDateMemo* memo = c.payment_calendar ? nullptr : ctx.memo;
  const auto kind = static_cast<std::uint8_t>(ctx.index.kind());
  out.payments.reserve(out.periods.size() - 1);
  for (std::size_t i = 1; i < out.periods.size(); ++i) {
    const Date end = out.periods[i];
    // The memo is given the index kind, lag, convention and period end but no calendar, which is
    // why a separate payment calendar has to bypass it.
    out.payments.push_back(
        JV_TRY(memo != nullptr ? memo->payment(kind, c.payment_lag, c.payment_convention, end, [&] { return pay(end); })
                               : pay(end)));
  }
  return out;
}

// One coupon per period; overnight coupons carry the overnight conventions.
// The template is checked, and a fixed leg's rate made, once for the leg.
utils::Result<Leg<double>> ois_leg(const LegContext& ctx, std::uint64_t leg_index, const LegDates& leg,
                                   const CashflowType<double>& coupon_template,
                                   std::optional<rates::RateDefinition> fixed_definition, core::Side side) {
  const OisConventions& c = ctx.conventions;
  const std::vector<Date>& dates = leg.periods;
  JV_CHECK(coupon_template.validate_coupon());
  constexpr const char* bad_period = "Invalid coupon notional or accrual period";
  if (!std::isfinite(ctx.notional) || !(ctx.notional > 0.0)) return invalid(bad_period);
  // Stays empty for an overnight leg; the loop below uses this to choose the kind of coupon.
  std::optional<rates::InterestRate<double>> fixed_rate;
  if (const auto* fixed = coupon_template.get_if<FixedRateCoupon<double>>()) {
    // The definition passed in takes precedence over the one in the template.
    fixed_rate = JV_TRY(rates::InterestRate<double>::make(fixed->rate.rate(),
                                                          fixed_definition.value_or(fixed->rate.rate_definition())));
  }
  const auto* floating = coupon_template.get_if<FloatingRateCoupon<double>>();
  // The loop depends on this check: whenever fixed_rate is empty, floating must not be null.
  if (!fixed_rate && floating == nullptr) utils::abandon("OIS leg template is neither fixed nor floating");
  std::vector<CashflowType<double>> coupons;
  coupons.reserve(dates.size() - 1);
  for (std::size_t i = 0; i + 1 < dates.size(); ++i) {
    const Date start = dates[i];
    const Date end = dates[i + 1];
    const Date payment = leg.payments[i];
    // A period must have positive length, and its payment may fall on the period end, as with a
    // lag of 0, but not before it.
    if (!(start < end) || payment < end) return invalid(bad_period);
    if (fixed_rate) {
      coupons.emplace_back(FixedRateCoupon<double>{*fixed_rate, ctx.notional, start, end, payment});
    } else {
      // Only the index and spread come from the template; dates and notional are those of this
      // period. The overnight conventions are set afterwards because setting them can fail.
      FloatingRateCoupon<double> overnight(floating->market_index(), start, end, payment, ctx.notional,
                                           floating->spread());
      JV_CHECK(overnight.set_overnight_conventions(c.overnight));
      coupons.emplace_back(std::move(overnight));
    }
  }
  // The leg holds only the two coupon kinds made above, so a coupon that is not fixed must be
  // floating and the second lookup finds it.
  const auto payment_of = [](const CashflowType<double>& cf) {
    if (const auto* f = cf.get_if<FixedRateCoupon<double>>()) return f->payment_date;
    return cf.get_if<FloatingRateCoupon<double>>()->payment_date();
  };
  const Date first_payment = payment_of(coupons.front());
  const Date last_payment = payment_of(coupons.back());
  std::optional<double> spread;
  std::optional<rates::InterestRate<double>> rate;
  std::optional<indices::MarketIndex> forward_index;
  // fixed_definition must be given exactly when the template is fixed, as build does, because this
  // branch assumes the matching coupon kind. A fixed leg then carries a rate, and an overnight leg
  // a spread and a forward index.
  if (fixed_definition) {
    rate = coupons.front().get_if<FixedRateCoupon<double>>()->rate;
  } else {
    spread = coupons.front().get_if<FloatingRateCoupon<double>>()->spread();
    forward_index = ctx.index;
  }
  return Leg<double>(spread, std::move(coupons), std::move(rate), ctx.index, std::move(forward_index), leg_index,
                     first_payment, last_payment, side, core::AssetClass::InterestRate, ctx.currency);
}

}  // namespace

// Members are initialised in their declaration order, so conventions_ must stay declared before
// market_index_: it reads the argument that market_index_ then moves from.
MakeOvernightIndexSwap::MakeOvernightIndexSwap(indices::MarketIndex market_index, Date trade_date, time::Period tenor,
                                               double fixed_rate)
    : conventions_(OisConventions::for_index(market_index)),
      market_index_(std::move(market_index)),
      trade_date_(trade_date),
      tenor_(tenor),
      fixed_rate_(fixed_rate) {}

utils::Result<OvernightIndexSwap> MakeOvernightIndexSwap::build() && {
  const indices::RateIndexDetails* details = JV_TRY(overnight_index_details(market_index_));
  const OisConventions& c = conventions_;
  // The notional must be strictly positive and lags may be 0. Rate and spread may be negative but
  // must be finite, which rules out NaN as well.
  if (!std::isfinite(notional_) || !(notional_ > 0.0) || !std::isfinite(fixed_rate_) || !std::isfinite(spread_) ||
      c.settlement_lag < 0 || c.payment_lag < 0 || c.overnight.lookback < 0) {
    return invalid("Invalid OIS notional, rate, or lag");
  }
  const Calendar index_calendar = details->calendar();
  const Calendar floating_calendar = c.floating_leg_calendar.value_or(index_calendar);

  // A lag of 0 keeps a trade date on a holiday; the effective date adjusts.
  const Date spot = JV_TRY(
      c.settlement_calendar.value_or(index_calendar)
          .try_advance(trade_date_, c.settlement_lag, time::TimeUnit::Days, BusinessDayConvention::Unadjusted, false));
  Date effective = spot;
  // A given effective date is taken as it stands, without adjustment, and the forward start is
  // then ignored.
  if (effective_date_) {
    effective = *effective_date_;
  } else {
    const time::Period forward = c.forward_start.value_or(time::Period{0, time::TimeUnit::Days});
    // The adjustment continues in the direction of the shift. With only weekends closed, a Friday
    // spot plus one day is a Saturday and moves on to Monday, while a Monday spot minus one day is
    // a Sunday and moves back to Friday.
    effective = JV_TRY(floating_calendar.try_adjust(
        spot + forward, forward.length < 0 ? BusinessDayConvention::Preceding : BusinessDayConvention::Following));
  }

  // The maturity moves to the month end only from an effective date on the
  // last business day of its month, whatever the flag says: a mid-month swap
  // matures a whole tenor later.
  const bool effective_at_month_end = JV_TRY(floating_calendar.try_is_end_of_month(effective));
  // An unset flag follows the effective date. The result also goes to both legs' schedules, not
  // just to the maturity below.
  const bool end_of_month = c.end_of_month.value_or(effective_at_month_end);
  Date maturity = effective + tenor_;
  // A given maturity overrides both the tenor and the month-end move.
  if (maturity_date_) {
    maturity = *maturity_date_;
  } else if (end_of_month && effective_at_month_end &&
             (tenor_.units == time::TimeUnit::Months || tenor_.units == time::TimeUnit::Years)) {
    // With weekends closed, an effective date on Friday 28 February and a tenor of one month first
    // give 28 March. The month end is then 31 March, a Monday, and it stands. If it were a
    // holiday, Preceding would keep the maturity within the month.
    maturity = JV_TRY(floating_calendar.try_adjust(maturity.end_of_month(), BusinessDayConvention::Preceding));
  }
  if (!(effective < maturity)) return invalid("OIS maturity must follow its effective date");

  const currencies::Currency currency = details->currency();
  // The fixed leg accrues with simple compounding, and on the index's day counter unless the
  // conventions name another.
  const rates::RateDefinition fixed_definition{c.fixed_leg_day_counter.value_or(details->rate_definition().day_counter),
                                               rates::Compounding::Simple, c.fixed_leg_frequency};
  const LegContext ctx{c, index_calendar, effective, maturity, end_of_month, notional_, market_index_, currency,
                       date_memo_};
  const Date none;
  // The notional of 1 and the empty dates are placeholders: ois_leg takes the rate from this
  // template and fills in the real notional and dates for each coupon.
  const CashflowType<double> fixed_template(
      FixedRateCoupon<double>{rates::InterestRate<double>(fixed_rate_, fixed_definition), 1.0, none, none, none});
  const LegDates fixed_dates = JV_TRY(leg_dates(ctx, c.fixed_leg_frequency, c.fixed_leg_calendar));
  // Legs of one frequency on the index calendar share their dates.
  const bool same_dates = c.fixed_leg_frequency == c.floating_leg_frequency && !c.fixed_leg_calendar &&
                          !c.floating_leg_calendar;
  Leg<double> fixed_leg = JV_TRY(ois_leg(ctx, 0, fixed_dates, fixed_template, fixed_definition, side_));
  const LegDates floating_dates =
      same_dates ? fixed_dates : JV_TRY(leg_dates(ctx, c.floating_leg_frequency, c.floating_leg_calendar));
  const auto overnight_template = CashflowType<double>::floating(market_index_, spread_, std::nullopt, std::nullopt);
  // Passing no fixed definition marks this as the overnight leg. It has leg index 1, after the
  // fixed leg's 0.
  Leg<double> overnight_leg =
      JV_TRY(ois_leg(ctx, 1, floating_dates, overnight_template, std::nullopt, core::opposite(side_)));
  return OvernightIndexSwap::create(std::move(identifier_), std::move(fixed_leg), std::move(overnight_leg),
                                    market_index_, currency);
}

}  // namespace jorvane::instruments
