/*
 * Tests the FX option pricer against closed-form values, put-call parity and finite differences.
 * One EUR/USD market, held as a spec of curves, surface and spot plus a map of quotes by name,
 * feeds the tests, which change a copy of either part and build a Market from it. Options and
 * pricers come from small factories, so a test states only what differs from a long one-unit trade
 * under USD collateral. The inverted surface is the exception to the usual path: its state is
 * filled by hand and handle_value is called directly.
 */
#include "pricers/fx/fxeuropeanoptionpricer.hpp"
#include "testing/markets.hpp"

#include <cmath>

#include <gtest/gtest.h>


namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::testing;
using jorvane::core::DiscountPolicy;
using jorvane::core::Request;
using jorvane::core::Side;
using jorvane::core::SingleCurveCSADiscountPolicy;
using jorvane::instruments::EuroOptionType;
using jorvane::instruments::FxEuropeanOption;
using jorvane::instruments::FxEuropeanOptionTrade;
using jorvane::pricers::FxEuropeanOptionPricer;
using jorvane::utils::ErrorKind;
using jorvane::volatility::Strike;

const MarketIndex kEurUsd = MarketIndex::fx({Currency::EUR, Currency::USD});
const MarketIndex kUsdEur = MarketIndex::fx({Currency::USD, Currency::EUR});
const Date kExpiry = kEval + 180;  // half a year on Actual/360

// Notional 1, so prices are in USD per euro and can be set against textbook figures.
FxEuropeanOptionTrade option(Strike strike, EuroOptionType type, Side side = Side::LongReceive, Date trade_date = kEval,
                             Date expiry = kExpiry) {
  return {FxEuropeanOption(strike, "FXO", kEurUsd, expiry, type, DayCounter::Actual360, Currency::EUR, Currency::USD),
          1.0, trade_date, side};
}

FxEuropeanOptionPricer pricer(
    std::unique_ptr<DiscountPolicy> policy = std::make_unique<SingleCurveCSADiscountPolicy>(kSofr, Currency::USD)) {
  FxEuropeanOptionPricer p;
  // A null policy is not set at all, which leaves the pricer as constructed; the first failure
  // case relies on this.
  if (policy) p.set_discount_policy(std::move(policy));
  return p;
}

// USD (quote) at 6%, EUR (base) at 8%, continuously compounded on Actual/360,
// spot 1.56: the textbook Garman-Kohlhagen case, with a smile around it.
struct Market6040 {
  // The spec refers to quotes by these names, and the sensitivities are reported under the same
  // ones.
  Inputs in{{"USD_6M", 0.06},  {"USD_2Y", 0.058}, {"EUR_6M", 0.08},  {"EUR_2Y", 0.075}, {"EUR/USD", 1.56},
            {"V6M_150", 0.12}, {"V6M_170", 0.12}, {"V1Y_150", 0.12}, {"V1Y_170", 0.12}};
  SurfaceSpec surface_spec{
      kEurUsd, {{"V6M_150", M(6), 1.50}, {"V6M_170", M(6), 1.70}, {"V1Y_150", Y(1), 1.50}, {"V1Y_170", Y(1), 1.70}}};
  MarketSpec spec() const {
    // The order counts: tests take curves[0] as USD and curves[1] as EUR, and pop_back removes the
    // EUR one. The first pillar of each falls on kExpiry, so the half-year rates are exactly 6%
    // and 8% without interpolation.
    return {{CurveSpec{kSofr, {{"USD_6M", kExpiry}, {"USD_2Y", kEval + 720}}, DayCounter::Actual360},
             CurveSpec{kEurColl, {{"EUR_6M", kExpiry}, {"EUR_2Y", kEval + 720}}, DayCounter::Actual360}},
            {},
            {surface_spec},
            {{Currency::EUR, Currency::USD}},
            {}};
  }
  Inputs smiled() const {
    // Works on a copy, so the flat 12% volatilities stay available for the closed-form check. The
    // lower strike gets the higher volatility: at six months 13% at 1.50 against 11.5% at 1.70.
    Inputs s = in;
    s["V6M_150"] = 0.13;
    s["V6M_170"] = 0.115;
    s["V1Y_150"] = 0.125;
    s["V1Y_170"] = 0.11;
    return s;
  }
};

