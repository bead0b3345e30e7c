/*
 * Runs the backward transform in place, then multiplies both parts of each element by 1/n; an
 * error from the transform returns before any scaling.
 */
#include "math/ifft.hpp"

#include <bit>
#include <cstddef>

#include "math/fft.hpp"

namespace jorvane::math {

template <ad::Scalar S>
utils::Result<void> ifft(std::span<Complex<S>> data) {
  const std::size_t n = data.size();
  // Length 0 passes this test and returns below, before 1/n is formed.
  if (n > 1 && !std::has_single_bit(n)) {
    return std::unexpected(utils::JVError::invalid_value("IFFT length must be a power of two"));
  }
  if (n <= 1) return {};
  JV_CHECK(fft_core<S>(data, false));
  const S scale(1.0 / static_cast<double>(n));
  for (Complex<S>& c : data) {
    c.re *= scale;
    c.im *= scale;
  }
  return {};
}

#define JV_INSTANCES(S) template utils::Result<void> ifft<S>(std::span<Complex<S>>);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
