// A complex number over the library's number type, the element of the
// Fourier transforms.
#pragma once

namespace jorvane::math {

template <class S>
struct Complex {
  S re;
  S im;
};

}  // namespace jorvane::math
