/*
 * Values a linear term plus weighted calls on a forward rate, with closed-form partials by mean
 * and deviation. Both entry points share `expectation`, which works on 1 + accrual times rate,
 * taken as lognormal.
 */
#include "math/callstrip.hpp"

#include <algorithm>
#include <cmath>

#include "math/normcdf.hpp"

namespace jorvane::math {

namespace {

constexpr double kInvSqrtTwoPi = 0.3989422804014327;

// The expectation, and its partials into `owed` where given. One walk for
// both, so that the lane tape's adjoint reads the value it differentiates.
template <ad::Scalar S>
S expectation(const StripTerms& terms, const S& mean, const S& s, StripPartials* owed) {
  using std::log;
  using std::max;
  const double tau = terms.accrual;
  const S forward = (mean - 1.0) / tau;
  S total = terms.value + terms.slope * (forward - terms.rate);
  double by_mean = terms.slope / tau;
  double by_s = 0.0;
  for (const auto& [k, c] : terms.calls) {
    // With `tau` 0.5, a strike `k` of 0.04 becomes 1.02. A mean of 1.03 is a forward of 0.06, and
    // (1.03 - 1.02) / 0.5 gives the same 0.02 as 0.06 - 0.04.
    const double strike = 1.0 + tau * k;
    // A lognormal variable always exceeds such a strike, so the call is a plain forward; the
    // logarithm below would be undefined.
    if (!(strike > 0.0)) {
      total += c * (forward - k);
      // Zero deviation leaves the intrinsic value and avoids dividing by `s`.
      by_mean += c / tau;
    } else if (ad::value(s) == 0.0) {
      total += c * (max(mean - strike, 0.0) / tau);
      if (ad::value(mean) > strike) by_mean += c / tau;
    } else {
      const S d1 = (log(mean / strike) + 0.5 * s * s) / s;
      const S d2 = d1 - s;
      const S n1 = norm_cdf(d1);
      total += c * ((mean * n1 - strike * norm_cdf(d2)) / tau);
      if (owed != nullptr) {
        const double x = ad::value(d2);
        by_mean += c * ad::value(n1) / tau;
        // The density terms cancel in the mean's partial, leaving `n1`; here they reduce to strike
        // times the density at `d2`.
        by_s += c * strike * (kInvSqrtTwoPi * std::exp(-0.5 * x * x)) / tau;
      }
    }
  }
  if (owed != nullptr) *owed = {.value = ad::value(total), .mean = by_mean, .deviation = by_s};
  return total;
}

}  // namespace

template <ad::Scalar S>
S strip_expectation(const StripTerms& terms, const S& mean, const S& s) {
  return expectation<S>(terms, mean, s, nullptr);
}

StripPartials strip_partials(const StripTerms& terms, double mean, double s) {
  StripPartials out;
  (void)expectation<double>(terms, mean, s, &out);
  return out;
}

#define JV_INSTANCES(S) template S strip_expectation<S>(const StripTerms&, const S&, const S&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
