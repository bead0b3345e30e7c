// How a contingent claim's per-unit amount is obtained on a simulated path.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "instruments/cashflows/payoffops.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "xva/claims/scriptedpayment.hpp"

namespace jorvane::xva {

struct ContingentClaim;

namespace strategy {

struct FixedAmount {
  double amount;
};
// Fixed or projected rate plus spread, over the accrual.
struct FloatingCoupon {
  double spread;
  time::DayCounter day_counter;
};
// Payoff of the fixed or projected rate, plus spread, over the accrual.
struct OptionCoupon {
  OptionCoupon(instruments::PayoffOps payoff, double spread, time::DayCounter day_counter)
      : payoff(std::move(payoff)), spread(spread), day_counter(day_counter), strip(this->payoff.call_strip()) {}

  instruments::PayoffOps payoff;
  double spread;
  time::DayCounter day_counter;
  // The payoff as calls, where it is piecewise linear: its value under a
  // law of the rate, worked out once rather than on every path.
  std::optional<instruments::CallStrip> strip;
};
// Payoff of the simulated spot.
struct OptionCashflow {
  instruments::PayoffOps payoff;
  time::Date observation_date;
};
struct PathDependent {
  instruments::PayoffOps payoff;
  std::vector<time::Date> observation_dates;
};
// The value of an inner claim; copies are deep.
class Nested {
 public:
  explicit Nested(ContingentClaim inner);
  Nested(const Nested& other);
  Nested& operator=(const Nested& other);
  Nested(Nested&&) noexcept;
  Nested& operator=(Nested&&) noexcept;
  ~Nested();

  [[nodiscard]] const ContingentClaim& inner() const { return *inner_; }

 private:
  std::unique_ptr<ContingentClaim> inner_;
};
// One payment of a script; the script is shared by all its claims.
struct Scripted {
  std::shared_ptr<const ScriptedPayment> payoff;
};

}  // namespace strategy

namespace detail {
// One visitor from several lambdas, for the strategy's variants.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
}  // namespace detail

// In this order.
using ClaimEvaluationStrategy =
    std::variant<strategy::FixedAmount, strategy::FloatingCoupon, strategy::OptionCoupon, strategy::OptionCashflow,
                 strategy::PathDependent, strategy::Nested, strategy::Scripted>;

}  // namespace jorvane::xva
