// The smoothed evaluator, for scripts with if statements: near its boundary
// an if runs both branches and blends the variables they change by a truth
// degree in [0, 1], a call spread of the condition's difference for > and >=
// and a butterfly for ==. Payments inside a branch count with the branch's
// weight. Everything else is the exact evaluator's.
//
// A condition must be a comparison or a logical combination of comparisons,
// a comparison cannot be used as a value, and the variables an if blends
// must hold numbers (or be unset before it and set on both branches):
// anything else is an evaluation error naming the construct or variable.
#pragma once

#include <cstddef>

#include "ad/dual.hpp"
#include "scripting/visitors/evaluator.hpp"

namespace jorvane::scripting {

class FuzzyEvaluator : public SingleScenarioEvaluator {
 public:
  // `variable_count` unset variables, value stores for `if_depth` nested ifs.
  FuzzyEvaluator(std::size_t variable_count, std::size_t if_depth);

  // The width when no relative width applies (1e-12 by default).
  void set_fixed_width(double width);
  // Whether a comparison of a two-operand difference takes 2% of its larger
  // operand as width (on by default).
  void set_relative_width(bool on);

  // 0 below -w/2, 1 above w/2, linear between.
  [[nodiscard]] static ad::Dual c_spr(const ad::Dual& x, double width);
  // 0 outside [-w/2, w/2], peak 1 at 0.
  [[nodiscard]] static ad::Dual bfly(const ad::Dual& x, double width);
};

}  // namespace jorvane::scripting
