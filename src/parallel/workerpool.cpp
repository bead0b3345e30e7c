#include "parallel/workerpool.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "ad/tape.hpp"
#include "utils/cancellation.hpp"

namespace jorvane::parallel {

namespace {

thread_local bool worker_thread = false;

// How often a waiting caller polls for cancellation.
constexpr std::chrono::milliseconds poll_every{10};

// A piece never sees what an earlier piece left on the worker's tape.
void clear_thread_tape() {
  if (ad::Tape<>* tape = ad::TapeHolder<ad::Fwd2>::current()) {
    tape->rewind_to_init();
    tape->stop_recording();
  }
}

// A worker with no piece left to take gives back what its pieces grew: the
// pool lives as long as the process, and a worker that kept the most its
// tape ever held would keep the process at workers times the largest run.
void release_thread_room() {
  if (ad::Tape<>* tape = ad::TapeHolder<ad::Fwd2>::current()) tape->release_room();
}

// The process's resident bytes; none where the system does not say.
std::optional<std::uint64_t> resident_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return std::nullopt;
  unsigned long long size = 0, resident = 0;
  const bool read = std::fscanf(statm, "%llu %llu", &size, &resident) == 2;
  std::fclose(statm);
  if (!read) return std::nullopt;
  return std::uint64_t{resident} * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// What the process may grow by over its size after a run before it gives
// back the heap its runs freed.
constexpr std::uint64_t kept_freed_heap = std::uint64_t{64} << 20;
// The least resident size the process had at the end of a job or once it
// gave the freed heap back; none before its first job.
std::atomic<std::uint64_t> least_resident{0};

// glibc keeps what a worker frees in that thread's own arena. malloc_trim
// gives back the free pages inside every arena but not a thread arena's free
// top, which goes back only where a free leaves it past the trim threshold;
// glibc raises that to twice the largest mapped block freed (up to 64 MiB),
// so each worker would keep that much of a run for the life of the process.
// Fixed at 16 MiB, it bounds what a worker keeps there, and still leaves the
// buffers a block of paths frees and the next one takes again in place (a
// lower one gives them back and faults them in again block after block).
// Blocks under 32 MiB come from the arenas, as glibc would place them once
// it had seen one freed; larger ones are mapped on their own and given back
// when freed. A process that tunes glibc's heap itself, by its environment,
// keeps its own settings.
void tune_heap_once() {
#if defined(__GLIBC__)
  static const bool tuned = [] {
    for (const char* own : {"GLIBC_TUNABLES", "MALLOC_TRIM_THRESHOLD_", "MALLOC_MMAP_THRESHOLD_"}) {
      if (std::getenv(own) != nullptr) return false;
    }
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    return true;
  }();
  (void)tuned;
#endif
}

// The free pages inside the heaps go back once the process has grown by more
// than a floor over the least it was after a job: a process that repeats a
// run stays the size the first left it, without faulting in again each time
// what the run would take anyway, and one whose runs leave more and more in
// the arenas' holes stays the size of its largest run rather than the
// workers times it.
void give_back_freed_heap() {
#if defined(__GLIBC__)
  const std::optional<std::uint64_t> now = resident_bytes();
  if (!now) return;
  std::uint64_t least = least_resident.load(std::memory_order_relaxed);
  while ((least == 0 || *now < least) &&
         !least_resident.compare_exchange_weak(least, *now, std::memory_order_relaxed)) {
  }
  if (least == 0 || *now <= least + kept_freed_heap) return;
  malloc_trim(0);
  least_resident.store(resident_bytes().value_or(*now), std::memory_order_relaxed);
#endif
}

}  // namespace

struct WorkerPool::State {
  // One call of run: the caller's task, the next piece to hand out, and the
  // pieces finished. It lives on the caller's stack until all have finished.
  struct Job {
    Job(std::size_t count, utils::FunctionRef<void(std::size_t)> task, std::size_t most_workers)
        : count(count), task(task), most_workers(most_workers) {}

    std::size_t count;
    utils::FunctionRef<void(std::size_t)> task;
    std::size_t most_workers;  // the most pieces that run at once
    std::size_t next = 0;
    std::size_t running = 0;
    std::size_t done = 0;
    std::atomic<bool> stop{false};  // set by the caller once it is cancelled
    std::exception_ptr thrown;
    std::size_t thrown_index = 0;
    std::condition_variable finished;
  };

  std::mutex mutex;
  std::condition_variable work;
  std::deque<Job*> queue;  // jobs with pieces not yet handed out, oldest first
  bool stopping = false;
  std::size_t started = 0;  // workers that have reached their first wait
  std::condition_variable all_started;
  std::vector<std::thread> threads;

  void serve() {
    worker_thread = true;
    std::unique_lock lock(mutex);
    ++started;
    all_started.notify_all();
    for (;;) {
      work.wait(lock, [&] { return stopping || takeable() != nullptr; });
      Job* const taken = takeable();
      if (taken == nullptr) return;
      Job& job = *taken;
      const std::size_t index = job.next++;
      ++job.running;
      if (job.next == job.count) std::erase(queue, &job);
      lock.unlock();
      std::exception_ptr thrown;
      clear_thread_tape();
      try {
        const utils::StopScope stop(job.stop);
        job.task(index);
      } catch (...) {
        thrown = std::current_exception();
      }
      clear_thread_tape();
      lock.lock();
      // Before the piece counts as done, so that a run has given back what
      // it took by the time it returns.
      if (takeable() == nullptr) {
        lock.unlock();
        release_thread_room();
        lock.lock();
      }
      if (thrown && (!job.thrown || index < job.thrown_index)) {
        job.thrown = std::move(thrown);
        job.thrown_index = index;
      }
      // This worker looks for its next piece before it waits; a job held at
      // its most workers may have another worker's piece to hand out now.
      if (job.running-- == job.most_workers && job.next < job.count) work.notify_one();
      // The caller wakes only once the lock is released, so the job is not
      // touched after its end.
      if (++job.done == job.count) job.finished.notify_all();
    }
  }

