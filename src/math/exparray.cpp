#include "math/exparray.hpp"

#include "math/lanes.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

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
// it is exact for every |k| < 2^17.
V2 exp_pair(V2 x, const std::array<double, 64>& table) {
  constexpr double kMagic = 6755399441055744.0;  // 1.5 * 2^52: rounds to an integer in the low bits
  constexpr double kInvStep = 92.33248261689366;  // 64 / ln2
  constexpr double kStepHi = 0.010830424696223417;
  constexpr double kStepLo = 2.572804622327669e-14;
  const V2 t = x * kInvStep + kMagic;
  const V2 k = t - kMagic;
  const V2 r = (x - k * kStepHi) - k * kStepLo;
  const I2 n = std::bit_cast<I2>(t) - std::bit_cast<std::int64_t>(kMagic);
  const V2 p = 1.0 + (r + r * r * (0.5 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0)))));
  const V2 power = {table[static_cast<std::size_t>(n[0] & 63)], table[static_cast<std::size_t>(n[1] & 63)]};
  // m = n >> 6 added to the power's exponent: (n & ~63) << 46 is m << 52.
  const U2 bits = std::bit_cast<U2>(power) + ((std::bit_cast<U2>(n) & ~std::uint64_t{63}) << 46);
  return std::bit_cast<V2>(bits) * p;
}

// Within the range where 2^m stays a normal number.
bool inside(double x) { return std::fabs(x) < 700.0; }

// Eight numbers: four pairs at a time, for the processor to overlap their
// chains; outside the range, the library's.
void exp_eight(const double* x, double* y, const std::array<double, 64>& table) {
  V2 in[4];
  std::memcpy(in, x, sizeof in);
  V2 out[4];
  for (int q = 0; q < 4; ++q) out[q] = exp_pair(in[q], table);
  bool all = true;
  for (int q = 0; q < 4; ++q) all &= inside(in[q][0]) & inside(in[q][1]);
  std::memcpy(y, out, sizeof out);
  if (all) [[likely]] {
    return;
  }
  for (std::size_t q = 0; q < 8; ++q) {
    if (!inside(x[q])) y[q] = std::exp(x[q]);
  }
}

}  // namespace

void exp_array(const double* x, double* y, std::size_t n) {
  const std::array<double, 64>& table = powers();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) exp_eight(x + i, y + i, table);
  if (i == n) return;
  // The last few by the same road, so that a number's exponential does not
  // depend on its place.
  double in[8] = {};
  double out[8];
  std::memcpy(in, x + i, (n - i) * sizeof(double));
  exp_eight(in, out, table);
  std::memcpy(y + i, out, (n - i) * sizeof(double));
}

}  // namespace jorvane::math
