// A block of paths valued lane by lane: each date's claims summed over the
// block's paths at once from the model's bonds, in the order and with the
// arithmetic of the path-by-path road, so that every total, exposure and
// figure is that road's. With sensitivities, each path's aggregators are
// recorded on the tape over its exposures alone; the exposures' adjoints
// then go back through the claims and the block's bonds by hand, and reach
// the tape as one statement of the block.
#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <vector>

#include "ad/tape.hpp"
#include "utils/cancellation.hpp"
#include "xva/exposure/detail/exposureplan.hpp"

namespace jorvane::xva::detail {

using ad::Dual;
using core::marketdatahandling::block_lanes;
using core::marketdatahandling::LaneRequest;
using core::marketdatahandling::PathBlock;
using utils::Result;

namespace {

using Tape = ad::Tape<ad::Fwd2>;
constexpr std::size_t kLanes = block_lanes;

// The claim's amount per unit on each lane, and the forward it read.
void unit_lanes(const LaneClaim& c, const LaneRequest& r, const PathBlock& block, double* u, double* forward) {
  if (c.kind == LaneClaim::Kind::Fixed) {
    for (std::size_t l = 0; l < kLanes; ++l) u[l] = c.amount;
    return;
  }
  if (r.forward_start) {
    const double* s = block.bond(*r.forward_start);
    const double* e = block.bond(r.forward_end);
    for (std::size_t l = 0; l < kLanes; ++l) forward[l] = (s[l] / e[l] - 1.0) / r.accrual;
  } else {
    for (std::size_t l = 0; l < kLanes; ++l) forward[l] = 0.0;
  }
  if (c.kind == LaneClaim::Kind::Floating) {
    for (std::size_t l = 0; l < kLanes; ++l) u[l] = (forward[l] + c.spread) * c.tau;
  } else {
    for (std::size_t l = 0; l < kLanes; ++l) {
      u[l] = ((c.factor * (1.0 + forward[l] * c.tau) - 1.0) / c.tau0 + c.spread) * c.tau0;
    }
  }
}

// total += u × discount × notional on each lane (the FX part is 1).
void add_claim(const LaneClaim& c, const LaneRequest& r, const PathBlock& block, double* total, double* u,
               double* forward) {
  unit_lanes(c, r, block, u, forward);
  const double n = c.notional;
  if (r.discount) {
    const double* d = block.discount(*r.discount);
    for (std::size_t l = 0; l < kLanes; ++l) total[l] += u[l] * d[l] * n;
  } else {
    for (std::size_t l = 0; l < kLanes; ++l) total[l] += u[l] * n;
  }
}

// The adjoint `bar` of the claim's value carried to its bonds.
void reverse_claim(const LaneClaim& c, const LaneRequest& r, PathBlock& block, const double* bar, double* u,
                   double* forward, double* ubar) {
  unit_lanes(c, r, block, u, forward);
  const double n = c.notional;
  if (r.discount) {
    const double* d = block.discount(*r.discount);
    double* dbar = block.discount_adjoint(*r.discount);
    for (std::size_t l = 0; l < kLanes; ++l) {
      dbar[l] += bar[l] * u[l] * n;
      ubar[l] = bar[l] * d[l] * n;
    }
  } else {
    for (std::size_t l = 0; l < kLanes; ++l) ubar[l] = bar[l] * n;
  }
  if (c.kind == LaneClaim::Kind::Fixed || !r.forward_start) return;
  const double slope = c.kind == LaneClaim::Kind::Floating ? c.tau : c.factor * c.tau;
  const double* s = block.bond(*r.forward_start);
  const double* e = block.bond(r.forward_end);
  double* sbar = block.bond_adjoint(*r.forward_start);
  for (std::size_t l = 0; l < kLanes; ++l) sbar[l] += ubar[l] * slope / (r.accrual * e[l]);
  double* ebar = block.bond_adjoint(r.forward_end);
  for (std::size_t l = 0; l < kLanes; ++l) ebar[l] -= ubar[l] * slope * s[l] / (r.accrual * e[l] * e[l]);
}

bool finite_lanes(const double* v, std::size_t n) {
  bool finite = true;
  for (std::size_t l = 0; l < n; ++l) finite &= std::isfinite(v[l]);
  return finite;
}

}  // namespace

utils::JVError exposure_not_finite(const std::string& netting_set, time::Date date, std::size_t path) {
  return utils::JVError::evaluation(fmt::format("The exposure of netting set '{}' at {} on path {} is not finite",
                                                netting_set, date.to_string(), path));
}

utils::JVError aggregate_not_finite(std::string_view aggregator, const std::string& netting_set, std::size_t path) {
  return utils::JVError::evaluation(
      fmt::format("The {} of netting set '{}' on path {} is not finite", aggregator, netting_set, path));
}

Result<bool> value_by_lanes(const ExposureInputs& in, const Plan& plan, PathBlock& block, BlockState& state,
                            std::size_t a, std::size_t b) {
  const std::size_t n = b - a;
  const std::size_t n_sets = plan.names.size();
  const std::size_t n_dates = in.dates.size();
  const std::span<const time::Date> dates = in.dates;
  const auto at = [&](std::size_t k, std::size_t i) { return (k * n_dates + i) * kLanes; };

  JV_CHECK(utils::poll_cancellation());
  if (!block.draw(a, n)) return false;
  std::vector<double> totals(n_sets * n_dates * kLanes, 0.0);
  std::vector<double> numeraires(n_dates * kLanes, 0.0);
  std::vector<double> u(kLanes);
  std::vector<double> forward(kLanes);
  for (std::size_t i = 0; i < n_dates; ++i) {
    JV_CHECK(utils::poll_cancellation());
    if (!block.answer(i)) return false;
    std::copy_n(block.numeraire(), kLanes, &numeraires[i * kLanes]);
    for (const std::uint32_t c : plan.live_on(i)) {
      const PlannedClaim& live = plan.claims[c];
      const auto r = static_cast<std::uint32_t>(*live.claim->response_index);
      add_claim(plan.lanes[c], block.request(r), block, &totals[at(live.netting_set, i)], u.data(), forward.data());
    }
    for (std::size_t k = 0; k < n_sets; ++k) {
      if (!finite_lanes(&totals[at(k, i)], n)) return false;
    }
  }

  // Path by path, in the road's order: each netting set's row, exposures,
  // discounted profiles and aggregators.
  const bool sensitivities = in.sensitivities;
  std::vector<double> bars(sensitivities ? totals.size() : 0, 0.0);
  std::vector<double> numeraire_bars(sensitivities ? numeraires.size() : 0, 0.0);
  std::vector<double> row(n_dates);
  std::vector<double> deflators(n_dates, 1.0);
  std::vector<std::vector<Dual>> exposures(n_sets);
  for (std::size_t l = 0; l < n; ++l) {
    const std::size_t p = a + l;
    if (sensitivities) Tape::rewind_to_mark_fwd();
    // N(0) / N(t) of each date on this path.
    if (in.numeraire_request) {
      for (std::size_t i = 1; i < n_dates; ++i) deflators[i] = numeraires[l] / numeraires[i * kLanes + l];
    }
    std::optional<Dual> total;
    for (std::size_t k = 0; k < n_sets; ++k) {
      for (std::size_t i = 0; i < n_dates; ++i) row[i] = totals[at(k, i) + l];
      state.out.paths[k].push_back(row);
      NpvCube::Profiles& discounted = state.out.discounted[k];
      const std::vector<AggregatorBundle>& bundles = state.bundles[k];
      std::vector<Dual>& e = exposures[k];
      e.clear();
      for (std::size_t i = 0; i < n_dates; ++i) {
        const double v = in.numeraire_request ? row[i] * deflators[i] : row[i];
        // A floor would hide it: max(NaN, 0) is 0.
        if (!std::isfinite(v)) return std::unexpected(exposure_not_finite(plan.names[k], dates[i], p));
        if (v > 0.0) discounted.epe[i] += v;
        if (v < 0.0) discounted.ene[i] += v;
        discounted.ee[i] += v;
        // Each exposure a tape input of its own: the aggregators' sweep
        // gives their adjoints, which the claims' own road carries on.
        if (!bundles.empty()) e.push_back(sensitivities ? Dual(v) : Dual::constant(v));
      }
      for (std::size_t j = 0; j < bundles.size(); ++j) {
        const Dual v = bundles[j].aggregator->aggregate_path(e, dates);
        if (!std::isfinite(v.value())) {
          return std::unexpected(aggregate_not_finite(bundles[j].aggregator->name(), plan.names[k], p));
        }
        state.out.aggregator_sums[k][j] += v.value();
        total = total ? Dual(*total + v) : v;
      }
    }
    if (!sensitivities || !total || !total->has_node()) continue;
    JV_CHECK(total->backward_to_mark());
    for (std::size_t k = 0; k < n_sets; ++k) {
      const std::vector<Dual>& e = exposures[k];
      for (std::size_t i = 0; i < e.size(); ++i) {
        if (!e[i].has_node()) continue;
        const double bar = ad::plain_value(JV_TRY(e[i].adjoint()));
        if (bar == 0.0) continue;
        if (!in.numeraire_request || i == 0) {
          bars[at(k, i) + l] = bar;
          continue;
        }
        // E = V N(0) / N(t).
        const double value = totals[at(k, i) + l];
        const double n0 = numeraires[l];
        const double nt = numeraires[i * kLanes + l];
        bars[at(k, i) + l] = bar * deflators[i];
        numeraire_bars[i * kLanes + l] -= bar * value * n0 / (nt * nt);
        numeraire_bars[l] += bar * value / nt;
      }
    }
  }
  if (!sensitivities) return true;
  Tape::rewind_to_mark_fwd();
  if (!state.aggregated) return true;

  // The exposures' adjoints back through each date's claims and bonds.
  std::vector<double> ubar(kLanes);
  for (std::size_t i = n_dates; i-- > 0;) {
    JV_CHECK(utils::poll_cancellation());
    if (!block.answer(i)) utils::abandon("XVA lanes: a date answered once fails when answered again");
    double* nbar = block.numeraire_adjoint();
    for (std::size_t l = 0; l < kLanes; ++l) nbar[l] += numeraire_bars[i * kLanes + l];
    for (const std::uint32_t c : plan.live_on(i)) {
      const PlannedClaim& live = plan.claims[c];
      if (state.bundles[live.netting_set].empty()) continue;
      const auto r = static_cast<std::uint32_t>(*live.claim->response_index);
      reverse_claim(plan.lanes[c], block.request(r), block, &bars[at(live.netting_set, i)], u.data(), forward.data(),
                    ubar.data());
    }
    JV_CHECK(block.reverse(i));
  }
  JV_CHECK(block.sweep());
  return true;
}

}  // namespace jorvane::xva::detail
