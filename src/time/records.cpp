// Record forms of dates, periods, day counters and the convention
// enumerations. Kept apart from the value types so that date arithmetic and
// year fractions link without the record layer.
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "time/period.hpp"
#include "utils/enumrecord.hpp"

#include <fmt/format.h>

namespace jorvane::utils::record {

namespace {

constexpr std::string_view date_format = "%Y-%m-%d";
constexpr std::string_view date_expected = "a date string in the format %Y-%m-%d";
constexpr std::string_view period_expected = "a string in the format like 1Y or 1Y6M";

// The parser's error with the text it could not read and the form it reads;
// a record holding the value adds the field.
ReadError refused(const Input& in, const JVError& error, std::string_view text, std::string_view expected) {
  ReadError out = in.error(fmt::format("{}: '{}', expected {}", error.to_string(), text, expected));
  out.wants_field = true;
  return out;
}

}  // namespace

ReadResult<time::Date> Record<time::Date>::read(const Input& in) {
  const std::string text = JV_TRY(in.string(date_expected));
  auto date = time::Date::from_str(text, date_format);
  if (!date) return std::unexpected(refused(in, date.error(), text, date_expected));
  return *date;
}

json::Value Record<time::Date>::write(const time::Date& value) { return json::Value(value.to_string()); }

ReadResult<time::Period> Record<time::Period>::read(const Input& in) {
  const std::string text = JV_TRY(in.string(period_expected));
  auto period = time::Period::from_str(text);
  if (!period) return std::unexpected(refused(in, period.error(), text, period_expected));
  return *period;
}

json::Value Record<time::Period>::write(const time::Period& value) { return json::Value(value.to_string()); }

ReadResult<time::Frequency> Record<time::Frequency>::read(const Input& in) {
  return read_enum(in, time::frequency_table);
}

json::Value Record<time::Frequency>::write(const time::Frequency& value) {
  return json::Value(time::name(value));
}

json::Value Record<time::BusinessDayConvention>::write(const time::BusinessDayConvention& value) {
  return json::Value(time::name(value));
}

json::Value Record<time::DateGenerationRule>::write(const time::DateGenerationRule& value) {
  return json::Value(time::name(value));
}

ReadResult<time::DayCounter> Record<time::DayCounter>::read(const Input& in) {
  return read_enum(in, time::day_counter_table);
}

json::Value Record<time::DayCounter>::write(const time::DayCounter& value) { return json::Value(value.name()); }

}  // namespace jorvane::utils::record
