/*
 * Bounds a trade's claim count by adding up what its builder's leg requests allow, without
 * generating any cashflow.
 */
#include "xva/claims/mostclaims.hpp"

#include "utils/saturating.hpp"

namespace jorvane::xva {

template <class Builder>
utils::Result<std::uint64_t> most_claims(const Builder& builder) {
  // Chosen at compile time: a builder with leg_requests is summed over its legs, and any other
  // must offer leg_request for its single leg.
  if constexpr (requires { builder.leg_requests(); }) {
    const auto legs = JV_TRY(builder.leg_requests());
    std::uint64_t most = 0;
    // The sum stops at the largest 64-bit value instead of wrapping round to a small one, which
    // would no longer be an upper bound.
    for (const auto& leg : legs) most = utils::saturating_add(most, JV_TRY(leg.most_cashflows()));
    return most;
  } else {
    return JV_TRY(builder.leg_request()).most_cashflows();
  }
}

#define JV_INSTANCES(S)                                                                                      \
  template utils::Result<std::uint64_t> most_claims(const instruments::MakeSwap<S>&);                        \
  template utils::Result<std::uint64_t> most_claims(const instruments::MakeBasisSwap<S>&);                   \
  template utils::Result<std::uint64_t> most_claims(const instruments::MakeFloatFloatCrossCurrencySwap<S>&); \
  template utils::Result<std::uint64_t> most_claims(const instruments::MakeFixFloatCrossCurrencySwap<S>&);   \
  template utils::Result<std::uint64_t> most_claims(const instruments::MakeFloatingRateNote<S>&);            \
  template utils::Result<std::uint64_t> most_claims(const instruments::MakeFixedRateDeposit<S>&);            \
  template utils::Result<std::uint64_t> most_claims(const instruments::MakeFixedRateBond<S>&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::xva
