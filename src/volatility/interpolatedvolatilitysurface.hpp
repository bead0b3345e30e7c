// The volatility surface of one index: node volatilities by option expiry
// and smile key, read by linear interpolation in years and key. Every node is
// a sensitivity pillar labelled with the quote it came from.
#pragma once

#include <string>
#include <vector>

#include "core/elements/volatilitysurfaceelement.hpp"
#include "volatility/detail/interpolatedgrid.hpp"

namespace jorvane::volatility {

class InterpolatedVolatilitySurface final
    : public detail::InterpolatedGrid<core::elements::ADVolatilitySurfaceElement, SurfaceVolatilities> {
 public:
  using Volatilities = SurfaceVolatilities;

  // Without labels and calibration instrument ids until they are set.
  InterpolatedVolatilitySurface(Volatilities volatilities, VolatilityGridSettings settings)
      : InterpolatedGrid(std::move(volatilities), std::move(settings)) {}

  // One label per node in node order; the length is not checked.
  [[nodiscard]] InterpolatedVolatilitySurface with_labels(std::vector<std::string> labels) && {
    labels_ = std::move(labels);
    return std::move(*this);
  }
  [[nodiscard]] InterpolatedVolatilitySurface with_calibration_instrument_ids(std::vector<std::string> ids) && {
    calibration_instrument_ids_ = std::move(ids);
    return std::move(*this);
  }

  // Dates are measured in actual days from the reference date.
  [[nodiscard]] utils::Result<ad::Dual> volatility_from_date(time::Date date, double key) const override;
  // Outside the grid Flat holds each coordinate at its axis' end and Reject
  // fails; the result carries sensitivities to the nodes it used.
  [[nodiscard]] utils::Result<ad::Dual> volatility_from_period(time::Period expiry, double key) const override;
};

}  // namespace jorvane::volatility
