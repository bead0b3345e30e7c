#include "math/linalg.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "sensitivity_check.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::math::cholesky;
using jorvane::math::Matrix;

Matrix times_transpose(const Matrix& l) {
  const std::size_t n = l.size();
  Matrix out(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      for (std::size_t k = 0; k < n; ++k) out[i][j] += l[i][k] * l[j][k];
    }
  }
  return out;
}

TEST(Cholesky, FactorTimesItsTransposeIsTheInput) {
  std::mt19937 gen(11);
  std::normal_distribution<double> g;
  for (std::size_t n : {1u, 2u, 5u, 12u}) {
    Matrix b(n, std::vector<double>(n));
    for (auto& row : b) {
      for (double& v : row) v = g(gen);
    }
    Matrix a = times_transpose(b);
    for (std::size_t i = 0; i < n; ++i) a[i][i] += 0.1;
    auto l = cholesky(a);
    ASSERT_TRUE(l);
    ASSERT_EQ(l->size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ((*l)[i].size(), n);
      EXPECT_GT((*l)[i][i], 0.0);
      for (std::size_t j = i + 1; j < n; ++j) EXPECT_EQ((*l)[i][j], 0.0);
    }
    const Matrix back = times_transpose(*l);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(back[i][j], a[i][j], 1e-12 * n) << i << "," << j;
    }
  }
}

TEST(Cholesky, ReadsOnlyTheLowerTriangle) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Rows holding just the lower triangle, and NaN above the diagonal, both work.
  const Matrix ragged = {{4.0}, {2.0, 5.0}, {-2.0, 1.0, 6.0}};
  const Matrix full = {{4.0, nan, nan}, {2.0, 5.0, nan}, {-2.0, 1.0, 6.0}};
  auto a = cholesky(ragged);
  auto b = cholesky(full);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, (Matrix{{2.0, 0.0, 0.0}, {1.0, 2.0, 0.0}, {-1.0, 1.0, 2.0}}));
}

TEST(Cholesky, SemiDefiniteAndIndefiniteInputsGiveZerosInsteadOfFailing) {
  const double r = 0.6;
  auto corr = cholesky({{1.0, r}, {r, 1.0}});
  ASSERT_TRUE(corr);
  EXPECT_EQ((*corr)[1][0], r);
  EXPECT_DOUBLE_EQ((*corr)[1][1], std::sqrt(1.0 - r * r));

  // Perfect correlation: the second pivot is zero, and the third row gets 0
  // in that column instead of a division by zero.
  auto perfect = cholesky({{1.0, 1.0, 0.5}, {1.0, 1.0, 0.5}, {0.5, 0.5, 1.0}});
  ASSERT_TRUE(perfect);
  EXPECT_EQ((*perfect)[1][1], 0.0);
  EXPECT_EQ((*perfect)[2][1], 0.0);
  EXPECT_EQ((*perfect)[2][0], 0.5);
  EXPECT_DOUBLE_EQ((*perfect)[2][2], std::sqrt(0.75));

  EXPECT_EQ(*cholesky({{-1.0}}), (Matrix{{0.0}}));
  EXPECT_EQ(*cholesky({{std::numeric_limits<double>::quiet_NaN()}}), (Matrix{{0.0}}));
  EXPECT_EQ(*cholesky({}), Matrix{});
}

TEST(Cholesky, RowShorterThanItsDiagonalFails) {
  auto l = cholesky({{1.0}, {0.5}});
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().to_string(),
            "Invalid value error: Cholesky factorisation needs at least 2 entries in row 1, found 1");
  EXPECT_FALSE(cholesky({{1.0, 0.0}, {}}));
  EXPECT_FALSE(cholesky({{}}));
}

// A weighted sum of the factor of a 3x3 covariance made of the inputs, in
// either number type: every entry, the square roots and the divisions.
template <jorvane::ad::Scalar S>
S weighted_factor(const std::vector<S>& x) {
  const jorvane::math::MatrixOf<S> a = {{x[0]}, {S(x[1] * x[0]), x[2]}, {x[3], S(x[4] * x[3]), x[5]}};
  const auto l = cholesky<S>(a);
  EXPECT_TRUE(l);
  S sum = jorvane::ad::constant_of<S>(0.0);
  double w = 1.0;
  for (const auto& row : *l) {
    for (const S& v : row) {
      sum = S(sum + w * v);
      w += 0.5;
    }
  }
  return sum;
}

TEST(Cholesky, SensitivityNumbersGiveThePlainFactorAndItsDerivatives) {
  using jorvane::ad::Dual;
  const std::vector<double> x = {2.0, 0.3, 1.5, -0.4, 0.7, 2.2};
  jorvane::math::testing::expect_matches_double(
      x, [](const std::vector<Dual>& v) { return weighted_factor<Dual>(v); },
      [](const std::vector<double>& v) { return weighted_factor<double>(v); });
}

