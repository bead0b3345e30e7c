#include "xva/csa/variationmarginaccount.hpp"

#include <cmath>

namespace jorvane::xva {

ad::Dual VariationMarginAccount::exposure_after_call(const ad::Dual& value, const ad::Dual& growth) {
  balance = balance * growth;
  const double v = value.value();
  ad::Dual target = ad::Dual::constant(0.0);
  if (v > counterparty_threshold) {
    target = value - counterparty_threshold;
  } else if (v < -own_threshold) {
    target = value + own_threshold;
  }
  if (std::abs(target.value() - balance.value()) >= minimum_transfer_amount) balance = target;
  return value - balance;
}

}  // namespace jorvane::xva
