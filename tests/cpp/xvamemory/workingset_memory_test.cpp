// The XVA run's working-set estimate against what a run takes: every
// allocation of this test executable is counted (xvamemory.hpp replaces the
// global allocation functions), and the estimate of each set is held
// between what its run takes at its peak and twice that, over books of one
// currency and two, with margin and a script, values alone and with
// sensitivities, on one worker and several. The desk-size sets, too large
// to run here, are bench/bench_xva_memory.cpp's.
#include <gtest/gtest.h>

#include "xvamemory/xvamemory.hpp"

namespace jorvane::xva::memory {
namespace {
namespace JORVANE_THIS_FILE {

TEST(XvaMemory, TheEstimateHoldsWhatARunTakesAndNotTwiceIt) {
  const Row rows[] = {
      {"1 swap", {.swaps = 1}, 256, true, 1},
      {"1 swap", {.swaps = 1}, 16384, false, 1},
      {"50 swaps", {.swaps = 50}, 256, true, 1},
      {"50 swaps", {.swaps = 50}, 2048, true, 8},
      {"50 swaps", {.swaps = 50}, 2048, false, 8},
      {"10 cross-currency swaps", {.cross_currency = 10}, 2048, true, 8},
      {"10 cross-currency swaps", {.cross_currency = 10}, 16384, true, 16},
      {"10 cross-currency swaps", {.cross_currency = 10}, 256, false, 1},
      {"mixed", {.swaps = 20, .cross_currency = 2}, 4096, true, 16},
      {"margined", {.swaps = 20, .cross_currency = 2, .margined = true}, 2048, true, 8},
      {"scripted", {.swaps = 20, .scripted = true}, 2048, true, 8},
      {"scripted", {.swaps = 20, .scripted = true}, 512, false, 1},
  };
  for (const Row& row : rows) {
    const Measured m = measure(row);
    ASSERT_EQ(m.failed, "") << row.name;
    EXPECT_EQ(m.workers, std::min<std::uint64_t>(row.workers, (row.paths + 255) / 256)) << row.name;
    SCOPED_TRACE(::testing::Message() << row.name << ", " << row.paths << " paths, "
                                      << (row.sensitivities ? "with sensitivities" : "values") << ", " << row.workers
                                      << " workers: estimate " << m.estimate << " bytes, taken " << m.taken
                                      << " bytes");
    EXPECT_GE(m.estimate, m.taken);
    EXPECT_LE(m.estimate, 2 * m.taken);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva::memory
