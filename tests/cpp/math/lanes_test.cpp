// Whether a block's numbers are all finite: one NaN or infinity anywhere in
// the first n fails it, whatever the length and its place, and numbers past
// n are not read.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "math/lanes.hpp"

namespace jorvane::math {
namespace {
namespace JORVANE_THIS_FILE {

TEST(FiniteLanes, OneNumberThatIsNotFiniteAnywhereFailsTheBlock) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf};
  const double big = std::numeric_limits<double>::max();
  for (std::size_t n = 0; n <= 21; ++n) {
    // The largest and smallest numbers are finite; x - x of each is 0.
    std::vector<double> p(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) p[i] = i % 3 == 0 ? big : (i % 3 == 1 ? -4.9e-324 : 0.5 * i);
    p[n] = bad[0];
    EXPECT_TRUE(finite_lanes(p.data(), n)) << "length " << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (const double b : bad) {
        std::vector<double> q = p;
        q[at] = b;
        ASSERT_FALSE(finite_lanes(q.data(), n)) << b << " at " << at << " of " << n;
      }
    }
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::math
