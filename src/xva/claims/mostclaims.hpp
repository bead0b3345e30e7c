// Bounds on the claims a trade gives, read from its product builder before
// any leg is built: what a book is sized by before its claims are prepared.
// Each is at least the count `into_contingent_claims` makes of the built
// product (one claim per cashflow) and not far above it, whatever the
// schedules' date-generation rules (MakeLeg::most_cashflows). Each fails
// with the first absent input of the legs, as the product's `build` does.
#pragma once

#include <cstdint>

#include "ad/scalar.hpp"
#include "instruments/fixedincome/makefixedratebond.hpp"
#include "instruments/fixedincome/makefixedratedeposit.hpp"
#include "instruments/fixedincome/makefloatingratenote.hpp"
#include "instruments/rates/makebasisswap.hpp"
#include "instruments/rates/makefixfloatcrosscurrencyswap.hpp"
#include "instruments/rates/makefloatfloatcrosscurrencyswap.hpp"
#include "instruments/rates/makeswap.hpp"
#include "utils/errors.hpp"

namespace jorvane::xva {

// For the builders of swaps, basis swaps, both cross-currency swaps,
// floating-rate notes, fixed-rate deposits and fixed-rate bonds, over either
// number type.
template <class Builder>
[[nodiscard]] utils::Result<std::uint64_t> most_claims(const Builder& builder);

#define JV_INSTANCES(S)                                                                                             \
  extern template utils::Result<std::uint64_t> most_claims(const instruments::MakeSwap<S>&);                        \
  extern template utils::Result<std::uint64_t> most_claims(const instruments::MakeBasisSwap<S>&);                   \
  extern template utils::Result<std::uint64_t> most_claims(const instruments::MakeFloatFloatCrossCurrencySwap<S>&); \
  extern template utils::Result<std::uint64_t> most_claims(const instruments::MakeFixFloatCrossCurrencySwap<S>&);   \
  extern template utils::Result<std::uint64_t> most_claims(const instruments::MakeFloatingRateNote<S>&);            \
  extern template utils::Result<std::uint64_t> most_claims(const instruments::MakeFixedRateDeposit<S>&);            \
  extern template utils::Result<std::uint64_t> most_claims(const instruments::MakeFixedRateBond<S>&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::xva
