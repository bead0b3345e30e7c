// The normalised inverse discrete Fourier transform, in place.
#pragma once

#include <span>

#include "ad/scalar.hpp"
#include "math/complex.hpp"
#include "utils/errors.hpp"

namespace jorvane::math {

// The unscaled inverse transform followed by a scaling by 1/n, so that it
// undoes `fft_core` in the forward direction.
template <ad::Scalar S>
[[nodiscard]] utils::Result<void> ifft(std::span<Complex<S>> data);

#define JV_INSTANCES(S) extern template utils::Result<void> ifft<S>(std::span<Complex<S>>);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
