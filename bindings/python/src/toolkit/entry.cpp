#include "toolkit/entry.hpp"

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "utils/cancellation.hpp"

namespace jorvane::py {

namespace {

// The lowest address of this thread's stack and the part of it kept free
// below the deepest entry, for the library's own work under it.
struct StackBounds {
  std::uintptr_t lowest = 0;
  std::uintptr_t reserve = 0;
};

StackBounds stack_bounds() {
  StackBounds bounds;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return bounds;
  void* address = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
    bounds.lowest = reinterpret_cast<std::uintptr_t>(address);
    constexpr std::uintptr_t most = std::uintptr_t{2} << 20;
    bounds.reserve = size / 2 < most ? size / 2 : most;
  }
  pthread_attr_destroy(&attributes);
  return bounds;
}

bool stack_nearly_used() {
  thread_local const StackBounds bounds = stack_bounds();
  if (bounds.lowest == 0) return false;
  char here = 0;
  const auto at = reinterpret_cast<std::uintptr_t>(&here);
  return at < bounds.lowest + bounds.reserve;
}

// The library asks on the thread that called it, so each thread keeps its own.
thread_local std::optional<PendingError> pending_interrupt;

bool signals_pending() {
  if (pending_interrupt) return true;
  // A worker thread of the pool holds no interpreter state: only the thread
  // that called in (and holds the lock) may ask for signals.
  if (PyGILState_Check() == 0) return false;
  if (PyErr_CheckSignals() == 0) return false;
  pending_interrupt = PendingError::fetch();
  return true;
}

}  // namespace

PyResult<Entry> Entry::enter() {
  if (Py_EnterRecursiveCall(" in a jorvane call") != 0) return std::unexpected(PendingError::fetch());
  Entry entry;
  entry.entered_ = true;
  if (stack_nearly_used()) {
    return std::unexpected(
        PendingError::recursion_error("maximum recursion depth exceeded in a jorvane call (C stack nearly used)"));
  }
  return entry;
}

Entry::~Entry() {
  if (entered_) Py_LeaveRecursiveCall();
}

void install_interrupt_check() { utils::set_cancellation_check(&signals_pending); }

std::optional<PendingError> take_interrupt() {
  if (!pending_interrupt) return std::nullopt;
  std::optional<PendingError> taken = std::move(pending_interrupt);
  pending_interrupt.reset();
  utils::clear_cancellation();
  return taken;
}

}  // namespace jorvane::py
