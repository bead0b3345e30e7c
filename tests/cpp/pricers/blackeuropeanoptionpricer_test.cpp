/*
 * Prices European equity options on a small synthetic market and checks the results against closed
 * forms, put-call parity, finite differences and expected errors. Each test describes a market
 * with acme(), fills it with numbers from flat(), and passes both to Market; option() and pricer()
 * supply the trade and the pricer. Pillar labels join the two halves, so a label in the market
 * description needs an entry of the same name in the inputs. The pricer runs with and without a
 * discount policy, which decides whether the payoff is discounted on SOFR or on the equity index's
 * own curve.
 */
#include "pricers/equity/blackeuropeanoptionpricer.hpp"
#include "testing/markets.hpp"

#include <cmath>

#include <gtest/gtest.h>


namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::testing;
using jorvane::core::Request;
using jorvane::core::Side;
using jorvane::core::SingleCurveCSADiscountPolicy;
using jorvane::instruments::EquityEuropeanOption;
using jorvane::instruments::EquityEuropeanOptionTrade;
using jorvane::instruments::EuroOptionType;
using jorvane::pricers::BlackEuropeanOptionPricer;
using jorvane::utils::ErrorKind;
using jorvane::volatility::Strike;

// One index keys the spot, the growth curve, the dividend curve and the volatility surface, so the
// pricer finds all four from the trade's underlying.
const MarketIndex kAcme = MarketIndex::equity("ACME");

EquityEuropeanOptionTrade option(Strike strike, EuroOptionType type, Date expiry, Side side = Side::LongReceive,
                                 Date trade_date = kEval, double notional = 1.0) {
  return {EquityEuropeanOption(strike, "EQO", kAcme, expiry, type, DayCounter::Actual365, Currency::USD), notional,
          trade_date, side};
}

BlackEuropeanOptionPricer pricer(bool with_policy) {
  BlackEuropeanOptionPricer p;
  if (with_policy) p.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(kSofr, Currency::USD));
  return p;
}

SurfaceSpec acme_surface() {
  return {kAcme, {{"V6M_90", M(6), 90.0}, {"V6M_110", M(6), 110.0}, {"V1Y_90", Y(1), 90.0}, {"V1Y_110", Y(1), 110.0}}};
}

// The day count moves the first growth pillar while its label stays ACME_1Y, so flat() feeds it
// unchanged. The dividend curve is added on request; without it the forward grows at the index
// curve alone.
MarketSpec acme(bool dividends, double spot_curve_growth_days = 365) {
  MarketSpec spec{
      {CurveSpec{kAcme, {{"ACME_1Y", kEval + static_cast<int>(spot_curve_growth_days)}, {"ACME_2Y", kEval + 730}}},
       CurveSpec{kSofr, {{"SOFR_1Y", kEval + 365}, {"SOFR_2Y", kEval + 730}}}},
      {},
      {acme_surface()},
      {},
      {{kAcme, "EQ:ACME"}}};
  if (dividends) spec.dividend_curves.push_back(CurveSpec{kAcme, {{"DIV_1Y", kEval + 365}}});
  return spec;
}

// DIV_1Y is supplied even when acme(false) builds no dividend curve, which lets the same inputs
// serve both markets.
Inputs flat(double spot, double growth, double csa, double vol) {
  return {{"ACME_1Y", growth}, {"ACME_2Y", growth}, {"SOFR_1Y", csa}, {"SOFR_2Y", csa}, {"DIV_1Y", 0.012},
          {"EQ:ACME", spot},   {"V6M_90", vol},     {"V6M_110", vol}, {"V1Y_90", vol},  {"V1Y_110", vol}};
}

// Hull's S 42, K 40, r 10%, sigma 20%, half a year; the spot grows on the
// index's own curve and discounts on the policy's.
TEST(BlackEuropeanOptionPricer, BlackScholesAndTheGrowthCurve) {
  const Date half = kEval + 365 / 2;  // 182 days: T = 182/365
  // Pillars at the expiry with rates and volatility scaled from 182 days to
  // half a year, so that the factors are exp(-0.05) and the variance 0.02.
  const double scale = 182.5 / 182.0;
  // Variance is linear in time, so the volatility takes the square root of the scale that the
  // rates take whole: 0.10 x 182.5/182 x 182/365 = 0.05, and 0.20^2 x 182.5/182 x 182/365 = 0.02.
  Inputs hull_vol = flat(42.0, 0.10 * scale, 0.10 * scale, 0.20 * std::sqrt(scale));
  // Both curves carry the same rate here, so discounting on SOFR or on the index's own curve must
  // give the same price.
  for (const bool policy : {false, true}) {
    MarketSpec spec = acme(false, 182);
    // Moves the first SOFR pillar to the expiry as well, so both discount factors are read at a
    // pillar.
    spec.curves[1].pillars[0].second = half;
    const Market m(spec, hull_vol);
    EXPECT_NEAR(value(pricer(policy), option(Strike::absolute(40), EuroOptionType::Call, half), m), 4.759422, 5e-7);
    EXPECT_NEAR(value(pricer(policy), option(Strike::absolute(40), EuroOptionType::Put, half), m), 0.808599, 5e-7);
  }

  // The growth curve is the index's own, not the CSA curve: S 100, CSA 5%,
  // growth 3.5%, sigma 20%, one year at K 100.
  const Market csa(acme(false), flat(100.0, 0.035, 0.05, 0.20));
  const Date year = kEval + 365;
  // Growth gives d1 = (0.035 + 0.02) / 0.2 = 0.275 and d2 = 0.075, while the payoff is discounted
  // with exp(-0.05). Growing the spot at the CSA rate instead would give about 10.45.
  EXPECT_NEAR(value(pricer(true), option(Strike::absolute(100), EuroOptionType::Call, year), csa), 9.5235, 5e-5);
  // Parity: call - put is the equity forward's value, (S q / P_g - K) P_d.
  const Market with_dividends(acme(true), flat(100.0, 0.035, 0.05, 0.20));
  const double forward = 100.0 * std::exp(-0.012) / std::exp(-0.035);
  for (const Strike k : {Strike::absolute(95), Strike::atm(), Strike::relative(8)}) {
    // A relative strike is an offset from the forward and at-the-money has none. With the forward
    // at 102.327 the strikes are 95, 102.327 and 110.327, so call minus put is about 6.97, 0 and
    // -7.61.
    const double strike = k.kind() == Strike::Kind::Absolute ? 95 : forward + k.value().value_or(0.0);
    const double call = value(pricer(true), option(k, EuroOptionType::Call, year), with_dividends);
    const double put = value(pricer(true), option(k, EuroOptionType::Put, year), with_dividends);
    EXPECT_NEAR(call - put, (forward - strike) * std::exp(-0.05), 1e-11);
  }
  // Time and spot are the evaluation date's, whenever the trade was made.
  EXPECT_NEAR(value(pricer(true),
                    option(Strike::absolute(100), EuroOptionType::Call, year, Side::LongReceive, kEval - 91), csa),
              9.5235, 5e-5);
  // The short side flips the sign and the notional of 10 scales the price, so the tolerance grows
  // tenfold too.
  EXPECT_NEAR(
      value(pricer(true), option(Strike::absolute(100), EuroOptionType::Call, year, Side::PayShort, kEval, 10), csa),
      -95.235, 5e-4);
}

