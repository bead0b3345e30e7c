/*
 * Converts Python arguments into library values for the product classes, and writes a calendar
 * back out as JSON. A calendar given as a dict is read in two stages: its name yields a base
 * calendar, and its holiday lists are then put on a rebuilt calendar of the same kind. Writing
 * picks the plain name or the dict form by whether there are holiday overrides, and both forms are
 * ones the reader takes.
 */
#include "convert.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame.hpp"
#include "time/calendars/jointcalendar.hpp"

namespace jorvane::py::products {

// The cast carries the numeric value across, so reordering either enumeration alone would silently
// change which structure a member means.
PyResult<instruments::PaymentStructure> extract_payment_structure(PyObject* object) {
  // The Python members stand in the library's order.
  return static_cast<instruments::PaymentStructure>(JV_TRY(conv::extract_payment_structure(object)));
}

PyResult<double> number_arg_or(const Args& args, std::string_view name, double fallback) {
  return noted(args.f64_or(name, fallback), name);
}

namespace {

using time::Calendar;
using time::HolidaySets;

PendingError calendar_error(std::string_view message) {
  return JorvaneError::new_err(fmt::format("invalid calendar: {}", message));
}

// The same kind (and market, or members and rule) with these holiday sets.
PyResult<Calendar> with_holidays(const Calendar& calendar, HolidaySets sets) {
  return std::visit(
      [&](const auto& kind) -> PyResult<Calendar> {
        using K = std::decay_t<decltype(kind)>;
        // A joint calendar is rebuilt through create, which can refuse; the other kinds are
        // constructed directly, with their market where the constructor takes one. Just one branch
        // runs per visit, so moving `sets` in each is fine.
        if constexpr (std::is_same_v<K, time::JointCalendar>) {
          auto joint = time::JointCalendar::create(kind.calendars(), kind.rule(), std::move(sets));
          if (!joint) return std::unexpected(conv::jv_err(std::move(joint).error()));
          return Calendar(std::move(*joint));
        } else if constexpr (requires { K(kind.market(), std::move(sets)); }) {
          return Calendar(K(kind.market(), std::move(sets)));
        } else {
          return Calendar(K(std::move(sets)));
        }
      },
      calendar.kind());
}

PyResult<time::DateSet> read_dates(PyObject* list, std::string_view key) {
  if (!PyList_Check(list)) return std::unexpected(calendar_error(fmt::format("`{}` must be a list of dates", key)));
  time::DateSet out;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    // The first element that is not a date ends the whole read with its error.
    out.insert(JV_TRY(conv::extract_date(PyList_GET_ITEM(list, i))));
  }
  return out;
}

PyResult<Calendar> calendar_from_dict(PyObject* dict) {
  // Base and sets are collected separately and joined after the loop, so the dict's key order does
  // not matter.
  std::optional<Calendar> base;
  HolidaySets sets;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    // A key that is not a str gets a name matching no field, and so ends in the unknown-field
    // error.
    const std::string_view name = PyUnicode_Check(key) ? JV_TRY(unicode_text(key, "calendar")) : std::string_view{};
    if (name == "name") {
      base = JV_TRY(conv::extract_calendar(value));
    } else if (name == "added_holidays") {
      sets.added = JV_TRY(read_dates(value, name));
    } else if (name == "removed_holidays") {
      sets.removed = JV_TRY(read_dates(value, name));
    } else {
      return std::unexpected(
          calendar_error("unknown field, expected one of `name`, `added_holidays`, `removed_holidays`"));
    }
  }
  if (!base) return std::unexpected(calendar_error("missing field `name`"));
  return with_holidays(*base, std::move(sets));
}

utils::json::Value sorted_dates(const time::DateSet& set) {
  std::vector<time::Date> dates(set.begin(), set.end());
  // Sorting keeps the output independent of the set's own iteration order.
  std::sort(dates.begin(), dates.end());
  utils::json::Array out;
  for (const time::Date& d : dates) out.emplace_back(d.to_string());
  return out;
}

}  // namespace

PyResult<Calendar> extract_bond_calendar(PyObject* object) {
  if (PyDict_Check(object)) return calendar_from_dict(object);
  return conv::extract_calendar(object);
}

utils::json::Value calendar_json(const Calendar& calendar) {
  const time::DateSet added = calendar.added_holidays();
  const time::DateSet removed = calendar.removed_holidays();
  if (added.empty() && removed.empty()) return calendar.impl_name();
  utils::json::Value out;
  // Once either set has dates both lists are written, the other one as an empty list.
  out.insert("added_holidays", sorted_dates(added));
  out.insert("name", calendar.impl_name());
  out.insert("removed_holidays", sorted_dates(removed));
  return out;
}

}  // namespace jorvane::py::products
