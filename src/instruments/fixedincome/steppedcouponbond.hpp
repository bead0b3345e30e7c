// The callable bond with a coupon template per period and a scheduled
// outstanding notional, and a position in it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ad/scalar.hpp"
#include "core/trade.hpp"
#include "currencies/currency.hpp"
#include "instruments/cashflows/cashflowtype.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/bondpricinganchor.hpp"
#include "instruments/fixedincome/bondterms.hpp"
#include "instruments/fixedincome/callschedule.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// Non-empty, every element in (0, 1], the first 1 within 1e-12, none above
// the one before it.
[[nodiscard]] utils::Result<void> validate_notional_percentages(const std::vector<double>& percentages);

// Exactly n elements: the list's own while they last, then copies of its last.
template <class E>
[[nodiscard]] utils::Result<std::vector<E>> repeat_last(const std::vector<E>& list, std::size_t n) {
  if (list.empty()) return std::unexpected(utils::JVError::invalid_value("Schedule list cannot be empty"));
  std::vector<E> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(list[i < list.size() ? i : list.size() - 1]);
  return out;
}

template <ad::Scalar T>
class SteppedCouponBond {
 public:
  // Checks the units, the templates, the percentages and every call window
  // against the leg's first disbursement and last date; sorts the calls.
  [[nodiscard]] static utils::Result<SteppedCouponBond> make(std::string identifier, Leg<T> leg,
                                                             currencies::Currency currency,
                                                             std::vector<CashflowType<T>> coupons,
                                                             std::vector<double> notional_percentages, double units,
                                                             std::vector<CallScheduleEntry> call_schedule);

  // Always LongReceive.
  [[nodiscard]] const Leg<T>& leg() const { return leg_; }
  [[nodiscard]] std::string identifier() const { return identifier_; }
  // The templates and percentages as given, before they were stretched over the periods.
  [[nodiscard]] const std::vector<CashflowType<T>>& coupons() const { return coupons_; }
  [[nodiscard]] const std::vector<double>& notional_percentages() const { return notional_percentages_; }
  // By start date.
  [[nodiscard]] const std::vector<CallScheduleEntry>& call_schedule() const { return call_schedule_; }
  [[nodiscard]] double units() const { return units_; }
  [[nodiscard]] currencies::Currency currency() const { return currency_; }

 private:
  SteppedCouponBond(Leg<T> leg, std::string identifier, std::vector<CashflowType<T>> coupons,
                    std::vector<double> notional_percentages, std::vector<CallScheduleEntry> call_schedule,
                    double units, currencies::Currency currency);

  Leg<T> leg_;
  std::string identifier_;
  std::vector<CashflowType<T>> coupons_;
  std::vector<double> notional_percentages_;
  std::vector<CallScheduleEntry> call_schedule_;
  double units_;
  currencies::Currency currency_;
};

template <ad::Scalar T>
struct SteppedCouponBondTrade final : BondTerms {
  SteppedCouponBond<T> bond;
  BondPosition position;

  SteppedCouponBondTrade(SteppedCouponBond<T> bond, BondPosition position) : bond(std::move(bond)), position(std::move(position)) {}

  [[nodiscard]] std::string identifier() const override { return bond.identifier(); }
  // Always refused: with calls and stepped notionals there is no one yield.
  [[nodiscard]] utils::Result<rates::RateDefinition> yield_rate_definition() const override;
};

#define JV_INSTANCES(S)                        \
  extern template class SteppedCouponBond<S>; \
  extern template struct SteppedCouponBondTrade<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
