// Claim preprocessing: fixings from history for floating coupons (single
// fixings, daily compounding of in-arrears periods, fully or in part), and
// the gathering of requests with their positions, dates and discount parts.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_fixture.hpp"
#include "indices/rateindex.hpp"
#include "xva/preprocessing/fixingpreprocessor.hpp"
#include "xva/preprocessing/preprocessorexecutor.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using jorvane::testing::kEval;
using jorvane::testing::kSofr;
using indices::MarketIndex;
using time::Date;

const MarketIndex kEuribor = MarketIndex::Kind::EURIBOR6m;
const time::DayCounter kAct365 = time::DayCounter::Actual365;

// SOFR fixings of 1%, 2%, 3% on three days before the evaluation date, with
// a gap of two days after the first; EURIBOR6m 3.5% on one date.
FixingPreprocessor preprocessor() {
  quotes::FixingStore store;
  store.add_fixing(kSofr, kEval - 10, 0.01);
  store.add_fixing(kSofr, kEval - 7, 0.02);
  store.add_fixing(kSofr, kEval - 6, 0.03);
  store.add_fixing(kEuribor, kEval - 30, 0.035);
  store.add_index(MarketIndex::Kind::SONIA);
  return FixingPreprocessor(store, kEval, kAct365);
}

ContingentClaim coupon(MarketIndex index, Date start, Date end) {
  ContingentClaim c = testing::floating_claim(start, end, core::Side::LongReceive, 100.0);
  c.index = std::move(index);
  return c;
}

TEST(FixingPreprocessor, CompoundsStoredDailyFixingsOverTheirDays) {
  ASSERT_TRUE((*kSofr.rate_index_details())->is_in_arrears());
  const FixingPreprocessor p = preprocessor();
  const auto yf = [](Date a, Date b) { return kAct365.year_fraction(a, b); };
  // The gap after the first fixing accrues at it; days before the first accrue nothing.
  const double expected = (1.0 + 0.01 * yf(kEval - 10, kEval - 7)) * (1.0 + 0.02 * yf(kEval - 7, kEval - 6)) *
                          (1.0 + 0.03 * yf(kEval - 6, kEval));
  EXPECT_DOUBLE_EQ(*p.compound_daily_fixings(kSofr, kEval - 12, kEval), expected);
  EXPECT_EQ(*p.compound_daily_fixings(kSofr, kEval - 5, kEval), 1.0);
  EXPECT_EQ(*p.compound_daily_fixings(MarketIndex::Kind::SONIA, kEval - 5, kEval), 1.0);
  EXPECT_FALSE(p.compound_daily_fixings(MarketIndex::Kind::TONAR, kEval - 5, kEval));
}

TEST(FixingPreprocessor, FixesWhatHistoryKnowsAndLeavesTheRest) {
  const FixingPreprocessor p = preprocessor();
  const auto yf = [](Date a, Date b) { return kAct365.year_fraction(a, b); };

  ContingentClaim elapsed = coupon(kSofr, kEval - 10, kEval);
  p.process(elapsed);
  const double factor = *p.compound_daily_fixings(kSofr, kEval - 10, kEval);
  ASSERT_TRUE(elapsed.fixing);
  EXPECT_DOUBLE_EQ(*elapsed.fixing, (factor - 1.0) / yf(kEval - 10, kEval));

  ContingentClaim running = coupon(kSofr, kEval - 10, kEval + 80);
  p.process(running);
  EXPECT_FALSE(running.fixing);
  ASSERT_TRUE(running.compounded_fixing);
  EXPECT_DOUBLE_EQ(running.compounded_fixing->first, factor);
  EXPECT_EQ(running.compounded_fixing->second, kEval - 10);
  EXPECT_EQ(running.accrual_start, kEval);

  ContingentClaim empty = coupon(MarketIndex::Kind::SONIA, kEval - 10, kEval);
  p.process(empty);
  EXPECT_EQ(empty.fixing, 0.0);  // no stored day: factor 1

  ContingentClaim single = coupon(kEuribor, kEval - 30, kEval + 150);
  p.process(single);
  EXPECT_EQ(single.fixing, 0.035);

  struct Untouched {
    const char* what;
    ContingentClaim claim;
  };
  std::vector<Untouched> untouched = {
      {"fixing on the evaluation date", coupon(kSofr, kEval, kEval + 90)},
      {"no stored fixing on the fixing date", coupon(kEuribor, kEval - 29, kEval + 150)},
      {"an index without fixings", coupon(MarketIndex::Kind::TONAR, kEval - 10, kEval)},
      {"a fixed amount", testing::fixed_claim(1.0, kEval + 10, core::Side::LongReceive, 1.0)},
  };
  untouched[3].claim.fixing_date = kEval - 10;
  untouched[3].claim.index = kSofr;
  for (auto& [what, claim] : untouched) {
    SCOPED_TRACE(what);
    const auto start = claim.accrual_start;
    p.process(claim);
    EXPECT_FALSE(claim.fixing);
    EXPECT_FALSE(claim.compounded_fixing);
    EXPECT_EQ(claim.accrual_start, start);
  }
}

TEST(PreprocessorExecutor, GathersOneDatedRequestPerClaimWithItsDiscountPart) {
  std::map<std::string, NettingSet> sets;
  sets.emplace("B", NettingSet::with_csa_terms({coupon(kSofr, kEval - 10, kEval + 80),
                                                testing::fixed_claim(2.0, kEval + 200, core::Side::PayShort, 1.0)},
                                               testing::usd_csa()));
  NettingSet bare{{testing::fixed_claim(1.0, kEval + 100, core::Side::LongReceive, 1.0)}, nullptr, std::nullopt};
  sets.emplace("A", std::move(bare));
  PreprocessorExecutor executor;
  executor.add_preprocessor(std::make_unique<FixingPreprocessor>(preprocessor()));
  executor.visit(sets);
  const auto& requests = executor.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Name order: A's claim first.
  EXPECT_EQ(sets.at("A").claims[0].response_index, 0u);
  EXPECT_EQ(sets.at("B").claims[0].response_index, 1u);
  EXPECT_EQ(sets.at("B").claims[1].response_index, 2u);
  EXPECT_EQ(requests[0].request_date, kEval + 100);
  EXPECT_FALSE(requests[0].discount);  // no discount policy
  EXPECT_EQ(requests[1].request_date, kEval + 80);
  ASSERT_TRUE(requests[1].discount);
  EXPECT_EQ(requests[1].discount->index, kSofr);
  EXPECT_EQ(requests[1].discount->date, kEval + 80);
  // The preprocessor ran first: the coupon projects only the rest of its period.
  ASSERT_TRUE(requests[1].forward_rate);
  EXPECT_EQ(requests[1].forward_rate->start_date(), kEval);
  EXPECT_EQ(requests[2].request_date, kEval + 200);
  EXPECT_FALSE(requests[2].forward_rate);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
