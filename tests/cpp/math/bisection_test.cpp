/*
 * Runs the bisection solver on small objectives that record or count their evaluations, so the
 * tests can check the order of the search as well as its answer. The solver evaluates the lower
 * end, the upper end and then midpoints, on the caller's own objective, whose record is read after
 * the solve. Running out of iterations still gives a result, with a flag set; a missing sign
 * change or an objective's error gives none.
 */
#include "math/bisection.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::math::Bisection;
using jorvane::utils::JVError;
using jorvane::utils::Result;

// Records where it is evaluated.
struct Objective {
  double (*f)(double);
  std::vector<double> calls;
  Result<double> call(double x) {
    calls.push_back(x);
    return f(x);
  }
};

TEST(Bisection, FindsTheRootWithinTheTolerance) {
  Objective o{[](double x) { return x - 1.0; }, {}};
  auto s = Bisection<Objective>{0.0, 3.0, 1e-12, 200}.solve(o);
  ASSERT_TRUE(s);
  // The slope is 1, so the objective's size and the root's error are the same number and one
  // tolerance bounds both.
  EXPECT_LT(std::fabs(s->root - 1.0), 1e-12);
  EXPECT_EQ(s->objective_value, s->root - 1.0);
  EXPECT_FALSE(s->max_iterations_reached);
  EXPECT_FALSE(s->matrix);
  EXPECT_EQ(o.calls[0], 0.0);
  EXPECT_EQ(o.calls[1], 3.0);

  // A decreasing objective, as the hazard-rate strip has.
  Objective cubic{[](double x) { return 2.0 - x * x * x; }, {}};
  auto c = Bisection<Objective>{1e-12, 20.0, 1e-12, 200}.solve(cubic);
  ASSERT_TRUE(c);
  EXPECT_NEAR(c->root, std::cbrt(2.0), 1e-12);
}

TEST(Bisection, IterationLimitReturnsTheFinalMidpoint) {
  Objective o{[](double x) { return x - 1.0; }, {}};
  // With no halvings allowed the solver evaluates both ends, then the middle of the untouched
  // bracket, (0 + 3) / 2 = 1.5.
  auto s = Bisection<Objective>{0.0, 3.0, 1e-12, 0}.solve(o);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->root, 1.5);
  EXPECT_EQ(s->objective_value, 0.5);
  EXPECT_TRUE(s->max_iterations_reached);
  EXPECT_EQ(o.calls.size(), 3u);

  // A step with no root: halves towards the jump and runs out.
  Objective step{[](double x) { return x < 0.0 ? -1.0 : 1.0; }, {}};
  // Sixty halvings take the width from 2 to 2^-59, about 1.7e-18. The search still runs out,
  // because the tolerance is on the objective's size, here 1 everywhere, and not on the width.
  auto j = Bisection<Objective>{-1.0, 1.0, 1e-12, 60}.solve(step);
  ASSERT_TRUE(j);
  EXPECT_TRUE(j->max_iterations_reached);
  EXPECT_LT(std::fabs(j->root), 1e-15);
  EXPECT_EQ(step.calls.size(), 2u + 60u + 1u);
}

TEST(Bisection, SignOfZeroAndNaNAtTheEnds) {
  const std::string no_change = "Solver error: Bisection requires a sign change over the bracket.";
  struct Case {
    double (*f)(double);
    bool ok;
  };
  // The special value appears at the lower end 0 alone. There -0 counts as negative and brackets a
  // root with a positive upper end, while +0 does not.
  const Case cases[] = {
      {[](double x) { return x == 0.0 ? 0.0 : x; }, false},    // +0 then positive
      {[](double x) { return x == 0.0 ? -0.0 : x; }, true},    // -0 then positive
      {[](double x) { return x + 1.0; }, false},               // both positive
      {[](double x) { return x == 0.0 ? std::nan("") : x; }, true},  // NaN matches no sign
  };
  for (const Case& c : cases) {
    Objective o{c.f, {}};
    auto s = Bisection<Objective>{0.0, 2.0, 1e-12, 10}.solve(o);
    EXPECT_EQ(static_cast<bool>(s), c.ok);
    if (!s) {
      EXPECT_EQ(s.error().to_string(), no_change);
    }
  }
}

TEST(Bisection, ObjectiveErrorsArePassedOnAtOnce) {
  struct Failing {
    double bad;
    int calls = 0;
    Result<double> call(double x) {
      ++calls;
      if (x == bad) return std::unexpected(JVError::evaluation("no value"));
      return x - 1.0;
    }
  };
  Failing lower{0.0};
  auto a = Bisection<Failing>{0.0, 3.0, 1e-12, 10}.solve(lower);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().to_string(), "Evaluation error: no value");
  EXPECT_EQ(lower.calls, 1);

  Failing upper{3.0};  // same sign would also fail, but the error comes first
  auto b = Bisection<Failing>{3.0 - 1.0, 3.0, 1e-12, 10}.solve(upper);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().to_string(), "Evaluation error: no value");

  Failing mid{1.5};
  // The ends give -1 and 2, so the first midpoint is the third call and the last.
  auto c = Bisection<Failing>{0.0, 3.0, 1e-12, 10}.solve(mid);
  ASSERT_FALSE(c);
  EXPECT_EQ(mid.calls, 3);
}

TEST(Bisection, MidpointOfHugeBracketDoesNotOverflow) {
  Objective o{[](double x) { return x; }, {}};
  const double big = std::numeric_limits<double>::max();
  // The width is 1.75 times the largest double, so a midpoint formed from upper minus lower would
  // overflow. The first midpoint is (-0.5 + 0.375) = -0.125 times that double.
  auto s = Bisection<Objective>{-big, big * 0.75, 1e-12, 3}.solve(o);
  ASSERT_TRUE(s);
  for (double x : o.calls) EXPECT_TRUE(std::isfinite(x));
  EXPECT_EQ(o.calls[2], -big * 0.5 + big * 0.75 * 0.5);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
