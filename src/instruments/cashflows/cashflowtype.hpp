// The one cashflow type: coupons of the three kinds, the simple notional
// cashflows, and the option-embedded cashflow. Legs are lists of these.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

#include "ad/scalar.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/fixedratecoupon.hpp"
#include "instruments/cashflows/floatingratecoupon.hpp"
#include "instruments/cashflows/optionembeddedcashflow.hpp"
#include "instruments/cashflows/optionembeddedcoupon.hpp"
#include "instruments/cashflows/payoffops.hpp"
#include "rates/compounding.hpp"
#include "rates/interestrate.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// Notional paid back; valuations count it in the leg's direction.
struct Redemption {
  double amount;
  time::Date payment_date;
};
// Notional paid out; valuations count it against the leg's direction.
struct Disbursement {
  double amount;
  time::Date payment_date;
};
struct ConstantAmount {
  double amount;
  time::Date payment_date;
};

// A cashflow kind kept on the heap: every cashflow of a leg takes the room
// of the largest kind, and the option-embedded coupon, rare, is the largest.
template <class M>
class Boxed {
 public:
  Boxed(M value) : value_(std::make_unique<M>(std::move(value))) {}  // NOLINT: implicit, as the member it holds
  Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<M>(*other.value_) : nullptr) {}
  Boxed& operator=(const Boxed& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<M>(*other.value_) : nullptr;
    return *this;
  }
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  [[nodiscard]] const M& get() const { return *value_; }
  [[nodiscard]] M& get() { return *value_; }

 private:
  std::unique_ptr<M> value_;
};

template <ad::Scalar T>
class CashflowType {
 public:
  // In the members' tag order; `get_if` and `visit` see the boxed member itself.
  using Variant = std::variant<FixedRateCoupon<T>, FloatingRateCoupon<T>, Boxed<OptionEmbeddedCoupon<T>>, Redemption,
                               Disbursement, ConstantAmount, OptionEmbeddedCashflow<T>>;

  template <class V>
    requires std::constructible_from<Variant, V&&> && (!std::same_as<std::remove_cvref_t<V>, CashflowType>)
  CashflowType(V&& value) : value_(std::forward<V>(value)) {}  // NOLINT: every member is a cashflow

  // The coupon template of these terms: notional 1, every date 1970-01-01;
  // capped or floored when a bound is given. Does not validate.
  [[nodiscard]] static CashflowType floating(indices::MarketIndex market_index, T spread, std::optional<double> floor,
                                             std::optional<double> cap);
  // Every rate, spread and stored fixing becomes a fresh tape input while the tape records.
  [[nodiscard]] static CashflowType from(CashflowType<double>&& plain)
    requires std::same_as<T, ad::Dual>;

  [[nodiscard]] utils::Result<void> validate_coupon() const;
  // This template placed on one period; the template is not changed.
  [[nodiscard]] utils::Result<CashflowType> for_period(time::Date start_accrual_date, time::Date end_accrual_date,
                                                       time::Date payment_date,
                                                       std::optional<rates::RateDefinition> rate_definition,
                                                       double notional) const;

  [[nodiscard]] const Variant& value() const { return value_; }
  [[nodiscard]] Variant& value() { return value_; }
  [[nodiscard]] std::size_t tag() const { return value_.index(); }
  // The member name, as the cashflow tables print it.
  [[nodiscard]] std::string_view label() const;

  template <class M>
  [[nodiscard]] const M* get_if() const {
    return const_cast<CashflowType&>(*this).get_if<M>();
  }
  template <class M>
  [[nodiscard]] M* get_if() {
    if constexpr (std::is_same_v<M, OptionEmbeddedCoupon<T>>) {
      auto* boxed = std::get_if<Boxed<M>>(&value_);
      return boxed != nullptr ? &boxed->get() : nullptr;
    } else {
      return std::get_if<M>(&value_);
    }
  }

  // `f` called on the member, as std::visit would.
  template <class F>
  decltype(auto) visit(F&& f) const& {
    return std::visit([&](const auto& member) -> decltype(auto) { return f(unboxed(member)); }, value_);
  }
  template <class F>
  decltype(auto) visit(F&& f) && {
    return std::visit([&](auto&& member) -> decltype(auto) { return f(std::move(unboxed(member))); },
                      std::move(value_));
  }

 private:
  template <class M>
  static M& unboxed(Boxed<M>& member) {
    return member.get();
  }
  template <class M>
  static const M& unboxed(const Boxed<M>& member) {
    return member.get();
  }
  template <class M>
  static M& unboxed(M& member) {
    return member;
  }

  Variant value_;
};

#define JV_INSTANCES(S) extern template class CashflowType<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

// Checks a payoff tree used as a coupon payoff: finite bounds, floor not above cap.
[[nodiscard]] utils::Result<void> validate_coupon_payoff(const PayoffOps& payoff);

// One validated fixed coupon; dates and notional are taken as given.
template <ad::Scalar T>
[[nodiscard]] utils::Result<CashflowType<T>> fixed_cashflow(rates::InterestRate<T> rate, time::Date start_accrual_date,
                                                            time::Date end_accrual_date, time::Date payment_date,
                                                            double notional);

// One validated floating coupon, capped or floored when a bound is given.
template <ad::Scalar T>
[[nodiscard]] utils::Result<CashflowType<T>> floating_cashflow(indices::MarketIndex market_index, double notional,
                                                               T spread, std::optional<double> floor,
                                                               std::optional<double> cap, time::Date start_accrual_date,
                                                               time::Date end_accrual_date, time::Date payment_date);

#define JV_INSTANCES(S)                                                                                          \
  extern template utils::Result<CashflowType<S>> fixed_cashflow(rates::InterestRate<S>, time::Date, time::Date,  \
                                                                time::Date, double);                             \
  extern template utils::Result<CashflowType<S>> floating_cashflow(indices::MarketIndex, double, S,              \
                                                                   std::optional<double>, std::optional<double>, \
                                                                   time::Date, time::Date, time::Date);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
