/*
 * Turns periods into year fractions and dates into day-count periods, the common scale on which
 * grid nodes and lookups are compared.
 */
#include "volatility/detail/volatilitygrid.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace jorvane::volatility::detail {

double period_years(time::Period period) {
  const auto n = static_cast<double>(period.length);
  switch (period.units) {
    case time::TimeUnit::Days: return n / 365.0;
    case time::TimeUnit::Weeks: return n / 52.0;
    case time::TimeUnit::Months: return n / 12.0;
    case time::TimeUnit::Years: return n;
  }
  // Reached only when units holds none of the four enumerators.
  return n;
}

utils::Result<time::Period> expiry_in_days(time::Date reference_date, time::Date date) {
  const std::int64_t days = date - reference_date;
  // Checked before the narrowing cast; a date before the reference date passes as a negative
  // length.
  if (days < std::numeric_limits<std::int32_t>::min() || days > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(utils::JVError::invalid_value("Unable to transform days into i32."));
  }
  return time::Period{static_cast<std::int32_t>(days), time::TimeUnit::Days};
}

}  // namespace jorvane::volatility::detail
