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
};
thread_local ThreadState state;

}  // namespace

void set_cancellation_check(CancellationCheck check) noexcept { installed.store(check, std::memory_order_release); }

Result<void> poll_cancellation() {
  if (!state.cancelled) {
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

}  // namespace jorvane::utils
