// Second-order forward arithmetic: with the first operand seeded along the
// first direction and the second along the second, a binary result carries
// f, df/dx, df/dy and d2f/dxdy; a unary one seeded along both directions
// carries f, f', f' and f''.
#include "ad/forward.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ad_support.hpp"

namespace jorvane::ad {
namespace {
namespace JORVANE_THIS_FILE {

using testing::d1;
using testing::d12;
using testing::d2;
using testing::fwd2;

TEST(Fwd, BinaryRulesCarryFirstAndCrossDerivatives) {
  struct Case {
    const char* name;
    std::function<Fwd2(Fwd2, Fwd2)> f;
    double fx, fy, fxy;  // analytic partials at (a, b)
  };
  const double a = 1.7, b = -0.6;
  const Case cases[] = {
      {"sum", [](Fwd2 x, Fwd2 y) { return x + y; }, 1, 1, 0},
      {"difference", [](Fwd2 x, Fwd2 y) { return x - y; }, 1, -1, 0},
      {"product", [](Fwd2 x, Fwd2 y) { return x * y; }, b, a, 1},
      {"quotient", [](Fwd2 x, Fwd2 y) { return x / y; }, 1 / b, -a / (b * b), -1 / (b * b)},
      {"scaled", [](Fwd2 x, Fwd2 y) { return x * 3.0 + y / 4.0; }, 3, 0.25, 0},
      {"exp of product", [](Fwd2 x, Fwd2 y) { return fwd_exp(x * y); }, b * std::exp(a * b),
       a * std::exp(a * b), (1 + a * b) * std::exp(a * b)},
  };
  for (const auto& c : cases) {
    Fwd2 r = c.f(fwd2(a, 1, 0, 0), fwd2(b, 0, 1, 0));
    EXPECT_NEAR(d1(r), c.fx, 1e-13) << c.name;
    EXPECT_NEAR(d2(r), c.fy, 1e-13) << c.name;
    EXPECT_NEAR(d12(r), c.fxy, 1e-13) << c.name;
  }
}

TEST(Fwd, UnaryRulesCarrySecondDerivative) {
  struct Case {
    const char* name;
    std::function<Fwd2(Fwd2)> f;
    double a, v, f1, f2;
  };
  const Case cases[] = {
      {"exp", [](Fwd2 x) { return fwd_exp(x); }, 0.3, std::exp(0.3), std::exp(0.3), std::exp(0.3)},
      {"ln", [](Fwd2 x) { return fwd_ln(x); }, 2.5, std::log(2.5), 1 / 2.5, -1 / (2.5 * 2.5)},
      {"sqrt", [](Fwd2 x) { return fwd_sqrt(x); }, 4.0, 2.0, 0.25, -1.0 / 32.0},
      {"reciprocal", [](Fwd2 x) { return fwd_reciprocal(x); }, 2.0, 0.5, -0.25, 0.25},
      {"negation", [](Fwd2 x) { return -x; }, 2.0, -2.0, -1, 0},
      {"square by product", [](Fwd2 x) { return x * x; }, 3.0, 9.0, 6.0, 2.0},
      {"cube, base below zero", [](Fwd2 x) { return fwd_pow_nonpositive(x, Fwd2(3.0)); }, -2.0, -8.0, 12.0, -12.0},
      {"square at zero", [](Fwd2 x) { return fwd_pow_nonpositive(x, Fwd2(2.0)); }, 0.0, 0.0, 0.0, 2.0},
  };
  for (const auto& c : cases) {
    Fwd2 r = c.f(fwd2(c.a, 1, 1, 0));
    EXPECT_NEAR(plain_value(r), c.v, 1e-14) << c.name;
    EXPECT_NEAR(d1(r), c.f1, 1e-14) << c.name;
    EXPECT_NEAR(d2(r), c.f1, 1e-14) << c.name;
    EXPECT_NEAR(d12(r), c.f2, 1e-14) << c.name;
  }
}

TEST(Fwd, DomainViolationsGiveIeeeValues) {
  EXPECT_EQ(plain_value(fwd_ln(Fwd2(0.0))), -INFINITY);
  EXPECT_TRUE(std::isnan(plain_value(fwd_ln(Fwd2(-1.0)))));
  EXPECT_EQ(plain_value(Fwd2(1.0) / Fwd2(0.0)), INFINITY);
  // A zero tangent meeting an infinite factor may turn the tangent NaN; v stays.
  Fwd2 r = fwd_ln(Fwd2(0.0)) * Fwd2(2.0);
  EXPECT_EQ(plain_value(r), -INFINITY);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::ad
