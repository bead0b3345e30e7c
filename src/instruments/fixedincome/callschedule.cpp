/*
 * Validates one call window and maps it to and from a record through a single field table that
 * serves both directions.
 */
#include "instruments/fixedincome/callschedule.hpp"

#include <cmath>

#include <fmt/format.h>

#include "utils/json.hpp"
#include "utils/numbertext.hpp"
#include "utils/recordfields.hpp"

namespace jorvane::instruments {

utils::Result<void> CallScheduleEntry::validate() const {
  // An end equal to the start passes as a one-day window, and a missing end skips the test.
  if (end_date && *end_date < start_date) {
    return std::unexpected(
        utils::JVError::invalid_value("Bond call window end date must not precede its start date"));
  }
  // Infinity fails the first half, zero and negative strikes the second.
  if (!std::isfinite(strike) || !(strike > 0.0)) {
    return std::unexpected(utils::JVError::invalid_value(
        fmt::format("Bond call strike must be finite and positive, got {}", utils::fixed_text(strike))));
  }
  return {};
}

}  // namespace jorvane::instruments

namespace jorvane::utils::record {

using instruments::CallScheduleEntry;

// A member added to the struct must also be listed here to be read or written.
constexpr auto call_schedule_entry_fields =
    RecordFields{"struct CallScheduleEntry", field("start_date", &CallScheduleEntry::start_date).alias("date"),
                 optional_field("end_date", &CallScheduleEntry::end_date),
                 field("strike", &CallScheduleEntry::strike)};

ReadResult<CallScheduleEntry> Record<CallScheduleEntry>::read(const Input& in) {
  return call_schedule_entry_fields.read(in);
}

json::Value Record<CallScheduleEntry>::write(const CallScheduleEntry& entry) {
  return call_schedule_entry_fields.write(entry);
}

}  // namespace jorvane::utils::record
