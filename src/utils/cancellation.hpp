// Library-wide cancellation of long valuations. The host (the Python module)
// installs a plain check that says whether the caller wants the work
// stopped; every loop that can run for long polls here. The library knows
// nothing of the host: the check is a function pointer.
#pragma once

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

}  // namespace jorvane::utils
