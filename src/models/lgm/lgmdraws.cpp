#include "models/lgm/lgmdraws.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "models/lgm/owensobol.hpp"

namespace jorvane::models::lgm {

namespace {

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

std::uint32_t low32(std::uint64_t x) { return static_cast<std::uint32_t>(std::min(x, kMax32)); }

}  // namespace

double sobol_uniform(std::uint32_t sample, std::uint64_t dimension, std::uint64_t block, std::uint64_t seed) {
  const auto folded = static_cast<std::uint32_t>(seed >> 32) ^ static_cast<std::uint32_t>(seed);
  const std::uint32_t seed32 = folded + low32(block) * 0x85EBCA6Bu + low32(dimension / kSobolDimensions) * 0x9E3779B9u;
  const double u = owen_scrambled_sobol(sample, static_cast<std::uint32_t>(dimension % kSobolDimensions), seed32);
  return std::min(std::max(u, 1e-12), 0.999999999999);
}

double sobol_normal(std::uint32_t sample, std::uint64_t dimension, std::uint64_t block, std::uint64_t seed,
                    double sign) {
  const std::uint64_t d1 = dimension > kMax64 / 2 ? kMax64 : 2 * dimension;
  const std::uint64_t d2 = d1 == kMax64 ? kMax64 : d1 + 1;
  const double u1 = sobol_uniform(sample, d1, block, seed);
  const double u2 = sobol_uniform(sample, d2, block, seed);
  constexpr double two_pi = 6.283185307179586;
  return sign * (std::sqrt(-2.0 * std::log(u1)) * std::cos(two_pi * u2));
}

}  // namespace jorvane::models::lgm
