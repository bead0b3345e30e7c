#include "instruments/detail/inputchecks.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace jorvane::instruments::detail {

std::string message_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[400];  // the longest fixed form of a double is well below this
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) utils::abandon("number too long to print");
  return std::string(buffer, end);
}

utils::Result<void> check_schedule_frequency(time::Frequency frequency, std::string_view what) {
  if (frequency != time::Frequency::OtherFrequency) return {};
  return std::unexpected(utils::JVError::invalid_value(fmt::format("{} cannot be OtherFrequency", what)));
}

utils::Result<void> check_finite(double value, std::string_view what) {
  if (std::isfinite(value)) return {};
  return std::unexpected(
      utils::JVError::invalid_value(fmt::format("{} must be finite, got {}", what, message_number(value))));
}

}  // namespace jorvane::instruments::detail
