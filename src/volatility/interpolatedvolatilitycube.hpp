// The volatility cube of one index: node volatilities by option expiry,
// underlying tenor and smile key, read by linear interpolation in expiry
// years, tenor years and key. Every node is a sensitivity pillar labelled
// with the quote it came from.
#pragma once

#include <string>
#include <vector>

#include "core/elements/volatilitycubelement.hpp"
#include "volatility/detail/interpolatedgrid.hpp"

namespace jorvane::volatility {

class InterpolatedVolatilityCube final
    : public detail::InterpolatedGrid<core::elements::ADVolatilityCubeElement, CubeVolatilities> {
 public:
  using Volatilities = CubeVolatilities;

  // Without labels and calibration instrument ids until they are set.
  InterpolatedVolatilityCube(Volatilities volatilities, VolatilityGridSettings settings)
      : InterpolatedGrid(std::move(volatilities), std::move(settings)) {}

  // One label per node in node order; the length is not checked.
  [[nodiscard]] InterpolatedVolatilityCube with_labels(std::vector<std::string> labels) && {
    labels_ = std::move(labels);
    return std::move(*this);
  }
  [[nodiscard]] InterpolatedVolatilityCube with_calibration_instrument_ids(std::vector<std::string> ids) && {
    calibration_instrument_ids_ = std::move(ids);
    return std::move(*this);
  }

  // Dates are measured in actual days from the reference date.
  [[nodiscard]] utils::Result<ad::Dual> volatility_from_date(time::Date date, time::Period tenor,
                                                             double key) const override;
  // Axes resolved in the order expiry, tenor, key; outside the grid Flat
  // holds a coordinate at its axis' end and Reject fails.
  [[nodiscard]] utils::Result<ad::Dual> volatility_from_period(time::Period expiry, time::Period tenor,
                                                               double key) const override;
};

}  // namespace jorvane::volatility
