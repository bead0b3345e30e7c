// The standard normal distribution function by Hart's double-precision
// rational approximation.
#pragma once

#include "ad/scalar.hpp"

namespace jorvane::math {

// N(x) in [0, 1]: exactly 0 or 1 beyond |x| = 37, exactly 0.5 at 0.
template <ad::Scalar S>
[[nodiscard]] S norm_cdf(const S& x);

#define JV_INSTANCES(S) extern template S norm_cdf<S>(const S&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
