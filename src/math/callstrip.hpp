// The expectation of a piecewise-linear payoff of a simple rate F, written
// as a strip of calls, where 1 + τF is log-normal: Black's formula on each
// call of 1 + τF. The path-by-path roads and the lane tape both value an
// option coupon through it, so that they agree to the last bit in double.
#pragma once

#include <span>
#include <utility>

#include "ad/scalar.hpp"

namespace jorvane::math {

// A piecewise-linear payoff of a simple rate as calls, and the rate's
// accrual: value + slope (F - rate) + sum of c (F - k)^+.
struct StripTerms {
  double accrual = 0.0;  // τ > 0
  double rate = 0.0;
  double value = 0.0;
  double slope = 0.0;
  std::span<const std::pair<double, double>> calls;  // (strike k, weight c)
};

// E[payoff(F)] where 1 + τF is log-normal about `mean` (its expectation)
// with log deviation s >= 0; s = 0: the payoff of F = (mean - 1) / τ itself.
// A call whose strike 1 + τk is not positive is always exercised.
template <ad::Scalar S>
[[nodiscard]] S strip_expectation(const StripTerms& terms, const S& mean, const S& s);

// The expectation in double, bit for bit that of `strip_expectation`, and
// its partials by `mean` and by s: at s = 0 those of the payoff itself (no
// slope above a strike the mean sits on, and nothing owed to s).
struct StripPartials {
  double value = 0.0;
  double mean = 0.0;
  double deviation = 0.0;
};
[[nodiscard]] StripPartials strip_partials(const StripTerms& terms, double mean, double s);

#define JV_INSTANCES(S) extern template S strip_expectation<S>(const StripTerms&, const S&, const S&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
