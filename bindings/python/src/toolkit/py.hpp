// The small vocabulary every binding is written in: owned references, the
// pending error a binding function fails with, conversions of plain results
// into Python objects, and the guard that keeps C++ exceptions out of the
// interpreter.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "utils/errors.hpp"

namespace jorvane::py {

// An owned (strong) reference; empty when it holds nothing. Move-only.
class Ref {
 public:
  Ref() = default;
  // Takes over a new reference (may be null).
  [[nodiscard]] static Ref steal(PyObject* object) { return Ref(object); }
  // Adds a reference to a borrowed one (may be null).
  [[nodiscard]] static Ref borrow(PyObject* object) {
    Py_XINCREF(object);
    return Ref(object);
  }

  Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(object_);
      object_ = other.object_;
      other.object_ = nullptr;
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  // Hands the reference to the caller.
  [[nodiscard]] PyObject* release() {
    PyObject* object = object_;
    object_ = nullptr;
    return object;
  }
  [[nodiscard]] Ref clone() const { return borrow(object_); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit Ref(PyObject* object) : object_(object) {}
  PyObject* object_ = nullptr;
};

// An exception not yet handed to the interpreter. Nothing is created in the
// interpreter until restore(); a fetched error already holds its objects.
class PendingError {
 public:
  // A library error becomes JorvaneError with its display text, so that
  // JV_TRY works on library calls inside binding functions; a refusal
  // under the memory budget becomes MemoryBudgetError.
  PendingError(const utils::JVError& error);  // NOLINT: implicit by design

  static PendingError type_error(std::string message) { return {PyExc_TypeError, std::move(message)}; }
  static PendingError value_error(std::string message) { return {PyExc_ValueError, std::move(message)}; }
  static PendingError not_implemented(std::string message) {
    return {PyExc_NotImplementedError, std::move(message)};
  }
  static PendingError runtime_error(std::string message) { return {PyExc_RuntimeError, std::move(message)}; }
  static PendingError overflow_error(std::string message) { return {PyExc_OverflowError, std::move(message)}; }
  static PendingError recursion_error(std::string message) { return {PyExc_RecursionError, std::move(message)}; }
  // Takes the exception currently set in the interpreter (a Python error is
  // already set); a RuntimeError if, against the rules, none is.
  static PendingError fetch();

  PendingError(PendingError&&) noexcept = default;
  PendingError& operator=(PendingError&&) noexcept = default;
  PendingError(const PendingError&) = delete;
  PendingError& operator=(const PendingError&) = delete;

  // Raises the error in the interpreter.
  void restore() &&;

  // The exception instance of a fetched error (borrowed), else null.
  [[nodiscard]] PyObject* fetched() const { return fetched_.get(); }

 private:
  friend struct JorvaneError;
  PendingError(PyObject* type, std::string message) : type_(type), owned_(std::move(message)) {}
  PendingError(PyObject* type, const char* static_text) : type_(type), static_text_(static_text) {}
  PendingError() = default;

