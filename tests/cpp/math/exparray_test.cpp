// The exponential of an array against the library's, number by number:
// within two units in the last place over the range the table covers, the
// library's own outside it, whatever the array's length.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "math/detail/expkernel.hpp"
#include "math/exparray.hpp"

namespace jorvane::math {
namespace {
namespace JORVANE_THIS_FILE {

double ulps(double got, double want) {
  if (got == want) return 0.0;
  const double ulp = std::nextafter(std::fabs(want), INFINITY) - std::fabs(want);
  return std::fabs(got - want) / ulp;
}

TEST(ExpArray, WithinTwoUlpsOfTheLibrarysOverEveryScale) {
  std::mt19937_64 rng(7);
  double worst = 0.0;
  for (const double scale : {1e-12, 1e-3, 0.5, 1.0, 10.0, 100.0, 699.0}) {
    std::uniform_real_distribution<double> u(-scale, scale);
    std::vector<double> x(4096), y(4096);
    for (double& v : x) v = u(rng);
    exp_array(x.data(), y.data(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double d = ulps(y[i], std::exp(x[i]));
      worst = std::max(worst, d);
      ASSERT_LE(d, 2.0) << "exp(" << x[i] << ")";
    }
  }
  EXPECT_GT(worst, 0.0);  // a test of this road, not of the library's
}

TEST(ExpArray, TheLibrarysOutsideTheTableAndExactWhereItIs) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> x{0.0,    -0.0,   1e-300, -1e-300, 700.0, -700.0, 709.7, 709.8, -745.0,
                              -745.2, -800.0, 800.0,  inf,     -inf,  699.99, -699.99};
  std::vector<double> y(x.size());
  exp_array(x.data(), y.data(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double want = std::exp(x[i]);
    if (std::fabs(x[i]) >= 700.0) {
      EXPECT_EQ(y[i], want) << "exp(" << x[i] << ")";
    } else {
      EXPECT_LE(ulps(y[i], want), 2.0) << "exp(" << x[i] << ")";
    }
  }
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[1], 1.0);
  const double nan[] = {std::numeric_limits<double>::quiet_NaN()};
  double out[1];
  exp_array(nan, out, 1);
  EXPECT_TRUE(std::isnan(out[0]));
}

TEST(ExpArray, ANumbersExponentialDoesNotDependOnItsPlaceOrTheLength) {
  std::vector<double> x(37);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.731 * static_cast<double>(i) - 11.0;
  std::vector<double> whole(x.size());
  exp_array(x.data(), whole.data(), x.size());
  for (std::size_t n = 0; n <= x.size(); ++n) {
    for (std::size_t first = 0; first + n <= x.size(); first += 5) {
      std::vector<double> part(n);
      exp_array(x.data() + first, part.data(), n);
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(part[i], whole[first + i]) << n << " from " << first;
    }
  }
  // In place.
  std::vector<double> same = x;
  exp_array(same.data(), same.data(), same.size());
  EXPECT_EQ(same, whole);
}

// Every double: each exponent with both signs and a few mantissas,
// subnormals, infinities and NaN. The integer steps of the fast road must
// stay defined for every lane, those the library's exp takes over too (the
// sanitizer run checks it), and both roads give the library's numbers
// outside the table's range.
TEST(ExpArray, EveryExponentAndSignOfADouble) {
  std::vector<double> x{std::numeric_limits<double>::quiet_NaN(),  -std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),   -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min()};
  for (std::uint64_t exponent = 0; exponent < 2047; ++exponent) {
    for (const std::uint64_t mantissa : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0x8000000000000},
                                         std::uint64_t{0x5555555555555}, std::uint64_t{0xFFFFFFFFFFFFF}}) {
      for (const std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{1} << 63}) {
        x.push_back(std::bit_cast<double>(sign | exponent << 52 | mantissa));
      }
    }
  }
  // The span where the integer step once overflowed.
  for (double v = -1.8e14; v < -7e13; v += 1e12) x.push_back(v);
  std::vector<double> y(x.size());
  exp_array(x.data(), y.data(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double want = std::exp(x[i]);
    if (std::isnan(want)) {
      ASSERT_TRUE(std::isnan(y[i])) << "exp(" << x[i] << ")";
    } else if (std::fabs(x[i]) >= 700.0) {
      ASSERT_EQ(y[i], want) << "exp(" << x[i] << ")";
    } else {
      ASSERT_LE(ulps(y[i], want), 2.0) << "exp(" << x[i] << ")";
    }
  }
  // exp_array took the AVX2 road where the processor has it.
  std::vector<double> sse2(x.size());
  detail::exp_affine_array_sse2(x.data(), 1.0, 0.0, 1.0, sse2.data(), x.size());
  EXPECT_EQ(std::memcmp(sse2.data(), y.data(), x.size() * sizeof(double)), 0);
}

