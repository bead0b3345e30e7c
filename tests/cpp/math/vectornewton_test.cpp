/*
 * Drives the vector Newton solver with small objectives whose steps can be worked out by hand. An
 * objective supplies residuals and a Jacobian, and records each point at which the solver asks for
 * residuals, so the tests can check the path taken as well as the answer. Together they cover
 * convergence, halving of bad trial steps, the iteration cap and the error text for malformed or
 * failing objectives.
 */
#include "math/vectornewton.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::math::Matrix;
using jorvane::math::VectorNewton;
using jorvane::utils::JVError;
using jorvane::utils::Result;

// An objective from two callables, counting its evaluations.
struct Objective {
  // The objectives below are built by position as residuals, Jacobian, empty call list and zero
  // count, so the order of these fields matters.
  std::function<Result<std::vector<double>>(std::span<const double>)> residuals;
  std::function<Result<Matrix>(std::span<const double>)> jacobian_of;
  // Points in the order of evaluation: index 0 is the start and later entries are trial points.
  // The point is stored before the residuals are computed, so a failing evaluation is recorded as
  // well.
  std::vector<std::vector<double>> calls;
  int jacobians = 0;

  // The solver's entry point. Tests that want residuals without disturbing the record invoke the
  // stored callable directly.
  Result<std::vector<double>> call(std::span<const double> x) {
    calls.emplace_back(x.begin(), x.end());
    return residuals(x);
  }
  Result<Matrix> jacobian(std::span<const double> x) {
    ++jacobians;
    return jacobian_of(x);
  }
};

// r_i = x_i^2 - c_i + 0.1 (x_{i-1} + x_{i+1}) x_i, a smooth coupled system.
Objective coupled(std::vector<double> c) {
  // Captures c by value, because the returned objective outlives this function's parameter.
  // Missing neighbours at both ends count as zero.
  const auto r = [c](std::span<const double> x) -> Result<std::vector<double>> {
    const std::size_t n = x.size();
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double left = i > 0 ? x[i - 1] : 0.0;
      const double right = i + 1 < n ? x[i + 1] : 0.0;
      out[i] = x[i] * x[i] - c[i] + 0.1 * (left + right) * x[i];
    }
    return out;
  };
  // Derivative of the residuals above, with residuals as rows and variables as columns. x_i also
  // multiplies its neighbours, hence 0.1 * (left + right) on the diagonal; each neighbour
  // contributes 0.1 * x_i beside it, which leaves the matrix tridiagonal.
  const auto j = [](std::span<const double> x) -> Result<Matrix> {
    const std::size_t n = x.size();
    Matrix out(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
      const double left = i > 0 ? x[i - 1] : 0.0;
      const double right = i + 1 < n ? x[i + 1] : 0.0;
      out[i][i] = 2.0 * x[i] + 0.1 * (left + right);
      if (i > 0) out[i][i - 1] = 0.1 * x[i];
      if (i + 1 < n) out[i][i + 1] = 0.1 * x[i];
    }
    return out;
  };
  return {r, j, {}, 0};
}

// Lifts a one-variable function and its slope into a system of size one, so that trial points can
// be predicted by hand.
Objective scalar(std::function<double(double)> f, std::function<double(double)> df) {
  return {[f](std::span<const double> x) -> Result<std::vector<double>> { return std::vector<double>{f(x[0])}; },
          [df](std::span<const double> x) -> Result<Matrix> { return Matrix{{df(x[0])}}; },
          {},
          0};
}

// Gives a success a text of its own, so an unexpected solution shows up as a readable mismatch
// against the expected message.
std::string error_of(const Result<jorvane::math::OptimizerSolution<std::vector<double>>>& s) {
  return s ? "no error" : s.error().to_string();
}

TEST(VectorNewton, SolvesASmoothCoupledSystemAndReturnsItsJacobian) {
  std::vector<double> c;
  for (int i = 0; i < 10; ++i) c.push_back(0.5 + 0.05 * i);
  Objective o = coupled(c);
  auto s = VectorNewton::solve(o, std::vector<double>(10, 0.99));
  ASSERT_TRUE(s) << error_of(s);
  EXPECT_FALSE(s->max_iterations_reached);
  EXPECT_LT(s->objective_value, 1e-12);
  // Recomputes the residuals at the root independently of the objective value the solver reports.
  auto r = o.residuals(s->root);
  for (double v : *r) EXPECT_LT(std::fabs(v), 1e-12);
  ASSERT_TRUE(s->matrix);
  // Exact equality holds only if the returned matrix was evaluated at the root itself; a Jacobian
  // left over from the previous iterate would differ.
  EXPECT_EQ(*s->matrix, *o.jacobian_of(s->root));
}

