// The worker pool: its size from the environment, block-ordered results that
// do not depend on the thread count, failures in block order, the caller's
// and the workers' tapes, nested and concurrent use, and forked children.
#include "parallel/workerpool.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ad/dual.hpp"
#include "ad/tape.hpp"
#include "utils/cancellation.hpp"

namespace jorvane::parallel {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;

// One block's figures: a discounted sum over its items and its slope in the
// block's rate, swept back on the tape of the thread that ran it.
struct PoolBlockSum {
  std::size_t begin = 0;
  std::size_t end = 0;
  double value = 0.0;
  double slope = 0.0;
  bool operator==(const PoolBlockSum& other) const {
    return begin == other.begin && end == other.end && std::bit_cast<std::uint64_t>(value) ==
               std::bit_cast<std::uint64_t>(other.value) &&
           std::bit_cast<std::uint64_t>(slope) == std::bit_cast<std::uint64_t>(other.slope);
  }
};

// Fails when the thread's tape holds anything from before, and leaves it
// recording with its nodes on, for the next block to find.
utils::Result<PoolBlockSum> pool_record_block(std::size_t index, std::size_t begin, std::size_t end) {
  if (const ad::Tape<>* tape = ad::TapeHolder<ad::Fwd2>::current();
      tape != nullptr && (tape->recording() || tape->len() != 0 || tape->mark() != 0)) {
    return std::unexpected(utils::JVError::evaluation(fmt::format("block {} found a used tape", index)));
  }
  ad::Tape<>::start_recording_fwd();
  const Dual rate(0.01 * static_cast<double>(1 + index % 7));
  Dual total = Dual::constant(0.0);
  for (std::size_t i = begin; i < end; ++i) {
    const Dual scaled = rate * -static_cast<double>(i % 97);
    total += Dual::exp(scaled) / static_cast<double>(1 + i);
  }
  JV_CHECK(total.backward_to_mark());
  return PoolBlockSum{begin, end, total.value(), ad::plain_value(*rate.adjoint())};
}

// Each block alone on a thread of its own: what any pool must give.
std::vector<PoolBlockSum> pool_reference_blocks(std::size_t n_items, std::size_t block_size) {
  std::vector<PoolBlockSum> blocks;
  for (std::size_t begin = 0, index = 0; begin < n_items; begin += block_size, ++index) {
    std::thread([&] {
      auto block = pool_record_block(index, begin, std::min(n_items, begin + block_size));
      ASSERT_TRUE(block) << block.error().to_string();
      blocks.push_back(*block);
    }).join();
  }
  return blocks;
}

std::unique_ptr<WorkerPool> pool_of(std::size_t threads) {
  auto pool = WorkerPool::create(threads);
  if (!pool) ADD_FAILURE() << pool.error().to_string();
  return pool ? std::move(*pool) : nullptr;
}

TEST(WorkerPoolSize, EnvironmentText) {
  struct Case {
    const char* text;
    std::optional<std::size_t> threads;  // none: refused
  };
  const Case cases[] = {
      {nullptr, 6},  // the processors
      {"1", 1},
      {"4", 4},
      {"64", 64},
      {"0", std::nullopt},
      {"00", std::nullopt},
      {"-2", std::nullopt},
      {"+2", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
      {"2.5", std::nullopt},
      {"four", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_num_threads(c.text, 6);
    const char* shown = c.text != nullptr ? c.text : "(unset)";
    if (c.threads) {
      ASSERT_TRUE(parsed) << shown;
      EXPECT_EQ(*parsed, *c.threads) << shown;
    } else {
      ASSERT_FALSE(parsed) << shown;
      EXPECT_EQ(parsed.error().kind(), utils::ErrorKind::InvalidValue);
      EXPECT_EQ(parsed.error().message(),
                std::string("JORVANE_NUM_THREADS must be a positive whole number of threads, not '") + c.text + "'");
    }
  }
  EXPECT_GE(available_processors(), 1u);
}

std::size_t pool_process_threads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return std::stoul(line.substr(8));
  }
  return 0;
}

// Run in a fresh process: starts the process pool and exits with its size,
// or with 100 after printing the refusal. Checks on the way that the pool
// starts its threads on first use only and reads the setting once.
[[noreturn]] void pool_report_process_pool() {
  const std::size_t before = pool_process_threads();
  auto pool = WorkerPool::process();
  if (!pool) {
    std::fprintf(stderr, "%s\n", pool.error().to_string().c_str());
    std::_Exit(100);
  }
  const std::size_t size = (*pool)->size();
  // A thread sanitizer starts a thread of its own beside the first one made.
  const std::size_t after = pool_process_threads();
  if (after < before + size || after > before + size + 1) std::_Exit(101);
  setenv("JORVANE_NUM_THREADS", "7", 1);
  if (*configured_threads() != size || (*WorkerPool::process())->size() != size) std::_Exit(102);
  std::_Exit(static_cast<int>(size));
}

TEST(WorkerPoolSize, ProcessPoolFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* saved = std::getenv("JORVANE_NUM_THREADS");
  const std::string kept = saved != nullptr ? saved : "";
  struct Case {
    const char* text;  // null: unset
    int exit_code;
    const char* message;
  };
  const Case cases[] = {
      {nullptr, static_cast<int>(available_processors()), ""},
      {"3", 3, ""},
      {"1", 1, ""},
      {"0", 100, "JORVANE_NUM_THREADS must be a positive whole number of threads, not '0'"},
      {"-4", 100, "not '-4'"},
      {"lots", 100, "not 'lots'"},
      {"18446744073709551616", 100, "not '18446744073709551616'"},
  };
  for (const Case& c : cases) {
    if (c.text != nullptr) {
      setenv("JORVANE_NUM_THREADS", c.text, 1);
    } else {
      unsetenv("JORVANE_NUM_THREADS");
    }
    EXPECT_EXIT(pool_report_process_pool(), testing::ExitedWithCode(c.exit_code), c.message)
        << (c.text != nullptr ? c.text : "(unset)");
  }
  if (saved != nullptr) {
    setenv("JORVANE_NUM_THREADS", kept.c_str(), 1);
  } else {
    unsetenv("JORVANE_NUM_THREADS");
  }
}

TEST(WorkerPoolBlocks, SameResultsForAnyThreadCount) {
  struct Case {
    std::size_t n_items;
    std::size_t block_size;
  };
  const Case cases[] = {{1000, 64}, {1024, 256}, {1, 256}, {7, 1}};
  for (const Case& c : cases) {
    const auto expected = pool_reference_blocks(c.n_items, c.block_size);
    ASSERT_EQ(expected.size(), (c.n_items + c.block_size - 1) / c.block_size);
    ASSERT_EQ(expected.back().end, c.n_items);
    for (std::size_t threads : {1, 2, 3, 4, 8}) {
      auto pool = pool_of(threads);
      ASSERT_TRUE(pool);
      EXPECT_EQ(pool->size(), threads);
      // Twice on one pool: the second run meets the tapes the first left behind.
      for (int round = 0; round < 2; ++round) {
        const auto blocks = parallel_blocks(*pool, c.n_items, c.block_size, pool_record_block);
        ASSERT_TRUE(blocks) << blocks.error().to_string();
        EXPECT_EQ(*blocks, expected) << threads << " threads, " << c.n_items << " items";
      }
    }
    const auto on_process_pool = parallel_blocks(c.n_items, c.block_size, pool_record_block);
    ASSERT_TRUE(on_process_pool) << on_process_pool.error().to_string();
    EXPECT_EQ(*on_process_pool, expected);
  }
}

TEST(WorkerPoolBlocks, NoItemsRunNoBlockAndBlockSizeZeroIsRefused) {
  auto pool = pool_of(2);
  ASSERT_TRUE(pool);
  bool ran = false;
  const auto none = parallel_blocks(*pool, 0, 256, [&](std::size_t, std::size_t, std::size_t) {
    ran = true;
    return utils::Result<int>(1);
  });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(ran);
  EXPECT_THROW((void)parallel_blocks(*pool, 10, 0, [](std::size_t, std::size_t, std::size_t) {
    return utils::Result<int>(1);
  }),
               utils::Abandoned);
}

TEST(WorkerPoolBlocks, CallerOnlyWaitsAndKeepsItsTape) {
  auto pool = pool_of(4);
  ASSERT_TRUE(pool);
  ad::Tape<>::start_recording_fwd();
  const Dual x(2.0);
  const Dual y = x * 3.0;
  ad::Tape<>::set_mark_fwd();
  const ad::Tape<>& caller_tape = *ad::TapeHolder<ad::Fwd2>::current();
  const auto before = caller_tape.snapshot();
  const std::thread::id caller = std::this_thread::get_id();
  EXPECT_FALSE(WorkerPool::on_worker());

  std::mutex seen_mutex;
  std::set<std::thread::id> seen;
  const auto blocks = parallel_blocks(*pool, 64 * 40, 64, [&](std::size_t index, std::size_t begin, std::size_t end) {
    {
      std::lock_guard lock(seen_mutex);
      seen.insert(std::this_thread::get_id());
    }
    if (!WorkerPool::on_worker()) return utils::Result<PoolBlockSum>(std::unexpected(utils::JVError::evaluation("off")));
    return pool_record_block(index, begin, end);
  });
  ASSERT_TRUE(blocks) << blocks.error().to_string();
  EXPECT_FALSE(seen.contains(caller));
  EXPECT_LE(seen.size(), 4u);
  const auto after = caller_tape.snapshot();
  EXPECT_EQ(after.length, before.length);
  EXPECT_EQ(after.mark, before.mark);
  EXPECT_TRUE(after.recording);
  ASSERT_TRUE(y.backward_to_mark());
  ad::Tape<>::propagate_mark_to_start_fwd();
  EXPECT_EQ(ad::plain_value(*x.adjoint()), 3.0);
  ad::Tape<>::reset_mark_fwd();
  ad::Tape<>::stop_recording_fwd();
  ad::Tape<>::rewind_to_init_fwd();
}

TEST(WorkerPoolBlocks, FirstFailureInBlockOrder) {
  enum class Fault { Error, Abandon, Throw };
  struct Failing {
    std::size_t block;
    Fault fault;
  };
  struct Case {
    std::vector<Failing> failing;  // the first is the lowest block
  };
  const Case cases[] = {
      {{{3, Fault::Error}, {7, Fault::Abandon}}},
      {{{2, Fault::Abandon}, {5, Fault::Error}, {30, Fault::Throw}}},
      {{{0, Fault::Throw}, {1, Fault::Error}}},
      {{{39, Fault::Error}}},
      {{{12, Fault::Abandon}}},
  };
  constexpr std::size_t n_blocks = 40;
  for (const Case& c : cases) {
    for (std::size_t threads : {1, 4}) {
      auto pool = pool_of(threads);
      ASSERT_TRUE(pool);
      std::vector<std::atomic<bool>> ran(n_blocks);
      const std::size_t lowest = c.failing.front().block;
      const auto block = [&](std::size_t index, std::size_t, std::size_t) -> utils::Result<int> {
        ran[index] = true;
        for (const Failing& f : c.failing) {
          if (f.block != index) continue;
          // The lowest failure comes last, after the others have failed.
          if (index == lowest) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          const std::string text = fmt::format("block {}", index);
          if (f.fault == Fault::Error) return std::unexpected(utils::JVError::evaluation(text));
          if (f.fault == Fault::Abandon) utils::abandon(text);
          throw std::runtime_error(text);
        }
        return static_cast<int>(index);
      };
      const std::string expected = fmt::format("block {}", lowest);
      switch (c.failing.front().fault) {
        case Fault::Error: {
          const auto result = parallel_blocks(*pool, n_blocks * 8, 8, block);
          ASSERT_FALSE(result);
          EXPECT_EQ(result.error().kind(), utils::ErrorKind::Evaluation);
          EXPECT_EQ(result.error().message(), expected);
          break;
        }
        case Fault::Abandon:
          try {
            (void)parallel_blocks(*pool, n_blocks * 8, 8, block);
            ADD_FAILURE() << "no abandonment";
          } catch (const utils::Abandoned& abandoned) {
            EXPECT_EQ(std::string(abandoned.what()), expected);
          }
          break;
        case Fault::Throw:
          try {
            (void)parallel_blocks(*pool, n_blocks * 8, 8, block);
            ADD_FAILURE() << "no exception";
          } catch (const std::runtime_error& thrown) {
            EXPECT_EQ(std::string(thrown.what()), expected);
          }
          break;
      }
      for (std::size_t index = 0; index <= lowest; ++index) EXPECT_TRUE(ran[index]) << index;
      // The pool still works after a failed job.
      const auto again = parallel_blocks(*pool, 100, 10, pool_record_block);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->size(), 10u);
    }
  }
}

