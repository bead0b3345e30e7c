// In-place iterative radix-2 discrete Fourier transform.
#pragma once

#include <span>

#include "ad/scalar.hpp"
#include "math/complex.hpp"
#include "utils/errors.hpp"

namespace jorvane::math {

// X_k = sum_j x_j exp(-+2 pi i j k / n), the minus sign when `forward`; no
// scaling in either direction. Lengths 0 and 1 are left as they are; other
// lengths must be powers of two, else the data is untouched and an
// invalid-value error returned.
template <ad::Scalar S>
[[nodiscard]] utils::Result<void> fft_core(std::span<Complex<S>> data, bool forward);

#define JV_INSTANCES(S) extern template utils::Result<void> fft_core<S>(std::span<Complex<S>>, bool);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
