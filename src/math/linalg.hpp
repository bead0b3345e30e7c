// Dense matrices as lists of rows, and their Cholesky factorisation.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "ad/scalar.hpp"
#include "utils/errors.hpp"

namespace jorvane::math {

template <ad::Scalar S>
using MatrixOf = std::vector<std::vector<S>>;
using Matrix = MatrixOf<double>;

// The lower-triangular L with L L^T = a for a symmetric positive definite a;
// only the lower triangle of a is read. Semi-definite and slightly indefinite
// inputs do not fail: a pivot (what the columns before it leave of a[i][i])
// at most floors[i], 0 for a row past them, is rounding and gives a zero
// diagonal entry, and a diagonal entry of 1e-14 or less zeroes the column
// below it. Fails when row i holds fewer than i + 1 entries. Products of
// exact zeros are left out, which changes no value and records nothing.
template <ad::Scalar S = double>
[[nodiscard]] utils::Result<MatrixOf<S>> cholesky(const std::type_identity_t<MatrixOf<S>>& a,
                                                  std::span<const double> floors = {});

// Partial-pivot LU of a square matrix, factorised once for many right-hand sides.
class LuFactor {
 public:
  // None when a pivot is zero or not finite, which the factorisation itself
  // does not report; the matrix must be square.
  [[nodiscard]] static std::optional<LuFactor> create(const Matrix& a);
  // x with A x = b.
  [[nodiscard]] std::vector<double> solve(std::span<const double> b) const;
  // X with A X = B, every column in one pass; B has as many rows as A.
  [[nodiscard]] Matrix solve(const Matrix& b) const;

  LuFactor(LuFactor&&) noexcept;
  LuFactor& operator=(LuFactor&&) noexcept;
  ~LuFactor();

 private:
  struct Impl;
  explicit LuFactor(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

#define JV_INSTANCES(S) \
  extern template utils::Result<MatrixOf<S>> cholesky<S>(const MatrixOf<S>&, std::span<const double>);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
