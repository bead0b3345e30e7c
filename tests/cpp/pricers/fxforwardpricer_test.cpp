/*
 * Tests the FX forward pricer: the fair rate against covered parity, the contract value against
 * that rate, and the exposures against central differences. Tests build a Market from the EUR/USD
 * spec and quotes, take a trade from one factory and a pricer from another, which discounts under
 * USD collateral by default. The pricer needs its discount policy before it can say which market
 * data it wants, and the failure cases cover a policy that is absent or refuses the trade as well
 * as a contract without a price.
 */
#include "pricers/fx/fxforwardpricer.hpp"
#include "testing/markets.hpp"

#include <gtest/gtest.h>


namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::testing;
using jorvane::core::DiscountPolicy;
using jorvane::core::FixedIncomeDiscountPolicy;
using jorvane::core::Request;
using jorvane::core::Side;
using jorvane::core::SingleCurveCSADiscountPolicy;
using jorvane::instruments::FxForward;
using jorvane::instruments::FxForwardTrade;
using jorvane::instruments::NonDeliverableTerms;
using jorvane::pricers::FxForwardPricer;

// 400 days lies between the curve pillars at 182 and 730 days, so the discount factors to delivery
// are interpolated.
const Date kDelivery = kEval + 400;

// Every currency on one curve.
class OneCurvePolicy final : public DiscountPolicy {
 public:
  jorvane::utils::Result<MarketIndex> accept(const jorvane::core::Discountable&) const override { return kSofr; }
  std::vector<MarketIndex> discount_indices() const override { return {kSofr}; }
};

// An empty price makes a forward without a contracted rate, which has a fair rate but no value.
FxForwardTrade forward(std::optional<double> price, Side side = Side::LongReceive, double notional = 1e6) {
  return {FxForward(price, 0.01, "FXF", std::nullopt, kDelivery, DayCounter::Actual360, Currency::EUR, Currency::USD),
          notional, kEval - 20, side};
}

struct EurUsd {
  // USD rates stand about 1.5 points above EUR rates, which puts the parity forward above the
  // 1.085 spot.
  Inputs in{{"SOFR_6M", 0.043}, {"SOFR_2Y", 0.04}, {"COLL_6M", 0.027}, {"COLL_2Y", 0.025}, {"EUR/USD", 1.085}};
  MarketSpec spec{{CurveSpec{kSofr, {{"SOFR_6M", kEval + 182}, {"SOFR_2Y", kEval + 730}}},
                   CurveSpec{kEurColl, {{"COLL_6M", kEval + 182}, {"COLL_2Y", kEval + 730}}}},
                  {},
                  {},
                  {{Currency::EUR, Currency::USD}},
                  {}};
};

FxForwardPricer pricer(std::unique_ptr<DiscountPolicy> policy = std::make_unique<SingleCurveCSADiscountPolicy>(
                           kSofr, Currency::USD)) {
  FxForwardPricer p;
  // The policy is set unconditionally here; the case without one constructs FxForwardPricer
  // directly.
  p.set_discount_policy(std::move(policy));
  return p;
}

// Covered parity F = S P_EUR / P_USD; the value s N (F - K) P_USD is zero at F.
TEST(FxForwardPricer, ValuesTheContractAgainstTheParityForward) {
  const EurUsd m;
  const Market market(m.spec, m.in);
  const FxForwardPricer p = pricer();
  // The contracted price of 1.0 plays no part in the fair rate, and asking for FairRate alone
  // leaves the value empty.
  const auto fair = p.evaluate(forward(1.0), std::vector{Request::FairRate}, market);
  ASSERT_TRUE(fair) << fair.error().to_string();
  EXPECT_FALSE(fair->price);
  // Fetches what the pricer itself asks for, so the expected forward is made from the same
  // discount factors.
  const auto data = market.handle_request(*p.market_data_request(forward(1.0)));
  const double df_usd = data->constructed_elements.discount_curves.at(kSofr).curve()->discount_factor(kDelivery)->value();
  const double df_eur = data->constructed_elements.discount_curves.at(kEurColl).curve()->discount_factor(kDelivery)->value();
  EXPECT_NEAR(*fair->fair_rate, 1.085 * df_eur / df_usd, 1e-14);
  EXPECT_GT(*fair->fair_rate, 1.085);  // the higher USD rate lifts the forward above spot

  struct Case {
    double price;
    Side side;
    double expected;
  };
  const double f = *fair->fair_rate;
  // A contract 0.01 below fair gains 0.01 USD on each of 1e6 EUR, so 10,000 USD at delivery,
  // discounted by df_usd. The short side loses the same amount.
  for (const Case& c : {Case{f, Side::LongReceive, 0.0}, Case{f, Side::PayShort, 0.0},
                        Case{f - 0.01, Side::LongReceive, 1e6 * 0.01 * df_usd},
                        Case{f - 0.01, Side::PayShort, -1e6 * 0.01 * df_usd}}) {
    const auto v = p.evaluate(forward(c.price, c.side), std::vector{Request::Value}, market);
    ASSERT_TRUE(v);
    EXPECT_NEAR(*v->price, c.expected, 1e-8) << c.price;
  }
  // Points, fixing date, settlement currency and day counter are not read.
  const FxForwardTrade ndf{FxForward(f - 0.01, 0.5, "FXF", NonDeliverableTerms{true, Currency::USD, kDelivery - 2},
                                     kDelivery, DayCounter::Actual365, Currency::EUR, Currency::USD),
                           1e6, kEval - 20, Side::LongReceive};
  EXPECT_NEAR(*p.evaluate(ndf, std::vector{Request::Value}, market)->price, 1e6 * 0.01 * df_usd, 1e-8);
}

