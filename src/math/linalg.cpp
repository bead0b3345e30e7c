#include "math/linalg.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <fmt/format.h>

namespace jorvane::math {

template <ad::Scalar S>
utils::Result<MatrixOf<S>> cholesky(const std::type_identity_t<MatrixOf<S>>& a, std::span<const double> floors) {
  using std::sqrt;
  const std::size_t n = a.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].size() < i + 1) {
      return std::unexpected(utils::JVError::invalid_value(
          fmt::format("Cholesky factorisation needs at least {} entries in row {}, found {}", i + 1, i, a[i].size())));
    }
  }
  constexpr double kPivotFloor = 1e-14;
  MatrixOf<S> l(n, std::vector<S>(n, ad::constant_of<S>(0.0)));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      // a[i][j] less the products of the columns before j.
      S s = ad::constant_of<S>(0.0);
      bool any = false;
      for (std::size_t k = 0; k < j; ++k) {
        if (ad::value(l[i][k]) * ad::value(l[j][k]) == 0.0) continue;
        s = any ? S(s + l[i][k] * l[j][k]) : S(l[i][k] * l[j][k]);
        any = true;
      }
      const S left = any ? S(a[i][j] - s) : a[i][j];
      if (j == i) {
        const double floor = i < floors.size() ? floors[i] : 0.0;
        if (ad::value(left) > floor) l[i][i] = sqrt(left);  // NaN gives 0 too
      } else if (ad::value(l[j][j]) > kPivotFloor) {
        l[i][j] = S(left / l[j][j]);
      }
    }
  }
  return l;
}

#define JV_INSTANCES(S) template utils::Result<MatrixOf<S>> cholesky<S>(const MatrixOf<S>&, std::span<const double>);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

// Row-major factors, L below the diagonal (unit diagonal implied) and U on
// and above it. Each row keeps the last column where U can be non-zero: the
// bootstrap's Jacobians are close to lower triangular, and skipping the exact
// zeros right of that column leaves every computed entry as the dense
// elimination would give it.
struct LuFactor::Impl {
  std::size_t n = 0;
  std::vector<double> lu;
  std::vector<std::size_t> rows;  // row i of the factors is row rows[i] of A
  std::vector<std::size_t> last;  // the last column of U row i that may be non-zero

  [[nodiscard]] double at(std::size_t i, std::size_t j) const { return lu[i * n + j]; }
};

LuFactor::LuFactor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LuFactor::LuFactor(LuFactor&&) noexcept = default;
LuFactor& LuFactor::operator=(LuFactor&&) noexcept = default;
LuFactor::~LuFactor() = default;

std::optional<LuFactor> LuFactor::create(const Matrix& a) {
  const std::size_t n = a.size();
  auto impl = std::make_unique<Impl>();
  impl->n = n;
  impl->lu.resize(n * n);
  impl->rows.resize(n);
  impl->last.assign(n, 0);
  double* m = impl->lu.data();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].size() != n) utils::abandon("LU factorisation of a matrix that is not square");
    impl->rows[i] = i;
    for (std::size_t j = 0; j < n; ++j) {
      const double v = a[i][j];
      if (!std::isfinite(v)) return std::nullopt;
      m[i * n + j] = v;
      if (v != 0.0) impl->last[i] = j;
    }
  }
  std::vector<std::size_t>& last = impl->last;
  for (std::size_t k = 0; k < n; ++k) {
    // The largest entry of the column, the first of equals.
    std::size_t p = k;
    for (std::size_t i = k + 1; i < n; ++i) {
      if (std::fabs(m[i * n + k]) > std::fabs(m[p * n + k])) p = i;
    }
    if (p != k) {
      std::swap_ranges(m + k * n, m + (k + 1) * n, m + p * n);
      std::swap(impl->rows[k], impl->rows[p]);
      std::swap(last[k], last[p]);
    }
    const double pivot = m[k * n + k];
    if (pivot == 0.0 || !std::isfinite(pivot)) return std::nullopt;
    const std::size_t end = std::max(last[k], k);
    const double* pivot_row = m + k * n;
    for (std::size_t i = k + 1; i < n; ++i) {
      double* row = m + i * n;
      if (row[k] == 0.0) continue;
      const double l = row[k] / pivot;
      row[k] = l;
      for (std::size_t j = k + 1; j <= end; ++j) row[j] -= l * pivot_row[j];
      last[i] = std::max(last[i], end);
    }
  }
  return LuFactor(std::move(impl));
}

std::vector<double> LuFactor::solve(std::span<const double> b) const {
  const Impl& f = *impl_;
  const std::size_t n = f.n;
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    double v = b[f.rows[i]];
    for (std::size_t j = 0; j < i; ++j) v -= f.at(i, j) * x[j];
    x[i] = v;
  }
  for (std::size_t i = n; i-- > 0;) {
    double v = x[i];
    for (std::size_t j = i + 1; j <= f.last[i]; ++j) v -= f.at(i, j) * x[j];
    x[i] = v / f.at(i, i);
  }
  return x;
}

Matrix LuFactor::solve(const Matrix& b) const {
  const Impl& f = *impl_;
  const std::size_t n = f.n;
  const std::size_t m = b.empty() ? 0 : b.front().size();
  Matrix x(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double>& xi = x[i];
    xi = b[f.rows[i]];
    for (std::size_t j = 0; j < i; ++j) {
      const double l = f.at(i, j);
      if (l == 0.0) continue;
      const std::vector<double>& xj = x[j];
      for (std::size_t c = 0; c < m; ++c) xi[c] -= l * xj[c];
    }
  }
  for (std::size_t i = n; i-- > 0;) {
    std::vector<double>& xi = x[i];
    for (std::size_t j = i + 1; j <= f.last[i]; ++j) {
      const double u = f.at(i, j);
      if (u == 0.0) continue;
      const std::vector<double>& xj = x[j];
      for (std::size_t c = 0; c < m; ++c) xi[c] -= u * xj[c];
    }
    const double d = f.at(i, i);
    for (std::size_t c = 0; c < m; ++c) xi[c] /= d;
  }
  return x;
}

}  // namespace jorvane::math