TEST(FxEuropeanOptionPricer, GarmanKohlhagenAndParity) {
  const Market6040 m;
  const Market market(m.spec(), m.in);
  const FxEuropeanOptionPricer p = pricer();
  // The two figures agree with parity: 1.56 * exp(-0.04) - 1.60 * exp(-0.03) = -0.0538813, which
  // is 0.0290993 - 0.0829806.
  EXPECT_NEAR(value(p, option(Strike::absolute(1.60), EuroOptionType::Call), market), 0.0290993, 5e-8);
  EXPECT_NEAR(value(p, option(Strike::absolute(1.60), EuroOptionType::Put), market), 0.0829806, 5e-8);
  // The option's time runs from the evaluation date, whenever it was traded.
  EXPECT_NEAR(value(p, option(Strike::absolute(1.60), EuroOptionType::Call, Side::LongReceive, kEval - 91), market),
              0.0290993, 5e-8);

  const Market smiled(m.spec(), m.smiled());
  const double pq = std::exp(-0.06 * 0.5);
  // 1.56 * exp(-0.04) / exp(-0.03) = 1.5445, so the relative strike below resolves to 1.5945.
  const double forward = 1.56 * std::exp(-0.08 * 0.5) / pq;
  for (const Strike strike : {Strike::absolute(1.52), Strike::atm(), Strike::relative(0.05)}) {
    // At-the-money adds nothing to the forward, a relative strike adds its own value.
    const double k = strike.kind() == Strike::Kind::Absolute ? 1.52 : forward + strike.value().value_or(0.0);
    const double call = value(p, option(strike, EuroOptionType::Call), smiled);
    const double put = value(p, option(strike, EuroOptionType::Put), smiled);
    // Parity holds under any smile as long as call and put read the volatility at the same strike,
    // so the tolerance can be close to rounding.
    EXPECT_NEAR(call - put, pq * (forward - k), 1e-13);
    EXPECT_NEAR(value(p, option(strike, EuroOptionType::Call, Side::PayShort), smiled), -call, 1e-15);
  }
  // A surface kept for USD/EUR is read at 1/K.
  SurfaceSpec inverted{kUsdEur,
                       {{"V6M_150", M(6), 1 / 1.70},
                        {"V6M_170", M(6), 1 / 1.50},
                        {"V1Y_150", Y(1), 1 / 1.70},
                        {"V1Y_170", Y(1), 1 / 1.50}}};
  MarketSpec spec = m.spec();
  spec.surfaces = {inverted};
  Inputs swapped = m.smiled();
  // Listing 1/1.70 before 1/1.50 keeps the strikes ascending, so V6M_150 now names the 1.70 node
  // and has to hold its 11.5%. Without the swap the smile would be mirrored.
  std::swap(swapped["V6M_150"], swapped["V6M_170"]);
  std::swap(swapped["V1Y_150"], swapped["V1Y_170"]);
  // The provider keeps to the pair's own index, so the state is filled by hand.
  const Market inverted_market(spec, swapped);
  // The request names the USD/EUR surface outright, while the spot is still asked for as EUR/USD.
  const auto data = inverted_market.handle_request(
      MarketDataRequest()
          .with_constructed_elements_request(
              {jorvane::core::marketdatahandling::ConstructedElementRequest::discount_curve(kSofr),
               jorvane::core::marketdatahandling::ConstructedElementRequest::discount_curve(kEurColl),
               jorvane::core::marketdatahandling::ConstructedElementRequest::volatility_surface(kUsdEur)})
          .with_fx_request({{std::nullopt, Currency::EUR, Currency::USD}}));
  ASSERT_TRUE(data) << data.error().to_string();
  // At the nodes and beyond them, where the two grids agree.
  for (const double k : {1.45, 1.50, 1.70, 1.80}) {
    FxEuropeanOptionPricer::State state(*data);
    // With evaluate bypassed, the evaluation date has to be put in by hand, as the time to expiry
    // is counted from it.
    state.evaluation_date = kEval;
    const auto inverted_value = p.handle_value(option(Strike::absolute(k), EuroOptionType::Call), state);
    ASSERT_TRUE(inverted_value) << inverted_value.error().to_string();
    EXPECT_NEAR(*inverted_value, value(p, option(Strike::absolute(k), EuroOptionType::Call), smiled), 1e-12) << k;
  }
}