TEST(WorkerPoolBlocks, BlockCallingAPoolIsRefused) {
  for (std::size_t threads : {1, 3}) {
    auto pool = pool_of(threads);
    auto other = pool_of(2);
    ASSERT_TRUE(pool && other);
    for (WorkerPool* inner : {pool.get(), other.get()}) {
      try {
        (void)parallel_blocks(*pool, 6, 1, [&](std::size_t, std::size_t, std::size_t) {
          return parallel_blocks(*inner, 4, 1, [](std::size_t index, std::size_t, std::size_t) {
            return utils::Result<std::size_t>(index);
          });
        });
        ADD_FAILURE() << "a nested call ran";
      } catch (const utils::Abandoned& abandoned) {
        EXPECT_EQ(std::string(abandoned.what()), "a worker of the pool asked a pool for work");
      }
    }
  }
}

TEST(WorkerPoolBlocks, CallersOnSeveralThreadsShareOnePool) {
  auto pool = pool_of(3);
  ASSERT_TRUE(pool);
  const auto expected = pool_reference_blocks(2000, 50);
  std::vector<std::vector<PoolBlockSum>> got(5);
  {
    std::vector<std::jthread> callers;
    for (auto& out : got) {
      callers.emplace_back([&] {
        for (int round = 0; round < 3; ++round) {
          auto blocks = parallel_blocks(*pool, 2000, 50, pool_record_block);
          if (blocks) out = std::move(*blocks);
        }
      });
    }
  }
  for (const auto& blocks : got) EXPECT_EQ(blocks, expected);
}

