/*
 * Turns Python arguments, dicts and JSON files into product objects, and keeps a Python error tied
 * to the argument that caused it. The argument readers send their result through noted, which
 * calls with_note only on failure. The dict and JSON roads both end in call_with_fields, so the
 * fields are judged by the class's constructor alone and its rules need no second copy here.
 */
#include "frame.hpp"

#include <cmath>

#include "../conv.hpp"
#include "toolkit/pyinput.hpp"

namespace jorvane::py::products {

PendingError with_note(PendingError error, std::string_view name) {
  std::move(error).restore();
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  // Normalizing makes value a real exception instance; before that it may be null or a bare
  // message, which has no add_note to call.
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr) {
    const std::string note = fmt::format("while processing '{}'", name);
    PyObject* added = PyObject_CallMethod(value, "add_note", "s#", note.data(), static_cast<Py_ssize_t>(note.size()));
    if (added == nullptr) {
      // The note is decoration; a failure to add it must not hide the error.
      PyErr_Clear();
    }
    Py_XDECREF(added);
  }
  // The restore takes over all three references, so none of them is released here.
  PyErr_Restore(type, value, traceback);
  return PendingError::fetch();
}

PyResult<double> number_arg(const Args& args, std::string_view name) { return noted(args.f64(name), name); }

PyResult<std::optional<double>> optional_number_arg(const Args& args, std::string_view name) {
  return noted(args.f64_optional(name), name);
}

PyResult<std::string> text_arg(const Args& args, std::string_view name) {
  return std::string(JV_TRY(noted(args.str(name), name)));
}

PendingError not_an_instance(PyObject* given, std::string_view expected) {
  if (given == Py_None) return PendingError::type_error(fmt::format("'None' is not an instance of '{}'", expected));
  auto name = type_name(given);
  if (!name) return std::move(name).error();
  return PendingError::type_error(fmt::format("'{}' object is not an instance of '{}'", *name, expected));
}

namespace {

PyResult<Ref> call_with_fields(PyTypeObject* cls, PyObject* fields) {
  // The call protocol requires a positional tuple even when every argument goes by keyword.
  Ref empty = JV_TRY(own(PyTuple_New(0)));
  return own(PyObject_Call(reinterpret_cast<PyObject*>(cls), empty.get(), fields));
}

}  // namespace

PyResult<Ref> product_from_dict(PyTypeObject* cls, const Args& args) {
  PyObject* obj = args["obj"];
  if (!PyDict_Check(obj)) return std::unexpected(with_note(not_an_instance(obj, "dict"), "obj"));
  return call_with_fields(cls, obj);
}

PyResult<Ref> product_from_json(PyTypeObject* cls, const Args& args) {
  const std::string path = JV_TRY(text_arg(args, "path"));
  const utils::json::Value value = JV_TRY(conv::from_json_file<utils::json::Value>(path, "product"));
  Ref fields = JV_TRY(to_py(value));
  // A JSON document may also be a list, a number or a string, none of which can serve as keyword
  // arguments.
  if (!PyDict_Check(fields.get())) return std::unexpected(not_an_instance(fields.get(), "dict"));
  return call_with_fields(cls, fields.get());
}

}  // namespace jorvane::py::products