TEST(FxEuropeanOptionPricer, SensitivitiesAreCentralDifferences) {
  const Market6040 m;
  // 1.45 lies below the lowest quoted strike, the other two between 1.50 and 1.70. The 270-day
  // expiry falls between the curve pillars at 180 and 720 days and between the two volatility
  // expiries, so the interpolation in time is differentiated as well.
  for (const double strike : {1.45, 1.55, 1.65}) {
    for (const EuroOptionType type : {EuroOptionType::Call, EuroOptionType::Put}) {
      for (const Side side : {Side::LongReceive, Side::PayShort}) {
        expect_central_differences(
            m.spec(), m.smiled(),
            [&](const Market& market) {
              return pricer().evaluate(option(Strike::absolute(strike), type, side, kEval, kEval + 270),
                                       std::vector{Request::Sensitivities, Request::Value}, market);
            },
            "two curves");
      }
    }
  }
  // An at-the-money or relative strike is fixed at the forward's value: its
  // exposures are those of the absolute strike it resolves to.
  const Market smiled(m.spec(), m.smiled());
  const Date expiry = kEval + 270;
  // Spot times the EUR over the USD discount factor, from curves built with the same spec and
  // quotes as the market, so that the absolute strike matches the one the pricer resolves.
  const double forward = 1.56 * zero_curve(m.spec().curves[1], m.smiled())->discount_factor(expiry)->value() /
                         zero_curve(m.spec().curves[0], m.smiled())->discount_factor(expiry)->value();
  for (const auto& [rule, k] : {std::pair{Strike::atm(), 0.0}, std::pair{Strike::relative(-0.04), -0.04}}) {
    const auto rel = pricer().evaluate(option(rule, EuroOptionType::Call, Side::LongReceive, kEval, kEval + 270),
                                       std::vector{Request::Value, Request::Sensitivities}, smiled);
    const auto abs = pricer().evaluate(
        option(Strike::absolute(forward + k), EuroOptionType::Call, Side::LongReceive, kEval, kEval + 270),
        std::vector{Request::Value, Request::Sensitivities}, smiled);
    ASSERT_TRUE(rel && abs);
    EXPECT_NEAR(*rel->price, *abs->price, 1e-12);
    // Exposures are compared by position, which needs both results to list the same instruments in
    // the same order.
    for (std::size_t i = 0; i < abs->sensitivities->exposure.size(); ++i) {
      EXPECT_NEAR(rel->sensitivities->exposure[i], abs->sensitivities->exposure[i], 1e-9)
          << abs->sensitivities->instrument_keys[i];
    }
  }
  const auto r = pricer().evaluate(option(Strike::absolute(1.6), EuroOptionType::Call),
                                   std::vector{Request::Sensitivities}, Market(m.spec(), m.smiled()));
  ASSERT_TRUE(r) << r.error().to_string();
  // Sensitivities without Value leaves the price empty.
  EXPECT_FALSE(r->price);
  // EUR pillars come first, then USD, then the volatilities, with the spot last. The 2Y pillars
  // are listed although this option expires on the first one.
  EXPECT_EQ(r->sensitivities->instrument_keys,
            (std::vector<std::string>{"EUR_6M", "EUR_2Y", "USD_6M", "USD_2Y", "V1Y_150", "V1Y_170", "V6M_150",
                                      "V6M_170", "EUR/USD"}));

  // One curve for both currencies: its pillars once, their exposures summed.
  class OneCurve final : public DiscountPolicy {
   public:
    jorvane::utils::Result<MarketIndex> accept(const jorvane::core::Discountable&) const override { return kSofr; }
    std::vector<MarketIndex> discount_indices() const override { return {kSofr}; }
  };
  MarketSpec one = m.spec();
  // Drops the EUR curve; its quotes remain in the inputs but no curve reads them. With one
  // discount curve for both currencies the forward equals the spot.
  one.curves.pop_back();
  expect_central_differences(
      one, m.smiled(),
      [&](const Market& market) {
        return pricer(std::make_unique<OneCurve>())
            .evaluate(option(Strike::absolute(1.58), EuroOptionType::Call),
                      std::vector{Request::Value, Request::Sensitivities}, market);
      },
      "one curve");
}

TEST(FxEuropeanOptionPricer, Failures) {
  const Market6040 m;
  const Market market(m.spec(), m.in);
  struct Case {
    FxEuropeanOptionPricer pricer;
    FxEuropeanOptionTrade trade;
    ErrorKind kind;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({pricer(nullptr), option(Strike::atm(), EuroOptionType::Call), ErrorKind::InvalidValue,
                   "Missing market-data request for FX option"});
  // Expiry on the evaluation date gives a time of exactly zero, which is refused too.
  cases.push_back({pricer(), option(Strike::atm(), EuroOptionType::Call, Side::LongReceive, kEval - 30, kEval),
                   ErrorKind::InvalidValue, "time to expiry must be positive"});
  // The forward is 1.5445, so the strike resolves to -0.0555. The sign can be judged only once the
  // forward is known.
  cases.push_back({pricer(), option(Strike::relative(-1.6), EuroOptionType::Put), ErrorKind::InvalidValue,
                   "strike must be positive"});
  for (const Case& c : cases) {
    const auto r = c.pricer.evaluate(c.trade, std::vector{Request::Value}, market);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // A normal surface quotes no lognormal volatility.
  MarketSpec normal = m.spec();
  // The quotes stay the same and only the surface's type changes. A normal volatility is on
  // another scale, so putting it into the Black formula would give a wrong price instead of an
  // error.
  normal.surfaces[0].type = jorvane::volatility::VolatilityType::Normal;
  const auto r =
      pricer().evaluate(option(Strike::atm(), EuroOptionType::Call), std::vector{Request::Value}, Market(normal, m.in));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::InvalidValue);
  EXPECT_EQ(r.error().message(), "Black option pricing requires a Black (lognormal) surface, but the surface for " +
                                     kEurUsd.to_string() + " is Normal");
  // Requests it does not answer leave the results empty.
  const auto skipped = pricer().evaluate(option(Strike::atm(), EuroOptionType::Call),
                                         std::vector{Request::FairRate, Request::Cashflows}, market);
  ASSERT_TRUE(skipped);
  EXPECT_FALSE(skipped->price || skipped->fair_rate || skipped->sensitivities);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
