#include "instruments/fixedincome/callschedule.hpp"

#include <cmath>

#include <fmt/format.h>

#include "utils/json.hpp"
#include "utils/record.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::instruments {

utils::Result<void> CallScheduleEntry::validate() const {
  if (end_date && *end_date < start_date) {
    return std::unexpected(
        utils::JVError::invalid_value("Bond call window end date must not precede its start date"));
  }
  if (!std::isfinite(strike) || !(strike > 0.0)) {
    return std::unexpected(utils::JVError::invalid_value(
        fmt::format("Bond call strike must be finite and positive, got {}", utils::fixed_text(strike))));
  }
  return {};
}

}  // namespace jorvane::instruments

namespace jorvane::utils::record {

using instruments::CallScheduleEntry;

ReadResult<CallScheduleEntry> Record<CallScheduleEntry>::read(const Input& in) {
  std::optional<time::Date> start;
  std::optional<std::optional<time::Date>> end;
  std::optional<double> strike;
  auto entry = [&](std::string_view key, const Input& value) -> ReadResult<void> {
    if (key == "start_date" || key == "date") {
      if (start) return std::unexpected(in.key_error("duplicate field `start_date`"));
      start = JV_TRY(record::read<time::Date>(value));
    } else if (key == "end_date") {
      if (end) return std::unexpected(in.key_error("duplicate field `end_date`"));
      end = value.is_null() ? std::optional<time::Date>() : std::optional<time::Date>(JV_TRY(record::read<time::Date>(value)));
    } else if (key == "strike") {
      if (strike) return std::unexpected(in.key_error("duplicate field `strike`"));
      strike = JV_TRY(value.f64("f64"));
    } else {
      return std::unexpected(in.key_error(
          fmt::format("unknown field `{}`, expected one of `start_date`, `date`, `end_date`, `strike`", key)));
    }
    return {};
  };
  JV_CHECK(in.entries("struct CallScheduleEntry", entry));
  if (!start) return std::unexpected(in.end_error("missing field `start_date`"));
  if (!strike) return std::unexpected(in.end_error("missing field `strike`"));
  return CallScheduleEntry{*start, end.value_or(std::nullopt), *strike};
}

json::Value Record<CallScheduleEntry>::write(const CallScheduleEntry& entry) {
  json::Object object;
  auto add = [&](const char* key, json::Value value) {
    object.push_back(json::Member{.key = key, .key_end = {}, .value = std::move(value)});
  };
  add("start_date", record::write(entry.start_date));
  add("end_date", entry.end_date ? record::write(*entry.end_date) : json::Value());
  add("strike", json::Value(entry.strike));
  return json::Value(std::move(object));
}

}  // namespace jorvane::utils::record
