// Bracketed bisection on a scalar objective.
#pragma once

#include <cstdint>

#include "math/optimizersolution.hpp"
#include "utils/function_ref.hpp"

namespace jorvane::math {

// The midpoint of [lo, hi], finite for any two finite ends.
[[nodiscard]] double midpoint(double lo, double hi);

namespace detail {

using ScalarObjective = utils::FunctionRef<utils::Result<double>(double)>;

[[nodiscard]] utils::Result<OptimizerSolution<double>> bisection_solve(double lower, double upper, double tolerance,
                                                                       std::int64_t max_iterations,
                                                                       ScalarObjective objective);

}  // namespace detail

// Settings of a bisection over [lower, upper] stopping when |f| < tolerance;
// reaching max_iterations is not an error but marks the result.
template <class F>
struct Bisection {
  double lower;
  double upper;
  double tolerance;
  std::int64_t max_iterations;

  [[nodiscard]] utils::Result<OptimizerSolution<double>> solve(F& objective) const
    requires ContFunc<F, double, double>
  {
    return detail::bisection_solve(lower, upper, tolerance, max_iterations,
                                   [&](double x) -> utils::Result<double> { return objective.call(x); });
  }
  [[nodiscard]] utils::Result<OptimizerSolution<double>> solve(const F& objective) const
    requires ContFunc<const F, double, double>
  {
    return detail::bisection_solve(lower, upper, tolerance, max_iterations,
                                   [&](double x) -> utils::Result<double> { return objective.call(x); });
  }
};

}  // namespace jorvane::math
