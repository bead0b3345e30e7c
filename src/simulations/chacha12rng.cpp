/*
 * Produces the keystream sixteen words at a time from the key and a running block counter, and
 * turns pairs of those words into doubles. The inline readers call refill once the block is used
 * up, so one block covers eight 64-bit draws, and the order of draws alone decides which words a
 * caller gets.
 */
#include "simulations/chacha12rng.hpp"

#include <bit>
#include <cmath>

#include "utils/errors.hpp"

namespace jorvane::simulations {

namespace {

void quarter_round(std::array<std::uint32_t, 16>& x, int a, int b, int c, int d) {
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 7);
}

}  // namespace

ChaCha12Rng::Key ChaCha12Rng::expand_seed(std::uint64_t seed) {
  constexpr std::uint64_t multiplier = 6364136223846793005ULL;
  constexpr std::uint64_t increment = 11634580027462260723ULL;
  Key key{};
  std::uint64_t state = seed;
  for (auto& word : key) {
    state = state * multiplier + increment;
    // The state advances before its output is taken, so for seed 0 the first word comes from the
    // increment alone.
    const auto xorshifted = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
    word = std::rotr(xorshifted, static_cast<int>(state >> 59));
  }
  return key;
}

void ChaCha12Rng::refill() {
  // "expand 32-byte k", key, 64-bit block counter, 64-bit stream number 0.
  std::array<std::uint32_t, 16> input{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  for (std::size_t i = 0; i < key_.size(); ++i) input[4 + i] = key_[i];
  input[12] = static_cast<std::uint32_t>(counter_);
  input[13] = static_cast<std::uint32_t>(counter_ >> 32);
  block_ = input;
  // Each pass is two rounds, columns then diagonals, so six passes make the twelve.
  for (int round = 0; round < 12; round += 2) {
    quarter_round(block_, 0, 4, 8, 12);
    quarter_round(block_, 1, 5, 9, 13);
    quarter_round(block_, 2, 6, 10, 14);
    quarter_round(block_, 3, 7, 11, 15);
    quarter_round(block_, 0, 5, 10, 15);
    quarter_round(block_, 1, 6, 11, 12);
    quarter_round(block_, 2, 7, 8, 13);
    quarter_round(block_, 3, 4, 9, 14);
  }
  // Without adding the input back, the rounds could be run backwards to recover the key.
  for (std::size_t i = 0; i < block_.size(); ++i) block_[i] += input[i];
  ++counter_;
  index_ = 0;
}

double ChaCha12Rng::uniform(double low, double high) {
  const double scale = high - low;
  // Written as a negation so that a NaN bound is refused too.
  if (!(low < high) || !std::isfinite(scale))
    utils::abandon("ChaCha12Rng::uniform needs low < high with a finite width");
  while (true) {
    const double unit = std::bit_cast<double>((next_u64() >> 12) | 0x3FF0000000000000ULL) - 1.0;
    const double value = unit * scale + low;
    if (value < high) return value;
  }
}

}  // namespace jorvane::simulations
