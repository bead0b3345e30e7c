#include "models/lgm/lgmdraws.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "models/lgm/owensobol.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::models::lgm::kSobolDimensions;
using jorvane::models::lgm::kSobolSamplesPerSeed;
using jorvane::models::lgm::owen_scrambled_sobol;
using jorvane::models::lgm::sobol_normal;
using jorvane::models::lgm::sobol_uniform;
using jorvane::models::lgm::SobolNormals;

constexpr int kSobolLogSamples = 16;

// The bin of u among 2^16 equal bins.
std::uint32_t sobol_bin16(double u) { return static_cast<std::uint32_t>(u * kSobolSamplesPerSeed); }

// Whether the first 2^m values of `bins16` fall one in each of 2^m bins,
// for every m up to 16.
::testing::AssertionResult sobol_stratified(const std::vector<std::uint32_t>& bins16) {
  std::vector<char> seen(kSobolSamplesPerSeed);
  for (int m = 0; m <= kSobolLogSamples; ++m) {
    const std::uint32_t n = 1u << m;
    std::fill(seen.begin(), seen.begin() + n, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t bin = bins16[i] >> (kSobolLogSamples - m);
      if (seen[bin]) return ::testing::AssertionFailure() << "two of the first 2^" << m << " in bin " << bin;
      seen[bin] = 1;
    }
  }
  return ::testing::AssertionSuccess();
}

// Every dimension of several seeds, straight from the sampler and through
// the folded dimensions and blocks of the draws; no value reaches 0 or 1
// after clamping, and a raw 0 is lifted to the clamp.
TEST(OwenScrambledSobol, FirstPowerOfTwoSamplesFillEveryBinOfEveryDimension) {
  struct Case {
    std::uint64_t dimension_offset;
    std::uint64_t block;
    std::uint64_t seed;
  };
  const Case cases[] = {{0, 0, 0}, {0, 0, 42}, {0, 7, 0xFFFFFFFF00000001ull}, {3 * kSobolDimensions, 2, 123456789}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    std::vector<std::uint32_t> bins(kSobolSamplesPerSeed);
    for (std::uint32_t d = 0; d < kSobolDimensions; ++d) {
      double lowest = 1.0;
      double highest = 0.0;
      for (std::uint32_t i = 0; i < kSobolSamplesPerSeed; ++i) {
        const double u = sobol_uniform(i, c.dimension_offset + d, c.block, c.seed);
        lowest = std::min(lowest, u);
        highest = std::max(highest, u);
        bins[i] = sobol_bin16(u);
      }
      ASSERT_TRUE(sobol_stratified(bins)) << "dimension " << d;
      ASSERT_GE(lowest, 1e-12);
      ASSERT_LT(highest, 1.0);
    }
  }
}

// The raw sampler gives 0 about once in 2^24 values: find one and see the
// clamp lift it.
TEST(OwenScrambledSobol, AZeroIsClampedAboveZero) {
  bool found = false;
  for (std::uint32_t seed = 0; seed < 4 && !found; ++seed) {
    for (std::uint32_t d = 0; d < kSobolDimensions && !found; ++d) {
      for (std::uint32_t i = 0; i < kSobolSamplesPerSeed; ++i) {
        if (owen_scrambled_sobol(i, d, seed) != 0.0f) continue;
        EXPECT_EQ(sobol_uniform(i, d, 0, seed), 1e-12);
        found = true;
        break;
      }
    }
  }
  EXPECT_TRUE(found);
}

// Dimensions 0 and 1: every box of 2^a x 2^b equal parts, a + b = m, holds one
// of the first 2^m samples.
TEST(OwenScrambledSobol, FirstTwoDimensionsFormNets) {
  for (const std::uint32_t seed : {0u, 7u, 0xDEADBEEFu}) {
    SCOPED_TRACE(seed);
    std::vector<std::uint32_t> x(kSobolSamplesPerSeed);
    std::vector<std::uint32_t> y(kSobolSamplesPerSeed);
    for (std::uint32_t i = 0; i < kSobolSamplesPerSeed; ++i) {
      x[i] = sobol_bin16(owen_scrambled_sobol(i, 0, seed));
      y[i] = sobol_bin16(owen_scrambled_sobol(i, 1, seed));
    }
    std::vector<char> seen(kSobolSamplesPerSeed);
    for (int m = 0; m <= kSobolLogSamples; ++m) {
      for (int a = 0; a <= m; ++a) {
        const int b = m - a;
        std::fill(seen.begin(), seen.begin() + (1 << m), 0);
        for (std::uint32_t i = 0; i < (1u << m); ++i) {
          const std::uint32_t box = ((x[i] >> (kSobolLogSamples - a)) << b) | (y[i] >> (kSobolLogSamples - b));
          ASSERT_FALSE(seen[box]) << "m " << m << " a " << a;
          seen[box] = 1;
        }
      }
    }
  }
}

