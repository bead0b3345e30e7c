// Conversions between Python values and library values: the argument
// converters every method uses for dates, periods, calendars, indices,
// requests and enumeration values; records read from Python values and JSON
// files; and the turning of library failures into JorvaneError.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/requestkind.hpp"
#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "enums.hpp"
#include "indices/marketindex.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/period.hpp"
#include "toolkit/py.hpp"
#include "toolkit/pyinput.hpp"
#include "utils/function_ref.hpp"
#include "utils/json.hpp"
#include "utils/record.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::py::conv {

// ---- failures ----

// JorvaneError carrying the failure's display text.
[[nodiscard]] PendingError jv_err(utils::JVError error);
[[nodiscard]] PendingError jv_err(utils::record::ReadError error);

// The library's cancellation poll, its stop worded as the library words it
// (the caller's entry then raises the interrupt in its place).
[[nodiscard]] PyResult<void> stop_requested();

// A curve's answer handed back only when it is a finite number: an
// invalid-value JorvaneError "{what} at {at} is not finite" otherwise.
[[nodiscard]] PyResult<double> finite_curve_value(double value, std::string_view what, std::string_view at);

// SipHash-1-3 with a zero key, read as signed and with -1 made -2: a hash that
// is the same in every process.
[[nodiscard]] std::int64_t stable_hash(std::span<const unsigned char> bytes);

// ---- argument converters ----

// The "%Y-%m-%d" text of three numbers as given: the year with at least four
// digits, a sign in front outside 0 to 9999 as the date parser reads it.
[[nodiscard]] std::string iso_date_text(std::int64_t year, std::uint64_t month, std::uint64_t day);

[[nodiscard]] PyResult<time::Date> extract_date(PyObject* object);
// As above; a text that does not parse is named in the message with `argument`.
[[nodiscard]] PyResult<time::Date> extract_named_date(PyObject* object, std::string_view argument);
// The library's date-parsing text, then the text given and the argument it came as (when named).
[[nodiscard]] PendingError date_parse_error(const utils::JVError& error, std::string_view text,
                                            std::string_view argument = {});
[[nodiscard]] PyResult<time::Period> extract_period(PyObject* object);
// Refuses an object that is neither a Calendar nor a str with the interpreter's TypeError.
[[nodiscard]] PyResult<time::Calendar> extract_calendar(PyObject* object);
[[nodiscard]] PyResult<indices::MarketIndex> extract_market_index(PyObject* object);
// The items of the caller's sequence; the first that fails ends the conversion.
[[nodiscard]] PyResult<std::vector<core::Request>> extract_requests(std::span<PyObject* const> items);

[[nodiscard]] PyResult<currencies::Currency> extract_currency(PyObject* object);
[[nodiscard]] PyResult<time::Frequency> extract_frequency(PyObject* object);
[[nodiscard]] PyResult<time::TimeUnit> extract_time_unit(PyObject* object);
[[nodiscard]] PyResult<rates::Compounding> extract_compounding(PyObject* object);
[[nodiscard]] PyResult<time::DayCounter> extract_day_counter(PyObject* object);
[[nodiscard]] PyResult<time::BusinessDayConvention> extract_business_day_convention(PyObject* object);
[[nodiscard]] PyResult<time::DateGenerationRule> extract_date_generation_rule(PyObject* object);
// The member's position: the product classes decide what it sets.
[[nodiscard]] PyResult<std::uint8_t> extract_payment_structure(PyObject* object);
[[nodiscard]] PyResult<instruments::EuroOptionType> extract_option_type(PyObject* object);
// A number (absolute), "ATM" in any letter case, or the tagged dict of the
// library strike; no range or finiteness check.
[[nodiscard]] PyResult<volatility::Strike> extract_strike(PyObject* object);
[[nodiscard]] PyResult<instruments::CapFloorType> extract_cap_floor_type(PyObject* object);
[[nodiscard]] PyResult<instruments::CapletFloorletType> extract_caplet_floorlet_type(PyObject* object);
[[nodiscard]] PyResult<instruments::SwaptionType> extract_swaption_type(PyObject* object);
[[nodiscard]] PyResult<quotes::ScenarioType> extract_scenario_type(PyObject* object);
[[nodiscard]] PyResult<quotes::Level> extract_level(PyObject* object);
[[nodiscard]] PyResult<core::Side> extract_side(PyObject* object);

