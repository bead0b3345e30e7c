// Dense matrices as lists of rows, and their Cholesky factorisation.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include <vector>

#include "utils/errors.hpp"

namespace jorvane::math {

using Matrix = std::vector<std::vector<double>>;

// The lower-triangular L with L L^T = a for a symmetric positive definite a;
// only the lower triangle of a is read. Semi-definite and slightly indefinite
// inputs do not fail: a non-positive pivot gives a zero diagonal entry and
// zeroes the column below it. Fails when row i holds fewer than i + 1
// entries.
[[nodiscard]] utils::Result<Matrix> cholesky(const Matrix& a);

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

}  // namespace jorvane::math