TEST(VectorNewton, ConvergedStartCostsOneCallAndOneJacobian) {
  Objective o = scalar([](double x) { return x - 1.0; }, [](double) { return 1.0; });
  auto s = VectorNewton::solve(o, {1.0});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->root, std::vector<double>{1.0});
  // The start is already the root, so no trial is needed. The one Jacobian is still computed
  // because the solution carries it.
  EXPECT_EQ(o.calls.size(), 1u);
  EXPECT_EQ(o.jacobians, 1);
  EXPECT_EQ(*s->matrix, (Matrix{{1.0}}));
}

TEST(VectorNewton, NaNResidualsNeverCountAsConverged) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Objective all_nan{[nan](std::span<const double> x) -> Result<std::vector<double>> {
                      return std::vector<double>(x.size(), nan);
                    },
                    [](std::span<const double> x) -> Result<Matrix> {
                      Matrix id(x.size(), std::vector<double>(x.size(), 0.0));
                      for (std::size_t i = 0; i < x.size(); ++i) id[i][i] = 1.0;
                      return id;
                    },
                    {},
                    0};
  // Comparisons with NaN are false, so a NaN residual can pass neither as small enough nor as an
  // improvement; the run ends with the step failure.
  auto s = VectorNewton::solve(all_nan, {0.99, 0.99});
  EXPECT_EQ(error_of(s), "Solver error: Vector Newton step failed to improve residual");
}

TEST(VectorNewton, TrialWithNaNResidualsIsHalvedLikeAWorseOne) {
  // From 0.25 the full step lands on 2.125, where the objective is undefined;
  // the half step is taken and the run converges to 1.
  Objective o = scalar([](double x) { return x > 1.8 ? std::nan("") : x * x - 1.0; },
                       [](double x) { return 2.0 * x; });
  auto s = VectorNewton::solve(o, {0.25});
  ASSERT_TRUE(s) << error_of(s);
  EXPECT_NEAR(s->root[0], 1.0, 1e-12);
  // At 0.25 the residual is -0.9375 and the slope 0.5, a step of 1.875. Both trial points are
  // exact in binary, so plain equality works.
  EXPECT_EQ(o.calls[1], std::vector<double>{2.125});
  EXPECT_EQ(o.calls[2], std::vector<double>{1.1875});
}

TEST(VectorNewton, NonPositiveTrialsAreHalvedWithoutCallingTheObjective) {
  // From 0.5 the step of r = x - 0.1 with a Jacobian understating the slope
  // by four reaches -1.1, then -0.3; the third trial, 0.1, is evaluated.
  Objective o = scalar([](double x) { return x - 0.1; }, [](double) { return 0.25; });
  auto s = VectorNewton::solve(o, {0.5});
  ASSERT_TRUE(s) << error_of(s);
  ASSERT_GE(o.calls.size(), 2u);
  // The residual 0.4 over 0.25 gives a step of 1.6, then 0.8, then 0.4. Finding 0.1 directly after
  // the start shows that the two negative trials never reached the objective.
  EXPECT_NEAR(o.calls[1][0], 0.1, 1e-15);
  EXPECT_NEAR(s->root[0], 0.1, 1e-12);
}

TEST(VectorNewton, TwelveRejectedTrialsEndTheRun) {
  // The Jacobian has the wrong sign: every step worsens the residual.
  Objective o = scalar([](double x) { return x - 1.0; }, [](double) { return -1.0; });
  auto s = VectorNewton::solve(o, {2.0});
  EXPECT_EQ(error_of(s), "Solver error: Vector Newton step failed to improve residual");
  // One evaluation at the start plus twelve trials. The full step goes to 3, and the twelfth has
  // been halved eleven times, leaving 2 + 1/2048.
  EXPECT_EQ(o.calls.size(), 1u + 12u);
  EXPECT_EQ(o.calls.back()[0], 2.0 + 1.0 / 2048.0);
}

