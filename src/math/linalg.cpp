#include "math/linalg.hpp"

#include <cmath>
#include <cstddef>

#include <fmt/format.h>

namespace jorvane::math {

utils::Result<Matrix> cholesky(const Matrix& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].size() < i + 1) {
      return std::unexpected(utils::JVError::invalid_value(
          fmt::format("Cholesky factorisation needs at least {} entries in row {}, found {}", i + 1, i, a[i].size())));
    }
  }
  constexpr double kPivotFloor = 1e-14;
  Matrix l(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      double s = 0.0;
      for (std::size_t k = 0; k < j; ++k) s += l[i][k] * l[j][k];
      if (j == i) {
        const double d = a[i][i] - s;
        l[i][i] = d > 0.0 ? std::sqrt(d) : 0.0;  // negative and NaN give 0
      } else if (std::fabs(l[j][j]) > kPivotFloor) {
        l[i][j] = (a[i][j] - s) / l[j][j];
      }
    }
  }
  return l;
}

}  // namespace jorvane::math
