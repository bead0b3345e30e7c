// The standard normal distribution function by Hart's double-precision
// rational approximation.
#pragma once

#include "ad/dual.hpp"

namespace jorvane::math {

// N(x) in [0, 1]: exactly 0 or 1 beyond |x| = 37, exactly 0.5 at 0.
template <class S>
[[nodiscard]] S norm_cdf(const S& x);

extern template double norm_cdf<double>(const double&);
extern template ad::Dual norm_cdf<ad::Dual>(const ad::Dual&);

}  // namespace jorvane::math