// Both curves and the spot, and one curve serving both currencies reported once.
TEST(FxForwardPricer, SensitivitiesAreCentralDifferences) {
  const EurUsd m;
  for (const Side side : {Side::LongReceive, Side::PayShort}) {
    expect_central_differences(m.spec, m.in, [&](const Market& market) {
      return pricer().evaluate(forward(1.09, side), std::vector{Request::Value, Request::Sensitivities}, market);
    }, "CSA policy");
  }
  const auto results = pricer().evaluate(forward(1.09), std::vector{Request::Sensitivities}, Market(m.spec, m.in));
  ASSERT_TRUE(results);
  // The EUR collateral curve comes first, then SOFR, each in pillar order, with the spot last.
  EXPECT_EQ(results->sensitivities->instrument_keys,
            (std::vector<std::string>{"COLL_6M", "COLL_2Y", "SOFR_6M", "SOFR_2Y", "EUR/USD"}));

  const Inputs one_in{{"SOFR_6M", 0.043}, {"SOFR_2Y", 0.04}, {"EUR/USD", 1.085}};
  // Only the SOFR curve remains. The two discount factors cancel in the forward, which equals the
  // spot, so the value is 1e6 * (1.085 - 1.09) = -5,000 USD times one discount factor. The
  // exposures from both currencies add up on the same two quotes.
  const MarketSpec one{{m.spec.curves[0]}, {}, {}, {{Currency::EUR, Currency::USD}}, {}};
  expect_central_differences(one, one_in, [&](const Market& market) {
    return pricer(std::make_unique<OneCurvePolicy>())
        .evaluate(forward(1.09), std::vector{Request::Value, Request::Sensitivities}, market);
  }, "one curve");
}

TEST(FxForwardPricer, Failures) {
  const EurUsd m;
  const Market market(m.spec, m.in);
  struct Case {
    std::string what;
    FxForwardPricer pricer;
    FxForwardTrade trade;
    std::vector<Request> requests;
    std::string message;
  };
  // The second case also asks for FairRate, which would succeed alone; one request that cannot be
  // met fails the whole evaluation. In the last case a policy is set but refuses the asset class,
  // and its own message must come through.
  Case cases[] = {
      {"no price, Value", pricer(), forward(std::nullopt), {Request::Value},
       "FX forward without a forward price has no contracted rate to value; FairRate gives its forward"},
      {"no price, Sensitivities", pricer(), forward(std::nullopt), {Request::FairRate, Request::Sensitivities},
       "FX forward without a forward price has no contracted rate to value; FairRate gives its forward"},
      {"no policy", FxForwardPricer(), forward(1.1), {Request::Value}, "Missing market-data request for FX forward"},
      {"policy refuses Fx", pricer(std::make_unique<FixedIncomeDiscountPolicy>(true)), forward(1.1), {Request::FairRate},
       "Unsupported asset class for FixedIncomeDiscountPolicy: Fx"},
  };
  for (const Case& c : cases) {
    const auto results = c.pricer.evaluate(c.trade, c.requests, market);
    ASSERT_FALSE(results) << c.what;
    EXPECT_EQ(results.error().message(), c.message) << c.what;
    EXPECT_EQ(results.error().kind(), jorvane::utils::ErrorKind::InvalidValue) << c.what;
  }
  // Without a price the forward itself is still answered.
  const auto fair = pricer().evaluate(forward(std::nullopt), std::vector{Request::FairRate}, market);
  ASSERT_TRUE(fair);
  // A loose floor: the parity forward lies above the spot of 1.085.
  EXPECT_GT(*fair->fair_rate, 1.0);
  // A handler called without a policy.
  FxForwardPricer::State state(*market.handle_request(*pricer().market_data_request(forward(1.1))));
  const auto direct = FxForwardPricer().handle_fair_rate(forward(1.1), state);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message(), "Discount policy required for FX forward pricing");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