  // The oldest job with a piece to hand out and room for another worker;
  // the caller holds the lock.
  Job* takeable() const {
    for (Job* job : queue) {
      if (job->running < job->most_workers) return job;
    }
    return nullptr;
  }

  // The job's pieces not yet handed out are dropped as if done; the caller
  // holds the lock.
  void withdraw(Job& job) {
    if (job.next == job.count) return;
    std::erase(queue, &job);
    job.done += job.count - job.next;
    job.next = job.count;
  }
};


utils::Result<std::size_t> parse_num_threads(const char* text, std::size_t processors) {
  if (text == nullptr) return processors;
  const std::string_view digits(text);
  std::size_t threads = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), threads);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || threads == 0) {
    return std::unexpected(utils::JVError::invalid_value(
        fmt::format("{} must be a positive whole number of threads, not '{}'", num_threads_variable, digits)));
  }
  return threads;
}

std::size_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

utils::Result<std::size_t> configured_threads() {
  // A function-local static: read once, safely from any thread.
  static const utils::Result<std::size_t> threads =
      parse_num_threads(std::getenv(std::string(num_threads_variable).c_str()), available_processors());
  return threads;
}

WorkerPool::WorkerPool(std::size_t threads) : state_(std::make_unique<State>()) {
  state_->threads.reserve(threads);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->work.notify_all();
  for (std::thread& thread : state_->threads) thread.join();
}

utils::Result<std::unique_ptr<WorkerPool>> WorkerPool::create(std::size_t threads) {
  threads = std::max<std::size_t>(threads, 1);
  tune_heap_once();
  std::unique_ptr<WorkerPool> pool(new WorkerPool(threads));
  try {
    // An allocation of a thread's storage throws bad_alloc rather than system_error.
    for (std::size_t i = 0; i < threads; ++i) {
      pool->state_->threads.emplace_back([state = pool->state_.get()] { state->serve(); });
      pool->workers_ = i + 1;
    }
  } catch (const std::exception& refused) {
    return std::unexpected(utils::JVError::invalid_value(
        fmt::format("could not start worker thread {} of {}: {}", pool->workers_ + 1, threads, refused.what())));
  }
  // A pool is handed out only once every worker is parked in its wait: a fork
  // soon after must not catch a thread inside its start-up, where the runtime
  // (a sanitizer's thread registry, for one) may hold a lock the child would
  // then wait on forever.
  std::unique_lock lock(pool->state_->mutex);
  pool->state_->all_started.wait(lock, [&] { return pool->state_->started == pool->workers_; });
  return pool;
}

bool WorkerPool::on_worker() { return worker_thread; }

utils::Result<void> WorkerPool::run(std::size_t count, utils::FunctionRef<void(std::size_t)> task,
                                    std::size_t most_workers) {
  if (worker_thread) utils::abandon("a worker of the pool asked a pool for work");
  if (most_workers == 0) utils::abandon("a job for no worker of the pool");
  if (count == 0) return {};
  State::Job job(count, task, most_workers);
  std::unique_lock lock(state_->mutex);
  state_->queue.push_back(&job);
  state_->work.notify_all();
  const auto ended = [&] { return job.done == job.count; };
  utils::Result<void> polled;
  while (!ended()) {
    if (polled) {
      // The host's check may run its own code (a signal handler), so it is
      // asked without the lock.
      lock.unlock();
      polled = utils::poll_cancellation();
      lock.lock();
      if (!polled) {
        job.stop.store(true, std::memory_order_relaxed);
        state_->withdraw(job);
      }
    }
    job.finished.wait_for(lock, poll_every, ended);
  }
  lock.unlock();
  give_back_freed_heap();
  if (job.thrown) std::rethrow_exception(job.thrown);
  return polled;
}

namespace {

// The process pool is made once and never ended: workers block in their wait
// while the process exits. A forked child has none of its parent's threads,
// so it forgets the parent's pool (kept reachable, never touched) and starts
// its own on first use.
std::mutex process_mutex;
WorkerPool* process_pool = nullptr;
WorkerPool* parent_pool = nullptr;

void before_fork() { process_mutex.lock(); }
void after_fork_in_parent() { process_mutex.unlock(); }
void after_fork_in_child() {
  if (process_pool != nullptr) parent_pool = process_pool;
  process_pool = nullptr;
  process_mutex.unlock();
}

}  // namespace

utils::Result<WorkerPool*> WorkerPool::process() {
  static const bool fork_handled = [] {
    if (pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) != 0) {
      utils::abandon("could not register the worker pool's fork handlers");
    }
    return true;
  }();
  (void)fork_handled;
  const std::size_t threads = JV_TRY(configured_threads());
  std::lock_guard lock(process_mutex);
  if (process_pool == nullptr) process_pool = JV_TRY(create(threads)).release();
  return process_pool;
}

}  // namespace jorvane::parallel
