// The surface of an FX pair as the FX option pricer reads it: the pair's own
// surface, or the inverted pair's surface read at the inverted strike.
#pragma once

#include "ad/dual.hpp"
#include "core/elements/volatilitysurfaceelement.hpp"
#include "core/marketdatahandling/constructedelementstore.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::volatility {

class OrientedFxVolSurface {
 public:
  // A copy of the element, sharing its surface; `inverted` when the element is
  // stored under the inverted pair.
  OrientedFxVolSurface(core::elements::VolatilitySurfaceElement element, bool inverted)
      : element_(std::move(element)), inverted_(inverted) {}
  explicit OrientedFxVolSurface(const core::marketdatahandling::FxSurfaceLookup& lookup)
      : OrientedFxVolSurface(lookup.element.get(), lookup.inverted) {}

  [[nodiscard]] bool inverted() const { return inverted_; }

  // The surface at key `strike`, or 1 / `strike` when inverted; the
  // volatility itself is the same for both orientations.
  [[nodiscard]] utils::Result<ad::Dual> volatility_from_date(time::Date date, double strike) const {
    return element_.surface()->volatility_from_date(date, inverted_ ? 1.0 / strike : strike);
  }

 private:
  core::elements::VolatilitySurfaceElement element_;
  bool inverted_;
};

}  // namespace jorvane::volatility
