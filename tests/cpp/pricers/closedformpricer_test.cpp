// The evaluation the closed-form pricers share, seen through the caplet pricer.
#include "pricers/closedformpricer.hpp"

#include <gtest/gtest.h>

#include "pricers/rates/closedformblackcapletpricer.hpp"
#include "testing/markets.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::testing;
using jorvane::core::Request;
using jorvane::core::Side;
using jorvane::core::SingleCurveCSADiscountPolicy;
using jorvane::instruments::CapletFloorlet;
using jorvane::instruments::CapletFloorletTrade;
using jorvane::instruments::CapletFloorletType;
using jorvane::pricers::ClosedFormBlackCapletPricer;
using jorvane::volatility::Strike;

const MarketIndex kTerm = MarketIndex::Kind::TermSOFR3m;

// The two curves share the label "SHARED_2Y", as a downstream bootstrap
// shares its upstream curve's quote.
struct Fixture {
  // Bumping SHARED_2Y moves a node on both curves, because the label has a single value here.
  Inputs in{{"T_1Y", 0.04}, {"SHARED_2Y", 0.041}, {"S_1Y", 0.038}, {"V", 0.25}};
  MarketSpec spec{{CurveSpec{kTerm, {{"T_1Y", kEval + Y(1)}, {"SHARED_2Y", kEval + Y(2)}}},
                   CurveSpec{kSofr, {{"S_1Y", kEval + Y(1)}, {"SHARED_2Y", kEval + Y(2)}}}},
                  {},
                  {SurfaceSpec{kTerm, {{"V", Y(1), 0.04}}}}};
  // The dates at 500 and 591 days fall between the one-year and two-year nodes, so a bump of
  // either node of a curve can reach the price.
  CapletFloorletTrade trade{CapletFloorlet("CPL", kEval + 500, kEval + 500, kEval + 591, kEval + 591,
                                           Strike::absolute(0.04), Currency::USD, kTerm, CapletFloorletType::Caplet),
                            1e6, kEval - 3, Side::LongReceive};
  ClosedFormBlackCapletPricer pricer() const {
    ClosedFormBlackCapletPricer p;
    // Discounting on SOFR while the caplet's index is Term SOFR brings both curves into one price,
    // which the merging test needs.
    p.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(kSofr, Currency::USD));
    return p;
  }
};

TEST(ClosedFormFrame, RequestListsAndRepeats) {
  const Fixture f;
  const Market market(f.spec, f.in);
  const auto pricer = f.pricer();
  const auto both = pricer.evaluate(f.trade, std::vector{Request::Value, Request::Sensitivities}, market);
  ASSERT_TRUE(both) << both.error().to_string();

  const auto alone = pricer.evaluate(f.trade, std::vector{Request::Sensitivities}, market);
  ASSERT_TRUE(alone);
  // Sensitivities need a price to be computed, but it is reported only when Value is in the list.
  EXPECT_FALSE(alone->price);
  EXPECT_EQ(*alone->sensitivities, *both->sensitivities);

  // A repeated request is answered with the first map, whatever comes between.
  const auto repeated = pricer.evaluate(
      f.trade, std::vector{Request::Sensitivities, Request::Value, Request::Sensitivities, Request::Sensitivities},
      market);
  ASSERT_TRUE(repeated);
  // Compared exactly and not within a tolerance: a second backward pass that added to adjoints
  // already there would double the exposures and show up here.
  EXPECT_EQ(*repeated->sensitivities, *both->sensitivities);
  EXPECT_EQ(*repeated->price, *both->price);

  // An empty list still yields a result with its identifier and date, but with no figures.
  const auto none = pricer.evaluate(f.trade, std::vector<Request>{}, market);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->identifier, "CPL");
  EXPECT_EQ(none->evaluation_date, kEval);
  EXPECT_FALSE(none->price || none->sensitivities || none->fair_rate);
}

// A label on two curves is one entry carrying both exposures.
TEST(ClosedFormFrame, SharedLabelsAreMerged) {
  const Fixture f;
  expect_central_differences(f.spec, f.in, [&](const Market& m) {
    return f.pricer().evaluate(f.trade, std::vector{Request::Value, Request::Sensitivities}, m);
  }, "shared label");
  const auto results = f.pricer().evaluate(f.trade, std::vector{Request::Sensitivities}, Market(f.spec, f.in));
  ASSERT_TRUE(results);
  // The order is checked as well as the content: the SOFR labels come first and SHARED_2Y appears
  // once. This is not plain byte order, in which SHARED_2Y would precede S_1Y because 'H' sorts
  // before '_'.
  EXPECT_EQ(results->sensitivities->instrument_keys, (std::vector<std::string>{"S_1Y", "SHARED_2Y", "T_1Y", "V"}));
}

// The handlers can be called directly on a state that names its evaluation date.
TEST(ClosedFormFrame, HandlersCalledDirectly) {
  const Fixture f;
  const Market market(f.spec, f.in);
  const auto pricer = f.pricer();
  // The state starts with market data but no evaluation date, so the first call must fail with
  // ValueNotSet before the date is filled in.
  ClosedFormBlackCapletPricer::State state(*market.handle_request(*pricer.market_data_request(f.trade)));
  const auto undated = pricer.handle_value(f.trade, state);
  ASSERT_FALSE(undated);
  EXPECT_EQ(undated.error().kind(), jorvane::utils::ErrorKind::ValueNotSet);
  state.evaluation_date = kEval;
  const auto map = pricer.handle_sensitivities(f.trade, state);
  ASSERT_TRUE(map) << map.error().to_string();
  const auto evaluated = pricer.evaluate(f.trade, std::vector{Request::Value, Request::Sensitivities}, market);
  // The earlier handle_value call failed, so this price was put into the state by
  // handle_sensitivities, which does not need a successful handle_value first.
  EXPECT_EQ(state.price->value(), *evaluated->price);
  EXPECT_EQ(*map, *evaluated->sensitivities);

  // The opposite case: a date but no market data, which must be reported as an error too.
  jorvane::pricers::ClosedFormState empty;
  empty.evaluation_date = kEval;
  const auto no_data = pricer.handle_value(f.trade, empty);
  ASSERT_FALSE(no_data);
  EXPECT_EQ(no_data.error().message(), "MarketDataResponse not available.");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
