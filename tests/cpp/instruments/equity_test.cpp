/*
 * Checks the builders of equity forwards and European equity options: which inputs they demand and
 * in what order, what they fill in by default and what they keep as given. Both default to
 * Actual360, but they differ on discounting, since the forward names its own equity index as
 * discount index while the option names none.
 */
#include <gtest/gtest.h>

#include "instruments/equity/makeequityeuropeanoption.hpp"
#include "instruments/equity/makeequityforward.hpp"
#include "instruments/product_testing.hpp"

namespace jorvane::instruments::testing {
namespace {
namespace JORVANE_THIS_FILE {

using currencies::Currency;
using indices::MarketIndex;

TEST(EquityForward, RequiredInputsInOrder) {
  using B = MakeEquityForward;
  // The builder type is spelled out because a braced list gives the compiler nothing to deduce it
  // from.
  expect_required_in_order<B>({
      {"Identifier", [](B& b) { b.with_identifier("EQF"); }},
      {"Market index", [](B& b) { b.with_market_index(MarketIndex::equity("SX5E")); }},
      {"Delivery date", [](B& b) { b.with_delivery_date(d(2025, 12, 19)); }},
      {"Strike", [](B& b) { b.with_strike(4900.0); }},
      {"Currency", [](B& b) { b.with_currency(Currency::EUR); }},
  });
}

TEST(EquityForward, DefaultsAndDiscountable) {
  // Returns a newly filled builder on each call, so the default build and the one that overrides
  // the day counter start from the same inputs and do not affect each other.
  auto b = [] {
    MakeEquityForward f;
    f.with_identifier("EQF").with_market_index(MarketIndex::equity("SX5E")).with_delivery_date(d(2025, 12, 19))
        .with_strike(-5.0).with_currency(Currency::EUR);
    return f;
  };
  const auto forward = b().build();
  ASSERT_TRUE(forward.has_value());
  EXPECT_EQ(forward->day_counter(), time::DayCounter::Actual360);
  EXPECT_EQ(forward->strike(), -5.0);  // not checked
  EXPECT_EQ(forward->asset_class(), core::AssetClass::Equity);
  EXPECT_EQ(forward->discount_index(), MarketIndex::equity("SX5E"));
  EXPECT_EQ(forward->market_index(), MarketIndex::equity("SX5E"));
  EXPECT_EQ(forward->currency(), Currency::EUR);
  EXPECT_EQ(b().with_day_counter(time::DayCounter::ActualActual).build()->day_counter(),
            time::DayCounter::ActualActual);
}

TEST(EquityEuropeanOption, RequiredInputsInOrder) {
  using B = MakeEquityEuropeanOption;
  expect_required_in_order<B>({
      {"Identifier", [](B& b) { b.with_identifier("EQO"); }},
      {"Market index", [](B& b) { b.with_market_index(MarketIndex::equity("SPX")); }},
      {"Expiry date", [](B& b) { b.with_expiry_date(d(2025, 12, 19)); }},
      {"Strike", [](B& b) { b.with_strike(volatility::Strike::absolute(6000.0)); }},
      {"Option type", [](B& b) { b.with_option_type(EuroOptionType::Call); }},
      {"Currency", [](B& b) { b.with_currency(Currency::USD); }},
  });
}

TEST(EquityEuropeanOption, KeepsTheStrikeFormAndLeavesDiscountingToThePolicy) {
  // Each of the three forms, at the money, relative and absolute, must come back equal to what
  // went in. A builder that turned a relative strike of 0.1 into a price level would fail here.
  for (const auto strike : {volatility::Strike::atm(), volatility::Strike::relative(0.1),
                            volatility::Strike::absolute(6000.0)}) {
    MakeEquityEuropeanOption b;
    b.with_identifier("EQO").with_market_index(MarketIndex::equity("SPX")).with_expiry_date(d(2025, 12, 19))
        .with_strike(strike).with_option_type(EuroOptionType::Put).with_currency(Currency::USD);
    // The build is called on an rvalue, so the builder is given up here, and each pass of the loop
    // makes its own.
    const auto option = std::move(b).build();
    ASSERT_TRUE(option.has_value());
    EXPECT_EQ(option->strike(), strike);
    EXPECT_EQ(option->day_counter(), time::DayCounter::Actual360);
    EXPECT_EQ(option->asset_class(), core::AssetClass::Equity);
    // An empty discount index is a valid state for a built option, so code that handles both
    // products has to test for it before use.
    EXPECT_FALSE(option->discount_index().has_value());
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments::testing
