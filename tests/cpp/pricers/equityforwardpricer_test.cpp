/*
 * Checks the equity forward pricer against closed-form values, central differences and exact error
 * messages. A small market of growth, discount and dividend curves plus a spot supplies the
 * inputs, and each test copies or trims it before building the market it prices on. Evaluations
 * use a new pricer, with or without a collateral discount policy, since that choice decides which
 * curve discounts the payoff. Expected figures are worked out from the quotes themselves, so
 * changing a quote or the delivery date means reworking them.
 */
#include "pricers/equity/equityforwardpricer.hpp"
#include "testing/markets.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>


namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::testing;
using jorvane::core::Request;
using jorvane::core::Side;
using jorvane::core::SingleCurveCSADiscountPolicy;
using jorvane::instruments::EquityForward;
using jorvane::instruments::EquityForwardTrade;
using jorvane::pricers::EquityForwardPricer;

const MarketIndex kAcme = MarketIndex::equity("ACME");
// Delivery after 300 days falls before the one-year pillars at 365 days, so the expected figures
// use the one-year quotes alone: 0.05 for growth, 0.043 for discounting and 0.015 for dividends.
const Date kDelivery = kEval + 300;

// The trade is dated 90 days before the evaluation date, so it is already running when priced.
EquityForwardTrade forward(double strike, Side side = Side::LongReceive, double notional = 1000.0,
                           Date delivery = kDelivery) {
  return {EquityForward("EQF", kAcme, strike, delivery, DayCounter::Actual365, Currency::USD), notional, kEval - 90,
          side};
}

EquityForwardPricer pricer(bool with_policy) {
  EquityForwardPricer p;
  if (with_policy) p.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(kSofr, Currency::USD));
  return p;
}

// Quotes and curves are linked by label: `spec` names the inputs and `in` holds their values, so a
// label changed in one must change in the other.
struct AcmeMarket {
  Inputs in{{"ACME_1Y", 0.05}, {"ACME_2Y", 0.052}, {"SOFR_1Y", 0.043}, {"SOFR_2Y", 0.041},
            {"DIV_1Y", 0.015}, {"ACME", 102.5}};
  MarketSpec spec{{CurveSpec{kAcme, {{"ACME_1Y", kEval + 365}, {"ACME_2Y", kEval + 730}}},
                   CurveSpec{kSofr, {{"SOFR_1Y", kEval + 365}, {"SOFR_2Y", kEval + 730}}}},
                  {CurveSpec{kAcme, {{"DIV_1Y", kEval + 365}}}},
                  {},
                  {},
                  {{kAcme, "ACME"}}};
  // Works on a copy, so `spec` keeps its dividend curve. The DIV_1Y quote stays in `in`, and a
  // test that needs inputs and curves to match has to erase it.
  MarketSpec without_dividends() const {
    MarketSpec s = spec;
    s.dividend_curves.clear();
    return s;
  }
};

// The fair rate S q / P_growth whatever the trade; a trade struck there is
// worth zero, with or without dividends and policy.
TEST(EquityForwardPricer, StruckAtItsFairRateItIsWorthZero) {
  const AcmeMarket m;
  for (const bool dividends : {true, false}) {
    const Market market(dividends ? m.spec : m.without_dividends(), m.in);
    const double growth = std::exp(-(0.05 * (300.0 / 365.0)));
    const double q = dividends ? std::exp(-0.015 * 300.0 / 365.0) : 1.0;
    for (const bool with_policy : {true, false}) {
      // Strike 80, the short side and a notional of 3 do not enter the expected rate, so a pricer
      // that let one of them leak into it would fail here.
      const auto fair = pricer(with_policy).evaluate(forward(80.0, Side::PayShort, 3.0), std::vector{Request::FairRate},
                                                     market);
      ASSERT_TRUE(fair) << fair.error().to_string();
      // With dividends this is 102.5 x 0.98775 / 0.95974, about 105.49.
      EXPECT_NEAR(*fair->fair_rate, 102.5 * q / growth, 1e-10);
      const auto at_fair = pricer(with_policy).evaluate(forward(*fair->fair_rate), std::vector{Request::Value}, market);
      ASSERT_TRUE(at_fair);
      EXPECT_NEAR(*at_fair->price, 0.0, 1e-9);
      // Without a policy the growth curve discounts too: (S q - K P_growth) N.
      const auto off = pricer(with_policy).evaluate(forward(90.0), std::vector{Request::Value}, market);
      const double discount = with_policy ? std::exp(-0.043 * 300.0 / 365.0) : growth;
      // With dividends the forward is 15.49 above the strike of 90, which is worth about 14,954
      // discounted on SOFR and about 14,868 discounted on the growth curve.
      EXPECT_NEAR(*off->price, (102.5 * q / growth - 90.0) * discount * 1000.0, 1e-8);
    }
  }
}

