// Checks that product builders and constructors make of their own inputs
// before anything downstream sees them.
#pragma once

#include <string>
#include <string_view>

#include "time/enums.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments::detail {

// OtherFrequency has no tenor, so no schedule can be cut from it: refused
// here as InvalidValue "{what} cannot be OtherFrequency" instead of stopping
// inside the schedule builder.
[[nodiscard]] utils::Result<void> check_schedule_frequency(time::Frequency frequency, std::string_view what);

// InvalidValue "{what} must be finite, got {}" for an infinite or NaN value.
[[nodiscard]] utils::Result<void> check_finite(double value, std::string_view what);

}  // namespace jorvane::instruments::detail
