/*
 * Exercises the step that turns a bond's remaining flows and call schedule into per-step arrays
 * for a lattice. Small builders make a redemption leg, resolved flows and a grid setting, and each
 * test passes them to bond_event_grid and compares the whole result. The flows decide the cashflow
 * amounts and the maturity, while the leg supplies the principal that a call price is quoted on.
 * That is why the two are separate arguments and some cases make them disagree on purpose.
 */
#include "pricers/fixedincome/bondevents.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pricers/bond_testing.hpp"

namespace jorvane::pricers::fixedincome::testing {
namespace {
namespace JORVANE_THIS_FILE {

using core::TimeGridConfiguration;
using instruments::CallScheduleEntry;
using instruments::CashflowType;
using instruments::Leg;
using instruments::Redemption;

// A leg of redemptions alone: the event grid reads nothing else of it.
Leg<Dual> redemptions(const std::vector<std::pair<Date, double>>& flows) {
  // The flows must be non-empty and in date order, because the last entry's date becomes the leg's
  // end date.
  std::vector<CashflowType<Dual>> cashflows;
  for (const auto& [date, amount] : flows) cashflows.emplace_back(Redemption{amount, date});
  return Leg<Dual>(std::nullopt, std::move(cashflows), std::nullopt, kSofr, std::nullopt, 0, kEval,
                   flows.back().first, Side::LongReceive, core::AssetClass::FixedIncome, Currency::USD);
}

std::vector<ResolvedCashflow<double>> flows_of(const std::vector<std::pair<Date, double>>& flows) {
  std::vector<ResolvedCashflow<double>> out;
  for (const auto& [date, amount] : flows) out.push_back({amount, date});
  return out;
}

// Actual360 so that day counts give round year fractions: 828 days are 2.3 years.
TimeGridConfiguration grid(std::uint64_t per_year, std::uint64_t max_steps = 1000) {
  // At 12 steps a year, 2.3 years ask for 27.6 steps, so tests can show both rounding and the cap.
  return {per_year, max_steps, DayCounter::Actual360};
}

// Step counts round up and then stop at max_steps. Each flow goes to its nearest step, but never
// to step 0, and flows sharing a step are added.
TEST(BondEventGrid, StepsAndCashflowPlacement) {
  struct Case {
    const char* name;
    std::vector<std::pair<Date, double>> flows;
    TimeGridConfiguration grid;
    std::size_t steps;
    std::vector<std::pair<std::size_t, double>> placed;  // step, summed amount
  };
  const Date end = kEval + 828;
  // Five days at one step a year is 0.014 steps, which still becomes one step. In the last case
  // day 3 is 0.1 of a step and is lifted to step 1, where it joins days 31 and 32: 1 + 2 + 4 = 7.
  const Case cases[] = {
      {"ceil of 27.6", {{end, 100.0}}, grid(12), 28, {{28, 100.0}}},
      {"capped by max_steps", {{end, 100.0}}, grid(12, 20), 20, {{20, 100.0}}},
      {"a few days on one step a year", {{kEval + 5, 7.0}}, grid(1), 1, {{1, 7.0}}},
      // dt = 30 days: 31 and 32 days both round to step 1, 3 days would be step 0.
      {"same step summed, none on step 0",
       {{kEval + 3, 1.0}, {kEval + 31, 2.0}, {kEval + 32, 4.0}, {kEval + 360, 8.0}},
       grid(12),
       12,
       {{1, 7.0}, {12, 8.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The leg holds a token principal of 1 at maturity. The expected amounts come from the flows,
    // so a grid that read cashflows from the leg would fail here.
    const Leg<Dual> leg = redemptions({{c.flows.back().first, 1.0}});
    const auto flows = flows_of(c.flows);
    const auto out = bond_event_grid<double>(100.0, leg, {}, flows, kEval, c.grid);
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(out->steps, c.steps);
    // N steps have N + 1 nodes, counting settlement as node 0.
    ASSERT_EQ(out->cashflows.size(), c.steps + 1);
    EXPECT_NEAR(out->maturity, static_cast<double>(c.flows.back().first - kEval) / 360.0, 1e-15);
    std::vector<double> expected(c.steps + 1, 0.0);
    for (const auto& [step, amount] : c.placed) expected[step] = amount;
    EXPECT_EQ(out->cashflows, expected);
    // With an empty call schedule each step must hold no price, which is different from a price of
    // zero.
    for (const auto& price : out->call_prices) EXPECT_FALSE(price);
  }
}

// A call price is the strike per 100 times the principal still outstanding after the call's step.
// A single date after settlement is kept between step 1 and step N - 1, so day 1 goes to step 1
// and day 358, nearest to step 12, goes to step 11.
TEST(BondEventGrid, CallPricesByStep) {
  // 360 days on 12 steps of 30 days; 600,000 redeemed on day 200 (step 7), the rest at the end.
  const Date end = kEval + 360;
  const Leg<Dual> leg = redemptions({{kEval + 200, 600'000.0}, {end, 400'000.0}});
  const auto flows = flows_of({{kEval + 200, 600'000.0}, {end, 400'000.0}});
  struct Case {
    const char* name;
    std::vector<CallScheduleEntry> calls;
    std::vector<std::pair<std::size_t, double>> prices;
  };
  // An entry without an end date is callable on that one day; with one, it is callable over the
  // whole window.
  const auto single = [](Date d, double strike) { return CallScheduleEntry{d, std::nullopt, strike}; };
  const auto window = [](Date d0, Date d1, double strike) { return CallScheduleEntry{d0, d1, strike}; };
  // Windows round both ends to the nearest step: days 44 and 100 are 1.47 and 3.33 steps, so steps
  // 1 to 3 are callable. Days 59 and 61 both round to step 2, where the strike of 101 beats 103
  // and gives 1,010,000.
  const Case cases[] = {
      {"on settlement: step 0, all principal", {single(kEval, 102.0)}, {{0, 1'020'000.0}}},
      {"a day later: step 1", {single(kEval + 1, 100.0)}, {{1, 1'000'000.0}}},
      {"near the end: step N - 1", {single(end - 2, 100.0)}, {{11, 400'000.0}}},
      {"passed entries ignored", {single(kEval - 10, 100.0), window(kEval - 40, kEval - 1, 100.0)}, {}},
      {"window over settlement acts from step 0",
       {window(kEval - 40, kEval + 61, 101.0)},
       {{0, 1'010'000.0}, {1, 1'010'000.0}, {2, 1'010'000.0}}},
      {"window from its start's step through its end's",
       {window(kEval + 44, kEval + 100, 100.0)},
       {{1, 1'000'000.0}, {2, 1'000'000.0}, {3, 1'000'000.0}}},
      {"a window shorter than a step still acts", {window(kEval + 121, kEval + 122, 100.0)}, {{4, 1'000'000.0}}},
      {"two entries on one step keep the lower price",
       {single(kEval + 59, 103.0), single(kEval + 61, 101.0)},
       {{2, 1'010'000.0}}},
      // Day 198 rounds to step 7 like the redemption two days later: the
      // grid pays that redemption on the call's own step, so it is not called.
      {"a redemption the grid pays on the call step is not called", {single(kEval + 198, 100.0)}, {{7, 400'000.0}}},
      {"after the redemption step", {window(kEval + 215, kEval + 240, 100.0)}, {{7, 400'000.0}, {8, 400'000.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = bond_event_grid<double>(100.0, leg, c.calls, flows, kEval, grid(12));
    ASSERT_TRUE(out) << out.error().to_string();
    ASSERT_EQ(out->steps, 12u);
    // Slots start empty, so comparing the full vector also catches a price placed on a step where
    // no call is expected.
    std::vector<std::optional<double>> expected(13);
    for (const auto& [step, price] : c.prices) expected[step] = price;
    EXPECT_EQ(out->call_prices, expected);
  }
}

// With one step there is no step strictly between settlement and maturity, so only a call open at
// settlement can act.
TEST(BondEventGrid, SingleStepGridAndRefusals) {
  const Date end = kEval + 100;
  const Leg<Dual> leg = redemptions({{end, 1'000'000.0}});
  const auto flows = flows_of({{end, 1'000'000.0}});
  // One step: a later single date has nowhere to act; settlement still does.
  const std::vector<CallScheduleEntry> later{{kEval + 30, std::nullopt, 100.0}};
  // An entry with nowhere to act is dropped without an error, and both slots stay empty.
  const auto one = bond_event_grid<double>(100.0, leg, later, flows, kEval, grid(1));
  ASSERT_TRUE(one) << one.error().to_string();
  EXPECT_EQ(one->steps, 1u);
  EXPECT_EQ(one->call_prices, (std::vector<std::optional<double>>{std::nullopt, std::nullopt}));
  // This window opened before settlement and is still open, so it acts at step 0: 99% of 1,000,000
  // is 990,000.
  const std::vector<CallScheduleEntry> window{{kEval - 5, kEval + 30, 99.0}};
  const auto covered = bond_event_grid<double>(100.0, leg, window, flows, kEval, grid(1));
  ASSERT_TRUE(covered) << covered.error().to_string();
  EXPECT_EQ(covered->call_prices[0], 990'000.0);

  struct Case {
    const char* name;
    std::vector<ResolvedCashflow<double>> flows;
    Leg<Dual> leg;
    std::vector<CallScheduleEntry> calls;
    std::string message;
  };
  // In the third case 100 days give 3.33, so 4 steps of 25 days, and the call on day 30 lands on
  // step 1. The leg has already redeemed on day 10, so nothing is left to call. The last case does
  // the same at step 0 with a redemption before settlement.
  const Case cases[] = {
      {"no cashflows", {}, leg, {}, "Bond has no remaining cashflows"},
      {"maturity on settlement", flows_of({{kEval, 1.0}}), leg, {}, "Callable bond maturity must follow settlement"},
      {"no principal after the call", flows, redemptions({{kEval + 10, 1'000'000.0}}),
       later, "No principal remains at bond exercise step 1"},
      {"no principal at settlement", flows, redemptions({{kEval - 1, 1'000'000.0}}),
       {{kEval, std::nullopt, 100.0}}, "No principal remains at bond exercise step 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = bond_event_grid<double>(100.0, c.leg, c.calls, c.flows, kEval, grid(12));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), utils::ErrorKind::InvalidValue);
    EXPECT_EQ(out.error().message(), c.message);
  }
}

// The comparison is strict: a redemption paid on the date itself no longer counts, so day 100
// leaves 700 of the 1,000 and day 200 leaves nothing.
TEST(BondEventGrid, CallPrincipalCountsRedemptionsAfterTheDate) {
  const Leg<Dual> leg = redemptions({{kEval + 100, 300.0}, {kEval + 200, 700.0}});
  EXPECT_EQ(call_principal(leg, kEval), 1000.0);
  EXPECT_EQ(call_principal(leg, kEval + 100), 700.0);
  EXPECT_EQ(call_principal(leg, kEval + 200), 0.0);
}

// The Dual grid sums the same amounts, recorded.
TEST(BondEventGrid, DualCashflowsMatchPlain) {
  // Days 31 and 32 are both nearest to step 1 of 30 days, so 3 and 4 add up to 7 there.
  const Date end = kEval + 360;
  const Leg<Dual> leg = redemptions({{end, 1.0}});
  const std::vector<ResolvedCashflow<Dual>> flows{{Dual::constant(3.0), kEval + 31}, {Dual::constant(4.0), kEval + 32},
                                                  {Dual::constant(5.0), end}};
  const auto out = bond_event_grid<Dual>(100.0, leg, {}, flows, kEval, grid(12));
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(out->cashflows[1].value(), 7.0);
  EXPECT_EQ(out->cashflows[12].value(), 5.0);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::pricers::fixedincome::testing
