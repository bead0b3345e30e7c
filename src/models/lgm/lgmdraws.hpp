// The scrambled-Sobol draws of the LGM paths, addressed by sample index,
// dimension, block of samples and seed.
#pragma once

#include <cstdint>

namespace jorvane::models::lgm {

// A uniform in [1e-12, 0.999999999999]. Dimensions beyond the sampler's 256
// and further blocks of samples fold into its seed, so they draw from other
// scrambles of the same sequence.
[[nodiscard]] double sobol_uniform(std::uint32_t sample, std::uint64_t dimension, std::uint64_t block,
                                   std::uint64_t seed);

// sign x the cosine branch of Box-Muller on the uniforms of dimensions
// 2 dimension and 2 dimension + 1; a sign of -1 gives the antithetic draw.
[[nodiscard]] double sobol_normal(std::uint32_t sample, std::uint64_t dimension, std::uint64_t block,
                                  std::uint64_t seed, double sign);

}  // namespace jorvane::models::lgm
