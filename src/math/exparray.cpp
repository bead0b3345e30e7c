#include "math/exparray.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "math/lanes.hpp"

namespace jorvane::math {

namespace {

// Two lanes of SSE2, which every x86-64 has; the compiler lowers them
// elsewhere. Arithmetic alone, so the result is the same on every machine.
using V2 = Lanes2;
using I2 = std::int64_t __attribute__((vector_size(16)));
using U2 = std::uint64_t __attribute__((vector_size(16)));

// 2^(j/64), each rounded to the nearest double.
const std::array<double, 64>& powers() {
  static const std::array<double, 64> table = [] {
    std::array<double, 64> t{};
    for (int j = 0; j < 64; ++j) t[j] = static_cast<double>(std::exp2l(static_cast<long double>(j) / 64.0L));
    return t;
  }();
  return table;
}

// x = (64 m + j) ln2 / 64 + r with |r| <= ln2 / 128: exp(x) = 2^m 2^(j/64)
// exp(r), exp(r) by its Taylor polynomial of degree 5 (the next term is below
// 4e-17). ln2 / 64 in two parts, the first exact in 36 bits, so that k times
// it is exact for every |k| < 2^17. The caller reads 2^(j/64) of each lane's
// j = n & 63 between the two halves.
[[gnu::always_inline]] inline void reduce(V2 x, I2& n, V2& p) {
  constexpr double kMagic = 6755399441055744.0;  // 1.5 * 2^52: rounds to an integer in the low bits
  constexpr double kInvStep = 92.33248261689366;  // 64 / ln2
  constexpr double kStepHi = 0.010830424696223417;
  constexpr double kStepLo = 2.572804622327669e-14;
  const V2 t = x * kInvStep + kMagic;
  const V2 k = t - kMagic;
  const V2 r = (x - k * kStepHi) - k * kStepLo;
  n = std::bit_cast<I2>(t) - std::bit_cast<std::int64_t>(kMagic);
  p = 1.0 + (r + r * r * (0.5 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0)))));
}

// 2^(j/64) `power` times 2^m exp(r).
[[gnu::always_inline]] inline V2 rebuild(I2 n, V2 p, V2 power) {
  // m = n >> 6 added to the power's exponent: (n & ~63) << 46 is m << 52.
  const U2 bits = std::bit_cast<U2>(power) + ((std::bit_cast<U2>(n) & ~std::uint64_t{63}) << 46);
  return std::bit_cast<V2>(bits) * p;
}

// Within the range where 2^m stays a normal number.
bool inside(double x) { return std::fabs(x) < 700.0; }

// The lanes outside that range, and NaN, by the library's.
void outside(const double* u, double m, double* y) {
  for (std::size_t q = 0; q < 8; ++q) {
    if (!inside(u[q])) y[q] = m * std::exp(u[q]);
  }
}

// Eight numbers, y = m exp(a x + b): four pairs at a time, for the processor
// to overlap their chains.
[[gnu::always_inline]] inline void eight(const double* x, double a, double b, double m, double* y,
                                         const double* table) {
  V2 u[4];
  std::memcpy(u, x, sizeof u);
  bool all = true;
  for (V2& v : u) {
    v = v * a + b;
    all &= inside(v[0]) & inside(v[1]);
  }
  V2 out[4];
  for (int q = 0; q < 4; ++q) {
    I2 n;
    V2 p;
    reduce(u[q], n, p);
    const I2 j = n & 63;
    out[q] = rebuild(n, p, V2{table[j[0]], table[j[1]]}) * m;
  }
  std::memcpy(y, out, sizeof out);
  if (!all) [[unlikely]] {
    outside(reinterpret_cast<const double*>(u), m, y);
  }
}

}  // namespace

void exp_affine_array(const double* x, double a, double b, double m, double* y, std::size_t n) {
  const double* table = powers().data();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) eight(x + i, a, b, m, y + i, table);
  if (i == n) return;
  // The last few by the same road, so that a number's exponential does not
  // depend on its place.
  double in[8] = {};
  double out[8];
  std::memcpy(in, x + i, (n - i) * sizeof(double));
  eight(in, a, b, m, out, table);
  std::memcpy(y + i, out, (n - i) * sizeof(double));
}

// 1 x + 0 is x (or +0 for -0, of the same exponential), and 1 y is y.
void exp_array(const double* x, double* y, std::size_t n) { exp_affine_array(x, 1.0, 0.0, 1.0, y, n); }

}  // namespace jorvane::math
