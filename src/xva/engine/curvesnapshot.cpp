/*
 * Copies a bootstrapped curve's nodes, pillars and sensitivity rows into plain numbers, and
 * rebuilds discount curves from such a copy. The snapshot has to be taken first; the build methods
 * then read nothing but the snapshot and leave it unchanged, so one copy can serve many builds.
 * The dual build also ties its new pillars to the tape of the thread that calls it. Credit curves
 * are only copied, and what they report as pillars depends on how complete the curve's own data
 * is.
 */
#include "xva/engine/curvesnapshot.hpp"

#include <fmt/format.h>

namespace jorvane::xva {

using ad::Dual;
using utils::JVError;
using utils::Result;

Result<CurveSnapshot> CurveSnapshot::of(const core::elements::ADCurveElement& curve) {
  const auto nodes = curve.nodes();
  if (nodes.empty()) return std::unexpected(JVError::not_found("Curve has no nodes"));
  CurveSnapshot snapshot;
  snapshot.dates.reserve(nodes.size());
  snapshot.discount_factors.reserve(nodes.size());
  for (const auto& [date, factor] : nodes) {
    snapshot.dates.push_back(date);
    snapshot.discount_factors.push_back(factor.value());
  }
  if (auto labels = curve.pillar_labels()) snapshot.pillar_labels = std::move(*labels);
  // The label beside each value is dropped, so values and pillar_labels match by position alone.
  if (const auto pillars = curve.pillars()) {
    for (const auto& [label, value] : *pillars) snapshot.pillar_values.push_back(value.get().value());
  }
  // Without rows the optional stays unset, and the dual build then attaches none.
  if (const auto rows = curve.ift_sensitivities()) snapshot.ift_sensitivities.emplace(rows->begin(), rows->end());
  snapshot.day_counter = curve.day_counter();
  return snapshot;
}

Result<rates::DiscountTermStructure<double>> CurveSnapshot::build_plain_curve(time::DayCounter axis) const {
  return rates::DiscountTermStructure<double>::create(dates, discount_factors, axis, math::Interpolator::LogLinear,
                                                      true);
}

Result<rates::DiscountTermStructure<Dual>> CurveSnapshot::build_dualfwd_curve(time::DayCounter axis) const {
  std::vector<Dual> factors;
  factors.reserve(discount_factors.size());
  for (double f : discount_factors) factors.push_back(Dual(f));
  auto curve = JV_TRY(rates::DiscountTermStructure<Dual>::create(dates, std::move(factors), axis,
                                                                  math::Interpolator::LogLinear, true));
  if (!pillar_values.empty()) {
    std::vector<Dual> values;
    values.reserve(pillar_values.size());
    for (double v : pillar_values) values.push_back(Dual(v));
    // Attaching consumes the curve and hands it back, hence the move and the reassignment.
    curve = JV_TRY(std::move(curve).with_pillar_values(std::move(values)));
  }
  if (!pillar_labels.empty()) curve = JV_TRY(std::move(curve).with_pillar_labels(pillar_labels));
  if (ift_sensitivities) curve = std::move(curve).with_ift_sensitivities(*ift_sensitivities);
  // Last, so that the pillars go on the tape with their values, labels and rows already attached.
  curve.put_pillars_on_tape();
  return curve;
}

Result<CreditCurveSnapshot> CreditCurveSnapshot::of(const indices::MarketIndex& index,
                                                    const core::elements::ADCurveElement& curve) {
  const auto nodes = curve.nodes();
  if (nodes.empty()) {
    return std::unexpected(JVError::not_found(fmt::format("Credit curve {} has no nodes", index.to_string())));
  }
  CreditCurveSnapshot snapshot;
  // Starts at 1 to leave out the reference node. A curve with that node alone passes the check
  // above and gives an empty snapshot.
  for (std::size_t k = 1; k < nodes.size(); ++k) {
    snapshot.dates.push_back(nodes[k].first);
    snapshot.survival_probabilities.push_back(nodes[k].second.value());
  }
  auto labels = curve.pillar_labels();
  const auto pillars = curve.pillars();
  const auto rows = curve.ift_sensitivities();
  // Counted without the reference node: a curve of six nodes has n = 5 and needs five sensitivity
  // rows. With five CDS quotes and three discount quotes there are eight labels and eight values,
  // which meets labels >= n.
  const std::size_t n = snapshot.dates.size();
  bool quoted = labels && pillars && rows && pillars->size() == labels->size() && labels->size() >= n &&
                rows->size() == n;
  // Each row also needs one entry per pillar, eight in that case; a single row of another length
  // rejects the quoted form.
  for (std::size_t k = 0; quoted && k < n; ++k) quoted = (*rows)[k].size() == pillars->size();
  if (quoted) {
    snapshot.pillar_labels = std::move(*labels);
    for (const auto& [label, value] : *pillars) snapshot.pillar_values.push_back(value.get().value());
    snapshot.survival_sensitivities.assign(rows->begin(), rows->end());
  } else if (labels && labels->size() == n) {
    // The nodes themselves are the pillars here, so values and sensitivities stay empty.
    snapshot.pillar_labels = std::move(*labels);
  } else {
    for (std::size_t k = 0; k < snapshot.dates.size(); ++k) {
      // Here k counts the kept nodes, so pillar_0 is the curve's second node.
      snapshot.pillar_labels.push_back(fmt::format("{}.pillar_{}", index.to_string(), k));
    }
  }
  snapshot.day_counter = curve.day_counter();
  return snapshot;
}

}  // namespace jorvane::xva
