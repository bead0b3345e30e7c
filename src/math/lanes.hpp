// Two numbers handled as one, for the loops that run over a block of Monte
// Carlo paths: one SSE2 operation on any x86-64, the same arithmetic lane by
// lane as the loop of single numbers.
#pragma once

#include <cstddef>
#include <cstring>

namespace jorvane::math {

using Lanes2 = double __attribute__((vector_size(16)));

[[nodiscard]] inline Lanes2 load2(const double* p) {
  Lanes2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store2(double* p, Lanes2 v) { std::memcpy(p, &v, sizeof v); }

[[nodiscard]] inline double sum2(Lanes2 v) { return v[0] + v[1]; }

// Whether the first n of the numbers at p are finite: x - x is 0 for a
// finite x and NaN for the others. Four sums, so that the additions do not
// wait on each other.
[[nodiscard]] inline bool finite_lanes(const double* p, std::size_t n) {
  Lanes2 s0 = {}, s1 = {}, s2 = {}, s3 = {};
  std::size_t l = 0;
  for (; l + 8 <= n; l += 8) {
    const Lanes2 v0 = load2(p + l), v1 = load2(p + l + 2), v2 = load2(p + l + 4), v3 = load2(p + l + 6);
    s0 += v0 - v0;
    s1 += v1 - v1;
    s2 += v2 - v2;
    s3 += v3 - v3;
  }
  Lanes2 zero = (s0 + s1) + (s2 + s3);
  for (; l + 2 <= n; l += 2) {
    const Lanes2 v = load2(p + l);
    zero += v - v;
  }
  double rest = 0.0;
  for (; l < n; ++l) rest += p[l] - p[l];
  return sum2(zero) + rest == 0.0;
}

}  // namespace jorvane::math
