/*
 * Converts Python arguments, records and JSON files into library values, and reports failures as
 * pending Python errors. The extractors accept an object of the matching class or enumeration or
 * its text, and some also a dict, a number or a date-like object. Records take a longer way:
 * read_py has normalize rewrite the value in terms of plain dicts, lists and strings, then lends
 * the result to a reading callback. A Python exception raised on the way must be fetched or
 * cleared before the next result is returned. A byte hash and a pandas table builder complete the
 * set.
 */
#include "conv.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "rates/yieldtermstructure/tenorbasedzeroratetermstructure.hpp"
#include "rates/yieldtermstructure/zeroratetermstructure.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/entry.hpp"
#include "utils/cancellation.hpp"
#include "utils/jsonfile.hpp"

namespace jorvane::py::conv {

namespace {

using utils::json::Value;

// Used for strings and for the text made from date-like objects, so both go through the same
// parser.
constexpr std::string_view iso_format = "%Y-%m-%d";

// As deep as the JSON reader nests.
constexpr int kMaxNesting = 128;

PyResult<std::string> given_type(PyObject* object) { return type_name(object); }

// If the type's name cannot be read, that error takes the place of the refusal. It returns the
// bare error, so callers wrap it in std::unexpected.
PendingError refused(std::string_view message, PyObject* object) {
  auto name = given_type(object);
  if (!name) return std::move(name).error();
  return JorvaneError::new_err(fmt::format("{}, got {}", message, *name));
}

// The argument name serves the error message only and may be empty.
PyResult<time::Date> parse_iso_date(std::string_view text, std::string_view argument) {
  auto date = time::Date::from_str(text, iso_format);
  if (!date) return std::unexpected(date_parse_error(date.error(), text, argument));
  return *date;
}

// An integer attribute within [min, max], or none (the failure is dropped).
std::optional<std::int64_t> integer_attribute(PyObject* object, const char* name, std::int64_t min,
                                              std::int64_t max) {
  // A missing attribute gives null with an exception pending, which the clearing at the end
  // removes.
  Ref value = Ref::steal(PyObject_GetAttrString(object, name));
  // Only objects with `__index__` qualify: an int or an integer-like type passes, while the float
  // 2024.0 counts as no value.
  if (value && PyIndex_Check(value.get())) {
    int overflow = 0;
    Ref index = Ref::steal(PyNumber_Index(value.get()));
    if (index) {
      const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
      // -1 is both a valid number and the error signal, so it counts as a failure only with an
      // exception pending. Overflow is reported apart and raises nothing: 2**70 sets the overflow
      // flag and is dropped here.
      if (!(v == -1 && PyErr_Occurred()) && overflow == 0 && v >= min && v <= max) return v;
    }
  }
  PyErr_Clear();
  return std::nullopt;
}

// A member of the enumeration is tried first, then text, which enums::parse judges with its own
// error. Other types are refused; for "currency" the message starts "invalid currency: expected a
// currency enum or string".
template <EnumClass C>
PyResult<enums::library_t<C>> extract_enum(PyObject* object, std::string_view what) {
  if (auto position = enums::position_of(C, object)) return enums::library_value<C>(*position);
  if (PyUnicode_Check(object)) {
    const std::string_view text = JV_TRY(unicode_text(object, what));
    return enums::library_value<C>(JV_TRY(enums::parse(C, text)));
  }
  return std::unexpected(refused(fmt::format("invalid {0}: expected a {0} enum or string", what), object));
}

// b must lie between 1 and 63, since shifting a 64-bit value by 64 is undefined. The callers pass
// 13 to 32.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// One SipHash round. The additions are meant to wrap, which unsigned arithmetic defines, and later
// lines read words that earlier ones changed, so the statements cannot be reordered.
void sip_round(std::array<std::uint64_t, 4>& v) {
  v[0] += v[1];
  v[1] = rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = rotl(v[0], 32);
  v[2] += v[3];
  v[3] = rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = rotl(v[2], 32);
}

// Declared ahead because normalize and the two container functions below call each other.
PyResult<Ref> normalize(PyObject* value, int depth, std::string_view label);

PyResult<Ref> normalize_items(PyObject* dict, int depth, std::string_view label) {
  // A snapshot: storing a key may run the key's own hash and equality.
  Ref items = JV_TRY(own(PyDict_Items(dict)));
  Ref out = JV_TRY(own(PyDict_New()));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    // Polled for each entry, so that a large input can be interrupted. The partly filled dict is
    // released on return.
    JV_CHECK(stop_requested());
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    Ref key = JV_TRY(normalize(PyTuple_GET_ITEM(pair, 0), depth + 1, label));
    Ref item = JV_TRY(normalize(PyTuple_GET_ITEM(pair, 1), depth + 1, label));
    // A tuple used as a key has become a list by now and cannot be hashed, so the insertion fails
    // and Python's own error is passed on.
    if (PyDict_SetItem(out.get(), key.get(), item.get()) < 0) return std::unexpected(PendingError::fetch());
  }
  return out;
}

// Lists and tuples both come out as lists. Working from a tuple keeps the items alive and their
// number fixed, even if Python code run during the conversion changes the original list.
PyResult<Ref> normalize_sequence(PyObject* sequence, int depth, std::string_view label) {
  Ref items = JV_TRY(own(PySequence_Tuple(sequence)));
  const Py_ssize_t n = PyTuple_GET_SIZE(items.get());
  Ref out = JV_TRY(own(PyList_New(n)));
  for (Py_ssize_t i = 0; i < n; ++i) {
    JV_CHECK(stop_requested());
    Ref item = JV_TRY(normalize(PyTuple_GET_ITEM(items.get(), i), depth + 1, label));
    // The list takes over the reference, hence the release. PyDict_SetItem above takes references
    // of its own, so there the locals keep theirs.
    PyList_SET_ITEM(out.get(), i, item.release());
  }
  return out;
}

// A dataclass instance reads as the dict of its fields, in field order.
PyResult<Ref> dataclass_items(PyObject* value) {
  // Goes through the module's `fields` function, which leaves out class variables and init-only
  // pseudo-fields.
  Ref module = JV_TRY(own(PyImport_ImportModule("dataclasses")));
  Ref fields = JV_TRY(own(PyObject_CallMethod(module.get(), "fields", "O", value)));
  Ref items = JV_TRY(own(PySequence_Tuple(fields.get())));
  Ref out = JV_TRY(own(PyDict_New()));
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
    Ref name = JV_TRY(own(PyObject_GetAttrString(PyTuple_GET_ITEM(items.get(), i), "name")));
    // The value is stored as it is. Normalizing it is left to the caller, which passes the
    // finished dict to normalize_items.
    Ref item = JV_TRY(own(PyObject_GetAttr(value, name.get())));
    if (PyDict_SetItem(out.get(), name.get(), item.get()) < 0) return std::unexpected(PendingError::fetch());
  }
  return out;
}

