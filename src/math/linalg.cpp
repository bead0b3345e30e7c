#include "math/linalg.hpp"

#include <cmath>
#include <cstddef>

#include <Eigen/LU>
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

struct LuFactor::Impl {
  Eigen::PartialPivLU<Eigen::MatrixXd> lu;
};

LuFactor::LuFactor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LuFactor::LuFactor(LuFactor&&) noexcept = default;
LuFactor& LuFactor::operator=(LuFactor&&) noexcept = default;
LuFactor::~LuFactor() = default;

std::optional<LuFactor> LuFactor::create(const Matrix& a) {
  const auto n = static_cast<Eigen::Index>(a.size());
  Eigen::MatrixXd m(n, n);
  for (Eigen::Index i = 0; i < n; ++i) {
    for (Eigen::Index j = 0; j < n; ++j) m(i, j) = a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  }
  auto impl = std::make_unique<Impl>(Impl{Eigen::PartialPivLU<Eigen::MatrixXd>(m)});
  const auto pivots = impl->lu.matrixLU().diagonal();
  for (Eigen::Index i = 0; i < n; ++i) {
    if (pivots[i] == 0.0 || !std::isfinite(pivots[i])) return std::nullopt;
  }
  return LuFactor(std::move(impl));
}

std::vector<double> LuFactor::solve(std::span<const double> b) const {
  const Eigen::VectorXd x =
      impl_->lu.solve(Eigen::Map<const Eigen::VectorXd>(b.data(), static_cast<Eigen::Index>(b.size())));
  return {x.begin(), x.end()};
}

Matrix LuFactor::solve(const Matrix& b) const {
  const auto n = static_cast<Eigen::Index>(b.size());
  const auto m = static_cast<Eigen::Index>(b.empty() ? 0 : b.front().size());
  Eigen::MatrixXd rhs(n, m);
  for (Eigen::Index i = 0; i < n; ++i) {
    for (Eigen::Index j = 0; j < m; ++j) rhs(i, j) = b[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  }
  const Eigen::MatrixXd x = impl_->lu.solve(rhs);
  Matrix out(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(m)));
  for (Eigen::Index i = 0; i < n; ++i) {
    for (Eigen::Index j = 0; j < m; ++j) out[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = x(i, j);
  }
  return out;
}

}  // namespace jorvane::math
