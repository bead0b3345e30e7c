// The seeded generator behind every simulation: ChaCha with 12 rounds over a
// 256-bit key expanded from a 64-bit seed by PCG32 steps, so that one seed
// gives one stream on every platform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace jorvane::simulations {

class ChaCha12Rng {
 public:
  using Key = std::array<std::uint32_t, 8>;

  // The key words are eight PCG32 outputs from a state starting at the seed.
  explicit ChaCha12Rng(std::uint64_t seed) : ChaCha12Rng(expand_seed(seed)) {}
  // Block counter and stream number start at 0.
  explicit ChaCha12Rng(const Key& key) : key_(key) {}

  [[nodiscard]] static Key expand_seed(std::uint64_t seed);

  // The keystream words in order, across block boundaries.
  std::uint32_t next_u32() {
    if (index_ == block_.size()) refill();
    return block_[index_++];
  }
  // Two consecutive words, the first as the low half.
  std::uint64_t next_u64() {
    const std::uint64_t low = next_u32();
    return low | (std::uint64_t{next_u32()} << 32);
  }
  // Uniform in [low, high): the top 52 bits of an output as the mantissa of a
  // number in [1, 2), shifted and scaled, redrawn when rounding reaches high.
  // low < high with a finite width is the caller's duty.
  [[nodiscard]] double uniform(double low, double high);

 private:
  void refill();

  Key key_;
  std::uint64_t counter_ = 0;
  std::array<std::uint32_t, 16> block_{};
  std::size_t index_ = 16;
};

}  // namespace jorvane::simulations
