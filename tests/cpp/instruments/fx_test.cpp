/*
 * Checks the builders of FX forwards and European FX options: required inputs, defaults, and the
 * rules that tie inputs together. Two helpers return nearly or fully filled builders, and each
 * test changes the setting it cares about before calling build(). The forward cases cover the
 * choice between price and points and the limit on the fixing date. The option cases follow the
 * currency pair into the market index and back out again.
 */
#include <gtest/gtest.h>

#include "instruments/fx/makefxeuropeanoption.hpp"
#include "instruments/fx/makefxforward.hpp"
#include "instruments/product_testing.hpp"

namespace jorvane::instruments::testing {
namespace {
namespace JORVANE_THIS_FILE {

using currencies::Currency;

// Leaves out both price and points, so this builder does not build as it stands. Each test has to
// add at least one of them, which keeps the choice visible in the test.
MakeFxForward eurusd_forward() {
  MakeFxForward b;
  b.with_identifier("FWD1").with_delivery_date(d(2025, 9, 17)).with_base_currency(Currency::EUR)
      .with_quote_currency(Currency::USD);
  return b;
}

TEST(FxForward, RequiredInputsInOrder) {
  // The price is judged after the four inputs; it rides with the last of them.
  expect_required_in_order<MakeFxForward>({
      {"Identifier", [](MakeFxForward& b) { b.with_identifier("F"); }},
      {"Delivery date", [](MakeFxForward& b) { b.with_delivery_date(d(2025, 9, 17)); }},
      {"Base currency", [](MakeFxForward& b) { b.with_base_currency(Currency::EUR); }},
      {"Quote currency", [](MakeFxForward& b) { b.with_quote_currency(Currency::USD).with_forward_price(1.09); }},
  });
  // With the four inputs set and no price, the error must name both alternatives, as either one
  // would do.
  expect_error(eurusd_forward().build(), utils::ErrorKind::ValueNotSet, "Either forward price or forward points");
}

TEST(FxForward, PriceOrPointsAndDefaults) {
  // Points alone are enough, and the outright price then stays empty instead of being derived from
  // them.
  const auto points = eurusd_forward().with_forward_points(0.0042).build();
  ASSERT_TRUE(points.has_value()) << points.error().to_string();
  EXPECT_FALSE(points->forward_price().has_value());
  EXPECT_EQ(points->forward_points(), 0.0042);
  EXPECT_EQ(points->day_counter(), time::DayCounter::Actual360);
  EXPECT_FALSE(points->non_deliverable());
  EXPECT_EQ(points->identifier(), "FWD1");
  // Giving both is not an error; the price is kept as given beside the points.
  const auto both = eurusd_forward().with_forward_price(1.0942).with_forward_points(0.0042)
                        .with_day_counter(time::DayCounter::Actual365).build();
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->forward_price(), 1.0942);
  EXPECT_EQ(both->day_counter(), time::DayCounter::Actual365);
  // Equal currencies are the pricer's business, not the builder's.
  EXPECT_TRUE(eurusd_forward().with_quote_currency(Currency::EUR).with_forward_price(1.0).build().has_value());
}

TEST(FxForward, NonDeliverableFixingNotAfterDelivery) {
  struct Case {
    bool flag;
    Date fixing;
    bool builds;
  };
  // Delivery is on 17 September 2025. A fixing on the 18th is refused, while the 17th itself and
  // the 15th are accepted. The last row repeats the 18th with the flag off and builds, so the date
  // rule applies only to non-deliverable forwards.
  for (const Case& c : {Case{true, d(2025, 9, 18), false}, Case{true, d(2025, 9, 17), true},
                        Case{true, d(2025, 9, 15), true}, Case{false, d(2025, 9, 18), true}}) {
    const auto forward = eurusd_forward()
                             .with_forward_price(1.09)
                             .with_non_deliverable_terms({c.flag, Currency::USD, c.fixing})
                             .build();
    if (!c.builds) {
      expect_error(forward, utils::ErrorKind::InvalidValue, "NDF fixing date cannot be after delivery date");
      // A refused forward holds no value, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(forward.has_value());
    // The terms are kept even when the flag is off: fixing date and settlement currency read back
    // as given.
    EXPECT_EQ(forward->non_deliverable(), c.flag);
    EXPECT_EQ(forward->fixing_date(), c.fixing);
    EXPECT_EQ(forward->settlement_currency(), Currency::USD);
  }
}

// A complete builder, unlike the forward helper. The pair is given as well as the two currencies,
// because the builder requires all three.
MakeFxEuropeanOption usdjpy_call() {
  MakeFxEuropeanOption b;
  b.with_identifier("OPT1").with_expiry_date(d(2025, 12, 17)).with_strike(volatility::Strike::absolute(150.0))
      .with_option_type(EuroOptionType::Call).with_base_currency(Currency::USD).with_quote_currency(Currency::JPY)
      .with_pair(*indices::FxPair::make(Currency::USD, Currency::JPY));
  return b;
}

TEST(FxEuropeanOption, RequiredInputsInOrder) {
  using B = MakeFxEuropeanOption;
  expect_required_in_order<B>({
      {"Identifier", [](B& b) { b.with_identifier("O"); }},
      {"Expiry date", [](B& b) { b.with_expiry_date(d(2025, 12, 17)); }},
      {"Strike", [](B& b) { b.with_strike(volatility::Strike::atm()); }},
      {"Option type", [](B& b) { b.with_option_type(EuroOptionType::Put); }},
      {"Base currency", [](B& b) { b.with_base_currency(Currency::USD); }},
      {"Quote currency", [](B& b) { b.with_quote_currency(Currency::JPY); }},
      {"FX pair", [](B& b) { b.with_pair(*indices::FxPair::make(Currency::USD, Currency::JPY)); }},
  });
}

TEST(FxEuropeanOption, IndexFromThePairAndDefaults) {
  // Replaces the strike and swaps the pair to EUR/JPY while the base currency stays USD, so the
  // checks can tell which input each result comes from.
  const auto option = usdjpy_call().with_strike(volatility::Strike::atm())
                          .with_pair(*indices::FxPair::make(Currency::EUR, Currency::JPY)).build();
  ASSERT_TRUE(option.has_value()) << option.error().to_string();
  EXPECT_EQ(option->market_index(), indices::MarketIndex::fx(*indices::FxPair::make(Currency::EUR, Currency::JPY)));
  EXPECT_EQ(option->base_currency(), Currency::USD);  // the currencies are not compared with the pair
  EXPECT_EQ(option->strike(), volatility::Strike::atm());
  EXPECT_EQ(option->day_counter(), time::DayCounter::Actual360);
  // The pair is read back through the option and must be the one passed to the builder, not one
  // formed from the option's own currencies.
  const auto pair = option->pair();
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->base, Currency::EUR);
  EXPECT_EQ(pair->quote, Currency::JPY);

  // Uses the constructor directly, because the builder makes the index from an FX pair. An equity
  // index holds no pair, so pair() has to return an error.
  const FxEuropeanOption on_equity(volatility::Strike::absolute(1.0), "X", indices::MarketIndex::equity("SPX"),
                                   d(2025, 12, 17), EuroOptionType::Put, time::DayCounter::Actual360, Currency::USD,
                                   Currency::JPY);
  expect_error(on_equity.pair(), utils::ErrorKind::InvalidValue, "Invalid Market Index for FXEuropeanOption");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments::testing
