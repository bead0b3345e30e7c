#include "models/gaussianfactors.hpp"

#include <cmath>
#include <type_traits>

namespace jorvane::models {

namespace {

// exp(x) - 1 with the value of std::expm1 and the derivative exp(x).
template <ad::Scalar S>
S expm1_of(const S& x) {
  if constexpr (std::is_same_v<S, double>) {
    return std::expm1(x);
  } else {
    using std::exp;
    const S e = exp(x) - 1.0;
    return e + (std::expm1(ad::value(x)) - ad::value(e));
  }
}

// The value at rate 0 exactly, with the slope towards the rate that the
// formula has there, so that a rate's sensitivity survives below the
// threshold.
template <ad::Scalar S>
S limit_with_slope(double limit, const S& rate, double slope) {
  if constexpr (std::is_same_v<S, double>) {
    return limit;
  } else {
    return S(rate * slope - ad::value(rate) * slope + limit);
  }
}

}  // namespace

template <ad::Scalar S>
S growth_factor(const S& c, double tau) {
  if (std::fabs(ad::value(c)) < kNoMeanReversion) return limit_with_slope(tau, c, 0.5 * tau * tau);
  return S(expm1_of<S>(S(c * tau)) / c);
}

template <ad::Scalar S>
S b_factor(const S& a, double tau) {
  if (std::fabs(ad::value(a)) < kNoMeanReversion) return limit_with_slope(tau, a, -0.5 * tau * tau);
  return S(-expm1_of<S>(S(-a * tau)) / a);
}

template <ad::Scalar S>
S variance_weight(const S& a, double lo, double hi, double t) {
  if (!(lo < hi)) return ad::constant_of<S>(0.0);
  const double length = hi - lo;
  if (std::fabs(ad::value(a)) < kNoMeanReversion) {
    return limit_with_slope(length, a, -length * (length + 2.0 * (t - hi)));
  }
  using std::exp;
  return S(exp(-2.0 * a * (t - hi)) * -expm1_of<S>(S(-2.0 * a * length)) / (2.0 * a));
}

#define JV_INSTANCES(S)                                \
  template S growth_factor<S>(const S& c, double tau); \
  template S b_factor<S>(const S& a, double tau);      \
  template S variance_weight<S>(const S& a, double lo, double hi, double t);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models
