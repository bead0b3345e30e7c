// Plain-number copies of the context's bootstrapped curves, taken on the
// calling thread before any path: the workers rebuild their own curves from
// these and never touch the context's shared elements.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "indices/marketindex.hpp"
#include "math/interpolation/interpolator.hpp"
#include "rates/yieldtermstructure/curveelement.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"

namespace jorvane::xva {

struct CurveSnapshot {
  std::vector<time::Date> dates;  // node order
  std::vector<double> discount_factors;
  std::vector<std::string> pillar_labels;  // empty when the curve has none
  std::vector<double> pillar_values;
  // Row k: node factor k + 1 by pillar value, as the curve gives it.
  std::optional<std::vector<std::vector<double>>> ift_sensitivities;
  math::Interpolator interpolator = math::Interpolator::LogLinear;
  time::DayCounter day_counter = time::DayCounter::Actual365;  // the curve's own

  // NotFound "Curve has no nodes" for a curve without nodes.
  [[nodiscard]] static utils::Result<CurveSnapshot> of(const core::elements::ADCurveElement& curve);

  // The curves the engine simulates on: the snapshot's node dates and
  // factors on the engine's time axis `axis` (Actual365), log-linear with
  // extrapolation. Taking the curve's own axis would move every factor off
  // the nodes where the two day counts differ.
  [[nodiscard]] utils::Result<rates::DiscountTermStructure<double>> build_plain_curve(time::DayCounter axis) const;
  // The same in sensitivity numbers, pillar values, labels and sensitivity
  // rows attached and the pillars put on the thread's tape.
  [[nodiscard]] utils::Result<rates::DiscountTermStructure<ad::Dual>> build_dualfwd_curve(
      time::DayCounter axis) const;
};

// A survival curve without its first node (the reference date, survival 1).
struct CreditCurveSnapshot {
  std::vector<time::Date> dates;
  std::vector<double> survival_probabilities;
  // What the CVA's credit sensitivities are reported against. A curve that
  // carries its quotes and its sensitivity rows gives its pillars: its own
  // CDS quotes, one per node, then the quotes of the discount curve under
  // its strip, with their values, and row k the sensitivity of node k to
  // each. Otherwise the nodes themselves, labelled by the curve's own labels
  // when they are one per node, else "{index}.pillar_{k}", no values.
  std::vector<std::string> pillar_labels;
  std::vector<double> pillar_values;
  std::vector<std::vector<double>> survival_sensitivities;
  time::DayCounter day_counter = time::DayCounter::Actual365;

  // NotFound "Credit curve {} has no nodes" for a curve without nodes.
  [[nodiscard]] static utils::Result<CreditCurveSnapshot> of(const indices::MarketIndex& index,
                                                             const core::elements::ADCurveElement& curve);
};

}  // namespace jorvane::xva
