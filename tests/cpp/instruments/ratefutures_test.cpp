/*
 * Exercises the rate-futures builder from three sides: the inputs it demands and their order, the
 * values it fills in by itself, and where the rate definition comes from. The tests chain setters
 * on a MakeRateFutures, consume it with build(), and inspect either the returned futures or the
 * error. An explicit rate definition wins, and the index is asked for one when none was given.
 */
#include <gtest/gtest.h>

#include "instruments/product_testing.hpp"
#include "instruments/rates/makeratefutures.hpp"
#include "indices/rateindex.hpp"
#include "time/imm.hpp"

namespace jorvane::instruments::testing {
namespace {
namespace JORVANE_THIS_FILE {

using indices::MarketIndex;

TEST(RateFutures, RequiredInputsInOrder) {
  expect_required_in_order<MakeRateFutures>({
      {"Identifier", [](MakeRateFutures& b) { b.with_identifier("SR3H5"); }},
      {"Market index", [](MakeRateFutures& b) { b.with_market_index(MarketIndex::Kind::SOFR); }},
      {"Start date", [](MakeRateFutures& b) { b.with_start_date(d(2025, 3, 19)); }},
      {"End date", [](MakeRateFutures& b) { b.with_end_date(d(2025, 6, 18)); }},
      {"Futures price", [](MakeRateFutures& b) { b.with_futures_price(95.75); }},
  });
}

// The quarterly contract on the main IMM cycle: third Wednesday to third
// Wednesday (19 March 2025 is a Wednesday; so is 18 June).
TEST(RateFutures, ImmPeriodAndDefaults) {
  // From 10 January the next main-cycle date is 19 March. Feeding that date back in must give 18
  // June, so next_date has to return a date strictly after its argument.
  const Date start = time::IMM::next_date(d(2025, 1, 10), true);
  const Date end = time::IMM::next_date(start, true);
  EXPECT_EQ(start, d(2025, 3, 19));
  EXPECT_EQ(end, d(2025, 6, 18));
  MakeRateFutures b;
  b.with_identifier("SR3H5").with_market_index(MarketIndex::Kind::SOFR).with_start_date(start).with_end_date(end)
      .with_futures_price(95.75);
  const auto futures = std::move(b).build();
  ASSERT_TRUE(futures.has_value()) << futures.error().to_string();
  EXPECT_EQ(futures->start_date(), d(2025, 3, 19));
  EXPECT_EQ(futures->end_date(), d(2025, 6, 18));
  // Neither the contract size nor the rate definition was set above: 2500 is the builder's
  // default, and the definition is taken from the SOFR index.
  EXPECT_EQ(futures->contract_size(), 2500.0);
  EXPECT_EQ(futures->futures_price(), 95.75);
  EXPECT_EQ(futures->rate_definition(),
            (*MarketIndex(MarketIndex::Kind::SOFR).rate_index_details())->rate_definition());
  EXPECT_EQ(futures->identifier(), "SR3H5");
}

TEST(RateFutures, RateDefinitionFromTheIndexOnlyWhenNoneIsGiven) {
  auto on_equity = [] {
    MakeRateFutures b;
    b.with_identifier("X").with_market_index(MarketIndex::equity("SPX")).with_start_date(d(2025, 3, 19))
        .with_end_date(d(2025, 6, 18)).with_futures_price(99.0);
    return b;
  };
  // An equity index has no rate definition to lend, so this build fails. The same index is
  // accepted below once the caller supplies a definition.
  expect_error(on_equity().build(), utils::ErrorKind::InvalidValue, "Index is not rate index");
  const rates::RateDefinition given{time::DayCounter::Actual365, rates::Compounding::Simple, time::Frequency::Annual};
  const auto futures = on_equity().with_rate_definition(given).with_contract_size(1000.0).build();
  ASSERT_TRUE(futures.has_value());
  EXPECT_EQ(futures->rate_definition(), given);
  EXPECT_EQ(futures->contract_size(), 1000.0);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments::testing
