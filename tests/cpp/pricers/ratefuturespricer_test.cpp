/*
 * Prices rate futures off curves built to hold a known forward, so that the expected price is
 * plain arithmetic. `curve_through` turns a wanted rate into zero-rate inputs and a curve spec,
 * `Market` serves the curve built from them, and `futures` supplies a trade over the same `kStart`
 * to `kEnd` period for `RateFuturesPricer` to evaluate. The tests check the price, the exposures
 * against bumped revaluations, and how failures and unanswered requests come back. The inputs must
 * be filled before a `Market` is built, because its curves look their zero rates up by label.
 */
#include "pricers/rates/ratefuturespricer.hpp"
#include "testing/markets.hpp"

#include <gtest/gtest.h>


namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::testing;
using jorvane::core::Request;
using jorvane::core::Side;
using jorvane::instruments::RateFutures;
using jorvane::instruments::RateFuturesTrade;
using jorvane::pricers::RateFuturesPricer;
using jorvane::rates::Compounding;
using jorvane::rates::RateDefinition;
using jorvane::time::Frequency;

const MarketIndex kSonia = MarketIndex::Kind::SONIA;
const Date kStart = kEval + 61;
const Date kEnd = kStart + 91;

// Quote, contracts and side have defaults so that a test can vary them and show that the price
// ignores them.
RateFuturesTrade futures(const MarketIndex& index, DayCounter dc, double quoted = 95.5, double contracts = 1.0,
                         Side side = Side::LongReceive) {
  return {RateFutures("FUT", index, quoted, 2500.0, RateDefinition{dc, Compounding::Simple, Frequency::Annual}, kStart,
                      kEnd),
          contracts, kEval - 10, side};
}

// A curve on an Actual365 axis whose forward over the futures period is
// `rate` under the futures' own accrual, as a bootstrap from its quote gives.
MarketSpec curve_through(const MarketIndex& index, Inputs& in, double rate, DayCounter accrual) {
  const double df_start = std::exp(-0.03 * DayCounter(DayCounter::Actual365).year_fraction(kEval, kStart));
  // Inverts the simple forward F = (df_start / df_end - 1) / accrual. For 5% on Actual360 the
  // accrual is 91/360 and the growth 1.012639, so df_end is 0.994999 / 1.012639 = 0.98258, which
  // zero_for turns into a zero rate of about 4.22% over 152 days.
  const double df_end = df_start / (1.0 + rate * accrual.year_fraction(kStart, kEnd));
  in["Z_start"] = zero_for(df_start, kStart);
  in["Z_end"] = zero_for(df_end, kEnd);
  in["Z_5Y"] = 0.035;
  return MarketSpec{{CurveSpec{index, {{"Z_start", kStart}, {"Z_end", kEnd}, {"Z_5Y", kEval + 1826}}}}};
}

// The price is 100 (1 - F) with F under the futures' day counter, whatever
// the curve's own axis, and nothing of the position enters it.
TEST(RateFuturesPricer, RepricesItsQuoteUnderItsOwnAccrual) {
  struct Case {
    MarketIndex index;
    DayCounter dc;
    double rate;
  };
  const Case cases[] = {{kSofr, DayCounter::Actual360, 0.05},
                        {kSofr, DayCounter::Actual360, 0.045},
                        {kSonia, DayCounter::Actual365, 0.05},
                        {kSonia, DayCounter::Actual365, 0.0438}};
  for (const Case& c : cases) {
    Inputs in;
    const Market market(curve_through(c.index, in, c.rate, c.dc), in);
    for (const RateFuturesTrade& trade :
         {futures(c.index, c.dc), futures(c.index, c.dc, 90.0, 40.0, Side::PayShort)}) {
      const auto results = RateFuturesPricer().evaluate(trade, std::vector{Request::Value}, market);
      ASSERT_TRUE(results) << results.error().to_string();
      // At 5% the price is 95. Accruing the SOFR case on Actual365 would give F = 0.05 * 365/360 =
      // 0.050694 and a price of 94.93, far outside the tolerance.
      EXPECT_NEAR(*results->price, 100.0 * (1.0 - c.rate), 1e-10) << c.index.to_string() << " " << c.rate;
    }
  }
}

TEST(RateFuturesPricer, SensitivitiesAreCentralDifferencesOfTheIndexCurve) {
  Inputs in;
  MarketSpec spec = curve_through(kSofr, in, 0.047, DayCounter::Actual360);
  in["OTHER_1Y"] = 0.02;  // another curve of the bundle reports nothing
  spec.curves.push_back(CurveSpec{kSonia, {{"OTHER_1Y", kEval + 365}}});
  const RateFuturesTrade trade = futures(kSofr, DayCounter::Actual360);
  expect_central_differences(spec, in, [&](const Market& m) {
    return RateFuturesPricer().evaluate(trade, std::vector{Request::Value, Request::Sensitivities}, m);
  }, "futures");
  const auto results = RateFuturesPricer().evaluate(trade, std::vector{Request::Sensitivities}, Market(spec, in));
  ASSERT_TRUE(results);
  // Z_5Y is listed although the futures period ends before it: the pillars of the index curve are
  // reported in order, whether or not the value moves with them.
  EXPECT_EQ(results->sensitivities->instrument_keys, (std::vector<std::string>{"Z_start", "Z_end", "Z_5Y"}));
  EXPECT_FALSE(results->price);
}

TEST(RateFuturesPricer, FailuresComeFromTheProviderAndTheCurve) {
  Inputs in;
  const Market market(curve_through(kSofr, in, 0.05, DayCounter::Actual360), in);
  const RateFuturesPricer pricer;
  const auto missing = pricer.evaluate(futures(kSonia, DayCounter::Actual365), std::vector{Request::Value}, market);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Discount curve not found for index SONIA");

  RateFuturesTrade early = futures(kSofr, DayCounter::Actual360);
  // A start before the evaluation date lies off the curve, so no forward can be read and the
  // evaluation fails.
  early.futures = RateFutures("FUT", kSofr, 95.0, 2500.0, early.futures.rate_definition(), kEval - 5, kEnd);
  EXPECT_FALSE(pricer.evaluate(early, std::vector{Request::Value}, market));

  // Requests the pricer does not answer are skipped.
  const auto skipped = pricer.evaluate(futures(kSofr, DayCounter::Actual360),
                                       std::vector{Request::FairRate, Request::Cashflows}, market);
  ASSERT_TRUE(skipped);
  EXPECT_FALSE(skipped->price || skipped->fair_rate || skipped->sensitivities || skipped->cashflows);
  EXPECT_EQ(skipped->identifier, "FUT");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
