// One issuer-call window of a callable bond: inclusive at both ends, a single
// day when it has no end date, with the call price on the bond's price basis.
#pragma once

#include <optional>

#include "time/date.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::instruments {

struct CallScheduleEntry {
  time::Date start_date;
  std::optional<time::Date> end_date;
  double strike;

  // The sort key.
  [[nodiscard]] time::Date date() const { return start_date; }
  // The last callable day.
  [[nodiscard]] time::Date window_end() const { return end_date.value_or(start_date); }
  // An end not before the start, then a finite strike above zero.
  [[nodiscard]] utils::Result<void> validate() const;

  friend bool operator==(const CallScheduleEntry&, const CallScheduleEntry&) = default;
};

}  // namespace jorvane::instruments

namespace jorvane::utils::record {
// {"start_date" (or "date"), "end_date" (optional, null for none), "strike"};
// other keys are refused.
template <>
struct Record<instruments::CallScheduleEntry> {
  static ReadResult<instruments::CallScheduleEntry> read(const Input& in);
  static json::Value write(const instruments::CallScheduleEntry& entry);
};
}  // namespace jorvane::utils::record
