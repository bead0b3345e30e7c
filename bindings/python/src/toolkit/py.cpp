/*
 * Carries failures between C++ and the interpreter. Failing C API calls made through these helpers
 * are picked up by fetch(), which takes the exception out of the interpreter, and restore() later
 * raises it again, or builds a new one from a type and a text. A null type there means one of the
 * module's own two exception classes, each created on first use and kept in its own process-wide
 * cell. The interpreter lock must be held throughout.
 */
#include "py.hpp"

#include <exception>
#include <new>

namespace jorvane::py {

namespace {

OnceObject jorvane_error_type;
OnceObject memory_budget_error_type;

// Returns a new reference, or null with a Python error set. A byte that is not UTF-8 becomes
// U+FFFD, so "a\xFFb" still gives three characters.
PyObject* decode(std::string_view text) {
  // Library texts are UTF-8; a stray byte must not turn into a second error.
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

}  // namespace

// The type stays null, which leaves restore() to choose between the two module classes by this
// flag.
PendingError::PendingError(const utils::JVError& error)
    : over_budget_(error.innermost_kind() == utils::ErrorKind::ResourceExhausted), owned_(error.to_string()) {}

PendingError PendingError::fetch() {
  PendingError error;
#if PY_VERSION_HEX >= 0x030C0000
  error.fetched_ = Ref::steal(PyErr_GetRaisedException());
#else
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type != nullptr) {
    // The fetched value may be null or a bare argument rather than an instance. Normalizing makes
    // it an instance, which restore() relies on when it takes the type from the value.
    PyErr_NormalizeException(&type, &value, &traceback);
    // Only the value is kept, so the traceback has to travel on it.
    if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  }
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  error.fetched_ = Ref::steal(value);
#endif
  if (!error.fetched_) return runtime_error("error return without exception set");
  return error;
}

void PendingError::restore() && {
  if (fetched_) {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(fetched_.release());
#else
    PyObject* value = fetched_.release();
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    Py_INCREF(type);
    // PyErr_Restore steals all three references: hence the added one on the type, while the
    // traceback getter already returns a new one or null.
    PyErr_Restore(type, value, PyException_GetTraceback(value));
#endif
    return;
  }
  PyObject* type = type_;
  if (type == nullptr) {
    auto jorvane_error = over_budget_ ? MemoryBudgetError::type() : JorvaneError::type();
    if (!jorvane_error) {
      // This error carries a built-in type, so the nested restore() does not come back here.
      std::move(jorvane_error).error().restore();
      return;
    }
    type = *jorvane_error;
  }
  Ref message = Ref::steal(decode(static_text_ != nullptr ? std::string_view(static_text_) : owned_));
  // The failed conversion has already set its own exception, which is raised in place of this one.
  if (!message) return;
  // Instantiated with the message as its one argument: str(e) is the message.
  Ref instance = Ref::steal(PyObject_CallOneArg(type, message.get()));
  if (!instance) return;
  PyErr_SetObject(type, instance.get());
}

PyResult<PyObject*> JorvaneError::type() {
  return jorvane_error_type.get([]() -> PyResult<Ref> {
    Ref type = Ref::steal(PyErr_NewExceptionWithDoc("jorvane.JorvaneError", "Raised when a jorvane operation fails.",
                                                    PyExc_Exception, nullptr));
    if (!type) {
      // A pending error leaves the interpreter untouched until restored, so the original exception
      // must not stay set beside it.
      PyErr_Clear();
      return std::unexpected(PendingError::runtime_error("Failed to initialize new exception type."));
    }
    return type;
  });
}

PyResult<PyObject*> MemoryBudgetError::type() {
  return memory_budget_error_type.get([]() -> PyResult<Ref> {
    // The base is made first, in its own cell, so this nested request does not count as a repeated
    // one.
    PyObject* base = JV_TRY(JorvaneError::type());
    Ref type = Ref::steal(PyErr_NewExceptionWithDoc(
        "jorvane.MemoryBudgetError",
        "Raised, as a JorvaneError, when work is refused before it starts because it would take more memory than "
        "the budget (JORVANE_MEMORY_BUDGET, bytes) allows.",
        base, nullptr));
    if (!type) {
      PyErr_Clear();
      return std::unexpected(PendingError::runtime_error("Failed to initialize new exception type."));
    }
    return type;
  });
}

PyResult<Ref> own(PyObject* new_reference) {
  if (new_reference == nullptr) return std::unexpected(PendingError::fetch());
  return Ref::steal(new_reference);
}

PyResult<void> warn_user(const std::string& text) {
  if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) < 0) return std::unexpected(PendingError::fetch());
  return {};
}

PyResult<std::string> type_name(PyObject* object) {
  Ref name = JV_TRY(own(PyType_GetName(Py_TYPE(object))));
  std::string_view text = JV_TRY(utf8(name.get()));
  // Copied because the view points into the name object, released on return.
  return std::string(text);
}

PyResult<std::string_view> utf8(PyObject* str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data == nullptr) return std::unexpected(PendingError::fetch());
  return std::string_view(data, static_cast<std::size_t>(size));
}

PyResult<std::string_view> unicode_text(PyObject* str, std::string_view what) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data != nullptr) return std::string_view(data, static_cast<std::size_t>(size));
  // Other failures, such as a TypeError for an object that is not a str, pass through unchanged.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return std::unexpected(PendingError::fetch());
  PyErr_Clear();
  std::string message = "invalid ";
  message.append(what).append(": ").append(lone_surrogate_reason);
  return std::unexpected(JorvaneError::new_err(std::move(message)));
}

PyResult<Ref> into_py_signed(long long value) { return own(PyLong_FromLongLong(value)); }
PyResult<Ref> into_py_unsigned(unsigned long long value) { return own(PyLong_FromUnsignedLongLong(value)); }
PyResult<Ref> into_py(double value) { return own(PyFloat_FromDouble(value)); }
PyResult<Ref> into_py(std::string_view text) { return own(decode(text)); }

void translate_current_exception() noexcept {
  try {
    // Rethrown so that the handlers can sort it by type; std::bad_alloc comes before its base
    // std::exception, which would otherwise catch it.
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const utils::Abandoned& abandoned) {
    JorvaneError::new_err(std::string(abandoned.what())).restore();
  } catch (const std::exception& e) {
    if (PyObject* message = decode(e.what())) {
      PyErr_SetObject(PyExc_RuntimeError, message);
      Py_DECREF(message);
    }
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ error");
  }
}

}  // namespace jorvane::py
