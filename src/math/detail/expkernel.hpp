// The array exponential's loop, written once over the width of the
// processor's vectors and compiled for each width in a source of its own
// (SSE2 in exparray.cpp, AVX2 in exparray_avx2.cpp). Every lane runs the
// same operations in the same order, unfused, so every width gives the same
// bits. Only templates over the width live here: a helper of one signature
// compiled in both sources would leave the linker free to keep the AVX2 copy.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace jorvane::math::detail {

template <int W>
struct ExpLanes;
template <>
struct ExpLanes<2> {
  using V = double __attribute__((vector_size(16)));
  using I = std::int64_t __attribute__((vector_size(16)));
  using U = std::uint64_t __attribute__((vector_size(16)));
};
template <>
struct ExpLanes<4> {
  using V = double __attribute__((vector_size(32)));
  using I = std::int64_t __attribute__((vector_size(32)));
  using U = std::uint64_t __attribute__((vector_size(32)));
};

// Eight numbers, y = m exp(a x + b). With u = a x + b = (64 m' + j) ln2 / 64
// + r, |r| <= ln2 / 128: exp(u) = 2^m' 2^(j/64) exp(r), exp(r) by its Taylor
// polynomial of degree 5 (the next term is below 4e-17); ln2 / 64 in two
// parts, the first exact in 36 bits, so that k times it is exact for every
// |k| < 2^17. Lanes outside |u| < 700 (where 2^m' stays normal), and NaN,
// take the library's exp; their u is clamped to [-700, 700] first (NaN to
// -700), so that the integer steps never leave their range. x and y may be
// the same array.
template <int W>
[[gnu::always_inline]] inline void exp_affine_eight(const double* x, double a, double b, double m, double* y,
                                                    const double* powers) {
  using V = typename ExpLanes<W>::V;
  using I = typename ExpLanes<W>::I;
  using U = typename ExpLanes<W>::U;
  constexpr int kVectors = 8 / W;
  constexpr double kMagic = 6755399441055744.0;   // 1.5 * 2^52: rounds to an integer in the low bits
  constexpr double kInvStep = 92.33248261689366;  // 64 / ln2
  constexpr double kStepHi = 0.010830424696223417;
  constexpr double kStepLo = 2.572804622327669e-14;
  constexpr double kLimit = 700.0;
  V args[kVectors];
  I outside = {};
#pragma GCC unroll 4
  for (int q = 0; q < kVectors; ++q) {
    V u;
    std::memcpy(&u, x + q * W, sizeof u);
    u = u * a + b;
    args[q] = u;
    const V size = std::bit_cast<V>(std::bit_cast<U>(u) & ~(std::uint64_t{1} << 63));
    outside |= (size >= kLimit) | (size != size);
    const V c = u > -kLimit ? (u < kLimit ? u : kLimit) : -kLimit;
    const V t = c * kInvStep + kMagic;
    const V k = t - kMagic;
    const V r = (c - k * kStepHi) - k * kStepLo;
    const I n = std::bit_cast<I>(t) - std::bit_cast<std::int64_t>(kMagic);
    const V p = 1.0 + (r + r * r * (0.5 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0)))));
    const I j = n & 63;
    V power;
#pragma GCC unroll 4
    for (int l = 0; l < W; ++l) power[l] = powers[j[l]];
    // 2^m' added to the power's exponent: (n & ~63) << 46 is m' << 52.
    const U bits = std::bit_cast<U>(power) + ((std::bit_cast<U>(n) & ~std::uint64_t{63}) << 46);
    const V out = std::bit_cast<V>(bits) * p * m;
    std::memcpy(y + q * W, &out, sizeof out);
  }
  bool any = false;
#pragma GCC unroll 4
  for (int l = 0; l < W; ++l) any |= outside[l] != 0;
  if (any) [[unlikely]] {
    for (int q = 0; q < 8; ++q) {
      const double u = args[q / W][q % W];
      if (!(std::fabs(u) < kLimit)) y[q] = m * std::exp(u);
    }
  }
}

// The whole array: the last few numbers by the same road, so that a number's
// exponential does not depend on its place.
template <int W>
[[gnu::always_inline]] inline void exp_affine_lanes(const double* x, double a, double b, double m, double* y,
                                                    std::size_t n, const double* powers) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) exp_affine_eight<W>(x + i, a, b, m, y + i, powers);
  if (i == n) return;
  double in[8] = {};
  double out[8];
  std::memcpy(in, x + i, (n - i) * sizeof(double));
  exp_affine_eight<W>(in, a, b, m, out, powers);
  std::memcpy(y + i, out, (n - i) * sizeof(double));
}

// The loop compiled for AVX2 (exparray_avx2.cpp); `powers` is 2^(j/64) for
// j < 64.
void exp_affine_avx2_kernel(const double* x, double a, double b, double m, double* y, std::size_t n,
                            const double* powers);

// Each road by name, for the test that they agree; the AVX2 one only where
// exp_avx2_available().
void exp_affine_array_sse2(const double* x, double a, double b, double m, double* y, std::size_t n);
void exp_affine_array_avx2(const double* x, double a, double b, double m, double* y, std::size_t n);
bool exp_avx2_available();

}  // namespace jorvane::math::detail