// A pivot at or below its floor is rounding: a zero diagonal entry and a
// zero column below it, in either number type; above it, its root.
TEST(Cholesky, APivotAtItsFloorIsNone) {
  using jorvane::ad::Dual;
  // The second pivot is about 1e-6.
  const Matrix a = {{4.0}, {2.0, 1.0 + 1e-6}, {1.0, 0.5 + 1e-4, 2.0}};
  const double pivot = (1.0 + 1e-6) - 1.0;
  const struct {
    double floor;
    bool kept;
  } cases[] = {{0.0, true}, {0.9e-6, true}, {1e-6 + 1e-15, false}, {1.0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.floor);
    const std::vector<double> floors = {0.0, c.floor};
    const auto plain = cholesky(a, floors);
    ASSERT_TRUE(plain);
    const Matrix& l = *plain;
    const double l11 = c.kept ? std::sqrt(pivot) : 0.0;
    const double l21 = c.kept ? ((0.5 + 1e-4) - 0.5) / l11 : 0.0;
    EXPECT_EQ(l[1][0], 1.0);
    EXPECT_EQ(l[1][1], l11);
    EXPECT_EQ(l[2][1], l21);
    EXPECT_EQ(l[2][2], std::sqrt(2.0 - (0.25 + l21 * l21)));

    jorvane::math::MatrixOf<Dual> taped(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      for (const double v : a[i]) taped[i].push_back(Dual::constant(v));
    }
    const auto dual = cholesky<Dual>(taped, floors);
    ASSERT_TRUE(dual);
    for (std::size_t i = 0; i < l.size(); ++i) {
      for (std::size_t j = 0; j < l.size(); ++j) EXPECT_EQ((*dual)[i][j].value(), l[i][j]) << i << "," << j;
    }
  }
}

TEST(LuFactor, SolvesWithRowPivotingAndRefusesSingularMatrices) {
  // A zero leading entry needs the row exchange.
  const jorvane::math::Matrix a = {{0.0, 2.0, 1.0}, {1.0, 1.0, 0.0}, {3.0, 0.0, 1.0}};
  const auto lu = jorvane::math::LuFactor::create(a);
  ASSERT_TRUE(lu);
  const std::vector<double> b = {5.0, 3.0, 6.0};
  const std::vector<double> x = lu->solve(b);
  for (std::size_t i = 0; i < 3; ++i) {
    double ax = 0.0;
    for (std::size_t j = 0; j < 3; ++j) ax += a[i][j] * x[j];
    EXPECT_NEAR(ax, b[i], 1e-14) << i;
  }
  const jorvane::math::Matrix rank_two = {{1.0, 2.0, 3.0}, {2.0, 4.0, 6.0}, {0.0, 1.0, 1.0}};
  EXPECT_FALSE(jorvane::math::LuFactor::create(rank_two));
  const double nan = std::nan("");
  EXPECT_FALSE(jorvane::math::LuFactor::create({{nan, 0.0}, {0.0, 1.0}}));
}

// The factors skip the zeros right of each row's last entry: lower-triangular,
// banded and dense shapes, some needing row exchanges that spread a row's
// entries, solve one and many right-hand sides alike.
TEST(LuFactor, SolvesEveryShapeForOneAndManyRightHandSides) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  enum class Shape { Lower, LowerWeakDiagonal, Band, Dense, UpperArrow };
  for (const Shape shape : {Shape::Lower, Shape::LowerWeakDiagonal, Shape::Band, Shape::Dense, Shape::UpperArrow}) {
    for (std::size_t n : {1u, 3u, 8u, 27u}) {
      Matrix a(n, std::vector<double>(n, 0.0));
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
          const bool kept = shape == Shape::Dense || (shape == Shape::Band && j + 2 >= i && j <= i + 1) ||
                            ((shape == Shape::Lower || shape == Shape::LowerWeakDiagonal) && j <= i) ||
                            (shape == Shape::UpperArrow && (j == i || i == 0 || j == n - 1));
          if (kept) a[i][j] = u(gen);
        }
        a[i][i] += u(gen) > 0 ? 3.0 : -3.0;
      }
      // A weak first pivot brings the last row, full to its diagonal, to the top.
      if (shape == Shape::LowerWeakDiagonal) {
        a[0][0] = 1e-2;
        a[n - 1][0] = 4.0;
      }
      const auto lu = jorvane::math::LuFactor::create(a);
      ASSERT_TRUE(lu) << static_cast<int>(shape) << " " << n;
      Matrix b(n, std::vector<double>(3));
      for (auto& row : b) {
        for (double& v : row) v = u(gen);
      }
      const Matrix x = lu->solve(b);
      for (std::size_t c = 0; c < 3; ++c) {
        std::vector<double> column(n);
        for (std::size_t i = 0; i < n; ++i) column[i] = b[i][c];
        const std::vector<double> single = lu->solve(column);
        for (std::size_t i = 0; i < n; ++i) {
          double ax = 0.0;
          for (std::size_t j = 0; j < n; ++j) ax += a[i][j] * x[j][c];
          EXPECT_NEAR(ax, b[i][c], 1e-10) << static_cast<int>(shape) << " n " << n << " row " << i;
          EXPECT_NEAR(single[i], x[i][c], 1e-12 * std::max(1.0, std::fabs(x[i][c])));
        }
      }
    }
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