// The class itself also carries the marker attribute, so types are excluded first. Looking on the
// type keeps an object that merely has an instance attribute of that name from counting as a
// dataclass.
bool is_dataclass_instance(PyObject* value) {
  return !PyType_Check(value) && PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)),
                                                        "__dataclass_fields__") == 1;
}

PyResult<Ref> normalize(PyObject* value, int depth, std::string_view label) {
  // The outermost value has depth 0. A number inside 128 nested lists sits at depth 128 and
  // passes, and one more list makes it fail. The same limit ends the recursion for a list that
  // contains itself.
  if (depth > kMaxNesting) {
    // The JSON road's refusal, so that a dict and its JSON text fail alike.
    return std::unexpected(JorvaneError::new_err(fmt::format("invalid {}: recursion limit exceeded", label)));
  }
  // Members of every enumeration class but SwaptionType become their names.
  for (std::size_t c = 0; c + 1 < enum_class_count; ++c) {
    // The loop bound leaves out the last class, so the exception for SwaptionType holds only while
    // it stays last in EnumClass.
    const auto cls = static_cast<EnumClass>(c);
    if (auto position = enums::position_of(cls, value)) return into_py(enums::member_names(cls)[*position]);
  }
  if (const auto* index = instance_of<indices::MarketIndex>(value)) return write_py(*index);
  if (const auto* date = instance_of<time::Date>(value)) return into_py(date->to_string());
  if (const auto* period = instance_of<time::Period>(value)) return into_py(period->to_string());
  if (const auto* curve = instance_of<rates::ZeroRateTermStructure<double>>(value)) return write_py(*curve);
  if (const auto* curve = instance_of<rates::TenorBasedZeroRateTermStructure>(value)) return write_py(*curve);
  if (PyDict_Check(value)) return normalize_items(value, depth, label);
  if (is_dataclass_instance(value)) {
    Ref items = JV_TRY(dataclass_items(value));
    // The depth is not raised for the step from object to dict, so a dataclass uses up one level,
    // just as the equivalent dict would.
    return normalize_items(items.get(), depth, label);
  }
  if (PyList_Check(value) || PyTuple_Check(value)) return normalize_sequence(value, depth, label);
  // Numbers, strings, None and unknown objects pass through unchanged, and it is left to the
  // reader to accept or refuse them.
  return Ref::borrow(value);
}

}  // namespace

