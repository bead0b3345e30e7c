// The objective interfaces of the solvers and the result of a solver run.
#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <vector>

#include "math/linalg.hpp"
#include "utils/errors.hpp"

namespace jorvane::math {

// An objective mapping X to Y: `call` returns the value or an error, which
// the solvers pass on unchanged. The scalar form maps a double to a double,
// the vector form the unknowns to one residual each.
template <class F, class X, class Y>
concept ContFunc = requires(F& f, X x) {
  { f.call(x) } -> std::convertible_to<utils::Result<Y>>;
};

// Row i of the Jacobian holds the derivatives of residual i with respect to
// every unknown.
template <class F>
concept JacobianFunc = requires(F& f, std::span<const double> x) {
  { f.jacobian(x) } -> std::convertible_to<utils::Result<Matrix>>;
};

// `Root` is a double for bisection and the list of unknowns for the vector
// Newton, whose `objective_value` is the largest absolute residual.
template <class Root>
struct OptimizerSolution {
  std::optional<Matrix> matrix;  // the Jacobian at `root`; none for bisection
  Root root;
  double objective_value;
  bool max_iterations_reached;
};

}  // namespace jorvane::math
