// A complex number over the library's number type, the element of the
// Fourier transforms.
#pragma once

#include "ad/scalar.hpp"

namespace jorvane::math {

template <ad::Scalar S>
struct Complex {
  S re;
  S im;
};

}  // namespace jorvane::math
