/*
 * Builds caps and floors through MakeCapFloor and checks the strip of caplets or floorlets that
 * comes out against a list of period dates. The tests that build start from the same one-year USD
 * cap, override the terms they need and then call build on an rvalue. The result is tested for
 * success before it is dereferenced, or its error is matched by kind and text. The strip check
 * takes the cap and the expected dates, so each pair of neighbouring dates describes one caplet.
 */
#include <gtest/gtest.h>

#include <vector>

#include <fmt/format.h>

#include "instruments/product_testing.hpp"
#include "instruments/rates/makecapfloor.hpp"
#include "time/calendars/target.hpp"

namespace jorvane::instruments::testing {
namespace {
namespace JORVANE_THIS_FILE {

using currencies::Currency;
using indices::MarketIndex;
using time::Frequency;

// Returned unbuilt and by value, so a test can override terms without affecting the others.
// Frequency and calendar are left unset, which makes the tests that build it unchanged rely on the
// builder's defaults.
MakeCapFloor one_year_cap() {
  MakeCapFloor b;
  b.with_notional(1e7)
      .with_start_date(d(2025, 1, 15))
      .with_maturity_date(d(2026, 1, 15))
      .with_strike(0.03)
      .with_currency(Currency::USD)
      .with_market_index(MarketIndex::Kind::TermSOFR3m)
      .with_identifier("CAP1")
      .with_cap_floor_type(CapFloorType::Cap);
  return b;
}

// Each row pairs an input's name with the setter that supplies it, in the order the inputs are
// expected to be asked for. Frequency and calendar have no row because a cap builds without them.
TEST(CapFloor, RequiredInputsInOrder) {
  expect_required_in_order<MakeCapFloor>({
      {"Notional", [](MakeCapFloor& b) { b.with_notional(1.0); }},
      {"Start date", [](MakeCapFloor& b) { b.with_start_date(d(2025, 1, 15)); }},
      {"Maturity date", [](MakeCapFloor& b) { b.with_maturity_date(d(2026, 1, 15)); }},
      {"Strike", [](MakeCapFloor& b) { b.with_strike(0.02); }},
      {"Currency", [](MakeCapFloor& b) { b.with_currency(Currency::EUR); }},
      {"Market index", [](MakeCapFloor& b) { b.with_market_index(MarketIndex::Kind::EURIBOR3m); }},
      {"Identifier", [](MakeCapFloor& b) { b.with_identifier("C"); }},
      {"CapFloorType", [](MakeCapFloor& b) { b.with_cap_floor_type(CapFloorType::Floor); }},
  });
}

// Every caplet: fixed and accruing from its period start, paid at its end,
// named after the cap and its period, on the cap's terms.
void expect_strip(const CapFloor& cap, const std::vector<Date>& dates, CapletFloorletType payoff) {
  // Five dates bound four caplets. The fatal check leaves this helper before the loop could index
  // past the end of a short strip, though the calling test carries on.
  ASSERT_EQ(cap.caplets().size(), dates.size() - 1);
  for (std::size_t i = 0; i + 1 < dates.size(); ++i) {
    const CapletFloorlet& c = cap.caplets()[i];
    EXPECT_EQ(c.identifier(), fmt::format("{}:{}-{}", cap.identifier(), dates[i], dates[i + 1]));
    EXPECT_EQ(c.fixing_date(), dates[i]);
    EXPECT_EQ(c.start_accrual_date(), dates[i]);
    EXPECT_EQ(c.end_accrual_date(), dates[i + 1]);
    EXPECT_EQ(c.payment_date(), dates[i + 1]);
    EXPECT_EQ(c.strike(), cap.strike());
    EXPECT_EQ(c.market_index(), cap.market_index());
    EXPECT_EQ(c.currency(), cap.currency());
    EXPECT_EQ(c.payoff_type(), payoff);
  }
  EXPECT_EQ(cap.start_date(), dates.front());
  EXPECT_EQ(cap.maturity_date(), dates.back());
}

TEST(CapFloor, QuarterlyCapletsOnTheNullCalendar) {
  const auto cap = one_year_cap().build();
  ASSERT_TRUE(cap.has_value()) << cap.error().to_string();
  expect_strip(*cap, {d(2025, 1, 15), d(2025, 4, 15), d(2025, 7, 15), d(2025, 10, 15), d(2026, 1, 15)},
               CapletFloorletType::Caplet);
  // The literal pins the date format; the strip check formats its expected names from the dates
  // themselves, so it would follow a change of format.
  EXPECT_EQ(cap->caplets().front().identifier(), "CAP1:2025-01-15-2025-04-15");
  EXPECT_EQ(cap->strike(), volatility::Strike::absolute(0.03));
  EXPECT_EQ(cap->cap_floor_type(), CapFloorType::Cap);
}

// Five years of semiannual EURIBOR 6M floorlets on TARGET: 2028-01-15,
// 2028-07-15 and 2029-07-15 fall on weekends and roll to the Monday.
TEST(CapFloor, FloorOnTargetRollsWeekendDatesModifiedFollowing) {
  const time::Calendar target = time::TARGET();
  auto b = one_year_cap();
  b.with_maturity_date(d(2030, 1, 15))
      .with_cap_floor_type(CapFloorType::Floor)
      .with_market_index(MarketIndex::Kind::EURIBOR6m)
      .with_currency(Currency::EUR)
      .with_frequency(Frequency::Semiannual)
      .with_calendar(target)
      .with_identifier("FLR5Y");
  const auto floor = std::move(b).build();
  ASSERT_TRUE(floor.has_value()) << floor.error().to_string();
  // Entry k lies 6k months after the start: entry 6 is Saturday 2028-01-15, moved to Monday the
  // 17th. The literal checks below tie the generated dates to the calendar before the strip is
  // compared with them.
  const std::vector<Date> dates = regular_dates(target, d(2025, 1, 15), 6, 10);
  EXPECT_EQ(dates[6], d(2028, 1, 17));
  EXPECT_EQ(dates[7], d(2028, 7, 17));
  EXPECT_EQ(dates[9], d(2029, 7, 16));
  expect_strip(*floor, dates, CapletFloorletType::Floorlet);
}

TEST(CapFloor, DiscountablesAndTrades) {
  const auto cap = one_year_cap().build();
  ASSERT_TRUE(cap.has_value());
  EXPECT_EQ(cap->asset_class(), core::AssetClass::InterestRate);
  EXPECT_EQ(cap->discount_index(), MarketIndex(MarketIndex::Kind::TermSOFR3m));
  EXPECT_EQ(cap->currency(), Currency::USD);
  const CapletFloorlet& caplet = cap->caplets().front();
  EXPECT_EQ(caplet.asset_class(), core::AssetClass::InterestRate);
  // The cap reports its own index for discounting, while a caplet taken from its strip reports
  // none.
  EXPECT_FALSE(caplet.discount_index().has_value());

  // Built directly, a caplet may fix before it accrues, here on 16 June for a period starting 18
  // June, and may carry an at-the-money strike instead of a number.
  const CapletFloorlet atm("CPL", d(2025, 6, 16), d(2025, 6, 18), d(2025, 9, 18), d(2025, 9, 18),
                           volatility::Strike::atm(), Currency::EUR, MarketIndex::Kind::EURIBOR3m,
                           CapletFloorletType::Floorlet);
  EXPECT_EQ(atm.strike(), volatility::Strike::atm());
  const CapletFloorletTrade trade{atm, 1.0, d(2025, 6, 1), core::Side::PayShort};
  EXPECT_EQ(trade.caplet_floorlet.identifier(), "CPL");
}

// Both faults surface as an error result from build, not from the setter that supplied the bad
// term.
TEST(CapFloor, RefusesSchedulesItCannotCut) {
  auto other = one_year_cap();
  other.with_frequency(Frequency::OtherFrequency);
  expect_error(std::move(other).build(), utils::ErrorKind::InvalidValue, "CapFloor frequency cannot be OtherFrequency");

  auto backwards = one_year_cap();
  backwards.with_maturity_date(d(2024, 1, 15));
  expect_error(std::move(backwards).build(), utils::ErrorKind::InvalidValue,
               "Effective date must be before termination date, got 2025-01-15 and 2024-01-15");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments::testing
