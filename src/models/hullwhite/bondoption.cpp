/*
 * Values a bond option by a Black-type formula in which the discounted strike, strike times expiry
 * discount, stands against the maturity discount.
 */
#include "models/hullwhite/bondoption.hpp"

#include "math/normcdf.hpp"

namespace jorvane::models::hullwhite {

using ad::Dual;

Dual zero_bond_option(bool call, const Dual& sigma_p, const Dual& strike, const Dual& expiry_discount,
                      const Dual& maturity_discount) {
  // The formula below divides by sigma_p, so tiny values take this branch.
  if (sigma_p.value() <= 1e-12) {
    const Dual intrinsic =
        call ? Dual(maturity_discount - strike * expiry_discount) : Dual(strike * expiry_discount - maturity_discount);
    // Out of the money the result is a constant without sensitivities: 0.90 against 0.95 x 0.96 =
    // 0.912 gives a call of 0 and a put of 0.012.
    return intrinsic.value() > 0.0 ? intrinsic : Dual::constant(0.0);
  }
  const Dual d1((log(maturity_discount / (strike * expiry_discount)) + sigma_p * sigma_p / 2.0) / sigma_p);
  const Dual d2(d1 - sigma_p);
  if (call) {
    return Dual(maturity_discount * math::norm_cdf(d1) - strike * expiry_discount * math::norm_cdf(d2));
  }
  const Dual minus_d1(-d1);
  const Dual minus_d2(-d2);
  return Dual(strike * expiry_discount * math::norm_cdf(minus_d2) - maturity_discount * math::norm_cdf(minus_d1));
}

}  // namespace jorvane::models::hullwhite
