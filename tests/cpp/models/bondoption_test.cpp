/*
 * Checks zero_bond_option, the call or put on a zero bond, against prices worked out
 * independently. The inputs are wrapped as Dual constants and only the values are compared, not
 * the derivatives. The first test covers volatilities above the 1e-12 cut-off, the second the
 * cut-off itself and zero.
 */
#include "models/hullwhite/bondoption.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "models/blackformula.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::models::black_call;
using jorvane::models::hullwhite::zero_bond_option;

// Against the Black formula on the forward bond price M / E with total
// volatility sigma_p, discounted by E; the put by parity.
TEST(ZeroBondOption, BlackOnTheForwardBondAndParity) {
  struct Case {
    double sigma_p, strike, expiry_discount, maturity_discount;
  };
  const std::vector<Case> cases{
      {0.01, 0.95, 0.97, 0.92},  {0.002, 0.9, 0.99, 0.9}, {0.05, 0.8, 0.9, 0.7},
      {0.01, 1.2, 0.97, 0.92},   {1e-11, 0.9, 0.97, 0.92},
  };
  for (const Case& c : cases) {
    const double forward = c.maturity_discount / c.expiry_discount;
    // With a time of 1 the product vol * sqrt(time) is sigma_p itself, which is how a total
    // volatility fits the usual Black arguments.
    const double expected_call = c.expiry_discount * *black_call(forward, c.strike, c.sigma_p, 1.0);
    const Dual call = zero_bond_option(true, Dual::constant(c.sigma_p), Dual::constant(c.strike),
                                       Dual::constant(c.expiry_discount), Dual::constant(c.maturity_discount));
    const Dual put = zero_bond_option(false, Dual::constant(c.sigma_p), Dual::constant(c.strike),
                                      Dual::constant(c.expiry_discount), Dual::constant(c.maturity_discount));
    EXPECT_NEAR(call.value(), expected_call, 1e-14) << c.sigma_p << " " << c.strike;
    // For the first case the right side is 0.92 - 0.95 * 0.97 = -0.0015, so there the put is worth
    // slightly more than the call.
    EXPECT_NEAR(call.value() - put.value(), c.maturity_discount - c.strike * c.expiry_discount, 1e-14)
        << c.sigma_p << " " << c.strike;
  }
}

// At or below 1e-12 the option is its intrinsic value on the forward, never negative.
TEST(ZeroBondOption, NoVolatilityIsIntrinsic) {
  struct Case {
    bool call;
    double strike, expected;
  };
  const double e = 0.97, m = 0.92;
  for (const Case c : {Case{true, 0.9, m - 0.9 * e}, Case{true, 0.99, 0.0}, Case{false, 0.99, 0.99 * e - m},
                       Case{false, 0.9, 0.0}}) {
    // Both values must give the same price, so the cut-off includes 1e-12; the 1e-11 case above
    // still follows Black.
    for (const double sigma_p : {0.0, 1e-12}) {
      const Dual v = zero_bond_option(c.call, Dual::constant(sigma_p), Dual::constant(c.strike), Dual::constant(e),
                                      Dual::constant(m));
      EXPECT_DOUBLE_EQ(v.value(), c.expected) << c.call << " " << c.strike << " " << sigma_p;
    }
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
