// Claim preprocessing: started coupons fixed from history by the
// valuation's rules (a term coupon on its fixing date, a running overnight
// coupon compounded over the business days past), the refusals of missing
// fixings, and the gathering of requests with their positions, dates and
// discount parts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "indices/rateindex.hpp"
#include "time/calendar.hpp"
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
const time::DayCounter kAct360 = time::DayCounter::Actual360;

Date ymd(int y, int m, int d) { return *Date::from_ymd(y, m, d); }

time::Calendar calendar_of(const MarketIndex& index) { return (*index.rate_index_details())->calendar(); }

// SOFR at 4% plus a basis point a day on every US business day from
// 2024-12-01 up to the evaluation date 2025-01-15 (its own fixing left out
// unless `today`); EURIBOR6m 3.5% on 2024-10-11 only, the fixing date of a
// coupon accruing from 2024-10-15.
quotes::FixingStore store(bool today = false) {
  quotes::FixingStore s;
  const time::Calendar us = calendar_of(kSofr);
  for (Date d = ymd(2024, 12, 1); d < kEval || (today && d == kEval); d = d + 1) {
    if (us.is_business_day(d)) s.add_fixing(kSofr, d, 0.04 + 1e-4 * static_cast<double>(d - ymd(2024, 12, 1)));
  }
  s.add_fixing(kEuribor, ymd(2024, 10, 11), 0.035);
  return s;
}

ContingentClaim coupon(MarketIndex index, Date start, Date end, Date pay) {
  ContingentClaim c = testing::floating_claim(start, end, core::Side::LongReceive, 100.0);
  c.index = std::move(index);
  c.payment_date = pay;
  c.fixing_date = instruments::term_fixing_date(*c.index, start).value();
  return c;
}

// prod (1 + r_d tau(d, next business day)) over the business days d in
// [from, until), Actual360, from the store.
double compounded(const quotes::FixingStore& s, Date from, Date until) {
  const time::Calendar us = calendar_of(kSofr);
  double product = 1.0;
  for (Date d = from; d < until; d = d + 1) {
    if (!us.is_business_day(d)) continue;
    Date next = d + 1;
    while (!us.is_business_day(next)) next = next + 1;
    product *= 1.0 + *s.fixing(kSofr, d) * kAct360.year_fraction(d, next);
  }
  return product;
}

TEST(FixingPreprocessor, FixesAStartedTermCouponOnItsFixingDateAndProjectsTheRest) {
  const FixingPreprocessor p(store(), kEval);
  // Two TARGET days before its start: the store has no fixing on the start itself.
  ContingentClaim started = coupon(kEuribor, ymd(2024, 10, 15), ymd(2025, 4, 15), ymd(2025, 4, 15));
  ASSERT_EQ(started.fixing_date, ymd(2024, 10, 11));
  ASSERT_TRUE(p.process(started));
  EXPECT_EQ(started.fixing, 0.035);
  EXPECT_FALSE(started.simulation_request().forward_rate);

  // Not started, though its fixing date has passed; starting today; paid by today.
  struct Untouched {
    const char* what;
    ContingentClaim claim;
  };
  std::vector<Untouched> untouched = {
      {"starting tomorrow", coupon(kEuribor, kEval + 1, kEval + 182, kEval + 182)},
      {"starting today", coupon(kSofr, kEval, kEval + 90, kEval + 92)},
      {"paid today", coupon(kEuribor, ymd(2024, 7, 15), kEval, kEval)},
      {"a fixed amount", testing::fixed_claim(1.0, kEval + 10, core::Side::LongReceive, 1.0)},
  };
  for (auto& [what, claim] : untouched) {
    SCOPED_TRACE(what);
    const auto start = claim.accrual_start;
    ASSERT_TRUE(p.process(claim));
    EXPECT_FALSE(claim.fixing);
    EXPECT_FALSE(claim.compounded_fixing);
    EXPECT_EQ(claim.accrual_start, start);
  }

  // Without the fixing of its fixing date the coupon cannot be valued.
  ContingentClaim unpublished = coupon(kEuribor, ymd(2024, 11, 15), ymd(2025, 5, 15), ymd(2025, 5, 15));
  const auto refused = p.process(unpublished);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "Not found error: Fixings of index EURIBOR6m for date 2024-11-13 not found in fixings data.");
}

