// Pieces of the multi-curve bootstrap shared with its consumers: the order in
// which curves are solved, what a curve inherits from an upstream curve, and
// the differentiable leaves made of plain pillar values.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "ad/dual.hpp"
#include "indices/marketindex.hpp"
#include "rates/bootstrapping/bootstrapdiscountpolicy.hpp"
#include "rates/bootstrapping/curveconfiguration.hpp"
#include "utils/errors.hpp"

namespace jorvane::rates::bootstrapping {

// What a curve of n unknowns inherits from one upstream block of P pillar
// values reached through m inputs (an upstream curve's m discount factors
// after the first, or one FX rate).
struct CrossCurveDep {
  std::vector<std::vector<double>> curve_sensitivities;     // n rows of m: d x_i / d input c
  std::vector<std::vector<double>> upstream_sensitivities;  // m rows of P: d input c / d pillar b
  std::vector<double> upstream_values;                      // P plain pillar values
  std::vector<std::string> upstream_labels;                 // P labels
};

// Every configured index once, each after the curves it reads (Kahn's sort).
[[nodiscard]] utils::Result<std::vector<indices::MarketIndex>> dependency_order(
    const std::unordered_map<indices::MarketIndex, CurveConfiguration>& configurations,
    const BootstrapDiscountPolicy& policy);

// One Dual per value: a fresh input of this thread's tape while it records,
// a constant otherwise.
[[nodiscard]] std::vector<ad::Dual> bootstrap_next_curve_leaves(const std::vector<double>& values);

}  // namespace jorvane::rates::bootstrapping
