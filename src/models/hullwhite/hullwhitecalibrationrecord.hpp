// One row of the diagnostics of a Hull-White calibration, per instrument in
// calibration order.
#pragma once

#include <string>
#include <vector>

#include "time/period.hpp"

namespace jorvane::models::hullwhite {

struct HullWhiteCalibrationRecord {
  std::string identifier;
  time::Period expiry;  // 0 days when the quote has none
  double t = 0.0;
  double big_t = 0.0;
  double market_vol = 0.0;
  double market_price = 0.0;
  double model_price = 0.0;
  double calibrated_sigma = 0.0;
  double forward_rate = 0.0;
  double effective_strike = 0.0;
};

using HullWhiteCalibrationQuality = std::vector<HullWhiteCalibrationRecord>;

}  // namespace jorvane::models::hullwhite
