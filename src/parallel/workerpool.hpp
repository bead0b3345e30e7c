// The process-wide worker pool: a fixed set of threads that run the numbered
// pieces of one job while the calling thread waits. Work is cut into fixed
// blocks whose results are combined in block order, so a result never
// depends on the number of threads or on their scheduling.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "utils/errors.hpp"
#include "utils/function_ref.hpp"
#include "utils/saturating.hpp"

namespace jorvane::parallel {

inline constexpr std::string_view num_threads_variable = "JORVANE_NUM_THREADS";

// The pool size a value of JORVANE_NUM_THREADS sets: a positive whole number
// in plain decimal digits; null text gives `processors`. InvalidValue otherwise.
[[nodiscard]] utils::Result<std::size_t> parse_num_threads(const char* text, std::size_t processors);

// The processors this process may run on (its affinity mask), at least 1.
[[nodiscard]] std::size_t available_processors();

// The process pool's size, read from the environment once, at first use.
[[nodiscard]] utils::Result<std::size_t> configured_threads();

class WorkerPool {
 public:
  // Starts `threads` workers (at least one); fails when the system refuses a thread.
  [[nodiscard]] static utils::Result<std::unique_ptr<WorkerPool>> create(std::size_t threads);

  // The process-wide pool, started on first use with configured_threads()
  // workers. A child made by fork gets a pool of its own on its first use.
  [[nodiscard]] static utils::Result<WorkerPool*> process();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  std::size_t size() const { return workers_; }

  // Runs task(i) for every i in [0, count) on the workers, at most
  // `most_workers` pieces at a time, and waits for all of them; the calling
  // thread runs none. Each piece starts and ends with the worker's
  // differentiation tape empty and not recording. A worker left without a
  // piece to take gives back the room its pieces grew its tape to, and the
  // heap the pieces freed goes back to the system (see workerpool.cpp), so
  // that what a job took is not kept for the life of the process. An exception that
  // a piece throws is rethrown here (the lowest piece's, once all have ended).
  // Several threads may run jobs at once; a worker that calls the pool is
  // refused with utils::Abandoned, since waiting on its own pool could stall it.
  // While it waits, the calling thread polls utils::poll_cancellation: once
  // that fails, no further piece starts, the running ones fail their own
  // polls, and the poll's error is returned when they have ended.
  [[nodiscard]] utils::Result<void> run(std::size_t count, utils::FunctionRef<void(std::size_t)> task,
                                        std::size_t most_workers = all_workers);
  static constexpr std::size_t all_workers = std::numeric_limits<std::size_t>::max();

  // Whether the calling thread is a worker of some pool.
  static bool on_worker();

 private:
  struct State;

  explicit WorkerPool(std::size_t threads);
  std::size_t workers_ = 0;
  std::unique_ptr<State> state_;
};

// Cuts [0, n_items) into blocks of `block_size` (the last one shorter) and
// runs block(index, begin, end) -> Result<T> for each on `pool`, at most
// `most_workers` at a time, returning the blocks' values in block order.
// The first failure in block order is reported: its error returned, or its
// exception rethrown. Blocks after a failed one may be skipped; every block
// before it runs. A cancelled run returns the cancellation's error.
template <class F>
auto parallel_blocks(WorkerPool& pool, std::size_t n_items, std::size_t block_size, F&& block,
                     std::size_t most_workers = WorkerPool::all_workers)
    -> utils::Result<
        std::vector<typename std::invoke_result_t<F&, std::size_t, std::size_t, std::size_t>::value_type>> {
  using T = typename std::invoke_result_t<F&, std::size_t, std::size_t, std::size_t>::value_type;
  static_assert(!std::is_void_v<T>, "a block gives a value");
  if (block_size == 0) utils::abandon("parallel blocks of size 0");
  const std::size_t n_blocks = n_items / block_size + (n_items % block_size != 0 ? 1 : 0);
  std::vector<std::optional<utils::Result<T>>> outcomes(n_blocks);
  std::vector<std::exception_ptr> thrown(n_blocks);
  std::atomic<std::size_t> first_failed{n_blocks};
  const auto piece = [&](std::size_t index) {
    if (index > first_failed.load(std::memory_order_relaxed)) return;
    const std::size_t begin = index * block_size;
    const std::size_t end = std::min(n_items, begin + block_size);
    bool failed = true;
    try {
      outcomes[index].emplace(block(index, begin, end));
      failed = !outcomes[index]->has_value();
    } catch (...) {
      thrown[index] = std::current_exception();
    }
    if (!failed) return;
    std::size_t seen = first_failed.load(std::memory_order_relaxed);
    while (index < seen && !first_failed.compare_exchange_weak(seen, index, std::memory_order_relaxed)) {
    }
  };
  const utils::Result<void> ran = pool.run(n_blocks, piece, most_workers);
  if (!ran) return std::unexpected(ran.error());
  std::vector<T> values;
  values.reserve(n_blocks);
  for (std::size_t index = 0; index < n_blocks; ++index) {
    if (thrown[index]) std::rethrow_exception(thrown[index]);
    if (!outcomes[index]->has_value()) return std::unexpected(std::move(outcomes[index]->error()));
    values.push_back(std::move(**outcomes[index]));
  }
  return values;
}

// What parallel_blocks holds for `n_blocks` blocks of T beside the values'
// own heap: each block's outcome and what it threw, and the values moved
// into the list it returns.
template <class T>
[[nodiscard]] constexpr std::uint64_t parallel_blocks_bytes(std::uint64_t n_blocks) {
  return utils::saturating_mul(n_blocks,
                               sizeof(std::optional<utils::Result<T>>) + sizeof(std::exception_ptr) + sizeof(T));
}

// The same on the process pool; its start-up failure is returned.
template <class F>
auto parallel_blocks(std::size_t n_items, std::size_t block_size, F&& block) {
  using Out = decltype(parallel_blocks(std::declval<WorkerPool&>(), n_items, block_size, block));
  auto pool = WorkerPool::process();
  if (!pool) return Out(std::unexpected(std::move(pool.error())));
  return parallel_blocks(**pool, n_items, block_size, block);
}

}  // namespace jorvane::parallel
