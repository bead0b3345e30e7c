// Shared helpers of the product builder tests: the table of required inputs
// checked in order, and dates and year fractions computed apart from the
// library's schedule and day-counter code.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ad/scalar.hpp"
#include "instruments/cashflows/cashflows_support.hpp"
#include "core/side.hpp"
#include "instruments/cashflows/cashflowtype.hpp"
#include "instruments/cashflows/leg.hpp"
#include "rates/compounding.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"

namespace jorvane::instruments::testing {

// The fixed-leg convention of EUR swaps.
inline const rates::RateDefinition annual_30_360{time::DayCounter::Thirty360, rates::Compounding::Simple,
                                                 time::Frequency::Annual};

template <class Builder>
struct RequiredInput {
  std::string label;
  std::function<void(Builder&)> set;
};

// A builder with every input of the table set.
template <class Builder>
Builder filled(const std::vector<RequiredInput<Builder>>& inputs) {
  Builder b;
  for (const auto& input : inputs) input.set(b);
  return b;
}

// `inputs` in the builder's order of checks. With input i absent, alone or
// together with every later one, the build fails with input i's label; the
// optional setters never stand in for a required input; with all set it builds.
template <class Builder>
void expect_required_in_order(
    const std::vector<RequiredInput<Builder>>& inputs,
    const std::type_identity_t<std::function<void(Builder&)>>& optional = [](Builder&) {}) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    Builder alone;
    Builder with_later;
    optional(alone);
    optional(with_later);
    for (std::size_t j = 0; j < inputs.size(); ++j) {
      if (j != i) inputs[j].set(alone);
      if (j < i) inputs[j].set(with_later);
    }
    expect_error(std::move(alone).build(), utils::ErrorKind::ValueNotSet, inputs[i].label);
    expect_error(std::move(with_later).build(), utils::ErrorKind::ValueNotSet, inputs[i].label);
  }
  const auto built = filled(inputs).build();
  EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().to_string());
}

// A complete builder with the amount `set` puts made NaN, +inf or -inf: each
// build fails with InvalidValue "{what} must be finite, got {}".
template <class Builder, class Set>
void expect_non_finite_refused(const std::vector<RequiredInput<Builder>>& inputs, Set set, const std::string& what) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, std::string> amounts[] = {
      {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {inf, "inf"}, {-inf, "-inf"}};
  for (const auto& [amount, text] : amounts) {
    Builder b = filled(inputs);
    set(b, amount);
    expect_error(std::move(b).build(), utils::ErrorKind::InvalidValue, what + " must be finite, got " + text);
  }
}

// Modified following from the holiday rules alone.
inline time::Date modified_following(const time::Calendar& calendar, time::Date date) {
  time::Date out = date;
  while (!calendar.is_business_day(out)) out = out + 1;
  if (out.month() == date.month()) return out;
  out = date;
  while (!calendar.is_business_day(out)) out = out + (-1);
  return out;
}

// Start, then start + k * months adjusted modified following, k = 1..count;
// the regular schedule of a start and maturity that are whole periods apart.
inline std::vector<time::Date> regular_dates(const time::Calendar& calendar, time::Date start, int months, int count) {
  std::vector<time::Date> out{start};
  for (int k = 1; k <= count; ++k)
    out.push_back(modified_following(calendar, start.advance(k * months, time::TimeUnit::Months)));
  return out;
}

inline double actual360(time::Date start, time::Date end) { return (end.serial() - start.serial()) / 360.0; }

// 30/360 bond basis for days before the 31st.
inline double thirty360(time::Date start, time::Date end) {
  return (360.0 * (end.year() - start.year()) +
          30.0 * (static_cast<int>(end.month()) - static_cast<int>(start.month())) +
          (static_cast<int>(end.day()) - static_cast<int>(start.day()))) /
         360.0;
}

template <class M, class T>
std::vector<const M*> all_of(const Leg<T>& leg) {
  std::vector<const M*> out;
  for (const auto& cf : leg.cashflows()) {
    if (const M* m = cf.template get_if<M>()) out.push_back(m);
  }
  return out;
}

struct CouponDates {
  time::Date start;
  time::Date end;
  time::Date payment;
};

// The accrual and payment dates of the leg's fixed and floating coupons, in order.
template <class T>
std::vector<CouponDates> coupon_dates(const Leg<T>& leg) {
  std::vector<CouponDates> out;
  for (const auto& cf : leg.cashflows()) {
    if (const auto* f = cf.template get_if<FixedRateCoupon<T>>()) {
      out.push_back({f->start_accrual_date, f->end_accrual_date, f->payment_date});
    } else if (const auto* g = cf.template get_if<FloatingRateCoupon<T>>()) {
      out.push_back({g->start_accrual_date(), g->end_accrual_date(), g->payment_date()});
    }
  }
  return out;
}

// The first accrual start, then every accrual end.
template <class T>
std::vector<time::Date> accrual_dates(const Leg<T>& leg) {
  std::vector<time::Date> out;
  for (const CouponDates& c : coupon_dates(leg)) {
    if (out.empty()) out.push_back(c.start);
    out.push_back(c.end);
  }
  return out;
}

// The bullet leg's notional exchange: paid out at `first`, back at `last`.
template <class T>
void expect_exchange(const Leg<T>& leg, double notional, time::Date first, time::Date last) {
  ASSERT_GE(leg.cashflows().size(), 2u);
  const auto* out = leg.cashflows()[0].template get_if<Disbursement>();
  const auto* back = leg.cashflows()[1].template get_if<Redemption>();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(out->amount, notional);
  EXPECT_EQ(out->payment_date, first);
  EXPECT_EQ(back->amount, notional);
  EXPECT_EQ(back->payment_date, last);
}

// Every floating coupon of the leg fixes at `fixing`.
template <class T>
void fix_all(const Leg<T>& leg, double fixing) {
  for (const auto* c : all_of<FloatingRateCoupon<T>>(leg)) c->set_fixing(T(fixing));
}

// The holder's undiscounted total of the leg: coupons and redemptions less
// disbursements, signed by the leg's side.
template <class T>
double signed_total(const Leg<T>& leg) {
  double total = 0.0;
  for (const auto& cf : leg.cashflows()) {
    if (const auto* f = cf.template get_if<FixedRateCoupon<T>>()) total += ad::value(*f->amount());
    if (const auto* g = cf.template get_if<FloatingRateCoupon<T>>()) total += ad::value(*g->amount());
    if (const auto* r = cf.template get_if<Redemption>()) total += r->amount;
    if (const auto* d = cf.template get_if<Disbursement>()) total -= d->amount;
  }
  return core::sign(leg.side()) * total;
}

}  // namespace jorvane::instruments::testing
