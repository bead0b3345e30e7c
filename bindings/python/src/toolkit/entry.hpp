// What calls from Python into the module pass through: every one the
// hand-back of a Ctrl-C taken while the library was working, and those that
// can run Python code again beneath them (a registered pricer calling back
// into the context) a bound on re-entry, since each level of that recursion
// takes C stack that the interpreter's own limit does not account for.
#pragma once

#include <Python.h>

#include "toolkit/py.hpp"

namespace jorvane::py {

// Held by a binding function that may hand control back to Python, for as
// long as it runs: `Entry entry = JV_TRY(Entry::enter());`. Entering fails
// with RecursionError past the interpreter's recursion limit or when the
// thread's C stack is nearly used up. Plain getters and conversions take
// none: they cannot recurse, and the check is not free.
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

// Runs `body`; an interrupt taken meanwhile replaces the body's result (a
// new reference is released) and is raised.
template <class R, class F>
R interruptible(R on_error, F&& body) {
  R result = body();
  if (std::optional<PendingError> interrupt = take_interrupt()) {
    if constexpr (std::is_pointer_v<R>) Py_XDECREF(result);
    PyErr_Clear();
    return fail(std::move(*interrupt), on_error);
  }
  return result;
}

}  // namespace jorvane::py
