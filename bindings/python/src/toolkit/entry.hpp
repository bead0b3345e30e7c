// What every call from Python into the module passes through: a bound on
// re-entry (a Python pricer that calls back into the context recurses
// through C frames, which the interpreter's own limit does not bound) and
// the hand-back of a Ctrl-C taken while the library was working.
#pragma once

#include <Python.h>

#include "toolkit/py.hpp"

namespace jorvane::py {

// Held for the length of one call from Python. Entering fails with
// RecursionError past the interpreter's recursion limit or when the
// thread's C stack is nearly used up.
class Entry {
 public:
  static PyResult<Entry> enter();
  Entry(Entry&& other) noexcept : entered_(other.entered_) { other.entered_ = false; }
  Entry& operator=(Entry&&) = delete;
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry();

 private:
  Entry() = default;
  bool entered_ = false;
};

// Makes the library poll the interpreter's pending signals. Called once, at
// module start-up.
void install_interrupt_check();

// The interrupt (KeyboardInterrupt, or what a signal handler raised) the
// library stopped for during the call, taken: the call's own result is then
// to be dropped and this raised instead.
[[nodiscard]] std::optional<PendingError> take_interrupt();

// Runs `body` inside an Entry; an interrupt taken meanwhile replaces the
// body's result (a new reference is released) and is raised.
template <class R, class F>
R entered(R on_error, F&& body) {
  PyResult<Entry> entry = Entry::enter();
  if (!entry) return fail(std::move(entry).error(), on_error);
  R result = body();
  if (std::optional<PendingError> interrupt = take_interrupt()) {
    if constexpr (std::is_pointer_v<R>) Py_XDECREF(result);
    PyErr_Clear();
    return fail(std::move(*interrupt), on_error);
  }
  return result;
}

}  // namespace jorvane::py
