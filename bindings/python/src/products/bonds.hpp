// The bond product classes: FixedRateBond and SteppedCouponBond. Each holds
// its converted terms, writes them back as a dict the constructor reads, and
// builds its library bond trade in differentiable numbers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "../extension.hpp"
#include "ad/dual.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/cashflowtype.hpp"
#include "instruments/cashflows/makeleg.hpp"
#include "instruments/fixedincome/callschedule.hpp"
#include "instruments/fixedincome/fixedratebond.hpp"
#include "instruments/fixedincome/steppedcouponbond.hpp"
#include "rates/compounding.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "toolkit/py.hpp"
#include "xva/claims/contingentclaim.hpp"

namespace jorvane::py::products {

struct FixedRateBondTerms {
  std::string identifier;
  time::Date start_date;
  time::Date maturity_date;
  double notional = 0.0;
  double rate = 0.0;
  currencies::Currency currency;
  std::optional<indices::MarketIndex> discount_index;
  time::DayCounter day_counter = time::DayCounter::Actual360;
  rates::Compounding compounding = rates::Compounding::Simple;
  time::Frequency rate_frequency = time::Frequency::Semiannual;
  time::Frequency payment_frequency = time::Frequency::Semiannual;
  instruments::PaymentStructure payment_structure = instruments::PaymentStructure::Bullet;
  std::optional<time::Calendar> calendar;
  std::optional<time::BusinessDayConvention> business_day_convention;
  std::optional<time::DateGenerationRule> date_generation_rule;
  std::optional<bool> end_of_month;
  std::optional<time::Date> first_coupon_date;
};

struct SteppedCouponBondTerms {
  std::string identifier;
  time::Date start_date;
  time::Date maturity_date;
  double notional = 0.0;
  currencies::Currency currency;
  std::vector<instruments::CashflowType<double>> coupons;
  std::vector<double> notional_percentages;
  std::vector<instruments::CallScheduleEntry> call_schedule;
  double units = 100.0;
  time::Frequency payment_frequency = time::Frequency::Semiannual;
  time::DayCounter coupon_day_counter = time::DayCounter::Actual365;
  std::optional<time::Calendar> calendar;
  std::optional<time::BusinessDayConvention> business_day_convention;
  std::optional<time::DateGenerationRule> date_generation_rule;
  std::optional<bool> end_of_month;
  std::optional<time::Date> first_coupon_date;
  std::optional<time::Date> next_to_last_coupon_date;
  std::optional<time::BusinessDayConvention> termination_date_convention;
};

// The library bond trades, sized by the position's notional where it has
// one; the position must carry a pricing anchor ("bond Trade requires
// pricing_anchor", checked after the build).
[[nodiscard]] PyResult<instruments::FixedRateBondTrade<ad::Dual>> build_trade_dual(const FixedRateBondTerms& terms,
                                                                                   const Position& trade);
[[nodiscard]] PyResult<instruments::SteppedCouponBondTrade<ad::Dual>> build_trade_dual(
    const SteppedCouponBondTerms& terms, const Position& trade);
// The bond's contingent claims for the XVA engine, built in plain doubles on
// the trade's side; the pricing anchor is required as for valuation.
[[nodiscard]] PyResult<std::vector<xva::ContingentClaim>> claims(const FixedRateBondTerms& terms,
                                                                 const Position& trade);
// At least as many claims as `claims` gives, and not far more: the
// library's bound on the builder the terms make. A book is sized by these
// before any claim is prepared.
[[nodiscard]] PyResult<std::uint64_t> most_claims(const FixedRateBondTerms& terms);

}  // namespace jorvane::py::products