// ---- failures ----

PendingError jv_err(utils::JVError error) { return JorvaneError::from_jv(error); }

PendingError jv_err(utils::record::ReadError error) { return JorvaneError::new_err(std::move(error.message)); }

// Turns a cancellation reported by the library into a pending Python error, so that loops can
// leave through JV_CHECK.
PyResult<void> stop_requested() {
  if (auto polled = utils::poll_cancellation(); !polled) return std::unexpected(jv_err(std::move(polled).error()));
  return {};
}

// NaN and both infinities are errors. The two texts only word the message.
PyResult<double> finite_curve_value(double value, std::string_view what, std::string_view at) {
  if (std::isfinite(value)) return value;
  return std::unexpected(jv_err(utils::JVError::invalid_value(fmt::format("{} at {} is not finite", what, at))));
}

// The result depends on the bytes alone, so equal input gives the same hash in another process,
// unlike Python's randomized string hash.
std::int64_t stable_hash(std::span<const unsigned char> bytes) {
  std::array<std::uint64_t, 4> v{0x736f6d6570736575ULL, 0x646f72616e646f6dULL, 0x6c7967656e657261ULL,
                                 0x7465646279746573ULL};
  const std::size_t n = bytes.size();
  // The length rounded down to a multiple of 8: for 13 bytes it is 8, which leaves 5 for the
  // closing word.
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // The first byte goes to the lowest bits whatever the machine's byte order, and no unaligned
    // word is read.
    for (std::size_t k = 0; k < 8; ++k) m |= std::uint64_t{bytes[i + k]} << (8 * k);
    v[3] ^= m;
    sip_round(v);
    v[0] ^= m;
  }
  // The length modulo 256 takes the top byte, and the at most 7 remaining bytes fill the lower 56
  // bits, so they cannot overlap. This word is mixed in even when nothing remains, which tells an
  // empty input from a single zero byte.
  std::uint64_t last = std::uint64_t{n & 0xFF} << 56;
  for (std::size_t k = 0; whole + k < n; ++k) last |= std::uint64_t{bytes[whole + k]} << (8 * k);
  v[3] ^= last;
  sip_round(v);
  v[0] ^= last;
  v[2] ^= 0xFF;
  for (int r = 0; r < 3; ++r) sip_round(v);
  const auto hash = static_cast<std::int64_t>(v[0] ^ v[1] ^ v[2] ^ v[3]);
  // CPython reserves -1 as the error result of a hash function, so that value is moved to -2.
  return hash == -1 ? -2 : hash;
}

// ---- argument converters ----

