// The scrambled-Sobol draws of the LGM paths, addressed by sample index,
// dimension, block of samples and seed.
#pragma once

#include <cstdint>

#include "models/lgm/owensobol.hpp"

namespace jorvane::models::lgm {

// What draws path `path` of a model: its Sobol sample, its block of the
// scrambling and its sign. Paths 2m and 2m + 1 take one sample with opposite
// signs; every 131,072 paths start a new block.
struct PathDraw {
  std::uint32_t sample;
  std::uint64_t block;
  double sign;
};
[[nodiscard]] PathDraw path_draw(std::uint64_t path);

// A uniform in [1e-12, 0.999999999999]. Dimensions beyond the sampler's 256
// and further blocks of samples fold into its seed, so they draw from other
// scrambles of the same sequence.
[[nodiscard]] double sobol_uniform(std::uint32_t sample, std::uint64_t dimension, std::uint64_t block,
                                   std::uint64_t seed);

// sign x the cosine branch of Box-Muller on the uniforms of dimensions
// 2 dimension and 2 dimension + 1; a sign of -1 gives the antithetic draw.
[[nodiscard]] double sobol_normal(std::uint32_t sample, std::uint64_t dimension, std::uint64_t block,
                                  std::uint64_t seed, double sign);

// The normals of one sample, block, seed and sign: sobol_normal of any
// dimension, the sample's share of the scramble worked out once for each
// 256 dimensions (as a path draws them, in order) rather than per draw.
class SobolNormals {
 public:
  SobolNormals(std::uint32_t sample, std::uint64_t block, std::uint64_t seed, double sign);

  [[nodiscard]] double operator()(std::uint64_t dimension);

 private:
  std::uint32_t sample_;
  std::uint64_t block_;
  std::uint64_t seed_;
  double sign_;
  // The sampler's seed and shared part of the last 256 dimensions drawn.
  std::uint64_t chunk_ = 0;
  bool has_chunk_ = false;
  OwenSobolSample shared_;
};

}  // namespace jorvane::models::lgm
