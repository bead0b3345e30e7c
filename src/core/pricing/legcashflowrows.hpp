// The one rule by which cashflows requests turn legs into rows of a
// cashflows table (the discounted-cashflow and bond pricers share it).
#pragma once

#include <cstdint>

#include "ad/scalar.hpp"
#include "core/pricing/evaluationresults.hpp"
#include "instruments/cashflows/leg.hpp"
#include "utils/errors.hpp"

namespace jorvane::core {

// Appends one row per cashflow of the leg, in leg order, under the leg's
// position in its instrument: amounts as the cashflows state them (unsigned
// by the side), in the leg's currency, without strikes. A coupon whose amount
// fails fails the call; an option-embedded cashflow has no row and abandons it.
template <ad::Scalar T>
[[nodiscard]] utils::Result<void> add_leg_cashflow_rows(CashflowsTable& table, const instruments::Leg<T>& leg,
                                                        std::uint32_t leg_position);

#define JV_INSTANCES(S)                                                                                  \
  extern template utils::Result<void> add_leg_cashflow_rows<S>(CashflowsTable&, const instruments::Leg<S>&, \
                                                               std::uint32_t);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::core
