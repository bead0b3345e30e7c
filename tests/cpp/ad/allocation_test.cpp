// Memory use of the number and the tape, counted by replacing the global
// allocation functions of this test executable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "ad/dual.hpp"

namespace jorvane::ad {
namespace {
namespace JORVANE_THIS_FILE {
thread_local std::size_t allocations = 0;

void* counted_alloc(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::ad

void* operator new(std::size_t n) { return jorvane::ad::JORVANE_THIS_FILE::counted_alloc(n); }
void* operator new[](std::size_t n) { return jorvane::ad::JORVANE_THIS_FILE::counted_alloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace jorvane::ad {
namespace {
namespace JORVANE_THIS_FILE {

// Cashflows, a chain of products and quotients, and a statement wide
// enough for the overflow list while recording.
double compute(const std::vector<Dual>& rates) {
  Dual total;
  for (std::size_t i = 0; i < rates.size(); ++i) total += 100.0 * exp(-rates[i] * (0.5 * (i + 1)));
  Dual chain = rates[0];
  for (int i = 0; i < 10; ++i) chain = chain * rates[1] / (rates[2] + 1.0);
  Dual wide = rates[0] * rates[1] + rates[2] * rates[3] + rates[4] * rates[5] + sqrt(rates[0]);
  Dual bounded = max(min(total, 1e6), 0.0) + abs(wide) + pow(chain, 2.0) + lerp(rates[0], rates[1], 0.3);
  return bounded.value();
}

TEST(Allocation, DualArithmeticWithTheTapeOffAllocatesNothing) {
  std::vector<Dual> rates;
  for (int i = 0; i < 40; ++i) rates.emplace_back(0.01 + 0.001 * i);
  Tape<>::stop_recording_fwd();  // creates the thread's tape if needed
  const std::size_t before = allocations;
  const double v = compute(rates);
  const std::size_t used = allocations - before;
  EXPECT_EQ(used, 0u);
  EXPECT_TRUE(std::isfinite(v));
}

TEST(Allocation, RecordingAPathAgainAfterARewindAllocatesNothing) {
  Tape<>::start_recording_fwd();
  std::vector<Dual> rates;
  for (int i = 0; i < 3000; ++i) rates.emplace_back(0.01 + 0.00001 * i);
  Tape<>::set_mark_fwd();
  auto path = [&rates] {
    Tape<>::rewind_to_mark_fwd();
    Dual total;
    for (std::size_t i = 0; i < rates.size(); ++i) total += 100.0 * exp(-rates[i] * (0.5 * (i + 1)));
    (void)total.backward_to_mark();
  };
  path();
  const std::size_t before = allocations;
  for (int p = 0; p < 3; ++p) path();
  const std::size_t used = allocations - before;
  EXPECT_EQ(used, 0u);

  // Only a statement of more than four leaf occurrences allocates (its overflow list).
  const std::size_t before_wide = allocations;
  Dual wide = rates[0] * rates[1] + rates[2] * rates[3] + rates[4];
  EXPECT_GT(allocations - before_wide, 0u);
  EXPECT_EQ(wide.node()->overflow_size(), 1u);
  Tape<>::stop_recording_fwd();
  Tape<>::rewind_to_init_fwd();
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::ad
