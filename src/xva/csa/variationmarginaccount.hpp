// The collateral balance of one path: grown with its remuneration from date
// to date and reset to the target whenever the target moves by at least the
// minimum transfer amount. Positive when the counterparty has posted.
#pragma once

#include "ad/dual.hpp"

namespace jorvane::xva {

struct VariationMarginAccount {
  ad::Dual balance;  // the collateral currency; starts at the constant 0
  double counterparty_threshold = 0.0;
  double own_threshold = 0.0;
  double minimum_transfer_amount = 0.0;

  // The exposure v − balance after growing the balance by g and making the
  // call; the comparisons are on plain values, a NaN move calls nothing.
  [[nodiscard]] ad::Dual exposure_after_call(const ad::Dual& value, const ad::Dual& growth);
};

}  // namespace jorvane::xva