// A seed holds 65,536 samples; other seeds, blocks and folded dimensions are
// other scrambles.
TEST(OwenScrambledSobol, SamplesRepeatPastASeedAndDifferAcrossScrambles) {
  for (std::uint32_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(owen_scrambled_sobol(i + kSobolSamplesPerSeed, 5, 9), owen_scrambled_sobol(i, 5, 9));
    ASSERT_EQ(owen_scrambled_sobol(i, 5 + kSobolDimensions, 9), owen_scrambled_sobol(i, 5, 9));
  }
  struct Case {
    std::uint64_t dimension;
    std::uint64_t block;
    std::uint64_t seed;
  };
  const Case others[] = {{5, 0, 10}, {5, 1, 9}, {5 + kSobolDimensions, 0, 9}, {6, 0, 9}};
  for (const auto& c : others) {
    int equal = 0;
    for (std::uint32_t i = 0; i < 1000; ++i)
      equal += sobol_uniform(i, c.dimension, c.block, c.seed) == sobol_uniform(i, 5, 0, 9);
    EXPECT_LT(equal, 5) << c.dimension << " " << c.block << " " << c.seed;
  }
}

// The sampler's values are every run's draws: a change of its arithmetic
// that moves one of them moves every figure. Pinned across the index's
// nibbles, the dimensions and the seeds' bits.
TEST(OwenScrambledSobol, TheSamplesValuesStayPut) {
  struct Case {
    std::uint32_t index, dimension, seed;
    float value;
  };
  const Case cases[] = {
      {0u, 0u, 0x0u, 0x1.3064p-2f},
      {1u, 0u, 0x0u, 0x1.c2f8cp-1f},
      {5u, 1u, 0x7u, 0x1.3408ep-3f},
      {255u, 17u, 0x2Au, 0x1.3be36p-3f},
      {4096u, 63u, 0xDEADBEEFu, 0x1.3e4fb8p-1f},
      {65535u, 255u, 0x1u, 0x1.de7a7cp-2f},
      {12345u, 128u, 0xFFFFFFFFu, 0x1.1629f8p-3f},
      {777u, 200u, 0x63u, 0x1.5d04b4p-2f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(owen_scrambled_sobol(c.index, c.dimension, c.seed), c.value)
        << c.index << " in " << c.dimension << " under " << c.seed;
  }
}

TEST(SobolNormal, NegativeSignNegatesExactly) {
  for (std::uint32_t i = 0; i < 4096; ++i) {
    const std::uint64_t dimension = i % 300;
    const double plus = sobol_normal(i, dimension, i / 1000, 77, 1.0);
    ASSERT_EQ(sobol_normal(i, dimension, i / 1000, 77, -1.0), -plus);
    ASSERT_TRUE(std::isfinite(plus));
  }
  // The largest dimensions saturate instead of wrapping.
  EXPECT_TRUE(std::isfinite(sobol_normal(3, UINT64_MAX, UINT64_MAX, UINT64_MAX, 1.0)));
}

// 2^20 normals over 16 blocks of one seed: mean, variance and the
// Kolmogorov-Smirnov distance within their 1% bounds for independent draws.
TEST(SobolNormal, MillionDrawsAreStandardNormal) {
  for (const std::uint64_t dimension : {0ull, 77ull, 200ull}) {
    SCOPED_TRACE(dimension);
    std::vector<double> z;
    z.reserve(16 * kSobolSamplesPerSeed);
    for (std::uint64_t block = 0; block < 16; ++block) {
      for (std::uint32_t i = 0; i < kSobolSamplesPerSeed; ++i)
        z.push_back(sobol_normal(i, dimension, block, 2024, 1.0));
    }
    const double n = static_cast<double>(z.size());
    double sum = 0.0;
    double sum2 = 0.0;
    for (double v : z) {
      sum += v;
      sum2 += v * v;
    }
    const double mean = sum / n;
    const double variance = sum2 / n - mean * mean;
    EXPECT_LT(std::fabs(mean), 2.58 / std::sqrt(n));
    EXPECT_LT(std::fabs(variance - 1.0), 2.58 * std::sqrt(2.0 / n));
    std::sort(z.begin(), z.end());
    double distance = 0.0;
    for (std::size_t k = 0; k < z.size(); ++k) {
      const double cdf = 0.5 * std::erfc(-z[k] / std::sqrt(2.0));
      distance = std::max({distance, std::fabs(cdf - k / n), std::fabs(cdf - (k + 1) / n)});
    }
    EXPECT_LT(distance, 1.63 / std::sqrt(n));
  }
}

// A path's normals, the sample's scramble shared across dimensions, are
// the draws one by one: in order across the 256-dimension seams, out of
// order, in further blocks and at the saturated dimensions.
TEST(SobolNormal, PathNormalsAreTheSingleDraws) {
  const std::vector<std::uint64_t> dimensions{0, 1, 127, 128, 129, 300, 5, 70000, 2, UINT64_MAX / 2, UINT64_MAX, 0};
  for (const std::uint64_t block : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{UINT64_MAX}}) {
    for (const std::uint32_t sample : {0u, 7u, 65535u}) {
      for (const double sign : {1.0, -1.0}) {
        SobolNormals normals(sample, block, 42, sign);
        for (const std::uint64_t d : dimensions) {
          EXPECT_EQ(normals(d), sobol_normal(sample, d, block, 42, sign)) << d << " " << block << " " << sample;
        }
      }
    }
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