// At most `most_workers` pieces run at once, and the blocks' values are
// those of any pool.
TEST(WorkerPoolBlocks, AJobRunsOnAtMostTheWorkersItAllows) {
  auto pool = pool_of(6);
  ASSERT_TRUE(pool);
  const auto expected = pool_reference_blocks(40 * 64, 64);
  for (const std::size_t most : {1u, 2u, 5u}) {
    std::atomic<std::size_t> running{0};
    std::atomic<std::size_t> widest{0};
    const auto blocks = parallel_blocks(
        *pool, 40 * 64, 64,
        [&](std::size_t index, std::size_t begin, std::size_t end) {
          const std::size_t now = ++running;
          for (std::size_t seen = widest.load(); now > seen && !widest.compare_exchange_weak(seen, now);) {
          }
          // Long enough for the other workers to try for a piece.
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          auto block = pool_record_block(index, begin, end);
          --running;
          return block;
        },
        most);
    ASSERT_TRUE(blocks) << blocks.error().to_string();
    EXPECT_EQ(*blocks, expected) << most;
    EXPECT_LE(widest.load(), most);
    EXPECT_GE(widest.load(), std::min<std::size_t>(most, 2)) << "the workers it allows take part";
  }
}

// The nodes each piece records, then what every worker's tape holds once the
// job has ended: a block at most, whatever its pieces grew it to.
TEST(WorkerPoolBlocks, WorkersGiveBackTheirTapesRoomWhenAJobEnds) {
  constexpr std::size_t workers = 4;
  auto pool = pool_of(workers);
  ASSERT_TRUE(pool);
  ASSERT_TRUE(pool->run(3 * workers, [](std::size_t) {
    ad::Tape<>::start_recording_fwd();
    for (int i = 0; i < 6 * 4096; ++i) Dual leaf(1.0);
  }));
  // One piece a worker: each waits until every worker holds one.
  std::atomic<std::size_t> arrived{0};
  std::mutex mutex;
  std::vector<std::size_t> blocks;
  ASSERT_TRUE(pool->run(workers, [&](std::size_t) {
    ++arrived;
    while (arrived.load() < workers) std::this_thread::yield();
    const ad::Tape<>* tape = ad::TapeHolder<ad::Fwd2>::current();
    std::lock_guard lock(mutex);
    blocks.push_back(tape != nullptr ? tape->block_count() : 0);
  }));
  ASSERT_EQ(blocks.size(), workers);
  for (const std::size_t kept : blocks) EXPECT_LE(kept, 1u);
}

