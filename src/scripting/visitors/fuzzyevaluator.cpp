/*
 * Runs the base class's walk with smoothing on and offers two piecewise linear functions with
 * values from 0 to 1.
 */
#include "scripting/visitors/fuzzyevaluator.hpp"

#include "scripting/visitors/detail/evaluation.hpp"

namespace jorvane::scripting {

using ad::Dual;

FuzzyEvaluator::FuzzyEvaluator(std::size_t variable_count, std::size_t if_depth)
    : SingleScenarioEvaluator(variable_count, if_depth, true) {}

void FuzzyEvaluator::set_fixed_width(double width) { settings().fixed_width = width; }
void FuzzyEvaluator::set_relative_width(bool on) { settings().relative_width = on; }

// Needs a positive width. With width 2, x = 0.5 gives (0.5 + 1) / 2 = 0.75.
Dual FuzzyEvaluator::c_spr(const Dual& x, double width) {
  const double v = x.value();
  if (v < -width / 2.0) return Dual::constant(0.0);
  if (v > width / 2.0) return Dual::constant(1.0);
  return (x + width / 2.0) / width;
}

// Peaks at 1 for x = 0; with width 2, x = 0.5 gives 0.5.
Dual FuzzyEvaluator::bfly(const Dual& x, double width) {
  const double h = width / 2.0;
  const double v = x.value();
  if (v < -h || v > h) return Dual::constant(0.0);
  const Dual magnitude = abs(x);
  return (h - magnitude) / h;
}

}  // namespace jorvane::scripting
