/*
 * Checks a seeded random number generator against fixed reference outputs and by properties such
 * as repeatability and range. The tests build generators from a key or a 64-bit seed and read them
 * as 32-bit words, 64-bit words or uniform doubles. Reading moves a generator on, so the number
 * and order of reads decide which outputs a test compares.
 */
#include "simulations/chacha12rng.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "utils/errors.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::simulations::ChaCha12Rng;

// Writes the low byte first, so the word 0x01020304 becomes "04030201", and advances the generator
// by the given number of words.
std::string keystream_hex(ChaCha12Rng& rng, int words) {
  std::string out;
  for (int i = 0; i < words; ++i) {
    const std::uint32_t w = rng.next_u32();
    for (int b = 0; b < 4; ++b) out += fmt::format("{:02x}", (w >> (8 * b)) & 0xff);
  }
  return out;
}

// The published keystream of ChaCha with 12 rounds under the zero key and
// nonce: one whole block, serialized little-endian.
TEST(ChaCha12Rng, ZeroKeyBlockIsTheReferenceKeystream) {
  ChaCha12Rng rng(ChaCha12Rng::Key{});
  EXPECT_EQ(keystream_hex(rng, 16),
            "9bf49a6a0755f953811fce125f2683d50429c3bb49e074147e0089a52eae155f"
            "0564f879d27ae3c02ce82834acfa8c793a629f2ca0de6919610be82f411326be");
}

// Seed expansion and 64-bit outputs against an independent implementation:
// output 8 is the first of the second block, so the counter is exercised.
TEST(ChaCha12Rng, SeededStreamsMatchTheReference) {
  struct Case {
    std::uint64_t seed;
    std::uint32_t first_key_word;
    std::uint32_t last_key_word;
    std::uint64_t output0, output8, output9;
  };
  const std::vector<Case> cases{
      {0, 0xf973f2ec, 0xfe7d8ad7, 0xbb2a3fb2cd2c6f7fULL, 0xbfd4a4ae9e0d7facULL, 0xf80c4de387b83854ULL},
      {42, 0x7ba18fa4, 0xf220dfe4, 0x86cc7763222724a2ULL, 0x219b7e47a11c835eULL, 0x00d5211f7aba3a1eULL},
      {UINT64_MAX, 0xe392472f, 0x3e612043, 0x0fa798482e3d5fb8ULL, 0x5ca54de68be6847cULL, 0x24dbbd5066b475bdULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    // The expanded key is checked apart from the outputs, so an error in seeding can be told from
    // one in the block function.
    const auto key = ChaCha12Rng::expand_seed(c.seed);
    EXPECT_EQ(key.front(), c.first_key_word);
    EXPECT_EQ(key.back(), c.last_key_word);
    ChaCha12Rng rng(c.seed);
    std::vector<std::uint64_t> outputs;
    for (int i = 0; i < 10; ++i) outputs.push_back(rng.next_u64());
    EXPECT_EQ(outputs[0], c.output0);
    EXPECT_EQ(outputs[8], c.output8);
    EXPECT_EQ(outputs[9], c.output9);
  }
}

TEST(ChaCha12Rng, OneSeedOneStreamAcrossManyBlocks) {
  ChaCha12Rng a(7), b(7), c(8);
  int differing = 0;
  // 1000 outputs of two words each take 125 blocks of 16 words.
  for (int i = 0; i < 1000; ++i) {
    const auto x = a.next_u64();
    ASSERT_EQ(x, b.next_u64()) << i;
    differing += x != c.next_u64();
  }
  EXPECT_EQ(differing, 1000);
}

TEST(ChaCha12Rng, UniformStaysInItsHalfOpenRange) {
  ChaCha12Rng rng(3);
  // Near 5.0 doubles are 2^-50 apart, so the last range holds the single value 5.0, and rounding
  // up would land on the excluded bound.
  const std::vector<std::pair<double, double>> ranges{
      {0.0, 1.0}, {0x1p-52, 1.0}, {0.0, 6.283185307179586}, {-1e-300, 1e-300}, {5.0, 5.0 + 0x1p-50}};
  for (const auto& [low, high] : ranges) {
    for (int i = 0; i < 2000; ++i) {
      const double u = rng.uniform(low, high);
      ASSERT_GE(u, low);
      ASSERT_LT(u, high);
    }
  }
}

// The mantissa is the top 52 bits of one output.
TEST(ChaCha12Rng, UniformUsesTheTopBitsOfOneOutput) {
  ChaCha12Rng outputs(11), uniforms(11);
  for (int i = 0; i < 100; ++i) {
    const std::uint64_t x = outputs.next_u64();
    // Dropping 12 of 64 bits leaves 52, which a double holds exactly, so the comparison can be
    // exact and the largest result is 1 - 2^-52. The two generators stay in step because one
    // uniform takes one output.
    EXPECT_EQ(uniforms.uniform(0.0, 1.0), static_cast<double>(x >> 12) * 0x1p-52);
  }
}

TEST(ChaCha12Rng, EmptyOrUnboundedRangeIsAProgrammingError) {
  ChaCha12Rng rng(1);
  EXPECT_THROW((void)rng.uniform(1.0, 1.0), jorvane::utils::Abandoned);
  EXPECT_THROW((void)rng.uniform(2.0, 1.0), jorvane::utils::Abandoned);
  // Both bounds are finite, but the width of 2e308 overflows to infinity.
  EXPECT_THROW((void)rng.uniform(-1e308, 1e308), jorvane::utils::Abandoned);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
