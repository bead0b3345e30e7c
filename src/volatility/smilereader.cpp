/*
 * Converts a strike rule and a forward into the key a volatility grid is stored under, then reads
 * the surface or cube at that key. Each lookup asks the object for its own grid kind, so callers
 * need not know whether its keys are strikes or offsets from the forward.
 */
#include "volatility/smilereader.hpp"

namespace jorvane::volatility {

double reading_key(SmileGrid grid, const Strike& rule, double forward) {
  // Offsets are taken as given rather than as (F + x) - F, so that Atm reads
  // exactly 0 and Relative(x) exactly x on a moneyness grid.
  const double offset = rule.value().value_or(0.0);
  // With forward 0.03, Absolute(0.035) reads a strike grid at 0.035 and a moneyness grid at 0.005;
  // Relative(0.01) reads them at 0.04 and 0.01.
  switch (rule.kind()) {
    case Strike::Kind::Absolute: return grid == SmileGrid::Strike ? offset : offset - forward;
    case Strike::Kind::Atm:
    case Strike::Kind::Relative: return grid == SmileGrid::Strike ? forward + offset : offset;
  }
  return offset;
}

utils::Result<ad::Dual> volatility_at_strike(const VolatilitySurface<ad::Dual>& surface, time::Period expiry,
                                             const Strike& rule, double forward) {
  return surface.volatility_from_period(expiry, reading_key(surface.smile_grid(), rule, forward));
}

utils::Result<ad::Dual> volatility_at_strike(const VolatilitySurface<ad::Dual>& surface, time::Date date,
                                             const Strike& rule, double forward) {
  return surface.volatility_from_date(date, reading_key(surface.smile_grid(), rule, forward));
}

// The tenor plays no part in forming the key, so the forward passed in must already be the one for
// this expiry and tenor.
utils::Result<ad::Dual> volatility_at_strike(const VolatilityCube<ad::Dual>& cube, time::Period expiry,
                                             time::Period tenor, const Strike& rule, double forward) {
  return cube.volatility_from_period(expiry, tenor, reading_key(cube.smile_grid(), rule, forward));
}

utils::Result<ad::Dual> volatility_at_strike(const VolatilityCube<ad::Dual>& cube, time::Date date,
                                             time::Period tenor, const Strike& rule, double forward) {
  return cube.volatility_from_date(date, tenor, reading_key(cube.smile_grid(), rule, forward));
}

}  // namespace jorvane::volatility
