#include "math/fft.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace jorvane::math {

template <ad::Scalar S>
utils::Result<void> fft_core(std::span<Complex<S>> data, bool forward) {
  const std::size_t n = data.size();
  if (n <= 1) return {};
  if (!std::has_single_bit(n)) return std::unexpected(utils::JVError::invalid_value("FFT length must be a power of two"));

  constexpr double kTwoPi = 6.283185307179586;
  const double base_angle = forward ? -kTwoPi : kTwoPi;

  const int bits = std::countr_zero(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = 0;
    for (int b = 0; b < bits; ++b) j |= ((i >> b) & 1u) << (bits - 1 - b);
    if (i < j) std::swap(data[i], data[j]);
  }

  // A stage's twiddles are the same for each of its blocks: evaluated once
  // per stage, each afresh rather than by recurrence, to keep their error flat.
  std::vector<double> sines(n / 2);
  std::vector<double> cosines(n / 2);
  for (std::size_t m = 2; m <= n; m <<= 1) {
    const double step = base_angle / static_cast<double>(m);
    const std::size_t half = m / 2;
    for (std::size_t t = 0; t < half; ++t) ::sincos(static_cast<double>(t) * step, &sines[t], &cosines[t]);
    for (std::size_t k = 0; k < n; k += m) {
      for (std::size_t t = 0; t < half; ++t) {
        // In the Dual instance these are fresh inputs of the tape.
        const S w_re(cosines[t]);
        const S w_im(sines[t]);
        Complex<S>& u = data[k + t];
        Complex<S>& v = data[k + t + half];
        const S p_re = w_re * v.re - w_im * v.im;
        const S p_im = w_im * v.re + w_re * v.im;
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

#define JV_INSTANCES(S) template utils::Result<void> fft_core<S>(std::span<Complex<S>>, bool);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
