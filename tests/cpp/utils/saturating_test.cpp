// Rounding doubles into integers: half away from zero, clamped, NaN to zero.
#include "utils/saturating.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace jorvane::utils {
namespace {
namespace JORVANE_THIS_FILE {

// The 2.5 row separates rounding half away from zero (3) from rounding half to even (2). Near the
// limits, the double nearest to i64_max is 2^63, one above it, so the signed result must clamp
// while the unsigned one is exact. The last row expects 9007199254740992 because 2^53 + 1 has no
// double of its own and the literal is already rounded.
TEST(SaturatingRound, SignedAndUnsignedTargets) {
  constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
  constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
  constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    std::int64_t as_i64;
    std::uint64_t as_u64;
  };
  const Case cases[] = {
      {0.0, 0, 0},
      {1.5, 2, 2},
      {2.5, 3, 3},
      {-1.5, -2, 0},
      {1.49999, 1, 1},
      {-0.4, 0, 0},
      {std::nan(""), 0, 0},
      {1e300, i64_max, u64_max},
      {-1e300, i64_min, 0},
      {inf, i64_max, u64_max},
      {-inf, i64_min, 0},
      {9223372036854775807.0, i64_max, 9223372036854775808ull},  // 2^63 as a double
      {-9223372036854775808.0, i64_min, 0},
      {18446744073709551615.0, i64_max, u64_max},  // 2^64 as a double
      {9007199254740993.0, 9007199254740992, 9007199254740992},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saturating_round<std::int64_t>(c.x), c.as_i64) << c.x;
    EXPECT_EQ(saturating_round<std::uint64_t>(c.x), c.as_u64) << c.x;
  }
  // Narrow targets clamp to their own limits; plain wrapping would give 44 and 56.
  EXPECT_EQ(saturating_round<std::uint8_t>(300.0), 255);
  EXPECT_EQ(saturating_round<std::int8_t>(-200.0), -128);
}

TEST(SaturatingArithmetic, HoldsAtTheLargestValueInsteadOfWrapping) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // A zero factor must give 0 even beside the largest value, and the call must work in a constant
  // expression.
  static_assert(saturating_mul(most, 0) == 0);
  // The true product is 2^64, one past the largest value, and would wrap to 0.
  EXPECT_EQ(saturating_mul(std::uint64_t{1} << 32, std::uint64_t{1} << 32), most);
  EXPECT_EQ(saturating_mul(3, 7), 21u);
  EXPECT_EQ(saturating_add(most, 1), most);
  // Reaches the limit exactly without overflowing, whereas the sum before it goes one past.
  EXPECT_EQ(saturating_add(most - 1, 1), most);
  EXPECT_EQ(saturating_add(2, 3), 5u);
  // An estimate built of saturated parts stays saturated.
  EXPECT_EQ(saturating_add(saturating_mul(most / 2, 3), 1), most);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::utils
