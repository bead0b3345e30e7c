// Argument readers the product classes share beyond the frame's primitives:
// optional terms converted only when given, and the enumeration names that
// the bonds' dict forms write.
#pragma once

#include <optional>
#include <string_view>

#include "../conv.hpp"
#include "../enums.hpp"
#include "instruments/cashflows/makeleg.hpp"
#include "time/calendar.hpp"
#include "toolkit/args.hpp"
#include "utils/json.hpp"

namespace jorvane::py::products {

// A library builder's product, or its error as JorvaneError.
template <class T>
[[nodiscard]] PyResult<T> built(utils::Result<T> result) {
  if (!result) return std::unexpected(conv::jv_err(std::move(result).error()));
  return std::move(*result);
}

// The same for the product of that identifier, which the error names: a
// builder's own texts ("Effective date must be before termination date") do not.
template <class T>
[[nodiscard]] PyResult<T> built(utils::Result<T> result, std::string_view identifier) {
  if (!result) {
    return std::unexpected(conv::jv_err(std::move(result).error().context(fmt::format("building '{}'", identifier))));
  }
  return std::move(*result);
}

// Replaces `field` with the converted argument when it is given and not None.
template <class T, class Convert>
[[nodiscard]] PyResult<void> convert_if_given(const Args& args, std::string_view name, T& field, Convert convert) {
  if (PyObject* value = args.optional(name)) field = JV_TRY(convert(value));
  return {};
}

// The converted argument when given and not None, else absent.
template <class Convert>
[[nodiscard]] auto convert_optional(const Args& args, std::string_view name, Convert convert)
    -> PyResult<std::optional<typename std::invoke_result_t<Convert, PyObject*>::value_type>> {
  using Value = typename std::invoke_result_t<Convert, PyObject*>::value_type;
  if (PyObject* value = args.optional(name)) return std::optional<Value>(JV_TRY(convert(value)));
  return std::optional<Value>{};
}

[[nodiscard]] PyResult<instruments::PaymentStructure> extract_payment_structure(PyObject* object);

// A bond's calendar: a Calendar, calendar text, or the dict form below.
[[nodiscard]] PyResult<time::Calendar> extract_bond_calendar(PyObject* object);
// The calendar's name text; with added or removed holidays the dict
// {"added_holidays", "name", "removed_holidays"} (dates ascending), so that a
// bond's dict form rebuilds the same schedule.
[[nodiscard]] utils::json::Value calendar_json(const time::Calendar& calendar);

// A number with a value default: absent gives the default, None is refused.
[[nodiscard]] PyResult<double> number_arg_or(const Args& args, std::string_view name, double fallback);

// The Python member name of a library enumeration value.
template <EnumClass C>
[[nodiscard]] std::string_view member_name(enums::library_t<C> value) {
  const auto& values = enums::Library<C>::values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == value) return enums::member_names(C)[i];
  }
  utils::abandon("library value without a member");
}

}  // namespace jorvane::py::products
