// A European option on a zero-coupon bond under a Gaussian short rate, whose
// bond price at expiry is lognormal: the building block of Jamshidian's
// swaption decomposition.
#pragma once

#include "ad/dual.hpp"

namespace jorvane::models::hullwhite {

// Per unit face: the log price's standard deviation sigma_p to expiry, the
// strike price, and the discount factors to the option's numeraire bond (at
// expiry) and to the bond. A sigma_p of at most 1e-12 gives the intrinsic
// value on the forward.
[[nodiscard]] ad::Dual zero_bond_option(bool call, const ad::Dual& sigma_p, const ad::Dual& strike,
                                        const ad::Dual& expiry_discount, const ad::Dual& maturity_discount);

}  // namespace jorvane::models::hullwhite
