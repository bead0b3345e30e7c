/*
 * Lets long work find out between steps that it should stop, from a process-wide host check or
 * from a flag that another thread may set. Each thread keeps its own state, so the rate limit and
 * the remembered cancellation need no lock.
 */
#include "utils/cancellation.hpp"

#include <atomic>
#include <chrono>

namespace jorvane::utils {

namespace {

std::atomic<CancellationCheck> installed{nullptr};

// Asking the host costs more than a clock read, so it is asked at most this often.
constexpr std::chrono::milliseconds ask_every{10};

struct ThreadState {
  std::chrono::steady_clock::time_point last_asked{};
  bool cancelled = false;
  const std::atomic<bool>* stop = nullptr;
};
thread_local ThreadState state;

}  // namespace

void set_cancellation_check(CancellationCheck check) noexcept { installed.store(check, std::memory_order_release); }

Result<void> poll_cancellation() {
  const bool stopped = state.stop != nullptr && state.stop->load(std::memory_order_relaxed);
  // A set stop flag fails the poll without touching cancelled, so its effect ends with the scope.
  if (!stopped && !state.cancelled) {
    const CancellationCheck check = installed.load(std::memory_order_acquire);
    if (check == nullptr) return {};
    const auto now = std::chrono::steady_clock::now();
    if (now - state.last_asked < ask_every) return {};
    state.last_asked = now;
    state.cancelled = check();
    if (!state.cancelled) return {};
  }
  return std::unexpected(JVError::evaluation("valuation interrupted"));
}

void clear_cancellation() noexcept { state.cancelled = false; }

// Only the address is kept, so the flag must outlive the scope.
StopScope::StopScope(const std::atomic<bool>& stop) noexcept : outer_(state.stop) { state.stop = &stop; }

StopScope::~StopScope() { state.stop = outer_; }

}  // namespace jorvane::utils
