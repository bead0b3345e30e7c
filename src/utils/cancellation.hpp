// Library-wide cancellation of long valuations. The host (the Python module)
// installs a plain check that says whether the caller wants the work
// stopped; every loop that can run for long polls here. The library knows
// nothing of the host: the check is a function pointer.
#pragma once

#include <atomic>

#include "utils/errors.hpp"

namespace jorvane::utils {

// True when the work in progress should stop. Called on the thread that
// polls, never more often than every few milliseconds of that thread's work.
using CancellationCheck = bool (*)();

// Installs the check for the whole process (null removes it).
void set_cancellation_check(CancellationCheck check) noexcept;

// Fails with Evaluation "valuation interrupted" once the check has said so on
// this thread; the failure sticks (every later poll fails at once) until
// clear_cancellation, so that a caller that tries again after a failure
// still stops. Cheap enough for every time step of a lattice.
[[nodiscard]] Result<void> poll_cancellation();

// Forgets a cancellation seen on this thread.
void clear_cancellation() noexcept;

// While it lives, every poll on this thread fails as well once `stop` is set
// (without sticking past the scope): the road by which a caller that has
// seen the cancellation stops the pieces it handed to other threads, where
// the host's check cannot see it.
class StopScope {
 public:
  explicit StopScope(const std::atomic<bool>& stop) noexcept;
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  const std::atomic<bool>* outer_;
};

}  // namespace jorvane::utils