// The host's check as the Python module's behaves: it can say stop only on
// the thread that called in, never on a worker.
std::atomic<bool> pool_stop_wanted{false};
std::thread::id pool_calling_thread;
bool pool_caller_check() { return std::this_thread::get_id() == pool_calling_thread && pool_stop_wanted.load(); }

TEST(WorkerPoolBlocks, CancelledCallerStopsItsRunningPiecesAndStartsNoMore) {
  pool_calling_thread = std::this_thread::get_id();
  utils::set_cancellation_check(&pool_caller_check);
  const auto expected = pool_reference_blocks(1000, 64);
  for (std::size_t threads : {1, 4}) {
    auto pool = pool_of(threads);
    ASSERT_TRUE(pool);
    std::atomic<std::size_t> started{0};
    // Every piece runs until it is stopped, polling as a path loop does.
    const auto endless = [&](std::size_t, std::size_t, std::size_t) -> utils::Result<int> {
      ++started;
      for (;;) {
        JV_CHECK(utils::poll_cancellation());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    pool_stop_wanted = false;
    std::jthread host([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pool_stop_wanted = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const auto stopped = parallel_blocks(*pool, 1000, 1, endless);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().to_string(), "Evaluation error: valuation interrupted");
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(started.load(), threads);  // one piece per worker, none after the stop
    host.join();

    // The stop sticks on the caller until it is cleared; the workers keep none of it.
    pool_stop_wanted = false;
    EXPECT_FALSE(parallel_blocks(*pool, 100, 10, pool_record_block));
    utils::clear_cancellation();
    const auto again = parallel_blocks(*pool, 1000, 64, pool_record_block);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(*again, expected) << threads << " threads";
  }
  utils::set_cancellation_check(nullptr);
}

#if defined(__SANITIZE_THREAD__)
constexpr bool pool_under_thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool pool_under_thread_sanitizer = true;
#else
constexpr bool pool_under_thread_sanitizer = false;
#endif
#else
constexpr bool pool_under_thread_sanitizer = false;
#endif

TEST(WorkerPoolFork, ChildGetsAPoolOfItsOwn) {
  if (pool_under_thread_sanitizer) GTEST_SKIP() << "the thread sanitizer refuses threads after a threaded fork";
  auto parent = WorkerPool::process();
  ASSERT_TRUE(parent) << parent.error().to_string();
  const auto expected = parallel_blocks(1000, 64, pool_record_block);
  ASSERT_TRUE(expected);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(60);  // a child that hangs on its parent's pool fails rather than stalls
    auto own = WorkerPool::process();
    if (!own || *own == *parent || (*own)->size() != (*parent)->size()) std::_Exit(1);
    const auto blocks = parallel_blocks(1000, 64, pool_record_block);
    std::_Exit(blocks && *blocks == *expected ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent's pool is unchanged.
  EXPECT_EQ(*WorkerPool::process(), *parent);
  const auto again = parallel_blocks(1000, 64, pool_record_block);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *expected);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::parallel
