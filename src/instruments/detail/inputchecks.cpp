/*
 * Turns an unusable frequency or number into an InvalidValue error that names the input through
 * `what`, and returns an empty success otherwise.
 */
#include "instruments/detail/inputchecks.hpp"
#include "utils/numbertext.hpp"

#include <cmath>

#include <fmt/format.h>

namespace jorvane::instruments::detail {

utils::Result<void> check_schedule_frequency(time::Frequency frequency, std::string_view what) {
  if (frequency != time::Frequency::OtherFrequency) return {};
  return std::unexpected(utils::JVError::invalid_value(fmt::format("{} cannot be OtherFrequency", what)));
}

utils::Result<void> check_finite(double value, std::string_view what) {
  // False for NaN as well as for both infinities, so one test covers them.
  if (std::isfinite(value)) return {};
  return std::unexpected(
      utils::JVError::invalid_value(fmt::format("{} must be finite, got {}", what, utils::fixed_text(value))));
}

}  // namespace jorvane::instruments::detail
