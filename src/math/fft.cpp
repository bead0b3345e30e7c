/*
 * Transforms an array of complex numbers in place: it first puts the elements in bit-reversed
 * order, then runs stages of butterflies of doubling width over them. The sines and cosines come
 * from a table built beforehand, and the direction lives only in the sign of that table's angles.
 * The overload that takes a direction builds the table and passes it to the overload that takes
 * twiddles, so both run the same loops.
 */
#include "math/fft.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace jorvane::math {

FftTwiddles fft_twiddles(std::size_t n, bool forward) {
  if (!std::has_single_bit(n)) utils::abandon("FFT twiddles need a power-of-two length");
  constexpr double kTwoPi = 6.283185307179586;
  const double base_angle = forward ? -kTwoPi : kTwoPi;
  // The stages need 1 + 2 + ... + n / 2 = n - 1 entries; for n = 8 they start at offsets 0, 1 and
  // 3.
  FftTwiddles out{n, std::vector<double>(n - 1), std::vector<double>(n - 1)};
  // Each evaluated afresh, not by recurrence, to keep their error flat.
  for (std::size_t m = 2; m <= n; m <<= 1) {
    const double step = base_angle / static_cast<double>(m);
    const std::size_t half = m / 2;
    for (std::size_t t = 0; t < half; ++t) {
      ::sincos(static_cast<double>(t) * step, &out.sines[half - 1 + t], &out.cosines[half - 1 + t]);
    }
  }
  return out;
}

template <ad::Scalar S>
utils::Result<void> fft_core(std::span<Complex<S>> data, const FftTwiddles& twiddles) {
  const std::size_t n = data.size();
  if (n <= 1) return {};
  if (!std::has_single_bit(n)) return std::unexpected(utils::JVError::invalid_value("FFT length must be a power of two"));
  if (twiddles.n != n) utils::abandon("FFT twiddles made for another length");

  const int bits = std::countr_zero(n);
  // j is i with its low bits reversed: for n = 8, i = 1 (001) gives j = 4 (100). The pair comes up
  // again at i = 4, so without the test i < j the second swap would undo the first.
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = 0;
    for (int b = 0; b < bits; ++b) j |= ((i >> b) & 1u) << (bits - 1 - b);
    if (i < j) std::swap(data[i], data[j]);
  }

  for (std::size_t m = 2; m <= n; m <<= 1) {
    const std::size_t half = m / 2;
    const double* sines = twiddles.sines.data() + (half - 1);
    const double* cosines = twiddles.cosines.data() + (half - 1);
    for (std::size_t k = 0; k < n; k += m) {
      for (std::size_t t = 0; t < half; ++t) {
        // In the Dual instance these are fresh inputs of the tape.
        const S w_re(cosines[t]);
        const S w_im(sines[t]);
        Complex<S>& u = data[k + t];
        Complex<S>& v = data[k + t + half];
        const S p_re = w_re * v.re - w_im * v.im;
        const S p_im = w_im * v.re + w_re * v.im;
        // Both outputs need the old u, so it is copied before u is overwritten.
        const S u_re = u.re;
        const S u_im = u.im;
        u.re = u_re + p_re;
        u.im = u_im + p_im;
        v.re = u_re - p_re;
        v.im = u_im - p_im;
      }
    }
  }
  return {};
}

template <ad::Scalar S>
utils::Result<void> fft_core(std::span<Complex<S>> data, bool forward) {
  const std::size_t n = data.size();
  if (n <= 1) return {};
  // Tested before the table is built, because fft_twiddles abandons on such a length where this
  // returns an error.
  if (!std::has_single_bit(n)) return std::unexpected(utils::JVError::invalid_value("FFT length must be a power of two"));
  return fft_core<S>(data, fft_twiddles(n, forward));
}

#define JV_INSTANCES(S)                                                    \
  template utils::Result<void> fft_core<S>(std::span<Complex<S>>, bool); \
  template utils::Result<void> fft_core<S>(std::span<Complex<S>>, const FftTwiddles&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
