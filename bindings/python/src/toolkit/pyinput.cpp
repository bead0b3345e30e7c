/*
 * Reads Python objects through the record layer's Input interface and builds Python objects from
 * JSON value trees. A typed read checks or converts the object with the C API and returns the
 * value or a ReadError; elements, entries and variant wrap each child in a temporary PyInput and
 * pass it to the caller's visitor, which may read deeper. When a C API call fails, the pending
 * exception is turned into message text or cleared before the ReadError goes back. read_json_value
 * chooses the read by kind(), while to_py walks a tree the other way and reports failure as a
 * PendingError. The C API calls need an attached interpreter thread throughout.
 */
#include "pyinput.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

namespace jorvane::py {

using utils::json::Value;
using utils::record::ElementVisitor;
using utils::record::EntryVisitor;
using utils::record::Input;
using utils::record::InputKind;
using utils::record::ReadError;
using utils::record::ReadResult;
using utils::record::VariantVisitor;

namespace {

// As deep as the JSON reader nests; bounds every recursion over a tree.
constexpr int max_depth = 128;

// The bare std::unexpected converts to results of different value types, so one helper can end a
// read of a string, a number or nothing.
std::unexpected<ReadError> read_error(std::string message) { return std::unexpected(ReadError{std::move(message)}); }

// The UTF-8 of a new str reference, or the fallback (any error cleared).
std::string text_of(PyObject* new_str, std::string_view fallback) {
  // Takes ownership at once, so a caller can pass a C API result straight in; a null from a failed
  // call goes to the fallback.
  const Ref text = Ref::steal(new_str);
  if (text) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size)) {
      // Copied with its size because the buffer belongs to the str, which may be freed on return,
      // and because the text may hold embedded NULs.
      return std::string(data, static_cast<std::size_t>(size));
    }
  }
  // Reached after a null argument and also after a str without a UTF-8 form; either way no
  // exception may stay pending behind the fallback.
  PyErr_Clear();
  return std::string(fallback);
}

// The text of the exception being raised, which is cleared: a reader reports
// the interpreter's own conversion errors as its messages.
std::string take_error_text() {
#if PY_VERSION_HEX >= 0x030C0000
  // From 3.12 the interpreter hands over one exception object, already normalized, and clears its
  // error state in the same call.
  Ref error = Ref::steal(PyErr_GetRaisedException());
#else
  // Older interpreters hand over three owned references. The value may still be a raw argument
  // instead of an exception instance until it is normalized, so str() has to wait for that step.
  // The type and traceback are released here and the value passes to the Ref.
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  Ref error = Ref::steal(value);
#endif
  if (!error) return "unknown error";
  // str() of an exception leaves out its type: ValueError("bad") gives "bad". It can run Python
  // code and fail in turn, hence the second fallback.
  return text_of(PyObject_Str(error.get()), "unknown error");
}

// The name only serves a message, so a failed lookup is cleared and must not replace the error
// being reported.
std::string name_of_type(PyObject* object) {
  auto name = type_name(object);
  if (name) return std::move(*name);
  PyErr_Clear();
  return "object";
}

// "'list' object is not an instance of 'Mapping'"; None has no object word.
std::string not_an_instance(PyObject* object, std::string_view expected) {
  if (object == Py_None) return fmt::format("'None' is not an instance of '{}'", expected);
  return fmt::format("'{}' object is not an instance of '{}'", name_of_type(object), expected);
}

std::string repr_of(PyObject* object) { return text_of(PyObject_Repr(object), "?"); }

// The value found, as the record layer's type errors describe it.
std::string describe(PyObject* object) {
  if (object == Py_None) return "None";
  // Comes before the int test because bool is a subclass of int; otherwise True would be described
  // as "integer `True`".
  if (PyBool_Check(object)) return fmt::format("boolean `{}`", object == Py_True ? "True" : "False");
  if (PyLong_Check(object)) return fmt::format("integer `{}`", repr_of(object));
  if (PyFloat_Check(object)) return fmt::format("floating point `{}`", repr_of(object));
  // No backquotes here, since repr brings its own quotes: abc is described as string 'abc'.
  if (PyUnicode_Check(object)) return fmt::format("string {}", repr_of(object));
  if (PyList_Check(object) || PyTuple_Check(object)) return "sequence";
  if (PyDict_Check(object)) return "map";
  return fmt::format("'{}' object", name_of_type(object));
}

