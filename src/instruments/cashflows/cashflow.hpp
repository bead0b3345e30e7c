// The interfaces through which pricers take a cashflow's amount, bound at
// compile time: any type with these operations serves.
#pragma once

#include <concepts>

#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

template <class C, class T>
concept Cashflow = requires(const C& c) {
  { c.amount() } -> std::same_as<utils::Result<T>>;
};

// Interest accrued between two dates, linear in the coupon's rate.
template <class C, class T>
concept LinearCoupon = Cashflow<C, T> && requires(const C& c, time::Date from, time::Date to) {
  { c.accrued_amount(from, to) } -> std::same_as<utils::Result<T>>;
};

// The same for coupons with an option payoff.
template <class C, class T>
concept NonLinearCoupon = requires(const C& c, time::Date from, time::Date to) {
  { c.accrued_amount(from, to) } -> std::same_as<utils::Result<T>>;
};

}  // namespace jorvane::instruments
