// The normalised inverse discrete Fourier transform, in place.
#pragma once

#include <span>

#include "ad/dual.hpp"
#include "math/complex.hpp"
#include "utils/errors.hpp"

namespace jorvane::math {

// The unscaled inverse transform followed by a scaling by 1/n, so that it
// undoes `fft_core` in the forward direction.
template <class S>
[[nodiscard]] utils::Result<void> ifft(std::span<Complex<S>> data);

extern template utils::Result<void> ifft<double>(std::span<Complex<double>>);
extern template utils::Result<void> ifft<ad::Dual>(std::span<Complex<ad::Dual>>);

}  // namespace jorvane::math
