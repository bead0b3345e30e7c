// Dense matrices as lists of rows, and their Cholesky factorisation.
#pragma once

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

}  // namespace jorvane::math
