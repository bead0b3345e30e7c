// Damped Newton iteration on a square system of residuals whose unknowns are
// positive (the discount factors of a curve).
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "math/optimizersolution.hpp"
#include "utils/function_ref.hpp"

namespace jorvane::math {

namespace detail {

using VectorObjective = utils::FunctionRef<utils::Result<std::vector<double>>(std::span<const double>)>;
using JacobianObjective = utils::FunctionRef<utils::Result<Matrix>(std::span<const double>)>;

// Residual i converges below 1e-12 × scales[i] (every scale 1 when empty);
// steps compare the largest scaled residual.
[[nodiscard]] utils::Result<OptimizerSolution<std::vector<double>>> vector_newton_solve(
    VectorObjective call, JacobianObjective jacobian, std::vector<double> x, std::span<const double> scales = {});

}  // namespace detail

struct VectorNewton {
  // Solves objective.call(x) = 0 from `start`: at most 200 Newton steps,
  // each halved up to 12 times until the largest residual does not grow and
  // every unknown stays positive. Converged below 1e-12; a residual that is
  // NaN never counts as converged or improved. The result carries the
  // Jacobian at the returned unknowns.
  // With `scales`, residual i converges below 1e-12 × scales[i] instead.
  template <class F>
  requires ContFunc<F, std::span<const double>, std::vector<double>> && JacobianFunc<F>
  [[nodiscard]] static utils::Result<OptimizerSolution<std::vector<double>>> solve(
      F& objective, std::vector<double> start, std::span<const double> scales = {}) {
    return detail::vector_newton_solve(
        [&](std::span<const double> x) -> utils::Result<std::vector<double>> { return objective.call(x); },
        [&](std::span<const double> x) -> utils::Result<Matrix> { return objective.jacobian(x); }, std::move(start),
        scales);
  }
};

}  // namespace jorvane::math
