// The event grid of the callable-bond engines: the remaining cashflows and
// the issuer calls laid on a uniform grid of steps from settlement to the
// last cashflow, which the engines roll back over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ad/dual.hpp"
#include "ad/scalar.hpp"
#include "core/pricing/pricerconfiguration.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/callschedule.hpp"
#include "pricers/fixedincome/bondengine.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers::fixedincome {

// Step j stands at time j T / N; step 0 is settlement, step N the final payment.
template <ad::Scalar U>
struct BondEventGrid {
  std::vector<U> cashflows;                       // N + 1, entry 0 always zero
  std::vector<std::optional<double>> call_prices;  // N + 1, entry N always none
  double maturity = 0.0;                           // T
  std::size_t steps = 0;                           // N
};

// The principal still to be redeemed after `date`: the leg's redemptions paid
// strictly after it.
[[nodiscard]] double call_principal(const instruments::Leg<ad::Dual>& leg, time::Date date);

// T from settlement to the last cashflow (after settlement) and
// N = clamp(ceil(steps_per_year T), 1, max_steps), at most 2^32 - 1.
struct EventGridSize {
  double maturity = 0.0;
  std::size_t steps = 0;
};
[[nodiscard]] utils::Result<EventGridSize> event_grid_size(std::optional<time::Date> last_payment,
                                                           time::Date settlement,
                                                           const core::TimeGridConfiguration& grid);

// Times are year fractions under the grid's day counter. Every call counts
// the principal of the redemptions paid after settlement whose step is after
// the call's, so a call never counts a redemption the grid pays on its own
// step; a window acts on every step from its start's through its end's.
template <ad::Scalar U>
[[nodiscard]] utils::Result<BondEventGrid<U>> bond_event_grid(double units, const instruments::Leg<ad::Dual>& leg,
                                                              std::span<const instruments::CallScheduleEntry> calls,
                                                              std::span<const ResolvedCashflow<U>> cashflows,
                                                              time::Date settlement,
                                                              const core::TimeGridConfiguration& grid);

#define JV_INSTANCES(S)                                                                                           \
  extern template utils::Result<BondEventGrid<S>> bond_event_grid<S>(                                             \
      double, const instruments::Leg<ad::Dual>&, std::span<const instruments::CallScheduleEntry>,                \
      std::span<const ResolvedCashflow<S>>, time::Date, const core::TimeGridConfiguration&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::pricers::fixedincome