bool is_number_name(std::string_view expected) {
  for (std::string_view n : {"f64", "f32", "i8", "i16", "i32", "i64", "u8", "u16", "u32", "u64"}) {
    if (expected == n) return true;
  }
  return false;
}

// The text of the error the interpreter gives when converting the object to
// the number it was expected to be.
std::string number_conversion_error(PyObject* object, std::string_view expected) {
  // Needs a non-empty name; invalid_type calls this only after is_number_name has matched one.
  if (expected.front() == 'f') {
    // -1.0 is also an ordinary result, so only a pending exception tells a failure from a real
    // -1.0.
    if (PyFloat_AsDouble(object) == -1.0 && PyErr_Occurred()) return take_error_text();
  } else if (Ref index = Ref::steal(PyNumber_Index(object)); !index) {
    return take_error_text();
  }
  // Reached when the conversion itself works, so the interpreter has no error to quote: 300 where
  // u8 was expected gives "invalid type: integer `300`, expected u8".
  return fmt::format("invalid type: {}, expected {}", describe(object), expected);
}

}  // namespace

InputKind PyInput::kind() const {
  PyObject* o = object_;
  if (o == Py_None) return InputKind::Null;
  // Must precede the int test, which a bool also passes.
  if (PyBool_Check(o)) return InputKind::Bool;
  if (PyLong_Check(o)) {
    int overflow = 0;
    // Sorts ints by sign without raising on large ones. 0 and 2**63 (overflow 1) are UInt, -1 and
    // anything below -2**63 (overflow -1) are Int. An int too large for 64 bits still gets a kind,
    // and i64 or u64 then refuses it.
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (v == -1 && overflow == 0 && PyErr_Occurred()) PyErr_Clear();
    return (overflow < 0 || (overflow == 0 && v < 0)) ? InputKind::Int : InputKind::UInt;
  }
  if (PyFloat_Check(o)) return InputKind::Float;
  if (PyUnicode_Check(o)) return InputKind::String;
  if (PyList_Check(o) || PyTuple_Check(o)) return InputKind::Array;
  if (PyDict_Check(o)) return InputKind::Object;
  return InputKind::Other;
}

ReadError PyInput::error(std::string message) const { return ReadError{std::move(message)}; }

ReadError PyInput::invalid_type(std::string_view expected) const {
  // The generic readers name what they expected in the record layer's words;
  // a Python source says which Python type was wanted.
  if (expected.starts_with("struct") || expected == "map") return error(not_an_instance(object_, "Mapping"));
  if (expected.starts_with("tuple") || expected == "a sequence") return error(not_an_instance(object_, "Sequence"));
  // Has to stay above the search for "string" below, which would also match "string or map" and
  // ask for a str alone.
  if (expected == "string or map" || expected == "variant identifier") {
    return error("expected either a str or dict for enum");
  }
  if (expected == "a boolean") return error(not_an_instance(object_, "bool"));
  if (expected.find("string") != std::string_view::npos) return error(not_an_instance(object_, "str"));
  // Repeats the conversion just to obtain the interpreter's message, so the object's own __float__
  // or __index__ may run again.
  if (is_number_name(expected)) return error(number_conversion_error(object_, expected));
  return error(fmt::format("invalid type: {}, expected {}", describe(object_), expected));
}

// Worded directly because Python converts a bool to a number without complaint: True read as "i64"
// gives "invalid type: boolean `True`, expected i64".
ReadError PyInput::bool_for_number(std::string_view expected) const {
  return error(fmt::format("invalid type: {}, expected {}", describe(object_), expected));
}

ReadError PyInput::invalid_value(std::string_view expected) const {
  return error(fmt::format("invalid value: {}, expected {}", describe(object_), expected));
}

ReadResult<std::string> PyInput::string(std::string_view expected) const {
  if (!PyUnicode_Check(object_)) return std::unexpected(invalid_type(expected));
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object_, &size);
  if (data != nullptr) return std::string(data, static_cast<std::size_t>(size));
  // A lone surrogate has no UTF-8 form; the record's label comes before the reason.
  if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
    PyErr_Clear();
    return read_error(std::string(lone_surrogate_reason));
  }
  return read_error(take_error_text());
}

ReadResult<bool> PyInput::boolean(std::string_view expected) const {
  // Strict, unlike truth: 1, 0 and None are refused here, while truth takes them by Python's
  // rules.
  if (!PyBool_Check(object_)) return std::unexpected(invalid_type(expected));
  return object_ == Py_True;
}

