// How a reader that holds a strike rule and a forward finds the key at which
// a surface or cube is read, whichever grid it was built as.
#pragma once

#include <cstdint>
#include <string_view>

#include "ad/dual.hpp"
#include "time/date.hpp"
#include "time/period.hpp"
#include "utils/errors.hpp"
#include "volatility/types/volatilitycube.hpp"
#include "volatility/types/volatilityindexing.hpp"
#include "volatility/types/volatilitysurface.hpp"

namespace jorvane::volatility {

// The key at which a grid is read for the strike rule and the forward F: the
// resolved strike K on a strike grid (F for Atm, F + x for Relative(x)) and
// K - F on a moneyness grid (0 for Atm, x for Relative(x), x - F for Absolute(x)).
[[nodiscard]] double reading_key(SmileGrid grid, const Strike& rule, double forward);

// The lookups of a surface or cube at a strike rule and forward.
[[nodiscard]] utils::Result<ad::Dual> volatility_at_strike(const VolatilitySurface<ad::Dual>& surface,
                                                           time::Period expiry, const Strike& rule, double forward);
[[nodiscard]] utils::Result<ad::Dual> volatility_at_strike(const VolatilitySurface<ad::Dual>& surface, time::Date date,
                                                           const Strike& rule, double forward);
[[nodiscard]] utils::Result<ad::Dual> volatility_at_strike(const VolatilityCube<ad::Dual>& cube, time::Period expiry,
                                                           time::Period tenor, const Strike& rule, double forward);
[[nodiscard]] utils::Result<ad::Dual> volatility_at_strike(const VolatilityCube<ad::Dual>& cube, time::Date date,
                                                           time::Period tenor, const Strike& rule, double forward);

}  // namespace jorvane::volatility
