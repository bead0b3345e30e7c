/*
 * Carries one path's collateral from date to date; calls must come in date order, since each
 * starts from the balance the last one left.
 */
#include "xva/csa/variationmarginaccount.hpp"

#include <cmath>

namespace jorvane::xva {

template <ad::Scalar S>
S VariationMarginAccount<S>::exposure_after_call(const S& value, const S& growth) {
  balance = S(balance * growth);
  const double v = ad::value(value);
  S target = ad::constant_of<S>(0.0);
  if (v > counterparty_threshold) {
    target = S(value - counterparty_threshold);
  } else if (v < -own_threshold) {
    target = S(value + own_threshold);
  }
  // With threshold 10, minimum 5 and a grown balance of 12, value 25 gives target 15: the move of
  // 3 is skipped and 13 stays exposed.
  if (std::abs(ad::value(target) - ad::value(balance)) >= minimum_transfer_amount) balance = target;
  return S(value - balance);
}

#define JV_INSTANCES(S) template struct VariationMarginAccount<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::xva
