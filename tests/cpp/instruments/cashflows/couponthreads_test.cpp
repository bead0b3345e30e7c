// One coupon shared between threads: copies made while it gets its first
// fixing and its periods memo, with reads that skip the lock, must see either
// no fixing or a whole one. Run under ThreadSanitizer, which sees the races.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "instruments/cashflows/cashflows_support.hpp"
#include "instruments/cashflows/floatingratecoupon.hpp"

namespace jorvane::instruments {
namespace {
namespace JORVANE_THIS_FILE {

using indices::MarketIndex;
using testing::d;

TEST(FloatingRateCouponThreads, CopiesAndReadsWhileTheFixingIsSet) {
  FloatingRateCoupon<double> shared(MarketIndex::Kind::SOFR, d(2024, 1, 2), d(2024, 4, 2), d(2024, 4, 4), 1e6, 0.0);
  ASSERT_TRUE(shared.set_overnight_conventions({}));
  const auto expected = shared.overnight_periods({});
  ASSERT_TRUE(expected);
  const std::vector<double> fixings = {0.01, 0.02, 0.03};

  std::atomic<bool> go = false;
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!go.load()) {
    }
    for (int round = 0; round < 200; ++round) shared.set_fixing(fixings[static_cast<std::size_t>(round) % 3]);
  });
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) {
      }
      for (int round = 0; round < 200; ++round) {
        const FloatingRateCoupon<double> copy = shared;
        const auto fixing = copy.fixing();
        if (fixing && std::ranges::find(fixings, *fixing) == fixings.end()) ++wrong;
        const auto periods = copy.overnight_periods({});
        if (!periods || *periods != *expected) ++wrong;
      }
    });
  }
  go.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(*shared.fixing(), fixings[199 % 3]);
}

// A coupon never copied nor fixed, as a kept trade holds it: its first
// fixing and its memo are made by whichever thread comes first, and every
// thread sees one whole fixing and the periods of a fresh coupon.
TEST(FloatingRateCouponThreads, FirstFixingAndPeriodsFromSeveralThreads) {
  const auto make = [] {
    FloatingRateCoupon<double> c(MarketIndex::Kind::SOFR, d(2024, 1, 2), d(2024, 4, 2), d(2024, 4, 4), 1e6, 0.0);
    EXPECT_TRUE(c.set_overnight_conventions({}));
    return c;
  };
  const auto expected = make().overnight_periods({});
  ASSERT_TRUE(expected);
  const std::vector<double> fixings = {0.01, 0.02, 0.03, 0.04};
  for (int round = 0; round < 20; ++round) {
    const FloatingRateCoupon<double> shared = make();
    std::atomic<bool> go = false;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < fixings.size(); ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) {
        }
        if (t % 2 == 0) shared.set_fixing(fixings[t]);
        const auto periods = shared.overnight_periods({});
        if (!periods || *periods != *expected) ++wrong;
        const FloatingRateCoupon<double> copy = shared;
        const auto fixing = copy.fixing();
        if (fixing && std::ranges::find(fixings, *fixing) == fixings.end()) ++wrong;
        if (!copy.overnight_periods({}) || *copy.overnight_periods({}) != *expected) ++wrong;
      });
    }
    go.store(true);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    const auto last = shared.fixing();
    ASSERT_TRUE(last);
    EXPECT_TRUE(*last == fixings[0] || *last == fixings[2]) << *last;
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments
