/*
 * Builds, checks and places coupons. A template made by floating() carries terms only;
 * validate_coupon() checks those terms, and for_period() runs that check before putting them on
 * real dates with a real notional. fixed_cashflow() and floating_cashflow() make a single coupon
 * directly through the same checks. Failures come back as error results. The capped and floored
 * payoff is built in one place, floating(), and validate_coupon_payoff() recognises the tree shape
 * made there, so the two must change together.
 */
#include "instruments/cashflows/cashflowtype.hpp"

#include <cmath>

#include "ad/scalar.hpp"
#include "instruments/cashflows/cashflow.hpp"

namespace jorvane::instruments {

using time::Date;
using utils::JVError;

// Checked at compile time for both scalars, so a coupon that loses an operation pricers need fails
// here and not deep inside a pricer.
static_assert(LinearCoupon<FixedRateCoupon<double>, double> && LinearCoupon<FixedRateCoupon<ad::Dual>, ad::Dual>);
static_assert(LinearCoupon<FloatingRateCoupon<double>, double> &&
              LinearCoupon<FloatingRateCoupon<ad::Dual>, ad::Dual>);
// This concept asks for accrued_amount() only, not amount().
static_assert(NonLinearCoupon<OptionEmbeddedCoupon<double>, double> &&
              NonLinearCoupon<OptionEmbeddedCoupon<ad::Dual>, ad::Dual>);

namespace {

// The dates of a coupon template.
Date template_date() { return Date(1970, 1, 1); }

// Refuses NaN and infinities; zero and negative rates pass.
utils::Result<void> finite_rate(double x) {
  if (!std::isfinite(x)) return std::unexpected(JVError::invalid_value("Coupon rates and spreads must be finite"));
  return {};
}

}  // namespace

// Walks the payoff tree from the root: constants must be finite, the rate leaf passes, and a node
// with children passes once both subtrees do, the left one being reported first.
utils::Result<void> validate_coupon_payoff(const PayoffOps& payoff) {
  using Tag = PayoffOps::Tag;
  switch (payoff.tag()) {
    case Tag::Const:
      if (!std::isfinite(payoff.constant_value())) {
        return std::unexpected(JVError::invalid_value("Coupon payoff bounds must be finite"));
      }
      return {};
    case Tag::Rate: return {};
    default: break;
  }
  if (!payoff.has_children()) return {};
  if (payoff.tag() == Tag::Max) {
    // The shape that a capped and floored template has: Max(Min(_, cap), floor).
    const PayoffOps* left = payoff.left();
    const PayoffOps* right = payoff.right();
    // The Min test comes first because left may be a leaf without children to read. With cap 0.04
    // and floor 0.01 the tree passes, with the two swapped it is refused, and equal bounds pass. A
    // NaN bound compares false here and is caught by the recursion below.
    if (left->tag() == Tag::Min && left->right()->tag() == Tag::Const && right->tag() == Tag::Const &&
        right->constant_value() > left->right()->constant_value()) {
      return std::unexpected(JVError::invalid_value("Coupon floor cannot exceed cap"));
    }
  }
  JV_CHECK(validate_coupon_payoff(*payoff.left()));
  return validate_coupon_payoff(*payoff.right());
}

// Without bounds the result is a plain floating coupon, with either bound an option-embedded one,
// and floating_cashflow() relies on that difference.
template <ad::Scalar T>
CashflowType<T> CashflowType<T>::floating(indices::MarketIndex market_index, T spread, std::optional<double> floor,
                                          std::optional<double> cap) {
  if (!floor && !cap) {
    return FloatingRateCoupon<T>(std::move(market_index), template_date(), template_date(), template_date(), 1.0,
                                 std::move(spread));
  }
  // Read before spread is moved into the coupon. The bounds apply to the bare rate, so the spread
  // is taken off them: cap 0.05 and floor 0.02 with spread 0.01 give max(min(rate, 0.04), 0.01),
  // which keeps rate plus spread between 0.02 and 0.05.
  const double s = ad::value(spread);
  PayoffOps payoff = PayoffOps::rate();
  if (cap) payoff = PayoffOps::min(std::move(payoff), PayoffOps::constant(*cap - s));
  // The floor goes outside the cap, the nesting that validate_coupon_payoff() looks for.
  if (floor) payoff = PayoffOps::max(std::move(payoff), PayoffOps::constant(*floor - s));
  return OptionEmbeddedCoupon<T>{std::nullopt,     std::move(payoff), std::move(market_index), 1.0,
                                 std::move(spread), template_date(),   template_date(),         template_date()};
}

// Consumes the plain cashflow and rebuilds the same kind over ad::Dual. The lambda names its
// return type because its branches return different types, while a visit needs a single one.
template <ad::Scalar T>
CashflowType<T> CashflowType<T>::from(CashflowType<double>&& plain)
  requires std::same_as<T, ad::Dual>
{
  return std::move(plain).visit([](auto&& member) -> CashflowType<ad::Dual> {
        using M = std::remove_cvref_t<decltype(member)>;
        if constexpr (std::is_same_v<M, FixedRateCoupon<double>>) {
          return FixedRateCoupon<ad::Dual>::from(std::move(member));
        } else if constexpr (std::is_same_v<M, FloatingRateCoupon<double>>) {
          return FloatingRateCoupon<ad::Dual>::from(std::move(member));
        } else if constexpr (std::is_same_v<M, OptionEmbeddedCoupon<double>>) {
          return OptionEmbeddedCoupon<ad::Dual>::from(std::move(member));
        } else if constexpr (std::is_same_v<M, OptionEmbeddedCashflow<double>>) {
          // The payoff tree and the index do not depend on the scalar and move across as they are;
          // only the value is converted.
          return OptionEmbeddedCashflow<ad::Dual>{std::move(member.payoff), std::move(member.market_index),
                                                  ad::Dual(member.value)};
        } else {
          // Redemption, Disbursement and ConstantAmount hold plain doubles for either scalar.
          return member;
        }
      });
}

// Checks the terms only; notional and dates are left to for_period().
template <ad::Scalar T>
utils::Result<void> CashflowType<T>::validate_coupon() const {
  if (const auto* fixed = get_if<FixedRateCoupon<T>>()) {
    JV_CHECK(rates::check_rate_definition(fixed->rate.compounding(), fixed->rate.frequency()));
    return finite_rate(ad::value(fixed->rate.rate()));
  }
  if (const auto* floating = get_if<FloatingRateCoupon<T>>()) return finite_rate(ad::value(floating->spread()));
  if (const auto* option = get_if<OptionEmbeddedCoupon<T>>()) {
    JV_CHECK(validate_coupon_payoff(option->payoff));
    return finite_rate(ad::value(option->spread));
  }
  // Reached by the notional cashflows and the option-embedded cashflow, which cannot serve as
  // templates.
  return std::unexpected(JVError::invalid_value("Coupon schedules require coupon cashflows"));
}

// The rate_definition argument affects fixed coupons only; the other kinds do not read it.
template <ad::Scalar T>
utils::Result<CashflowType<T>> CashflowType<T>::for_period(Date start_accrual_date, Date end_accrual_date,
                                                           Date payment_date,
                                                           std::optional<rates::RateDefinition> rate_definition,
                                                           double notional) const {
  JV_CHECK(validate_coupon());
  // The accrual period must span at least one day, and payment may fall on its end date but not
  // before. An infinite notional passes the sign test, hence the separate finiteness check.
  if (!std::isfinite(notional) || !(notional > 0.0) || !(start_accrual_date < end_accrual_date) ||
      payment_date < end_accrual_date) {
    return std::unexpected(JVError::invalid_value("Invalid coupon notional or accrual period"));
  }
  if (const auto* fixed = get_if<FixedRateCoupon<T>>()) {
    // A given definition replaces the template's, but the number is not converted: 0.05 stays 0.05
    // and is read under the new definition.
    auto rate = JV_TRY(
        rates::InterestRate<T>::make(fixed->rate.rate(), rate_definition.value_or(fixed->rate.rate_definition())));
    return fixed_cashflow(std::move(rate), start_accrual_date, end_accrual_date, payment_date, notional);
  }
  if (const auto* floating = get_if<FloatingRateCoupon<T>>()) {
    FloatingRateCoupon<T> coupon(floating->market_index(), start_accrual_date, end_accrual_date, payment_date,
                                 notional, floating->spread());
    // The constructor does not take the overnight conventions, so without this copy the placed
    // coupon would lose those set on the template.
    if (const auto& conventions = floating->overnight_conventions()) {
      JV_CHECK(coupon.set_overnight_conventions(*conventions));
    }
    return CashflowType(std::move(coupon));
  }
  // Not null: validate_coupon() let through three kinds, and the other two have returned above.
  const auto& option = *get_if<OptionEmbeddedCoupon<T>>();
  // The payoff is copied unchanged, since floating() has already taken the spread off its bounds.
  return CashflowType(OptionEmbeddedCoupon<T>{std::nullopt, option.payoff, option.market_index, notional,
                                              option.spread, start_accrual_date, end_accrual_date, payment_date});
}

template <ad::Scalar T>
std::string_view CashflowType<T>::label() const {
  // The numbers follow the order of Variant's alternatives, so reordering or inserting a kind
  // there means renumbering here.
  switch (value_.index()) {
    case 0: return "FixedRateCoupon";
    case 1: return "FloatingRateCoupon";
    case 2: return "OptionEmbeddedCoupon";
    case 3: return "Redemption";
    case 4: return "Disbursement";
    case 5: return "ConstantAmount";
    default: return "OptionEmbeddedCashflow";
  }
}

template <ad::Scalar T>
utils::Result<CashflowType<T>> fixed_cashflow(rates::InterestRate<T> rate, Date start_accrual_date,
                                              Date end_accrual_date, Date payment_date, double notional) {
  // Its accrual is counted at every valuation: a period its day counter cannot count is refused here.
  JV_CHECK(rate.day_counter().check_span(start_accrual_date, end_accrual_date));
  // The span check above has to come first, as rate is moved from here.
  CashflowType<T> cashflow(
      FixedRateCoupon<T>{std::move(rate), notional, start_accrual_date, end_accrual_date, payment_date});
  JV_CHECK(cashflow.validate_coupon());
  return cashflow;
}

template <ad::Scalar T>
utils::Result<CashflowType<T>> floating_cashflow(indices::MarketIndex market_index, double notional, T spread,
                                                 std::optional<double> floor, std::optional<double> cap,
                                                 Date start_accrual_date, Date end_accrual_date, Date payment_date) {
  // The template is built on the plain spread so that no tape input is spent on it.
  const CashflowType<double> probe = CashflowType<double>::floating(market_index, ad::value(spread), floor, cap);
  JV_CHECK(probe.validate_coupon());
  // Takes only the payoff from the probe; the notional, dates and the spread with its derivative
  // come from the arguments, not from the template's placeholders.
  if (const auto* option = probe.get_if<OptionEmbeddedCoupon<double>>()) {
    return CashflowType<T>(OptionEmbeddedCoupon<T>{std::nullopt, option->payoff, std::move(market_index), notional,
                                                   std::move(spread), start_accrual_date, end_accrual_date,
                                                   payment_date});
  }
  return CashflowType<T>(FloatingRateCoupon<T>(std::move(market_index), start_accrual_date, end_accrual_date,
                                               payment_date, notional, std::move(spread)));
}

// The header declares these same instances extern, so the two lists must match or callers fail to
// link.
#define JV_INSTANCES(S)                                                                                             \
  template class CashflowType<S>;                                                                                   \
  template utils::Result<CashflowType<S>> fixed_cashflow(rates::InterestRate<S>, Date, Date, Date, double);         \
  template utils::Result<CashflowType<S>> floating_cashflow(indices::MarketIndex, double, S, std::optional<double>, \
                                                            std::optional<double>, Date, Date, Date);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
