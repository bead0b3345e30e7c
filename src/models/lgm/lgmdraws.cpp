/*
 * Turns a sample, dimension, block and seed into a clamped uniform, and two neighbouring uniforms
 * into one signed normal. The free functions keep no state, so draws can be taken in any order.
 * SobolNormals reaches the same numbers but caches the scramble work of the current chunk of
 * dimensions, which makes its call operator mutate the object.
 */
#include "models/lgm/lgmdraws.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "models/lgm/owensobol.hpp"

namespace jorvane::models::lgm {

namespace {

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// Saturates instead of truncating, so indices from 4294967295 upwards all fold to the same seed
// term.
std::uint32_t low32(std::uint64_t x) { return static_cast<std::uint32_t>(std::min(x, kMax32)); }

// The sampler's seed of a dimension's 256.
std::uint32_t sampler_seed(std::uint64_t chunk, std::uint64_t block, std::uint64_t seed) {
  const auto folded = static_cast<std::uint32_t>(seed >> 32) ^ static_cast<std::uint32_t>(seed);
  return folded + low32(block) * 0x85EBCA6Bu + low32(chunk) * 0x9E3779B9u;
}

// The lower bound keeps log(u1) finite. Widening to double comes first because the upper bound
// would round to 1 as a float.
double clamped(float u) { return std::min(std::max(static_cast<double>(u), 1e-12), 0.999999999999); }

// The two dimensions of a normal's uniforms, which share their 256.
std::uint64_t first_dimension(std::uint64_t dimension) { return dimension > kMax64 / 2 ? kMax64 : 2 * dimension; }
std::uint64_t second_dimension(std::uint64_t first) { return first == kMax64 ? kMax64 : first + 1; }

double box_muller(double u1, double u2, double sign) {
  constexpr double two_pi = 6.283185307179586;
  return sign * (std::sqrt(-2.0 * std::log(u1)) * std::cos(two_pi * u2));
}

}  // namespace

PathDraw path_draw(std::uint64_t path) {
  // Path 262147 halves to 131073, giving sample 1, block 2 and, being odd, sign -1.
  return {static_cast<std::uint32_t>((path >> 1) & 0xFFFFu), path >> 17, (path & 1u) == 0 ? 1.0 : -1.0};
}

double sobol_uniform(std::uint32_t sample, std::uint64_t dimension, std::uint64_t block, std::uint64_t seed) {
  const std::uint32_t seed32 = sampler_seed(dimension / kSobolDimensions, block, seed);
  return clamped(owen_scrambled_sobol(sample, static_cast<std::uint32_t>(dimension % kSobolDimensions), seed32));
}

double sobol_normal(std::uint32_t sample, std::uint64_t dimension, std::uint64_t block, std::uint64_t seed,
                    double sign) {
  const std::uint64_t d1 = first_dimension(dimension);
  const std::uint64_t d2 = second_dimension(d1);
  return box_muller(sobol_uniform(sample, d1, block, seed), sobol_uniform(sample, d2, block, seed), sign);
}

SobolNormals::SobolNormals(std::uint32_t sample, std::uint64_t block, std::uint64_t seed, double sign)
    : sample_(sample), block_(block), seed_(seed), sign_(sign) {}

double SobolNormals::operator()(std::uint64_t dimension) {
  const std::uint64_t d1 = first_dimension(dimension);
  const std::uint64_t d2 = second_dimension(d1);
  const std::uint64_t chunk = d1 / kSobolDimensions;
  // Checking d1's chunk covers d2 as well: d1 is even unless saturated, so the pair never
  // straddles a chunk. Dimension 130 reads 260 and 261, both in chunk 1, at places 4 and 5.
  // Jumping between chunks stays correct but recomputes the shared part.
  if (!has_chunk_ || chunk != chunk_) {
    shared_ = owen_sobol_sample(sample_, sampler_seed(chunk, block_, seed_));
    chunk_ = chunk;
    has_chunk_ = true;
  }
  const double u1 = clamped(owen_scrambled_sobol(shared_, static_cast<std::uint32_t>(d1 % kSobolDimensions)));
  const double u2 = clamped(owen_scrambled_sobol(shared_, static_cast<std::uint32_t>(d2 % kSobolDimensions)));
  return box_muller(u1, u2, sign_);
}

}  // namespace jorvane::models::lgm
