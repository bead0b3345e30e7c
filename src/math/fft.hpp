// In-place iterative radix-2 discrete Fourier transform.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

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

// The twiddles of every stage of a length-n transform in one direction, for
// many transforms of one length: stage m (2, 4, ..., n) holds its m / 2
// twiddles from offset m / 2 - 1.
struct FftTwiddles {
  std::size_t n = 0;
  std::vector<double> sines;
  std::vector<double> cosines;
};
// n must be a power of two.
[[nodiscard]] FftTwiddles fft_twiddles(std::size_t n, bool forward);

// fft_core on twiddles made for the data's length; the same numbers.
template <ad::Scalar S>
[[nodiscard]] utils::Result<void> fft_core(std::span<Complex<S>> data, const FftTwiddles& twiddles);

#define JV_INSTANCES(S)                                                           \
  extern template utils::Result<void> fft_core<S>(std::span<Complex<S>>, bool); \
  extern template utils::Result<void> fft_core<S>(std::span<Complex<S>>, const FftTwiddles&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
