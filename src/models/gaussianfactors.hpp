// The closed forms of a mean-reverting Gaussian rate factor that the
// Hull-White and LGM models share, in both number types; the rate enters as
// a number so that its sensitivity flows through them.
#pragma once

#include "ad/scalar.hpp"

namespace jorvane::models {

// Below this speed the formulas take their limits as the mean reversion
// goes to 0; the forms stay accurate on both sides of it.
inline constexpr double kNoMeanReversion = 1e-12;

// (exp(c tau) - 1) / c through expm1, so that small c keeps its accuracy.
// Below kNoMeanReversion the three forms take their limits at 0, the
// sensitivity number keeping its slope towards the rate there.
template <ad::Scalar S>
[[nodiscard]] S growth_factor(const S& c, double tau);

// B(s, u) = (1 - exp(-a tau)) / a as a function of tau = u - s.
template <ad::Scalar S>
[[nodiscard]] S b_factor(const S& a, double tau);

// The integral of exp(-2a (t - u)) over (lo, hi]: what a unit sigma on that
// piece adds to the factor's variance at t.
template <ad::Scalar S>
[[nodiscard]] S variance_weight(const S& a, double lo, double hi, double t);

#define JV_INSTANCES(S)                                       \
  extern template S growth_factor<S>(const S& c, double tau); \
  extern template S b_factor<S>(const S& a, double tau);      \
  extern template S variance_weight<S>(const S& a, double lo, double hi, double t);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models
