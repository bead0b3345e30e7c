// The discounted-cashflow pricer of instruments made of linear legs:
// deposits, floating-rate notes, swaps, basis swaps and both kinds of
// cross-currency swap. Each cashflow not yet paid on the evaluation date is
// discounted on its leg's curve; started floating coupons take their fixing
// from the bundle (overnight ones compound their daily fixings and project
// the rest), the others are projected; one recording of the value serves
// the value, the pillar sensitivities and the cashflow table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricer.hpp"
#include "core/pricing/pricerstate.hpp"
#include "core/request.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/fixedratedeposit.hpp"
#include "instruments/fixedincome/floatingratenote.hpp"
#include "instruments/rates/basisswap.hpp"
#include "instruments/rates/fixfloatcrosscurrencyswap.hpp"
#include "instruments/rates/floatfloatcrosscurrencyswap.hpp"
#include "instruments/rates/swap.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers::cashflows {

using DualLegs = std::span<const instruments::Leg<ad::Dual>>;

// The state of one evaluation: the bundle, the legs, the date, and the
// recorded value once the value handler has run.
class DCFState : public core::PricerState {
 public:
  DCFState(core::marketdatahandling::MarketData&& data, std::string_view identifier, DualLegs legs,
           time::Date evaluation_date)
      : PricerState(std::move(data)), identifier(identifier), legs(legs), evaluation_date(evaluation_date) {}

  // The fixing last set for `coupon` in `fixings`, if any.
  [[nodiscard]] std::optional<ad::Dual> fixing_of(const instruments::FloatingRateCoupon<ad::Dual>& coupon) const;

  std::optional<ad::Dual> value;
  std::string_view identifier;  // the trade's, which outlives the evaluation
  DualLegs legs;
  time::Date evaluation_date;
  // The fixings this evaluation worked out, by coupon, when they are kept
  // apart from the legs; a later one for the same coupon wins. Only the
  // cashflow table reads them: an evaluation without one keeps none.
  std::vector<std::pair<const instruments::FloatingRateCoupon<ad::Dual>*, ad::Dual>> fixings;
  bool keeps_fixings = true;
};

// Where a valuation puts the fixing it works out for each floating coupon:
// on the coupon, for a caller that reads it from the legs afterwards, or in
// the evaluation's own state, leaving the legs as they were: a kept trade
// that several valuations, on several threads, share.
enum class CouponFixings : std::uint8_t {
  OnCoupons = 0,
  Apart = 1,
};

// Where each trade keeps its legs and its identifier.
[[nodiscard]] inline DualLegs legs_of(const instruments::FixedRateDepositTrade<ad::Dual>& t) {
  return {&t.deposit.leg(), 1};
}
[[nodiscard]] inline DualLegs legs_of(const instruments::FloatingRateNoteTrade<ad::Dual>& t) {
  return {&t.note.leg(), 1};
}
[[nodiscard]] inline DualLegs legs_of(const instruments::SwapTrade<ad::Dual>& t) { return t.swap.legs(); }
[[nodiscard]] inline DualLegs legs_of(const instruments::BasisSwapTrade& t) { return t.basis_swap.legs(); }
[[nodiscard]] inline DualLegs legs_of(const instruments::FixFloatCrossCurrencySwapTrade& t) { return t.swap.legs(); }
[[nodiscard]] inline DualLegs legs_of(const instruments::FloatFloatCrossCurrencySwapTrade& t) {
  return t.swap.legs();
}
[[nodiscard]] inline const std::string& identifier_of(const instruments::FixedRateDepositTrade<ad::Dual>& t) {
  return t.deposit.identifier();
}
[[nodiscard]] inline const std::string& identifier_of(const instruments::FloatingRateNoteTrade<ad::Dual>& t) {
  return t.note.identifier();
}
[[nodiscard]] inline const std::string& identifier_of(const instruments::SwapTrade<ad::Dual>& t) {
  return t.swap.identifier();
}
[[nodiscard]] inline const std::string& identifier_of(const instruments::BasisSwapTrade& t) {
  return t.basis_swap.identifier();
}
[[nodiscard]] inline const std::string& identifier_of(const instruments::FixFloatCrossCurrencySwapTrade& t) {
  return t.swap.identifier();
}
[[nodiscard]] inline const std::string& identifier_of(const instruments::FloatFloatCrossCurrencySwapTrade& t) {
  return t.swap.identifier();
}

// The pricer's work on a list of legs, whatever trade holds them. Without a
// policy that converts, legs in two currencies are refused rather than added.
class DiscountedCashflowEngine {
 public:
  explicit DiscountedCashflowEngine(const core::DiscountPolicy* policy,
                                    CouponFixings coupon_fixings = CouponFixings::OnCoupons)
      : policy_(policy), coupon_fixings_(coupon_fixings) {}

  // Curves of every leg's indices and of the policy, FX rates for the legs
  // moved onto a collateral curve, and the fixings of coupons not yet paid.
  [[nodiscard]] utils::Result<core::marketdatahandling::MarketDataRequest> market_data_request(
      DualLegs legs, time::Date evaluation_date) const;
  [[nodiscard]] utils::Result<core::EvaluationResults> evaluate(const std::string& identifier, DualLegs legs,
                                                          std::span<const core::Request> requests,
                                                          const core::marketdatahandling::MarketDataProvider& provider) const;

  // Records the value and keeps it in the state; sets every floating fixing
  // (on the coupons or in the state, as the engine was made).
  // Recorded for the sensitivities unless `record` is false: values alone
  // leave the tape and the curves' pillars as they are.
  [[nodiscard]] utils::Result<double> value(DCFState& state, bool record = true) const;
  [[nodiscard]] utils::Result<core::SensitivityMap> sensitivities(DCFState& state) const;
  [[nodiscard]] utils::Result<core::CashflowsTable> cashflows(const DCFState& state) const;
  // The par rate of the fixed coupons against the floating ones, in plain numbers.
  [[nodiscard]] utils::Result<double> fair_rate(DCFState& state) const;

 private:
  // The coupon's amount under `fixing`, the fixing put where this engine keeps them.
  [[nodiscard]] utils::Result<ad::Dual> fix(DCFState& state, const instruments::FloatingRateCoupon<ad::Dual>& coupon,
                                            ad::Dual fixing) const;

  const core::DiscountPolicy* policy_;
  CouponFixings coupon_fixings_;
};

template <class Trade>
class DiscountedCashflowPricer : public core::DiscountPolicySlot {
 public:
  using State = DCFState;

  [[nodiscard]] utils::Result<core::EvaluationResults> evaluate(
      const Trade& trade, std::span<const core::Request> requests,
      const core::marketdatahandling::MarketDataProvider& provider) const {
    return engine().evaluate(identifier_of(trade), legs_of(trade), requests, provider);
  }

  [[nodiscard]] utils::Result<double> handle_value(const Trade& /*trade*/, DCFState& state) const {
    return engine().value(state);
  }

  // On the coupons unless set otherwise.
  void set_coupon_fixings(CouponFixings coupon_fixings) { coupon_fixings_ = coupon_fixings; }

 private:
  [[nodiscard]] DiscountedCashflowEngine engine() const {
    return DiscountedCashflowEngine(discount_policy(), coupon_fixings_);
  }

  CouponFixings coupon_fixings_ = CouponFixings::OnCoupons;
};

}  // namespace jorvane::pricers::cashflows