// ---- records ----

// The value with the module's own objects replaced by their record forms and
// every dict, list and tuple copied (tuples become lists).
[[nodiscard]] PyResult<Ref> normalize_input(PyObject* value, std::string_view label);

// "invalid {label}: {message}".
[[nodiscard]] PendingError invalid_record(std::string_view label, const utils::record::ReadError& error);

// Normalizes the value and hands it to `read`, beneath the re-entry bound:
// reading runs Python code (a dataclass's fields, a key's hash, a number's
// own conversion) that may call the module again.
[[nodiscard]] PyResult<void> read_py(PyObject* value, std::string_view label,
                                     utils::FunctionRef<PyResult<void>(const PyInput&)> read);

// Reads a record from a Python value: "invalid {label}: {message}".
template <class T>
[[nodiscard]] PyResult<T> from_py(PyObject* value, std::string_view label) {
  std::optional<T> out;
  JV_CHECK(read_py(value, label, [&](const PyInput& in) -> PyResult<void> {
    auto read = utils::record::Record<T>::read(in);
    if (!read) {
      return std::unexpected(invalid_record(label, read.error()));
    }
    out.emplace(std::move(*read));
    return {};
  }));
  return std::move(*out);
}
// Any JSON value.
template <>
[[nodiscard]] PyResult<utils::json::Value> from_py<utils::json::Value>(PyObject* value, std::string_view label);

// The whole file as UTF-8 text: "cannot read {label} file '{path}': {message}".
[[nodiscard]] PyResult<std::string> read_text_file(std::string_view path, std::string_view label);

// Reads a record from a JSON file: "invalid {label} in '{path}': {message}".
template <class T>
[[nodiscard]] PyResult<T> from_json_file(std::string_view path, std::string_view label) {
  const std::string text = JV_TRY(read_text_file(path, label));
  auto read = utils::record::from_json_text<T>(text);
  if (!read) {
    return std::unexpected(
        JorvaneError::new_err(fmt::format("invalid {} in '{}': {}", label, path, read.error().message)));
  }
  return std::move(*read);
}
template <>
[[nodiscard]] PyResult<utils::json::Value> from_json_file<utils::json::Value>(std::string_view path,
                                                                              std::string_view label);

// The records of a configuration file or list: an array of records, an
// object whose only member is such an array (whatever its key), or a single
// record; the first record that fails ends the reading, "invalid {label}: {message}".
template <class T>
[[nodiscard]] PyResult<std::vector<T>> list_from_value(const utils::json::Value& value, std::string_view label) {
  using Kind = utils::json::Value::Kind;
  const utils::json::Value* items = &value;
  if (value.kind() == Kind::Object && value.as_object().size() == 1 &&
      value.as_object().front().value.kind() == Kind::Array) {
    items = &value.as_object().front().value;
  }
  auto read_one = [&](const utils::json::Value& record) -> PyResult<T> {
    auto read = utils::record::from_json_value<T>(record);
    if (!read) return std::unexpected(invalid_record(label, read.error()));
    return std::move(*read);
  };
  std::vector<T> out;
  if (items->kind() != Kind::Array) {
    out.push_back(JV_TRY(read_one(*items)));
    return out;
  }
  out.reserve(items->as_array().size());
  for (const utils::json::Value& record : items->as_array()) out.push_back(JV_TRY(read_one(record)));
  return out;
}

// Reads one text as a JSON string with T's reader: "invalid {label} '{text}': {message}".
template <class T>
[[nodiscard]] PyResult<T> parse_str_enum(std::string_view text, std::string_view label) {
  auto read = utils::record::from_json_value<T>(utils::json::Value(text));
  if (!read) {
    return std::unexpected(
        JorvaneError::new_err(fmt::format("invalid {} '{}': {}", label, text, read.error().message)));
  }
  return std::move(*read);
}

// A library record written as Python objects by the dict writer.
template <class T>
[[nodiscard]] PyResult<Ref> write_py(const T& value) {
  return to_py(utils::record::Record<T>::write(value));
}

// A pandas DataFrame of the named columns, in the order given.
[[nodiscard]] PyResult<Ref> dataframe(std::span<const std::pair<std::string, Ref>> columns);

}  // namespace jorvane::py::conv
