// Small surfaces and cubes given as node tables, and the tape sweep that
// reads a lookup's sensitivities to its nodes.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "time/date.hpp"
#include "time/period.hpp"
#include "volatility/interpolatedvolatilitycube.hpp"
#include "volatility/interpolatedvolatilitysurface.hpp"

namespace jorvane::volatility::testing {

using ad::Dual;
using time::Period;
using Tape = ad::Tape<ad::Fwd2>;

// Grids measure expiries from this date. The year has 366 days, so kReference + 365 falls one day
// short of the calendar anniversary.
inline const time::Date kReference(2024, 1, 15);

inline Period Y(int n) { return {n, time::TimeUnit::Years}; }
inline Period M(int n) { return {n, time::TimeUnit::Months}; }
inline Period D(int n) { return {n, time::TimeUnit::Days}; }
inline Period W(int n) { return {n, time::TimeUnit::Weeks}; }

struct SurfaceNode {
  Period expiry;
  double key;
  double vol;
};

struct CubeNode {
  Period expiry;
  Period tenor;
  double key;
  double vol;
};

inline VolatilityGridSettings settings(math::ExtrapolationPolicy policy, SmileGrid grid = SmileGrid::Strike,
                                       indices::MarketIndex index = indices::MarketIndex::Kind::SOFR) {
  return {std::move(index), kReference, VolatilityType::Black, policy, SmileType::Strike, grid};
}

// Node volatilities are tape inputs while the tape records.
inline InterpolatedVolatilitySurface make_surface(const std::vector<SurfaceNode>& nodes,
                                                  math::ExtrapolationPolicy policy,
                                                  SmileGrid grid = SmileGrid::Strike,
                                                  indices::MarketIndex index = indices::MarketIndex::Kind::SOFR) {
  SurfaceVolatilities vols;
  // Rows with the same expiry and key overwrite each other, and the nodes take the order of the
  // container, not of the table.
  for (const auto& n : nodes) vols[n.expiry].insert_or_assign(F64Key(n.key), Dual(n.vol));
  return {std::move(vols), settings(policy, grid, std::move(index))};
}

inline InterpolatedVolatilityCube make_cube(const std::vector<CubeNode>& nodes, math::ExtrapolationPolicy policy) {
  CubeVolatilities vols;
  for (const auto& n : nodes) vols[n.expiry][n.tenor].insert_or_assign(F64Key(n.key), Dual(n.vol));
  return {std::move(vols), settings(policy)};
}

// The value of `read` on the grid and its adjoint to each node, in node order.
template <class Grid>
std::pair<double, std::vector<double>> node_sensitivities(Grid& grid,
                                                          const std::function<utils::Result<Dual>(const Grid&)>& read) {
  Tape::start_recording_fwd();
  // Recording must already be on, or the fresh inputs would be constants without a tape entry. The
  // lookup comes after, so that it depends on these entries.
  grid.put_pillars_on_tape();
  const utils::Result<Dual> vol = read(grid);
  Tape::stop_recording_fwd();
  std::vector<double> adjoints;
  // A failed lookup or backward pass leaves the adjoints empty, so callers assert the size before
  // they index the list.
  if (vol && vol->backward_to_mark()) {
    // The grid needs labels beforehand, because an unlabelled one has no pillar list to
    // dereference.
    const auto pillars = grid.pillars();  // the loop must not outlive the list
    for (const auto& [label, node] : *pillars) {
      auto adjoint = node.get().adjoint();
      // A node without an adjoint counts as 0.0, which keeps one entry for each pillar.
      adjoints.push_back(adjoint ? ad::plain_value(*adjoint) : 0.0);
    }
  }
  // The adjoints are plain doubles by now, so the tape can be rewound without losing them.
  Tape::rewind_to_init_fwd();
  return {vol ? vol->value() : 0.0, adjoints};
}

// Gives "node0" up to "node" followed by n - 1. Labels pair with nodes by position in grid order.
inline std::vector<std::string> numbered_labels(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("node" + std::to_string(i));
  return out;
}

}  // namespace jorvane::volatility::testing