TEST(EquityForwardPricer, SensitivitiesAreCentralDifferencesSpotFirst) {
  const AcmeMarket m;
  struct Case {
    std::string what;
    MarketSpec spec;
    bool policy;
    Side side;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"policy, dividends", m.spec, true, Side::LongReceive,
       {"EQ:ACME", "ACME_1Y", "ACME_2Y", "SOFR_1Y", "SOFR_2Y", "DIV_1Y"}},
      {"short", m.spec, true, Side::PayShort, {"EQ:ACME", "ACME_1Y", "ACME_2Y", "SOFR_1Y", "SOFR_2Y", "DIV_1Y"}},
      {"no policy, no dividends", m.without_dividends(), false, Side::LongReceive, {"EQ:ACME", "ACME_1Y", "ACME_2Y"}},
  };
  for (const Case& c : cases) {
    Inputs in = m.in;
    in["EQ:ACME"] = in.at("ACME");  // the spot's label is the index text
    MarketSpec spec = c.spec;
    spec.spots = {{kAcme, "EQ:ACME"}};
    // Only labels that the trimmed spec still refers to are kept: the old spot label goes, and so
    // do the SOFR and dividend quotes when their curves are absent.
    Inputs used = in;
    used.erase("ACME");
    if (!c.policy) used.erase("SOFR_1Y"), used.erase("SOFR_2Y");
    if (spec.dividend_curves.empty()) used.erase("DIV_1Y");
    // Removes the SOFR curve by position, so it has to stay last in the market's curve list.
    if (!c.policy) spec.curves.pop_back();
    const auto evaluate = [&](const Market& market) {
      return pricer(c.policy).evaluate(forward(95.0, c.side), std::vector{Request::Value, Request::Sensitivities},
                                       market);
    };
    expect_central_differences(spec, used, evaluate, c.what);
    const auto results = evaluate(Market(spec, used));
    ASSERT_TRUE(results);
    // The order matters too: spot, growth, discount, then dividend pillars. ACME_2Y is listed
    // although delivery lies before the one-year pillar and that quote does not move the price.
    EXPECT_EQ(results->sensitivities->instrument_keys, c.labels) << c.what;
  }
}

TEST(EquityForwardPricer, RefusesBadTradesAndOtherRequests) {
  const AcmeMarket m;
  const Market market(m.spec, m.in);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string what;
    EquityForwardTrade trade;
    std::vector<Request> requests;
    std::string message;
  };
  const std::string bad = "Equity forward requires a finite strike and finite non-negative notional";
  // One unsupported request fails the whole evaluation, even when it follows a supported one, so
  // no partial result comes back.
  const Case cases[] = {
      {"negative notional", forward(95.0, Side::LongReceive, -1.0), {Request::Value}, bad},
      {"NaN strike", forward(nan), {Request::Value}, bad},
      {"infinite notional", forward(95.0, Side::LongReceive, INFINITY), {Request::Value}, bad},
      {"delivered yesterday", forward(95.0, Side::LongReceive, 1.0, kEval - 1), {Request::Value},
       "Equity forward delivery precedes the evaluation date"},
      {"Cashflows after Value", forward(95.0), {Request::Value, Request::Cashflows},
       "Equity forward supports only Value, FairRate and Sensitivities"},
      {"YieldToMaturity", forward(95.0), {Request::YieldToMaturity},
       "Equity forward supports only Value, FairRate and Sensitivities"},
  };
  for (const Case& c : cases) {
    const auto results = pricer(true).evaluate(c.trade, c.requests, market);
    ASSERT_FALSE(results) << c.what;
    EXPECT_EQ(results.error().message(), c.message) << c.what;
  }
  // Negative zero passes and is worth nothing; delivery today is valued.
  const auto zero = pricer(true).evaluate(forward(95.0, Side::LongReceive, -0.0), std::vector{Request::Value}, market);
  ASSERT_TRUE(zero);
  // Negative zero is not less than zero, so it passes the notional check, and it compares equal to
  // 0.0 here.
  EXPECT_EQ(*zero->price, 0.0);
  const auto today = pricer(true).evaluate(forward(95.0, Side::LongReceive, 1.0, kEval), std::vector{Request::Value}, market);
  ASSERT_TRUE(today) << today.error().to_string();
  // Over zero days the growth, dividend and discount factors are all 1, which leaves spot minus
  // strike, 7.5.
  EXPECT_NEAR(*today->price, 102.5 - 95.0, 1e-12);
  // The spot is the evaluation date's fixing (the market holds no other), and
  // a missing one fails in the provider.
  const MarketSpec no_spot{m.spec.curves, m.spec.dividend_curves, {}, {}, {}};
  // The quote values are still passed in, but the spec's last list, which ties the index to its
  // spot, is empty, so no fixing exists for the evaluation date.
  const auto missing = pricer(true).evaluate(forward(95.0), std::vector{Request::Value}, Market(no_spot, m.in));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Index EQ:ACME not found in fixings data." +
                                           std::string(" The fixing of EQ:ACME on 2025-01-15 is needed: give the "
                                                       "context a fixing store that holds it (fixings=)."));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