// bool(object): a failing __bool__ is the read's error.
ReadResult<bool> PyInput::truth(std::string_view) const {
  const int truth = PyObject_IsTrue(object_);
  if (truth < 0) return read_error(take_error_text());
  return truth == 1;
}

// A bool is an int to Python but not a number to a record: the JSON road
// refuses `true` where a number is expected, and so does this one.
ReadResult<double> PyInput::f64(std::string_view expected) const {
  if (PyBool_Check(object_)) return std::unexpected(bool_for_number(expected));
  // What float() accepts (ints, and objects with __float__ or __index__).
  const double v = PyFloat_AsDouble(object_);
  // An exception must be pending as well, since -1.0 is a valid reading. An int beyond the range
  // of a double, such as 10**400, fails here with the interpreter's text.
  if (v == -1.0 && PyErr_Occurred()) return read_error(take_error_text());
  return v;
}

ReadResult<std::int64_t> PyInput::i64(std::string_view expected) const {
  if (PyBool_Check(object_)) return std::unexpected(bool_for_number(expected));
  // Index conversion takes ints and objects with __index__ but no floats, so 3.0 is an error and
  // is never cut to 3.
  Ref index = Ref::steal(PyNumber_Index(object_));
  if (!index) return read_error(take_error_text());
  const long long v = PyLong_AsLongLong(index.get());
  // Catches ints outside the signed 64-bit range, such as 2**63, while a real -1 passes because no
  // exception is pending.
  if (v == -1 && PyErr_Occurred()) return read_error(take_error_text());
  return static_cast<std::int64_t>(v);
}

ReadResult<std::uint64_t> PyInput::u64(std::string_view expected) const {
  if (PyBool_Check(object_)) return std::unexpected(bool_for_number(expected));
  Ref index = Ref::steal(PyNumber_Index(object_));
  if (!index) return read_error(take_error_text());
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    // The interpreter's "can't convert negative int to unsigned" says neither the value nor the range.
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return read_error(take_error_text());
    PyErr_Clear();
    // Reading -5 gives "invalid value: integer `-5`, expected an integer from 0 to
    // 18446744073709551615"; 2**64 ends here in the same way.
    ReadError range = error(fmt::format("invalid value: {}, expected an integer from 0 to {}", describe(index.get()),
                                        std::numeric_limits<std::uint64_t>::max()));
    range.wants_field = true;
    return std::unexpected(std::move(range));
  }
  return static_cast<std::uint64_t>(v);
}

ReadResult<void> PyInput::elements(std::string_view expected, ElementVisitor visit) const {
  // Only lists and tuples count: a str is a sequence to Python but is refused, not split into
  // characters.
  if (!PyList_Check(object_) && !PyTuple_Check(object_)) return std::unexpected(invalid_type(expected));
  // A tuple snapshot holds every element while the visitor runs.
  Ref items = Ref::steal(PySequence_Tuple(object_));
  if (!items) return read_error(take_error_text());
  const Py_ssize_t n = PyTuple_GET_SIZE(items.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    // Borrowed from the tuple, so the element is valid only during the visit; a visitor that keeps
    // the object needs its own reference.
    const PyInput element(PyTuple_GET_ITEM(items.get(), i));
    JV_CHECK(visit(static_cast<std::size_t>(i), element));
  }
  return {};
}

ReadResult<void> PyInput::entries(std::string_view expected, EntryVisitor visit) const {
  if (!PyDict_Check(object_)) return std::unexpected(invalid_type(expected));
  // The new list owns its key and value pairs, so Python code run by a visitor can change the dict
  // without upsetting the walk or freeing an entry.
  Ref items = Ref::steal(PyDict_Items(object_));
  if (!items) return read_error(take_error_text());
  const Py_ssize_t n = PyList_GET_SIZE(items.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    PyObject* key = PyTuple_GET_ITEM(pair, 0);
    // Keys are checked as the walk reaches them, so entries before a bad key have already been
    // visited when the error returns.
    if (!PyUnicode_Check(key)) return read_error("dict keys must have type str");
    const std::string name = JV_TRY(PyInput(key).string("a string"));
    const PyInput value(PyTuple_GET_ITEM(pair, 1));
    JV_CHECK(visit(name, value));
  }
  return {};
}

ReadError PyInput::key_error(std::string message) const { return error(std::move(message)); }

ReadError PyInput::end_error(std::string message) const { return error(std::move(message)); }

