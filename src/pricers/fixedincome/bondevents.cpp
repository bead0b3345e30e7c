/*
 * Lays a bond's payments and issuer calls on one uniform step grid. bond_event_grid takes the
 * maturity and step count from event_grid_size, builds a StepRule to turn dates into steps, adds
 * the payments into their steps and then prices each call window step by step. Payments and
 * redemptions go through the same payment_step, so the principal priced into a call matches the
 * redemptions the grid pays after that step.
 */
#include "pricers/fixedincome/bondevents.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "utils/budget.hpp"

namespace jorvane::pricers::fixedincome {

using ad::Dual;
using instruments::CashflowType;
using instruments::Redemption;
using utils::JVError;
using utils::Result;

namespace {

// Saturating conversion of a rounded or ceiled non-negative count.
std::uint64_t saturate(double x) {
  // The negated test also sends NaN to 0.
  if (!(x > 0.0)) return 0;
  // As a double this literal is 2^64, so whatever reaches the cast fits in 64 bits; converting a
  // larger value would be undefined.
  if (x >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

JVError no_principal(std::size_t step) {
  return JVError::invalid_value(fmt::format("No principal remains at bond exercise step {}", step));
}

// Maps dates to steps 0 to N. It divides by the maturity T, so T must be positive, which
// event_grid_size ensures before a rule is built.
class StepRule {
 public:
  StepRule(time::Date settlement, const core::TimeGridConfiguration& grid, double maturity, std::size_t steps)
      : settlement_(settlement), day_counter_(grid.day_counter), maturity_(maturity), steps_(steps) {}

  double time(time::Date d) const { return day_counter_.year_fraction(settlement_, d); }
  // round(t / T N), halves away from zero.
  std::size_t step(time::Date d) const {
    // With T = 2 and N = 4, a date at t = 0.8 gives 1.6 and lands on step 2. A date before
    // settlement saturates to step 0.
    const std::uint64_t k = saturate(std::round(time(d) / maturity_ * static_cast<double>(steps_)));
    return k > steps_ ? steps_ : static_cast<std::size_t>(k);
  }
  // Where a payment lands: never on step 0.
  std::size_t payment_step(time::Date d) const {
    const std::size_t k = step(d);
    return k < 1 ? 1 : k;
  }
  // Where a call on `d` acts: settlement on step 0, a later date on a step
  // in [1, N - 1]; none when the grid has a single step.
  std::optional<std::size_t> call_step(time::Date d) const {
    if (d <= settlement_) return 0;
    if (steps_ < 2) return std::nullopt;
    const std::size_t k = step(d);
    // With T = 2 and N = 4, a call at t = 1.9 rounds to step 4 but is held at 3, ahead of the
    // final payment.
    return k < 1 ? 1 : (k > steps_ - 1 ? steps_ - 1 : k);
  }

 private:
  time::Date settlement_;
  time::DayCounter day_counter_;
  double maturity_;
  std::size_t steps_;
};

}  // namespace

double call_principal(const instruments::Leg<Dual>& leg, time::Date date) {
  double principal = 0.0;
  for (const CashflowType<Dual>& cashflow : leg.cashflows()) {
    if (const auto* r = cashflow.get_if<Redemption>(); r != nullptr && r->payment_date > date) principal += r->amount;
  }
  return principal;
}

Result<EventGridSize> event_grid_size(std::optional<time::Date> last_payment, time::Date settlement,
                                      const core::TimeGridConfiguration& grid) {
  if (!last_payment) return std::unexpected(JVError::invalid_value("Bond has no remaining cashflows"));
  const double maturity = grid.day_counter.year_fraction(settlement, *last_payment);
  if (!(maturity > 0.0)) {
    return std::unexpected(JVError::invalid_value("Callable bond maturity must follow settlement"));
  }
  // At 12 steps per year and a maturity of 2.3 this is ceil(27.6) = 28 steps, or 20 if max_steps
  // is 20.
  const std::uint64_t n = saturate(std::ceil(static_cast<double>(grid.steps_per_year) * maturity));
  const std::uint64_t steps = n < 1 ? 1 : (n > grid.max_steps ? grid.max_steps : n);
  if (steps > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(JVError::invalid_value("Bond lattice step count exceeds u32"));
  }
  return EventGridSize{maturity, static_cast<std::size_t>(steps)};
}

template <ad::Scalar U>
Result<BondEventGrid<U>> bond_event_grid(double units, const instruments::Leg<Dual>& leg,
                                         std::span<const instruments::CallScheduleEntry> calls,
                                         std::span<const ResolvedCashflow<U>> cashflows, time::Date settlement,
                                         const core::TimeGridConfiguration& grid) {
  // Taking the back as the last payment relies on the cashflows being sorted by date; a later one
  // elsewhere would be squeezed onto step N.
  const std::optional<time::Date> last =
      cashflows.empty() ? std::nullopt : std::optional<time::Date>(cashflows.back().date);
  const auto [maturity, steps] = JV_TRY(event_grid_size(last, settlement, grid));
  // Checked before the two vectors of N + 1 entries are allocated, since N grows with the
  // configured steps per year.
  JV_CHECK(utils::check_memory("Bond event grid", steps + 1, sizeof(U) + sizeof(std::optional<double>)));
  const StepRule rule(settlement, grid, maturity, steps);

  BondEventGrid<U> out;
  out.maturity = maturity;
  out.steps = steps;
  out.cashflows.assign(steps + 1, U{});
  out.call_prices.assign(steps + 1, std::nullopt);
  for (const ResolvedCashflow<U>& flow : cashflows) {
    U& slot = out.cashflows[rule.payment_step(flow.date)];
    // Payments sharing a step add up, such as a final coupon and the redemption.
    slot = slot + flow.amount;
  }

  // The principal a call at step j retires.
  std::vector<std::pair<std::size_t, double>> redemptions;
  for (const CashflowType<Dual>& cashflow : leg.cashflows()) {
    if (const auto* r = cashflow.get_if<Redemption>(); r != nullptr && r->payment_date > settlement) {
      redemptions.emplace_back(rule.payment_step(r->payment_date), r->amount);
    }
  }
  auto principal_after = [&](std::size_t j) {
    double p = 0.0;
    for (const auto& [step, amount] : redemptions) {
      // With redemptions of 400 on step 2 and 600 on step 4, a call at step 2 retires 600: the 400
      // is already paid there as a cashflow.
      if (step > j) p += amount;
    }
    return p;
  };
  auto record = [&](std::size_t j, double price) {
    std::optional<double>& slot = out.call_prices[j];
    if (!slot) {
      slot = price;
    } else if (price < *slot) {
      // Where windows overlap on a step, the lowest price wins, whatever the schedule's order.
      slot = price;
    }
  };

  for (const instruments::CallScheduleEntry& entry : calls) {
    const time::Date last = entry.window_end();
    if (last < settlement) continue;
    // A window already open at settlement starts on step 0; one that closed earlier was skipped
    // above, while one ending on settlement still acts there.
    const std::optional<std::size_t> first_step = rule.call_step(entry.start_date < settlement ? settlement : entry.start_date);
    if (!first_step) continue;  // a single-step grid has no step a later call can act on
    const std::size_t last_step = rule.call_step(last).value_or(*first_step);
    for (std::size_t j = *first_step; j <= last_step; ++j) {
      const double principal = principal_after(j);
      // One call step without principal fails the whole grid instead of recording a zero call
      // price.
      if (!(principal > 0.0)) return std::unexpected(no_principal(j));
      // The strike is quoted per `units` of principal: 1,000,000 at a strike of 101 per 100 gives
      // 1,010,000 in currency.
      record(j, principal * entry.strike / units);
    }
  }
  return out;
}

#define JV_INSTANCES(S)                                                                                            \
  template Result<BondEventGrid<S>> bond_event_grid<S>(double, const instruments::Leg<Dual>&,                      \
                                                       std::span<const instruments::CallScheduleEntry>,            \
                                                       std::span<const ResolvedCashflow<S>>, time::Date,           \
                                                       const core::TimeGridConfiguration&);
// Supplies the instantiations that the header's extern declarations promise to other translation
// units.
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::pricers::fixedincome