TEST(VectorNewton, IterationCapReturnsTheLastPointWithItsJacobian) {
  // A Jacobian a thousand times too steep shrinks the residual by 0.1% a step.
  Objective o = scalar([](double x) { return x - 1.0; }, [](double) { return 1000.0; });
  auto s = VectorNewton::solve(o, {2.0});
  ASSERT_TRUE(s);
  // Reaching the cap is reported as a flag on a successful result, not as an error, so callers
  // have to look at it.
  EXPECT_TRUE(s->max_iterations_reached);
  // Each step removes a thousandth of the distance to 1, so after 200 steps 0.999^200 of the
  // initial distance of 1 remains, about 0.82.
  EXPECT_NEAR(s->root[0], 1.0 + std::pow(0.999, 200), 1e-12);
  EXPECT_NEAR(s->objective_value, std::pow(0.999, 200), 1e-12);
  EXPECT_EQ(*s->matrix, (Matrix{{1000.0}}));
  // One Jacobian for each of the 200 steps and one more at the final point, for the returned
  // matrix.
  EXPECT_EQ(o.jacobians, 201);
}

TEST(VectorNewton, MalformedObjectivesFailWithTheirMessages) {
  struct Case {
    const char* what;
    std::size_t n;
    Objective objective;
    const char* message;
  };
  // Not const, because solving updates the call records inside each objective. The rank-deficient
  // matrix has a second row twice the first, so its determinant 1 * 4 - 2 * 2 is zero without any
  // zero entry. A NaN entry is reported as singular too.
  Case cases[] = {
      {"residual size", 1,
       {[](std::span<const double>) -> Result<std::vector<double>> { return std::vector<double>{1.0, 2.0}; },
        [](std::span<const double>) -> Result<Matrix> { return Matrix{{1.0}}; }, {}, 0},
       "Solver error: Vector solver requires residual size == variable size"},
      {"ragged Jacobian", 2,
       {[](std::span<const double>) -> Result<std::vector<double>> { return std::vector<double>{1.0, 2.0}; },
        [](std::span<const double>) -> Result<Matrix> { return Matrix{{1.0, 0.0}, {1.0}}; }, {}, 0},
       "Solver error: Linear system dimensions are inconsistent"},
      {"zero Jacobian", 2,
       {[](std::span<const double>) -> Result<std::vector<double>> { return std::vector<double>{1.0, 2.0}; },
        [](std::span<const double>) -> Result<Matrix> { return Matrix{{0.0, 0.0}, {0.0, 0.0}}; }, {}, 0},
       "Solver error: Singular Jacobian"},
      {"rank-deficient Jacobian", 2,
       {[](std::span<const double>) -> Result<std::vector<double>> { return std::vector<double>{1.0, 2.0}; },
        [](std::span<const double>) -> Result<Matrix> { return Matrix{{1.0, 2.0}, {2.0, 4.0}}; }, {}, 0},
       "Solver error: Singular Jacobian"},
      {"NaN Jacobian", 1,
       {[](std::span<const double>) -> Result<std::vector<double>> { return std::vector<double>{1.0}; },
        [](std::span<const double>) -> Result<Matrix> { return Matrix{{std::nan("")}}; }, {}, 0},
       "Solver error: Singular Jacobian"},
      {"objective error", 1,
       {[](std::span<const double>) -> Result<std::vector<double>> {
          // Errors raised by the objective must come through unchanged, keeping their evaluation
          // prefix instead of being rewrapped as solver errors.
          return std::unexpected(JVError::evaluation("no price"));
        },
        [](std::span<const double>) -> Result<Matrix> { return Matrix{{1.0}}; }, {}, 0},
       "Evaluation error: no price"},
      {"Jacobian error", 1,
       {[](std::span<const double>) -> Result<std::vector<double>> { return std::vector<double>{1.0}; },
        [](std::span<const double>) -> Result<Matrix> { return std::unexpected(JVError::evaluation("no slope")); },
        {}, 0},
       "Evaluation error: no slope"},
  };
  for (Case& c : cases) {
    // The start vector has the case's own size, which is what the residual size and the matrix
    // dimensions are measured against.
    EXPECT_EQ(error_of(VectorNewton::solve(c.objective, std::vector<double>(c.n, 0.99))), c.message) << c.what;
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
