// The Monte Carlo simulation element: simulated paths in Dual behind their
// interface, shared by every copy, with the rows of the Hull-White
// calibration when the simulation builder calibrated one.
#pragma once

#include <optional>

#include "ad/dual.hpp"
#include "core/elements/sharedcell.hpp"
#include "core/pillars.hpp"
#include "models/hullwhite/hullwhitecalibrationrecord.hpp"
#include "simulations/types/simulation.hpp"

namespace jorvane::core::elements {

class ADMonteCarloSimulationElement : public simulations::MonteCarloSimulation<ad::Dual>, public Pillars<ad::Dual> {};

class MonteCarloSimulationElement : public Element<ADMonteCarloSimulationElement> {
 public:
  MonteCarloSimulationElement(indices::MarketIndex market_index, std::unique_ptr<ADMonteCarloSimulationElement> object,
                              std::optional<models::hullwhite::HullWhiteCalibrationQuality> calibration_records)
      : Element(std::move(market_index), std::move(object)), calibration_records_(std::move(calibration_records)) {}

  [[nodiscard]] SharedCell<ADMonteCarloSimulationElement>::Ref simulation() const { return borrow(); }
  [[nodiscard]] SharedCell<ADMonteCarloSimulationElement>::RefMut simulation_mut() const { return borrow_mut(); }
  // Copied with the element, not shared.
  [[nodiscard]] const std::optional<models::hullwhite::HullWhiteCalibrationQuality>& calibration_records() const {
    return calibration_records_;
  }

 private:
  std::optional<models::hullwhite::HullWhiteCalibrationQuality> calibration_records_;
};

}  // namespace jorvane::core::elements