  PyObject* type_ = nullptr;  // a built-in exception type; null for JorvaneError
  bool over_budget_ = false;  // with a null type: MemoryBudgetError
  const char* static_text_ = nullptr;
  std::string owned_;
  Ref fetched_;  // a fetched exception instance, when there is one
};

template <class T>
using PyResult = std::expected<T, PendingError>;

// The module's one exception class.
struct JorvaneError {
  static PendingError new_err(std::string message) { return {nullptr, std::move(message)}; }
  template <std::size_t N>
  static PendingError new_err(const char (&static_text)[N]) {
    return {nullptr, static_cast<const char*>(static_text)};
  }
  static PendingError from_jv(const utils::JVError& error) { return PendingError(error); }
  // The process-wide type object (borrowed), created on first use.
  static PyResult<PyObject*> type();
};

// Its subclass for work refused before it starts because its memory would
// pass the budget (the library's ResourceExhausted): the inputs may be
// sound, the work too large for the process.
struct MemoryBudgetError {
  static PyResult<PyObject*> type();
};

// Turns a C API result into a Ref, fetching the error when it is null.
[[nodiscard]] PyResult<Ref> own(PyObject* new_reference);

// Issues a UserWarning attributed to the calling Python code; fails with the
// error a warnings filter raised instead.
[[nodiscard]] PyResult<void> warn_user(const std::string& text);

// `__name__` of the object's type ("int", "Date").
[[nodiscard]] PyResult<std::string> type_name(PyObject* object);

// The UTF-8 text of a str (valid while the str lives).
[[nodiscard]] PyResult<std::string_view> utf8(PyObject* str);

// Why a str with a lone surrogate, which has no UTF-8 form, is refused.
inline constexpr std::string_view lone_surrogate_reason = "the text is not valid Unicode (a lone surrogate)";

// The UTF-8 text of a str given as `what` (an argument's name, or what the
// text stands for); a lone surrogate is refused with the JorvaneError
// "invalid {what}: the text is not valid Unicode (a lone surrogate)", the
// message every road a text enters by gives.
[[nodiscard]] PyResult<std::string_view> unicode_text(PyObject* str, std::string_view what);

// Plain results to Python objects.
inline PyResult<Ref> into_py(Ref object) { return object; }
template <std::same_as<bool> B>
PyResult<Ref> into_py(B value) {
  return Ref::borrow(value ? Py_True : Py_False);
}
PyResult<Ref> into_py_signed(long long value);
PyResult<Ref> into_py_unsigned(unsigned long long value);
template <std::integral I>
  requires(!std::same_as<I, bool>)
PyResult<Ref> into_py(I value) {
  if constexpr (std::is_signed_v<I>) {
    return into_py_signed(value);
  } else {
    return into_py_unsigned(value);
  }
}
PyResult<Ref> into_py(double value);
PyResult<Ref> into_py(std::string_view text);
inline PyResult<Ref> into_py(const std::string& text) { return into_py(std::string_view(text)); }
inline PyResult<Ref> into_py(const char* text) { return into_py(std::string_view(text)); }

// A new list of the items, each made by `convert` (item -> PyResult<Ref>;
// from a mutable range it may take the item to move from it); the first
// failure ends it.
template <class Range, class Convert>
PyResult<Ref> new_list(Range&& items, Convert convert) {
  Ref list = JV_TRY(own(PyList_New(static_cast<Py_ssize_t>(std::size(items)))));
  Py_ssize_t at = 0;
  for (auto&& item : items) {
    Ref made = JV_TRY(convert(item));
    PyList_SET_ITEM(list.get(), at++, made.release());
  }
  return list;
}

inline Ref none() { return Ref::borrow(Py_None); }
// None for no value.
inline PyResult<Ref> into_py(const std::optional<double>& value) { return value ? into_py(*value) : none(); }
inline Ref not_implemented() { return Ref::borrow(Py_NotImplemented); }

// Sets the Python exception for the C++ exception being handled: the
// library's Abandoned becomes JorvaneError with its text, so that a library
// call that input drives into an abandonment (a date out of range, a year
// beyond a calendar's table) fails like every other library failure; other
// std::exception become RuntimeError with their text, std::bad_alloc
// MemoryError, anything else RuntimeError("unknown C++ error"). Call only
// from inside a catch block.
void translate_current_exception() noexcept;

// Runs `body` and returns its result; a C++ exception never leaves: it is
// translated and `on_error` returned.
template <class R, class F>
R guarded(R on_error, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    translate_current_exception();
    return on_error;
  }
}

// Raises `error` and returns the slot's failure value.
template <class R>
R fail(PendingError&& error, R failure) {
  std::move(error).restore();
  return failure;
}

// A process-wide object created once on first use and kept for the life of
// the process. Waiting for another thread's creation releases the
// interpreter lock, so a creation that runs Python code cannot deadlock; a
// failed creation leaves the cell empty for a later attempt.
class OnceObject {
 public:
  template <class Make>
  PyResult<PyObject*> get(Make&& make) {
    if (PyObject* object = value_.load(std::memory_order_acquire)) return object;
    if (maker_.load(std::memory_order_acquire) == std::this_thread::get_id()) {
      // Asked for again while it is being made: waiting would never end.
      return std::unexpected(PendingError::runtime_error("object requested during its own creation"));
    }
    PyThreadState* state = PyEval_SaveThread();
    std::lock_guard lock(mutex_);
    PyEval_RestoreThread(state);
    if (PyObject* object = value_.load(std::memory_order_acquire)) return object;
    maker_.store(std::this_thread::get_id(), std::memory_order_release);
    PyResult<Ref> made = make();
    maker_.store(std::thread::id(), std::memory_order_release);
    if (!made) return std::unexpected(std::move(made).error());
    PyObject* object = made->release();
    value_.store(object, std::memory_order_release);
    return object;
  }
  // The object if it has been created, else null.
  PyObject* peek() const { return value_.load(std::memory_order_acquire); }

 private:
  std::atomic<PyObject*> value_{nullptr};
  std::atomic<std::thread::id> maker_{};
  std::mutex mutex_;
};

}  // namespace jorvane::py