// A str is a variant without content and passes a null pointer; a dict with one key passes its
// value. So "A" visits ("A", null) and {"A": 5} visits "A" with an input over 5.
ReadResult<void> PyInput::variant(VariantVisitor visit) const {
  if (PyUnicode_Check(object_)) {
    const std::string name = JV_TRY(string("a string"));
    return visit(name, nullptr);
  }
  if (!PyDict_Check(object_)) return read_error("expected either a str or dict for enum");
  if (PyDict_Size(object_) != 1) return read_error("expected tagged enum dict to have exactly 1 key");
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  // The size check guarantees one entry, so key and value are set. Both are borrowed, and the Refs
  // below keep them alive if the visitor changes the dict.
  PyDict_Next(object_, &pos, &key, &value);
  const Ref held_key = Ref::borrow(key);
  const Ref held_value = Ref::borrow(value);
  if (!PyUnicode_Check(key)) return read_error("dict keys must have type str");
  const std::string name = JV_TRY(PyInput(key).string("a string"));
  const PyInput content(value);
  return visit(name, &content);
}

ReadError PyInput::surplus_error(std::size_t fields) const {
  return error(fmt::format("invalid length, expected {} elements", fields));
}

namespace {

ReadResult<Value> read_any(const Input& in, int depth) {
  // The root has depth 0, so depth 128 is still read and 129 fails. This also stops a list that
  // contains itself before the stack runs out.
  if (depth > max_depth) return read_error("recursion limit exceeded");
  switch (in.kind()) {
    case InputKind::Null: return Value();
    case InputKind::Bool: return Value(JV_TRY(in.boolean("a boolean")));
    case InputKind::Int: return Value(JV_TRY(in.i64("i64")));
    case InputKind::UInt: return Value(JV_TRY(in.u64("u64")));
    case InputKind::Float: return Value(JV_TRY(in.f64("f64")));
    case InputKind::String: return Value(JV_TRY(in.string("a string")));
    case InputKind::Array: {
      utils::json::Array items;
      JV_CHECK(in.elements("a sequence", [&](std::size_t, const Input& e) -> ReadResult<void> {
        items.push_back(JV_TRY(read_any(e, depth + 1)));
        return {};
      }));
      return Value(std::move(items));
    }
    case InputKind::Object: {
      Value out(utils::json::Object{});
      JV_CHECK(in.entries("map", [&](std::string_view key, const Input& v) -> ReadResult<void> {
        out.insert(std::string(key), JV_TRY(read_any(v, depth + 1)));
        return {};
      }));
      return out;
    }
    case InputKind::Other: break;
  }
  // An object of kind Other, such as a set, gets "invalid type: 'set' object, expected any valid
  // JSON value".
  return std::unexpected(in.invalid_type("any valid JSON value"));
}

PyResult<Ref> to_py(const Value& value, int depth) {
  if (depth > max_depth) {
    return std::unexpected(PendingError::value_error("record nested too deeply to convert"));
  }
  switch (value.kind()) {
    case Value::Kind::Null: return none();
    case Value::Kind::Bool: return into_py(value.as_bool());
    case Value::Kind::Int: return into_py(value.as_int());
    case Value::Kind::UInt: return into_py(value.as_uint());
    case Value::Kind::Float: return into_py(value.as_float());
    case Value::Kind::String: return into_py(value.as_string());
    case Value::Kind::Array: {
      const auto& items = value.as_array();
      // The list starts with null slots. If an item fails to convert, the Ref frees the partly
      // filled list, which the interpreter allows.
      Ref list = JV_TRY(own(PyList_New(static_cast<Py_ssize_t>(items.size()))));
      for (std::size_t i = 0; i < items.size(); ++i) {
        Ref item = JV_TRY(to_py(items[i], depth + 1));
        // PyList_SET_ITEM steals the reference, so the Ref must give it up; with get() the item
        // would be released twice.
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
      }
      return list;
    }
    case Value::Kind::Object: {
      Ref dict = JV_TRY(own(PyDict_New()));
      for (const auto& member : value.as_object()) {
        Ref key = JV_TRY(into_py(member.key));
        Ref item = JV_TRY(to_py(member.value, depth + 1));
        // Unlike the list macro, this call takes its own references, so key and item keep theirs
        // and drop them at the end of the pass.
        if (PyDict_SetItem(dict.get(), key.get(), item.get()) < 0) return std::unexpected(PendingError::fetch());
      }
      return dict;
    }
  }
  return none();
}

}  // namespace

ReadResult<Value> read_json_value(const Input& in) { return read_any(in, 0); }

PyResult<Ref> to_py(const Value& value) { return to_py(value, 0); }

}  // namespace jorvane::py