// The one pass is the loop it replaces, bit for bit: the argument, then the
// exponential, then the product, on either side of the table's range.
TEST(ExpArray, AnAffineArgumentAndAFactorAsThreeSeparatePasses) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double a, b, m;
  };
  const Case cases[] = {{1.0, 0.0, 1.0}, {-0.37, 0.012, 0.98}, {12.5, -3.0, 1.7e-3}, {1e3, 0.5, 2.0}, {-0.0, -0.0, -1.0}};
  std::vector<double> x{0.0, -0.0, 0.3, -0.8, 55.0, -56.0, 0.7, 710.0, -750.0, nan};
  for (std::size_t i = 0; i < 27; ++i) x.push_back(0.173 * static_cast<double>(i) - 2.0);
  for (const Case& c : cases) {
    for (const std::size_t n : {x.size(), std::size_t{8}, std::size_t{5}, std::size_t{1}}) {
      std::vector<double> want(n);
      for (std::size_t i = 0; i < n; ++i) want[i] = c.a * x[i] + c.b;
      exp_array(want.data(), want.data(), n);
      for (double& v : want) v = c.m * v;
      std::vector<double> got(n);
      exp_affine_array(x.data(), c.a, c.b, c.m, got.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(want[i])) {
          EXPECT_TRUE(std::isnan(got[i])) << "at " << i;
        } else {
          EXPECT_EQ(got[i], want[i]) << c.a << " x + " << c.b << " at " << i << " of " << n;
        }
      }
    }
  }
}

// The AVX2 loop, where the processor has it, is the SSE2 one bit for bit,
// so that a run's figures do not depend on the machine: every scale, the
// edges of the table's range, NaN and infinities, every length of a short
// array and in place.
TEST(ExpArray, TheAvx2RoadGivesTheBitsOfTheSse2One) {
  if (!detail::exp_avx2_available()) GTEST_SKIP() << "no AVX2 here";
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::mt19937_64 rng(11);
  std::vector<double> x{0.0, -0.0, 1e-300, 700.0, -700.0, 699.99, -699.99, 709.8, -745.2, inf, -inf,
                        std::numeric_limits<double>::quiet_NaN()};
  for (const double scale : {1e-9, 0.5, 30.0, 720.0}) {
    std::uniform_real_distribution<double> u(-scale, scale);
    for (int i = 0; i < 5000; ++i) x.push_back(u(rng));
  }
  struct Case {
    double a, b, m;
  };
  const auto same_bits = [](const std::vector<double>& p, const std::vector<double>& q, std::size_t n) {
    return std::memcmp(p.data(), q.data(), n * sizeof(double)) == 0;
  };
  for (const Case c : {Case{1.0, 0.0, 1.0}, Case{-0.37, 0.012, 0.98}, Case{12.5, -3.0, 1.7e-3}}) {
    for (std::size_t n = 0; n <= 20; ++n) {
      std::vector<double> sse2(n), avx2(n);
      detail::exp_affine_array_sse2(x.data() + 3, c.a, c.b, c.m, sse2.data(), n);
      detail::exp_affine_array_avx2(x.data() + 3, c.a, c.b, c.m, avx2.data(), n);
      ASSERT_TRUE(same_bits(sse2, avx2, n)) << "length " << n;
    }
    std::vector<double> sse2(x.size());
    detail::exp_affine_array_sse2(x.data(), c.a, c.b, c.m, sse2.data(), x.size());
    std::vector<double> avx2 = x;
    detail::exp_affine_array_avx2(avx2.data(), c.a, c.b, c.m, avx2.data(), avx2.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      ASSERT_TRUE(same_bits({sse2[i]}, {avx2[i]}, 1)) << c.a << " x + " << c.b << " at x = " << x[i];
    }
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::math
