/*
 * Iterates x to x - alpha d, where d solves the Jacobian system against the current residuals.
 * Each pass first tests those residuals for convergence, then tries shrinking values of alpha
 * until a trial is admissible and its norm no larger. What the accepted trial already computed
 * carries into the next pass: its residuals and, if they converged, its Jacobian. x itself changes
 * only on acceptance.
 */
#include "math/vectornewton.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "math/linalg.hpp"
#include "utils/cancellation.hpp"

namespace jorvane::math::detail {

namespace {

using utils::JVError;
using utils::Result;

constexpr double kTolerance = 1e-12;
constexpr int kMaxIterations = 200;
constexpr int kMaxTrials = 12;

// The largest absolute residual, each divided by its scale; NaN when any
// residual is NaN, so that an undefined objective neither converges nor
// improves.
double residual_norm(const std::vector<double>& r, std::span<const double> scales) {
  double norm = 0.0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const double v = r[i];
    // std::max(norm, NaN) would return norm and hide the NaN, so it has to leave the loop here.
    if (std::isnan(v)) return v;
    // With a scale of 1e6 a residual of 3e-7 counts as 3e-13 and passes the tolerance; unscaled it
    // would not.
    norm = std::max(norm, scales.empty() ? std::fabs(v) : std::fabs(v) / scales[i]);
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

}  // namespace

Result<OptimizerSolution<std::vector<double>>> vector_newton_solve(VectorObjective call, JacobianObjective jacobian,
                                                                   std::vector<double> x,
                                                                   std::span<const double> scales) {
  const std::size_t n = x.size();
  if (!scales.empty() && scales.size() != n) {
    utils::abandon("vector Newton: one residual scale per unknown");
  }
  std::optional<Matrix> kept_jacobian;  // evaluated where an accepted step converged
  std::optional<std::vector<double>> kept_residuals;  // of the accepted trial, which x now is
  int steps = 0;
  while (true) {
    JV_CHECK(utils::poll_cancellation());
    const std::vector<double> r = kept_residuals ? std::move(*kept_residuals) : JV_TRY(call(x));
    kept_residuals.reset();
    if (r.size() != n) return std::unexpected(JVError::solver("Vector solver requires residual size == variable size"));
    const double norm = residual_norm(r, scales);
    if (norm < kTolerance) {
      Matrix j = kept_jacobian ? std::move(*kept_jacobian) : JV_TRY(jacobian(x));
      return OptimizerSolution<std::vector<double>>{std::move(j), std::move(x), norm, false};
    }

    const Matrix j = JV_TRY(jacobian(x));
    if (!is_square(j, n)) return std::unexpected(JVError::solver("Linear system dimensions are inconsistent"));
    ++steps;
    const std::optional<LuFactor> lu = LuFactor::create(j);
    if (!lu) return std::unexpected(JVError::solver("Singular Jacobian"));
    const std::vector<double> d = lu->solve(r);

    double alpha = 1.0;
    std::vector<double> trial(n);
    std::optional<double> accepted_norm;
    // alpha runs 1, 1/2, 1/4 down to 1/2048. An inadmissible trial uses up one of the twelve
    // without calling the objective: x = 0.9 with d = 1 gives -0.1 at alpha 1 and is skipped, then
    // 0.4 at alpha 1/2 is evaluated.
    for (int t = 0; t < kMaxTrials && !accepted_norm; ++t, alpha *= 0.5) {
      bool admissible = true;
      for (std::size_t i = 0; i < n; ++i) {
        trial[i] = std::fma(-alpha, d[i], x[i]);
        // The unknowns are discount factors.
        if (!(std::isfinite(trial[i]) && trial[i] > 0.0)) admissible = false;
      }
      if (!admissible) continue;
      std::vector<double> trial_r = JV_TRY(call(trial));
      const double trial_norm = residual_norm(trial_r, scales);
      if (trial_norm <= norm) {  // false for NaN on either side
        accepted_norm = trial_norm;
        kept_residuals = std::move(trial_r);
      }
    }
    // A NaN norm at the current x also ends here, as no trial can compare as less or equal to it.
    if (!accepted_norm) return std::unexpected(JVError::solver("Vector Newton step failed to improve residual"));
    x = trial;

    kept_jacobian.reset();
    // The next pass will return at its convergence test and needs the Jacobian at this x, not the
    // one the step was computed from.
    if (*accepted_norm < kTolerance) kept_jacobian = JV_TRY(jacobian(x));

    if (steps >= kMaxIterations) {
      // r and j still belong to the x before this step, so the returned values are evaluated at
      // the new x.
      const std::vector<double> r_final = JV_TRY(call(x));
      Matrix j_final = JV_TRY(jacobian(x));
      return OptimizerSolution<std::vector<double>>{std::move(j_final), std::move(x), residual_norm(r_final, scales),
                                                    true};
    }
  }
}

}  // namespace jorvane::math::detail
