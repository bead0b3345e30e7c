/*
 * Turns the cashflows of one leg into table rows, in the leg's order. Each cashflow is matched
 * against the known kinds, and its amount, fixing and accrual period go through one shared row
 * builder. Amounts and fixings held in the scalar type are reduced to plain values, so the table
 * carries no sensitivities.
 */
#include "core/pricing/legcashflowrows.hpp"

#include <optional>
#include <string>

#include "time/daycounter.hpp"

namespace jorvane::core {

namespace {

template <ad::Scalar T>
std::optional<double> plain(const std::optional<T>& x) {
  // An absent fixing stays absent, so it cannot be mistaken for a fixing of zero.
  if (!x) return std::nullopt;
  return ad::value(*x);
}

}  // namespace

// A coupon whose amount fails ends the call with that error, and the rows already appended for
// earlier cashflows stay in the table.
template <ad::Scalar T>
utils::Result<void> add_leg_cashflow_rows(CashflowsTable& table, const instruments::Leg<T>& leg,
                                          std::uint32_t leg_position) {
  using namespace instruments;
  const currencies::Currency currency = leg.currency();
  for (const CashflowType<T>& cashflow : leg.cashflows()) {
    const std::string type(cashflow.label());
    auto row = [&](time::Date payment_date, double amount, std::optional<double> fixing, double accrual_period) {
      table.add_cashflow(payment_date, type, amount, fixing, accrual_period, currency, std::nullopt, std::nullopt,
                         leg_position);
    };
    if (const auto* c = cashflow.template get_if<FixedRateCoupon<T>>()) {
      const T amount = JV_TRY(c->amount());
      // The period is measured with the day counter of the coupon's own rate, and the fixing stays
      // empty because the rate is fixed.
      row(c->payment_date, ad::value(amount), std::nullopt,
          c->rate.day_counter().year_fraction(c->start_accrual_date, c->end_accrual_date));
    } else if (const auto* c = cashflow.template get_if<FloatingRateCoupon<T>>()) {
      const T amount = JV_TRY(c->amount());
      row(c->payment_date(), ad::value(amount), plain(c->fixing()),
          c->day_counter().year_fraction(c->start_accrual_date(), c->end_accrual_date()));
    } else if (const auto* c = cashflow.template get_if<OptionEmbeddedCoupon<T>>()) {
      // The accrual period is the day count over 360, so 90 days give 0.25.
      const T amount = JV_TRY(c->amount());
      // Actual360 whatever the index: the table's convention for these coupons.
      row(c->payment_date, ad::value(amount), plain(c->fixing),
          time::DayCounter(time::DayCounter::Actual360).year_fraction(c->start_accrual_date, c->end_accrual_date));
    } else if (const auto* c = cashflow.template get_if<Redemption>()) {
      // The amount here is already a plain number, and with no accrual dates to measure the period
      // is 0.
      row(c->payment_date, c->amount, std::nullopt, 0.0);
    } else if (const auto* c = cashflow.template get_if<Disbursement>()) {
      row(c->payment_date, c->amount, std::nullopt, 0.0);
    } else if (const auto* c = cashflow.template get_if<ConstantAmount>()) {
      row(c->payment_date, c->amount, std::nullopt, 0.0);
    } else {
      utils::abandon("not implemented: Cashflow type not supported in cashflows table generation yet");
    }
  }
  return {};
}

#define JV_INSTANCES(S) \
  template utils::Result<void> add_leg_cashflow_rows<S>(CashflowsTable&, const instruments::Leg<S>&, std::uint32_t);
// The template's body is visible only here, so callers can link only against the scalar types
// instantiated by this list.
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::core
