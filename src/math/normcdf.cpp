#include "math/normcdf.hpp"

#include <array>
#include <cmath>
#include <type_traits>

#include "ad/scalar.hpp"

namespace jorvane::math {

namespace {

constexpr double kSaturation = 37.0;
// One unit in the last place below the double nearest to 5 sqrt(2).
constexpr double kBranchPoint = 7.071067811865475;
constexpr double kSqrtTwoPi = 2.5066282746310007;
// Highest power first.
constexpr std::array<double, 7> kNumerator = {0.0352624965998911, 0.700383064443688, 6.37396220353165,
                                              33.912866078383,    112.079291497871,  221.213596169931,
                                              220.206867912376};
constexpr std::array<double, 8> kDenominator = {0.0883883476483184, 1.75566716318264, 16.064177579207,
                                                86.7807322029461,   296.564248779674, 637.333633378831,
                                                793.826512519948,   440.413735824752};

// b z + c: one fused multiply-add in double, one recorded statement in Dual.
template <ad::Scalar S, class B>
S horner_step(const B& b, const S& z, double c) {
  if constexpr (std::is_same_v<S, double>) {
    return std::fma(b, z, c);
  } else {
    S r = b * z + c;
    return r;
  }
}

template <ad::Scalar S, std::size_t N>
S horner(const S& z, const std::array<double, N>& coefficients) {
  S b = horner_step(coefficients[0], z, coefficients[1]);
  for (std::size_t i = 2; i < N; ++i) b = horner_step(b, z, coefficients[i]);
  return b;
}

}  // namespace

template <ad::Scalar S>
S norm_cdf(const S& x) {
  using std::exp;
  // Made on every call: the complement's 1 is an input of the tape of its own.
  const S one(1.0);
  const bool positive = ad::value(x) > 0.0;

  const S z = [&]() -> S {
    if constexpr (std::is_same_v<S, double>) {
      return std::fabs(x);
    } else {
      // |x| with partial -1 at x = 0 too, so that the sensitivity recorded
      // there is the density as everywhere else.
      if (positive) return abs(x);
      S r = 0.0 - x;
      return r;
    }
  }();
  if (ad::value(z) > kSaturation) return S(positive ? 1.0 : 0.0);

  const S e = exp((z * z) * -0.5);
  const S p = [&]() -> S {
    if (ad::value(z) < kBranchPoint) {
      const S num = horner(z, kNumerator);
      const S den = horner(z, kDenominator);
      S r = (e * num) / den;
      return r;
    }
    // Continued fraction of the far tail.
    S b = z + 0.65;
    b = z + 4.0 / b;
    b = z + 3.0 / b;
    b = z + 2.0 / b;
    b = z + 1.0 / b;
    S r = e / (b * kSqrtTwoPi);
    return r;
  }();
  if (positive) {
    S r = one - p;
    return r;
  }
  return p;
}

#define JV_INSTANCES(S) template S norm_cdf<S>(const S&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
