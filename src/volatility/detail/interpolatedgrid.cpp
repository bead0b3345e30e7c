/*
 * Holds the node storage behind the volatility surface and cube, and exposes the nodes as labelled
 * pillars and as tape inputs. Both operations use the same ordered walk, so a label's index is its
 * node's position in that walk.
 */
#include "volatility/detail/interpolatedgrid.hpp"

#include <utility>

#include "volatility/detail/volatilitygrid.hpp"
#include "core/elements/volatilitycubelement.hpp"
#include "core/elements/volatilitysurfaceelement.hpp"

namespace jorvane::volatility::detail {

// The count reads the member, not the moved-from parameter, so volatilities_ must stay declared
// before node_count_.
template <class Element, class Volatilities>
InterpolatedGrid<Element, Volatilities>::InterpolatedGrid(Volatilities volatilities, VolatilityGridSettings settings)
    : volatilities_(std::move(volatilities)), settings_(std::move(settings)), node_count_(count_nodes(volatilities_)) {}

template <class Element, class Volatilities>
std::optional<std::vector<core::Pillar<ad::Dual>>> InterpolatedGrid<Element, Volatilities>::pillars() const {
  if (!labels_) return std::nullopt;
  std::vector<core::Pillar<ad::Dual>> out;
  out.reserve(labels_->size());
  for_each_node(volatilities_, [&](const ad::Dual& node) {
    // out.size() doubles as the index of the next label; nodes beyond the last label are passed
    // over.
    if (out.size() < labels_->size()) out.emplace_back((*labels_)[out.size()], std::cref(node));
  });
  return out;
}

template <class Element, class Volatilities>
void InterpolatedGrid<Element, Volatilities>::put_pillars_on_tape() {
  for_each_node(volatilities_, [](ad::Dual& node) { node.put_on_tape(); });
}

// The member templates are defined in this source file, so another element type needs its own
// instantiation here.
template class InterpolatedGrid<core::elements::ADVolatilitySurfaceElement, SurfaceVolatilities>;
template class InterpolatedGrid<core::elements::ADVolatilityCubeElement, CubeVolatilities>;

}  // namespace jorvane::volatility::detail
