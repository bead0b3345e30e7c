// The collateral balance of one path: grown with its remuneration from date
// to date and reset to the target whenever the target moves by at least the
// minimum transfer amount. Positive when the counterparty has posted. In
// sensitivity numbers, or in plain numbers for a run without them.
#pragma once

#include "ad/dual.hpp"
#include "ad/scalar.hpp"

namespace jorvane::xva {

template <ad::Scalar S>
struct VariationMarginAccount {
  S balance{};  // the collateral currency; starts at the constant 0
  double counterparty_threshold = 0.0;
  double own_threshold = 0.0;
  double minimum_transfer_amount = 0.0;

  // The exposure v − balance after growing the balance by g and making the
  // call; the comparisons are on plain values, a NaN move calls nothing.
  [[nodiscard]] S exposure_after_call(const S& value, const S& growth);
};

#define JV_INSTANCES(S) extern template struct VariationMarginAccount<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::xva
