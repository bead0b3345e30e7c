// The Jamshidian critical rate of a coupon bond option under a one-factor
// Gaussian short rate: the rate r* at which the coupon bond is worth par at
// the option's expiry.
#pragma once

#include "utils/errors.hpp"
#include "utils/function_ref.hpp"

namespace jorvane::models::hullwhite {

// Where no bracket was found: the bond stays below par down to `rate` (the
// lower end) or above par up to `rate`, the last rate tried.
struct UnbracketedCriticalRate {
  bool lower_end;
  double rate;
};

// r* for a bond value that falls as r rises: brackets by doubling from -0.5
// and from 0.5, trying at most 60 rates on each side, then bisects at most
// 200 times, stopping once the bracket no longer narrows. A NaN value
// brackets nothing. The caller words the failure, so that each model keeps
// its message.
[[nodiscard]] utils::Result<double> find_critical_rate(
    utils::FunctionRef<double(double)> bond_value, utils::FunctionRef<utils::JVError(UnbracketedCriticalRate)> failure);

}  // namespace jorvane::models::hullwhite