TEST(FixingPreprocessor, CompoundsARunningOvernightCouponOverItsBusinessDays) {
  for (const bool today : {false, true}) {
    SCOPED_TRACE(today ? "today's fixing stored" : "today's fixing not yet published");
    const quotes::FixingStore s = store(today);
    const FixingPreprocessor p(s, kEval);
    // Starts on a Sunday: its first day observes the Friday before.
    const Date start = ymd(2024, 12, 15), end = ymd(2025, 3, 17);
    ContingentClaim running = coupon(kSofr, start, end, end + 2);
    ASSERT_TRUE(p.process(running));
    const Date resume = today ? kEval + 1 : kEval;
    ASSERT_TRUE(running.compounded_fixing);
    // The Friday's fixing accrues from the start only.
    const double friday = 1.0 + *s.fixing(kSofr, ymd(2024, 12, 13)) * kAct360.year_fraction(start, ymd(2024, 12, 16));
    EXPECT_NEAR(running.compounded_fixing->first, friday * compounded(s, ymd(2024, 12, 16), resume), 1e-15);
    EXPECT_EQ(running.compounded_fixing->second, start);
    EXPECT_EQ(running.accrual_start, resume);
    EXPECT_FALSE(running.fixing);
    EXPECT_EQ(running.simulation_request().forward_rate->start_date(), resume);
  }

  // Ended before today, paid after: fully fixed.
  const quotes::FixingStore s = store();
  const FixingPreprocessor p(s, kEval);
  const Date start = ymd(2024, 12, 2), end = ymd(2025, 1, 13);
  ContingentClaim elapsed = coupon(kSofr, start, end, kEval + 2);
  ASSERT_TRUE(p.process(elapsed));
  ASSERT_TRUE(elapsed.fixing);
  EXPECT_NEAR(*elapsed.fixing, (compounded(s, start, end) - 1.0) / kAct360.year_fraction(start, end), 1e-15);
  EXPECT_FALSE(elapsed.compounded_fixing);

  // A business day missing from the store fails as the valuation fails.
  quotes::FixingStore gap;
  for (const auto& [date, value] : s.fixings(kSofr)->get()) {
    if (date != ymd(2025, 1, 8)) gap.add_fixing(kSofr, date, value);
  }
  ContingentClaim missing = coupon(kSofr, start, kEval + 30, kEval + 32);
  const auto refused = FixingPreprocessor(gap, kEval).process(missing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "Not found error: Missing SOFR overnight fixing for 2025-01-08");
}

TEST(PreprocessorExecutor, GathersOneDatedRequestPerClaimWithItsDiscountPart) {
  std::map<std::string, NettingSet> sets;
  sets.emplace("B", NettingSet::with_csa_terms({coupon(kSofr, ymd(2024, 12, 16), kEval + 80, kEval + 80),
                                                testing::fixed_claim(2.0, kEval + 200, core::Side::PayShort, 1.0)},
                                               testing::usd_csa()));
  NettingSet bare{{testing::fixed_claim(1.0, kEval + 100, core::Side::LongReceive, 1.0)}, nullptr, std::nullopt};
  sets.emplace("A", std::move(bare));
  PreprocessorExecutor executor;
  executor.add_preprocessor(std::make_unique<FixingPreprocessor>(store(), kEval));
  ASSERT_TRUE(executor.visit(sets));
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

// What the fixing preprocessing says of one claim alone in netting set 'clientA'.
std::string refusal_of(const ContingentClaim& claim) {
  std::map<std::string, NettingSet> sets;
  sets.emplace("clientA", NettingSet::with_csa_terms({claim}, testing::usd_csa()));
  PreprocessorExecutor executor;
  executor.add_preprocessor(std::make_unique<FixingPreprocessor>(store(), kEval));
  const auto refused = executor.visit(sets);
  return refused ? "no error" : refused.error().to_string();
}

TEST(PreprocessorExecutor, NamesTheTradeAndNettingSetOfAMissingFixing) {
  ContingentClaim claim = coupon(kEuribor, ymd(2024, 11, 15), ymd(2025, 5, 15), ymd(2025, 5, 15));
  claim.trade_id = "EUR-6M";
  EXPECT_EQ(refusal_of(claim),
            "preparing the claims of trade 'EUR-6M' in netting set 'clientA': Not found error: Fixings of index "
            "EURIBOR6m for date 2024-11-13 not found in fixings data.");
}

// A started coupon whose fixing its index's calendar cannot tell (the
// conversion kept no fixing date: its lag walks back before 1901, or its
// days run past 2199) is refused with the calendar's reason, named by trade.
TEST(PreprocessorExecutor, NamesTheTradeOfAStartedCouponPastItsCalendarsYears) {
  const std::string easter = "its holidays follow Easter, and the Easter table covers 1901 to 2199";
  struct Case {
    MarketIndex index;
    Date start;
    std::string error;
  };
  const Case cases[] = {
      {kEuribor, ymd(1901, 1, 2), "TARGET cannot tell whether 1900-12-31 is a business day: " + easter},
      {kSofr, ymd(2024, 12, 2), "UnitedStates(Sofr) cannot tell whether 2200-01-01 is a business day: " + easter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index.to_string());
    ContingentClaim claim = testing::floating_claim(c.start, ymd(2201, 6, 17), core::Side::LongReceive, 100.0);
    claim.index = c.index;
    claim.payment_date = ymd(2201, 6, 17);
    claim.fixing_date.reset();
    claim.trade_id = "LONG";
    EXPECT_EQ(refusal_of(claim),
              "preparing the claims of trade 'LONG' in netting set 'clientA': Invalid value error: " + c.error);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
