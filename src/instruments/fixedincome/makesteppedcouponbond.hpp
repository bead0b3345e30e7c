// The builder of stepped-coupon bonds: a payment schedule, the coupon
// templates and outstanding-notional percentages stretched over its periods
// (the last repeated), one coupon per period on the outstanding notional and
// a redemption wherever the outstanding notional steps down.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ad/scalar.hpp"
#include "currencies/currency.hpp"
#include "instruments/cashflows/cashflowtype.hpp"
#include "instruments/fixedincome/callschedule.hpp"
#include "instruments/fixedincome/steppedcouponbond.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// Defaults: units 100, no calls, the null calendar, Semiannual, Unadjusted
// (the termination date following the regular convention), Backward, no
// end-of-month rule; without a coupon day counter each fixed template keeps
// its own rate definition.
template <ad::Scalar T>
class MakeSteppedCouponBond {
 public:
  JV_BUILDER_INPUT(MakeSteppedCouponBond, units, double)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, notional, double)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, coupons, std::vector<CashflowType<T>>)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, notional_percentages, std::vector<double>)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, call_schedule, std::vector<CallScheduleEntry>)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, identifier, std::string)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, calendar, time::Calendar)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, start_date, time::Date)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, maturity_date, time::Date)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, first_coupon_date, time::Date)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, next_to_last_coupon_date, time::Date)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, payment_frequency, time::Frequency)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, end_of_month, bool)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, coupon_day_counter, time::DayCounter)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, business_day_convention, time::BusinessDayConvention)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, termination_date_convention, time::BusinessDayConvention)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, date_generation_rule, time::DateGenerationRule)
  JV_BUILDER_INPUT(MakeSteppedCouponBond, currency, currencies::Currency)

  [[nodiscard]] utils::Result<SteppedCouponBond<T>> build() &&;

 private:
  std::optional<double> units_;
  std::optional<double> notional_;
  std::optional<std::vector<CashflowType<T>>> coupons_;
  std::optional<std::vector<double>> notional_percentages_;
  std::optional<std::vector<CallScheduleEntry>> call_schedule_;
  std::optional<std::string> identifier_;
  std::optional<time::Calendar> calendar_;
  std::optional<time::Date> start_date_;
  std::optional<time::Date> maturity_date_;
  std::optional<time::Date> first_coupon_date_;
  std::optional<time::Date> next_to_last_coupon_date_;
  std::optional<time::Frequency> payment_frequency_;
  std::optional<bool> end_of_month_;
  std::optional<time::DayCounter> coupon_day_counter_;
  std::optional<time::BusinessDayConvention> business_day_convention_;
  std::optional<time::BusinessDayConvention> termination_date_convention_;
  std::optional<time::DateGenerationRule> date_generation_rule_;
  std::optional<currencies::Currency> currency_;
};

#define JV_INSTANCES(S) extern template class MakeSteppedCouponBond<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