std::string iso_date_text(std::int64_t year, std::uint64_t month, std::uint64_t day) {
  // Longer years get a plus sign, as in "+12024-01-05", while shorter ones are padded to four
  // digits, so 824 gives "0824".
  if (year > 9999) return fmt::format("+{}-{:02}-{:02}", year, month, day);
  return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

PendingError date_parse_error(const utils::JVError& error, std::string_view text, std::string_view argument) {
  if (argument.empty()) return JorvaneError::new_err(fmt::format("{}: '{}'", error.to_string(), text));
  return JorvaneError::new_err(fmt::format("{}: '{}' given as {}", error.to_string(), text, argument));
}

PyResult<time::Date> extract_date(PyObject* object) { return extract_named_date(object, {}); }

// Tries a Date, then a string, then anything with integer year, month and day attributes. A
// datetime.datetime passes the last test too, and its time of day is dropped.
PyResult<time::Date> extract_named_date(PyObject* object, std::string_view argument) {
  if (const auto* date = instance_of<time::Date>(object)) return *date;
  if (PyUnicode_Check(object)) return parse_iso_date(JV_TRY(unicode_text(object, "date")), argument);
  constexpr std::int64_t u32_max = std::numeric_limits<std::uint32_t>::max();
  const auto year = integer_attribute(object, "year", std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max());
  const auto month = integer_attribute(object, "month", 0, u32_max);
  const auto day = integer_attribute(object, "day", 0, u32_max);
  // Tests whether the values are present, not whether they are nonzero: a year of 0 gets as far as
  // the parser.
  if (!year || !month || !day) {
    return std::unexpected(
        refused("invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date", object));
  }
  // Read through the parser so that an impossible day gives its message.
  return parse_iso_date(iso_date_text(*year, static_cast<std::uint64_t>(*month), static_cast<std::uint64_t>(*day)),
                        argument);
}

PyResult<time::Period> extract_period(PyObject* object) {
  if (const auto* period = instance_of<time::Period>(object)) return *period;
  if (PyUnicode_Check(object)) return parse_str_enum<time::Period>(JV_TRY(unicode_text(object, "period")), "period");
  return std::unexpected(refused("invalid period: expected a Period or string like '5Y'", object));
}

PyResult<time::Calendar> extract_calendar(PyObject* object) {
  if (const auto* calendar = instance_of<time::Calendar>(object)) return *calendar;
  // A wrong type raises TypeError here, unlike the other extractors, which use the library's error
  // through refused.
  if (!PyUnicode_Check(object)) {
    const std::string name = JV_TRY(given_type(object));
    return std::unexpected(PendingError::type_error(fmt::format("'{}' object is not an instance of 'str'", name)));
  }
  auto calendar = time::Calendar::try_from(JV_TRY(unicode_text(object, "calendar")));
  if (!calendar) return std::unexpected(jv_err(std::move(calendar).error()));
  return std::move(*calendar);
}

PyResult<indices::MarketIndex> extract_market_index(PyObject* object) {
  if (const auto* index = instance_of<indices::MarketIndex>(object)) return *index;
  if (PyUnicode_Check(object)) {
    return parse_str_enum<indices::MarketIndex>(JV_TRY(unicode_text(object, "market index")), "market index");
  }
  // A dict is read as a record, so its content is normalized first.
  if (PyDict_Check(object)) return from_py<indices::MarketIndex>(object, "market index");
  return std::unexpected(
      refused("invalid market index: expected a MarketIndex, string, or native tagged dict", object));
}

// Keeps order and duplicates, and the first bad item fails the whole list. An empty span gives an
// empty vector, so a default request has to come from the caller.
PyResult<std::vector<core::Request>> extract_requests(std::span<PyObject* const> items) {
  std::vector<core::Request> requests;
  requests.reserve(items.size());
  for (PyObject* item : items) {
    if (auto position = enums::position_of(EnumClass::Request, item)) {
      requests.push_back(enums::library_value<EnumClass::Request>(*position));
    } else if (PyUnicode_Check(item)) {
      const std::size_t position = JV_TRY(enums::parse(EnumClass::Request, JV_TRY(unicode_text(item, "request"))));
      requests.push_back(enums::library_value<EnumClass::Request>(position));
    } else {
      return std::unexpected(refused("invalid request: expected a Request enum or string", item));
    }
  }
  return requests;
}

// This and the similar wrappers below fix the enumeration class and the noun used in the error
// messages.
PyResult<currencies::Currency> extract_currency(PyObject* object) {
  return extract_enum<EnumClass::Currency>(object, "currency");
}
PyResult<time::Frequency> extract_frequency(PyObject* object) {
  return extract_enum<EnumClass::Frequency>(object, "frequency");
}
PyResult<time::TimeUnit> extract_time_unit(PyObject* object) {
  return extract_enum<EnumClass::TimeUnit>(object, "time unit");
}
PyResult<rates::Compounding> extract_compounding(PyObject* object) {
  return extract_enum<EnumClass::Compounding>(object, "compounding");
}
PyResult<time::DayCounter> extract_day_counter(PyObject* object) {
  return extract_enum<EnumClass::DayCounter>(object, "day counter");
}
PyResult<time::BusinessDayConvention> extract_business_day_convention(PyObject* object) {
  return extract_enum<EnumClass::BusinessDayConvention>(object, "business day convention");
}
PyResult<time::DateGenerationRule> extract_date_generation_rule(PyObject* object) {
  return extract_enum<EnumClass::DateGenerationRule>(object, "date generation rule");
}
PyResult<std::uint8_t> extract_payment_structure(PyObject* object) {
  return extract_enum<EnumClass::PaymentStructure>(object, "payment structure");
}
PyResult<instruments::EuroOptionType> extract_option_type(PyObject* object) {
  return extract_enum<EnumClass::OptionType>(object, "option type");
}
PyResult<volatility::Strike> extract_strike(PyObject* object) {
  // Whatever the interpreter's float conversion accepts: float, int, bool, __float__ or __index__.
  const PyNumberMethods* number = Py_TYPE(object)->tp_as_number;
  // A str has neither number slot, so the text "1.5" is not read as a number and is refused
  // further down.
  if (PyFloat_Check(object) || (number != nullptr && (number->nb_float != nullptr || number->nb_index != nullptr))) {
    // A conversion that raises (an int no double holds) keeps the interpreter's error.
    const double level = PyFloat_AsDouble(object);
    // -1.0 is also a valid level, so only a pending exception marks a failure.
    if (level == -1.0 && PyErr_Occurred() != nullptr) return std::unexpected(PendingError::fetch());
    return volatility::Strike::absolute(level);
  }
  if (PyUnicode_Check(object)) {
    const std::string_view text = JV_TRY(unicode_text(object, "strike"));
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Only the letters A to Z are folded, whatever the locale: "Atm" matches and " atm" does not.
    // Other text falls through to the refusal at the end.
    if (std::ranges::equal(text, std::string_view("atm"), {}, lower)) return volatility::Strike::atm();
  } else if (PyDict_Check(object)) {
    return from_py<volatility::Strike>(object, "strike");
  }
  return std::unexpected(refused("invalid strike: expected a float, 'ATM', or native tagged dict", object));
}
PyResult<instruments::CapFloorType> extract_cap_floor_type(PyObject* object) {
  return extract_enum<EnumClass::CapFloorType>(object, "cap/floor type");
}
PyResult<instruments::CapletFloorletType> extract_caplet_floorlet_type(PyObject* object) {
  return extract_enum<EnumClass::CapletFloorletType>(object, "caplet/floorlet type");
}
PyResult<instruments::SwaptionType> extract_swaption_type(PyObject* object) {
  return extract_enum<EnumClass::SwaptionType>(object, "swaption type");
}
PyResult<quotes::ScenarioType> extract_scenario_type(PyObject* object) {
  return extract_enum<EnumClass::ScenarioType>(object, "scenario type");
}
PyResult<quotes::Level> extract_level(PyObject* object) {
  return extract_enum<EnumClass::Level>(object, "quote level");
}
PyResult<core::Side> extract_side(PyObject* object) { return extract_enum<EnumClass::Side>(object, "side"); }

// ---- records ----

PyResult<Ref> normalize_input(PyObject* value, std::string_view label) { return normalize(value, 0, label); }

PendingError invalid_record(std::string_view label, const utils::record::ReadError& error) {
  return JorvaneError::new_err(fmt::format("invalid {}: {}", label, error.message));
}

// The normalized object belongs to this function and is only lent to the callback, which must not
// keep the PyInput after it returns.
PyResult<void> read_py(PyObject* value, std::string_view label,
                       utils::FunctionRef<PyResult<void>(const PyInput&)> read) {
  Entry entry = JV_TRY(Entry::enter());
  Ref normalized = JV_TRY(normalize_input(value, label));
  return read(PyInput(normalized.get()));
}

template <>
PyResult<Value> from_py<Value>(PyObject* value, std::string_view label) {
  // read_py returns no value, so the callback leaves its result here. Past the check the optional
  // is filled, because the callback fails in the one case where it does not set it.
  std::optional<Value> out;
  JV_CHECK(read_py(value, label, [&](const PyInput& in) -> PyResult<void> {
    auto read = read_json_value(in);
    if (!read) {
      return std::unexpected(invalid_record(label, read.error()));
    }
    out.emplace(std::move(*read));
    return {};
  }));
  return std::move(*out);
}

PyResult<std::string> read_text_file(std::string_view path, std::string_view label) {
  // Ctrl-C during a slow read stops it with the interpreter's KeyboardInterrupt.
  auto text = utils::json::read_json_text(path, [] { return PyErr_CheckSignals() != 0; });
  // Comes before the test of the result: an interrupt also stops the read, and would otherwise be
  // reported as a file that cannot be read.
  if (PyErr_Occurred()) return std::unexpected(PendingError::fetch());
  if (!text) {
    return std::unexpected(
        JorvaneError::new_err(fmt::format("cannot read {} file '{}': {}", label, path, text.error().message())));
  }
  return std::move(*text);
}

template <>
PyResult<Value> from_json_file<Value>(std::string_view path, std::string_view label) {
  // A file that cannot be read keeps that function's message, and the one below is for text that
  // was read but is not valid JSON.
  const std::string text = JV_TRY(read_text_file(path, label));
  auto parsed = utils::json::parse(text);
  if (!parsed) {
    return std::unexpected(
        JorvaneError::new_err(fmt::format("invalid {} in '{}': {}", label, path, parsed.error().message)));
  }
  return std::move(*parsed);
}

namespace {

// Whether a failed import found no module `name` at all: an ImportError that
// names it (nothing installed, or a None in sys.modules). A Ctrl-C, an error
// raised while the module ran or a module it imports missing is not that.
bool module_missing(const PendingError& failure, const char* name) {
  PyObject* error = failure.fetched();
  if (error == nullptr || PyErr_GivenExceptionMatches(error, PyExc_ImportError) == 0) return false;
  // With pandas installed but a module it needs missing, this attribute names the other module, so
  // the comparison below fails and the original error is shown.
  Ref missing = Ref::steal(PyObject_GetAttrString(error, "name"));
  if (!missing) {
    PyErr_Clear();
    return false;
  }
  // The attribute can be None, so its type is checked before the text is compared.
  return PyUnicode_Check(missing.get()) && PyUnicode_CompareWithASCIIString(missing.get(), name) == 0;
}

}  // namespace

// Imports pandas at the time of the call, so nothing else here depends on it. Columns keep the
// order of the span. If a name occurs twice, the later values replace the earlier ones.
PyResult<Ref> dataframe(std::span<const std::pair<std::string, Ref>> columns) {
  Ref pandas = Ref::steal(PyImport_ImportModule("pandas"));
  if (!pandas) {
    // Takes the exception out of the interpreter, so that module_missing can look up attributes
    // with none pending.
    PendingError failure = PendingError::fetch();
    if (!module_missing(failure, "pandas")) return std::unexpected(std::move(failure));
    return std::unexpected(JorvaneError::new_err("pandas is required for DataFrame results (pip install pandas)"));
  }
  Ref table = JV_TRY(own(PyDict_New()));
  for (const auto& [name, values] : columns) {
    Ref key = JV_TRY(into_py(name));
    if (PyDict_SetItem(table.get(), key.get(), values.get()) < 0) return std::unexpected(PendingError::fetch());
  }
  Ref make = JV_TRY(own(PyObject_GetAttrString(pandas.get(), "DataFrame")));
  // Errors from pandas itself, such as for columns of unequal length, are passed on as they are.
  return own(PyObject_CallOneArg(make.get(), table.get()));
}

}  // namespace jorvane::py::conv
