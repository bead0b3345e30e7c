// The Owen-scrambled Sobol sampler of the LGM draws: 256 dimensions and
// 65,536 samples per seed, in single precision.
#pragma once

#include <cstdint>

namespace jorvane::models::lgm {

inline constexpr std::uint32_t kSobolDimensions = 256;
inline constexpr std::uint32_t kSobolSamplesPerSeed = 65536;

// The sample of `index` (taken modulo the samples per seed) in `dimension`
// (taken modulo the dimensions) under the scramble of `seed`, in [0, 1).
// The index is shuffled and the point scrambled by nested uniform
// permutations drawn from a keyed hash, so the first 2^m samples of any seed
// keep the stratification of the first 2^m Sobol points.
[[nodiscard]] float owen_scrambled_sobol(std::uint32_t index, std::uint32_t dimension, std::uint32_t seed);

// What every dimension of one sample shares under one seed: the key of the
// scramble and the shuffled index, worked out once for the many dimensions
// of a path.
struct OwenSobolSample {
  std::uint32_t key = 0;
  std::uint32_t shuffled = 0;
};
[[nodiscard]] OwenSobolSample owen_sobol_sample(std::uint32_t index, std::uint32_t seed);
// owen_scrambled_sobol(index, dimension, seed) from the sample's shared part.
[[nodiscard]] float owen_scrambled_sobol(const OwenSobolSample& sample, std::uint32_t dimension);

}  // namespace jorvane::models::lgm
