#include "math/exparray.hpp"

#include <array>
#include <cmath>

#include "math/detail/expkernel.hpp"
#include "utils/errors.hpp"

namespace jorvane::math {

namespace {

// 2^(j/64), each rounded to the nearest double.
const double* exp_powers() {
  static const std::array<double, 64> table = [] {
    std::array<double, 64> t{};
    for (int j = 0; j < 64; ++j) t[j] = static_cast<double>(std::exp2l(static_cast<long double>(j) / 64.0L));
    return t;
  }();
  return table.data();
}

}  // namespace

namespace detail {

// AVX2 where the build has the loop for it and the processor (and its
// system) runs it: twice the lanes of SSE2, which every x86-64 has.
bool exp_avx2_available() {
#if defined(JORVANE_HAVE_AVX2_KERNEL)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

void exp_affine_array_sse2(const double* x, double a, double b, double m, double* y, std::size_t n) {
  exp_affine_lanes<2>(x, a, b, m, y, n, exp_powers());
}

void exp_affine_array_avx2(const double* x, double a, double b, double m, double* y, std::size_t n) {
#if defined(JORVANE_HAVE_AVX2_KERNEL)
  if (exp_avx2_available()) return exp_affine_avx2_kernel(x, a, b, m, y, n, exp_powers());
#endif
  utils::abandon("exp_affine_array_avx2: the processor has no AVX2");
}

}  // namespace detail

void exp_affine_array(const double* x, double a, double b, double m, double* y, std::size_t n) {
  if (detail::exp_avx2_available()) return detail::exp_affine_array_avx2(x, a, b, m, y, n);
  detail::exp_affine_array_sse2(x, a, b, m, y, n);
}

// 1 x + 0 is x (or +0 for -0, of the same exponential), and 1 y is y.
void exp_array(const double* x, double* y, std::size_t n) { exp_affine_array(x, 1.0, 0.0, 1.0, y, n); }

}  // namespace jorvane::math
