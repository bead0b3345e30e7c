#include "math/vectornewton.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include <Eigen/LU>

namespace jorvane::math::detail {

namespace {

using utils::JVError;
using utils::Result;

constexpr double kTolerance = 1e-12;
constexpr int kMaxIterations = 200;
constexpr int kMaxTrials = 12;

// The largest absolute residual; NaN when any residual is NaN, so that an
// undefined objective neither converges nor improves.
double residual_norm(const std::vector<double>& r) {
  double norm = 0.0;
  for (double v : r) {
    if (std::isnan(v)) return v;
    norm = std::max(norm, std::fabs(v));
  }
  return norm;
}

bool is_square(const Matrix& j, std::size_t n) {
  if (j.size() != n) return false;
  for (const auto& row : j) {
    if (row.size() != n) return false;
  }
  return true;
}

// Solves J d = r by partial-pivot LU; none when a pivot is zero or not
// finite, which the factorisation itself does not report.
std::optional<std::vector<double>> newton_step(const Matrix& j, const std::vector<double>& r) {
  using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  const auto n = static_cast<Eigen::Index>(r.size());
  std::vector<double> flat;
  flat.reserve(r.size() * r.size());
  for (const auto& row : j) flat.insert(flat.end(), row.begin(), row.end());
  const RowMajor matrix = Eigen::Map<const RowMajor>(flat.data(), n, n);
  const Eigen::PartialPivLU<RowMajor> lu(matrix);
  const auto pivots = lu.matrixLU().diagonal();
  for (Eigen::Index i = 0; i < n; ++i) {
    if (pivots[i] == 0.0 || !std::isfinite(pivots[i])) return std::nullopt;
  }
  const Eigen::VectorXd d = lu.solve(Eigen::Map<const Eigen::VectorXd>(r.data(), n));
  return std::vector<double>(d.begin(), d.end());
}

}  // namespace

Result<OptimizerSolution<std::vector<double>>> vector_newton_solve(VectorObjective call, JacobianObjective jacobian,
                                                                   std::vector<double> x) {
  const std::size_t n = x.size();
  std::optional<Matrix> kept_jacobian;  // evaluated where an accepted step converged
  int steps = 0;
  while (true) {
    const std::vector<double> r = JV_TRY(call(x));
    if (r.size() != n) return std::unexpected(JVError::solver("Vector solver requires residual size == variable size"));
    const double norm = residual_norm(r);
    if (norm < kTolerance) {
      Matrix j = kept_jacobian ? std::move(*kept_jacobian) : JV_TRY(jacobian(x));
      return OptimizerSolution<std::vector<double>>{std::move(j), std::move(x), norm, false};
    }

    const Matrix j = JV_TRY(jacobian(x));
    if (!is_square(j, n)) return std::unexpected(JVError::solver("Linear system dimensions are inconsistent"));
    ++steps;
    const std::optional<std::vector<double>> d = newton_step(j, r);
    if (!d) return std::unexpected(JVError::solver("Singular Jacobian"));

    double alpha = 1.0;
    std::vector<double> trial(n);
    std::optional<double> accepted_norm;
    for (int t = 0; t < kMaxTrials && !accepted_norm; ++t, alpha *= 0.5) {
      bool admissible = true;
      for (std::size_t i = 0; i < n; ++i) {
        trial[i] = std::fma(-alpha, (*d)[i], x[i]);
        // The unknowns are discount factors.
        if (!(std::isfinite(trial[i]) && trial[i] > 0.0)) admissible = false;
      }
      if (!admissible) continue;
      const double trial_norm = residual_norm(JV_TRY(call(trial)));
      if (trial_norm <= norm) accepted_norm = trial_norm;  // false for NaN on either side
    }
    if (!accepted_norm) return std::unexpected(JVError::solver("Vector Newton step failed to improve residual"));
    x = trial;

    kept_jacobian.reset();
    if (*accepted_norm < kTolerance) kept_jacobian = JV_TRY(jacobian(x));

    if (steps >= kMaxIterations) {
      const std::vector<double> r_final = JV_TRY(call(x));
      Matrix j_final = JV_TRY(jacobian(x));
      return OptimizerSolution<std::vector<double>>{std::move(j_final), std::move(x), residual_norm(r_final), true};
    }
  }
}

}  // namespace jorvane::math::detail