TEST(BlackEuropeanOptionPricer, SensitivitiesAreCentralDifferences) {
  Inputs in = flat(100.0, 0.035, 0.045, 0.2);
  // Uneven inputs give the surface a slope in both strike and expiry. Strike 97 and 270 days lie
  // between its nodes, so the interpolation weights enter the sensitivities.
  in["ACME_2Y"] = 0.038;
  in["V6M_90"] = 0.24;
  in["V1Y_110"] = 0.18;
  for (const bool policy : {true, false}) {
    for (const bool dividends : {true, false}) {
      for (const EuroOptionType type : {EuroOptionType::Call, EuroOptionType::Put}) {
        for (const Side side : {Side::LongReceive, Side::PayShort}) {
          expect_central_differences(
              acme(dividends), in,
              [&](const Market& m) {
                return pricer(policy).evaluate(option(Strike::absolute(97), type, kEval + 270, side),
                                               std::vector{Request::Sensitivities, Request::Value}, m);
              },
              policy ? "policy" : "own curve");
        }
      }
    }
  }
  // Spot first, then the surface, the discount curve, the growth curve and the dividends.
  const auto r = pricer(true).evaluate(option(Strike::absolute(97), EuroOptionType::Call, kEval + 270),
                                       std::vector{Request::Sensitivities}, Market(acme(true), in));
  ASSERT_TRUE(r) << r.error().to_string();
  // Volatility keys run 1Y before 6M, although acme_surface() lists 6M first, and 90 before 110,
  // which a plain string sort would reverse. The 2Y pillars are listed too, though the option
  // expires before the 1Y ones.
  EXPECT_EQ(r->sensitivities->instrument_keys,
            (std::vector<std::string>{kAcme.to_string(), "V1Y_90", "V1Y_110", "V6M_90", "V6M_110", "SOFR_1Y", "SOFR_2Y",
                                      "ACME_1Y", "ACME_2Y", "DIV_1Y"}));
}

TEST(BlackEuropeanOptionPricer, Failures) {
  const Inputs in = flat(100.0, 0.035, 0.05, 0.2);
  const Market market(acme(false), in);
  struct Case {
    EquityEuropeanOptionTrade trade;
    std::string message;
  };
  // The first trade expires on the evaluation date, so its time to expiry is exactly zero. In the
  // second the forward is near 101, so an offset of -200 puts the strike near -99.
  const std::vector<Case> cases{
      {option(Strike::atm(), EuroOptionType::Call, kEval), "time to expiry must be positive"},
      {option(Strike::relative(-200), EuroOptionType::Put, kEval + 100), "strike must be positive"},
  };
  for (const Case& c : cases) {
    const auto r = pricer(true).evaluate(c.trade, std::vector{Request::Value}, market);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind(), ErrorKind::InvalidValue);
    EXPECT_EQ(r.error().message(), c.message);
  }
  MarketSpec normal = acme(false);
  normal.surfaces[0].type = jorvane::volatility::VolatilityType::Normal;
  const auto refused = pricer(true).evaluate(option(Strike::atm(), EuroOptionType::Call, kEval + 100),
                                             std::vector{Request::Value}, Market(normal, in));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidValue);
  // No spot fixing on the evaluation date fails in the provider.
  MarketSpec no_spot = acme(false);
  // The inputs still hold a number for EQ:ACME; what disappears is the link from the index to it.
  // The failure is a lookup, so its kind is NotFound rather than InvalidValue.
  no_spot.spots.clear();
  const auto missing = pricer(true).evaluate(option(Strike::atm(), EuroOptionType::Call, kEval + 100),
                                             std::vector{Request::Value}, Market(no_spot, in));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
