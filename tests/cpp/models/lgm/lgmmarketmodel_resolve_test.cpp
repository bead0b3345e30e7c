/*
 * Checks how an LGM market model answers discount, forward rate, FX, spot and path-dependent
 * requests at a given date. Each test builds a small world with one SOFR curve model, asks the
 * model to resolve requests, and compares the answers with values worked out from the same curve
 * or from numbers written into the model state. Results are tested for success before their value
 * matters most, and unsupported or unknown requests must come back as errors with an exact kind
 * and message. Rates and FX states are keyed by index or currency and then by date, so what a test
 * stores decides what it can resolve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "models/lgm/lgmmarketmodel.hpp"
#include "models/lgm/lgmmarketmodel_testing.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::core::marketdatahandling::DiscountRequest;
using jorvane::core::marketdatahandling::ForwardRateRequest;
using jorvane::core::marketdatahandling::FxRequest;
using jorvane::core::marketdatahandling::PathDependentRequest;
using jorvane::core::marketdatahandling::SimulationRequest;
using jorvane::core::marketdatahandling::SpotRequest;
using jorvane::currencies::Currency;
using jorvane::indices::MarketIndex;
using jorvane::models::lgm::LgmMarketModel;
using jorvane::models::lgm::testing::market_model_date;
using jorvane::models::lgm::testing::market_model_rate;
using jorvane::models::lgm::testing::market_model_usd;
using jorvane::models::lgm::testing::MarketModelCurve;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using jorvane::utils::ErrorKind;
using Kind = MarketIndex::Kind;

// The curve feeds both the model and the expected values, so the two sides of a check share one
// source. It is declared before the model and therefore outlives it on destruction.
struct ResolveWorld {
  MarketModelCurve curve{Dual(0.03), Dual(0.0005)};
  LgmMarketModel model;

  // Only SOFR gets a curve model here; the tests for unknown indices depend on that. A sigma of
  // zero gives deterministic rates.
  explicit ResolveWorld(double sigma, DayCounter axis = DayCounter::Actual365) : model(market_model_usd(axis)) {
    model.add_curve_model(Kind::SOFR, market_model_rate(curve, 0.03, sigma));
  }
};

TEST(LgmMarketModelResolve, BondsAreTheFactorFreeBonds) {
  ResolveWorld w(0.01);
  const auto& rate = *w.model.rate_model(Kind::SOFR);
  for (const double term : {0.5, 5.0, 30.0}) {
    const Date maturity = market_model_date(term);
    // Time is read back through the model's own axis instead of reusing the term, since a date
    // need not land exactly on that fraction of a year.
    const double years = w.model.year_fraction(maturity);
    // At the reference date, the curve's own discount factor.
    const auto today =
        w.model.resolve_discount_request(w.model.reference_date(), DiscountRequest{Kind::SOFR, maturity});
    ASSERT_TRUE(today);
    EXPECT_EQ(today->value(), w.curve.discount_factor_from_time(years)->value()) << years;
    // Later, the bond at x = 0, for maturities on either side.
    const Date d = market_model_date(2.0);
    const auto later = w.model.resolve_discount_request(d, DiscountRequest{Kind::SOFR, maturity});
    ASSERT_TRUE(later);
    // No rate state has been stored, so the bond reduces to the forward discount ratio times a
    // convexity factor. With the date at 2.0, the 0.5 term also covers a maturity that has already
    // passed.
    const double h_t = rate.H(2.0).value();
    const double h_big = rate.H(years).value();
    const double expected =
        w.curve.p(years) / w.curve.p(2.0) * std::exp(-0.5 * (h_big * h_big - h_t * h_t) * rate.zeta(2.0).value());
    EXPECT_NEAR(later->value(), expected, 1e-15) << years;
  }
  // When maturity equals the date, the ratio is 1 and the exponent is 0, so the bond must be worth
  // 1.
  const auto same_day = w.model.resolve_discount_request(market_model_date(3.0),
                                                         DiscountRequest{Kind::SOFR, market_model_date(3.0)});
  EXPECT_NEAR(same_day->value(), 1.0, 1e-15);
}

TEST(LgmMarketModelResolve, ForwardsInTheIndexConvention) {
  for (const DayCounter axis : {DayCounter::Actual365, DayCounter::Actual360, DayCounter::Thirty360}) {
    // With zero volatility the convexity factor drops out, so the same curve forward is expected
    // from the reference date and from one year on.
    ResolveWorld w(0.0, axis);
    for (const Date d : {w.model.reference_date(), market_model_date(1.0)}) {
      const Date s = market_model_date(3.0);
      const Date u = market_model_date(3.25);
      const auto f = w.model.resolve_forward_rate_request(d, ForwardRateRequest{Kind::SOFR, s, s, u});
      ASSERT_TRUE(f);
      // Accrual stays Actual360 whatever the model's axis: a 91-day period counts as 91/360 =
      // 0.2528, not 91/365 = 0.2493. Curve times below still use the axis.
      const double accrual = DayCounter(DayCounter::Actual360).year_fraction(s, u);
      const double p_s = w.curve.p(w.model.year_fraction(s));
      const double p_u = w.curve.p(w.model.year_fraction(u));
      EXPECT_NEAR(f->value() * accrual, p_s / p_u - 1.0, 1e-14);
      // Without a period, the instantaneous forward at the fixing date.
      const auto inst = w.model.resolve_forward_rate_request(d, ForwardRateRequest{Kind::SOFR, s, {}, {}});
      EXPECT_NEAR(inst->value(), w.curve.forward(w.model.year_fraction(s)), 1e-8);
    }
  }
}

TEST(LgmMarketModelResolve, Failures) {
  ResolveWorld w(0.01);
  const Date d(2026, 1, 2);
  SimulationRequest forward;
  // The period start is left empty while its end is given; this request must still resolve further
  // down.
  forward.forward_rate = ForwardRateRequest{Kind::SOFR, market_model_date(3.0), {}, market_model_date(3.5)};
  SimulationRequest fx_eur;
  fx_eur.fx = FxRequest{std::nullopt, Currency::EUR, std::nullopt};
  SimulationRequest spot;
  spot.spot = SpotRequest{MarketIndex::equity("ABC"), d};
  // Copying the resolvable forward request means that only the added path-dependent part can make
  // this one fail.
  SimulationRequest path_dependent = forward;
  path_dependent.path_dependent = PathDependentRequest{{d}, Kind::SOFR};

  struct Case {
    const char* name;
    jorvane::utils::Result<Dual> result;
    ErrorKind kind;
    std::string message;
  };
  // The requests are resolved while this list is built, against a model with no stored FX state
  // and no SONIA or ESTR curve.
  const std::vector<Case> cases{
      {"discount", w.model.resolve_discount_request(d, DiscountRequest{Kind::SONIA, d}), ErrorKind::NotFound,
       "Curve model for SONIA"},
      {"forward", w.model.resolve_forward_rate_request(d, ForwardRateRequest{Kind::ESTR, d, {}, {}}),
       ErrorKind::NotFound, "Curve model for ESTR"},
      {"fx", w.model.resolve_fx_request(d, *fx_eur.fx), ErrorKind::NotFound, "FX state for EUR at 2026-01-02"},
      {"spot", w.model.resolve_spot_request(d, *spot.spot), ErrorKind::NotImplemented,
       "Spot request not supported in LGM rate model"},
      {"path dependent", w.model.resolve_path_dependent_request(d, path_dependent), ErrorKind::NotImplemented,
       "Path-dependent request not supported in LGM rate model"},
  };
  for (const Case& c : cases) {
    // A fatal check, because reading the error below makes sense only for a failed result.
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error().kind(), c.kind) << c.name;
    EXPECT_EQ(c.result.error().message(), c.message) << c.name;
  }
  const auto only_forward = w.model.resolve_request(d, forward);
  ASSERT_TRUE(only_forward);
  EXPECT_TRUE(only_forward->forward_rate);
  // Parts that were not requested stay empty in the combined answer.
  EXPECT_FALSE(only_forward->discount || only_forward->numeraire || only_forward->fx);
  // One failing part fails the whole request, even when another part, such as the forward in the
  // last case, could be resolved.
  for (const SimulationRequest& failing : {fx_eur, spot, path_dependent}) {
    EXPECT_FALSE(w.model.resolve_request(d, failing));
  }
  // USD is the model's base currency, so its rate is exactly 1 without any stored state.
  const auto base = w.model.resolve_fx_request(d, FxRequest{std::nullopt, Currency::USD, std::nullopt});
  EXPECT_EQ(base->value(), 1.0);
}

TEST(LgmMarketModelResolve, ReadsTheStoredState) {
  ResolveWorld w(0.01);
  w.model.add_curve_model(Kind::TermSOFR3m, market_model_rate(w.curve, 0.03, 0.01));
  // From here the term index takes its state from SOFR. The 0.02 stored below under SOFR must
  // therefore show up in the TermSOFR3m bond, which has no state of its own.
  w.model.set_driver(Kind::TermSOFR3m, Kind::SOFR);
  const Date d = market_model_date(2.0);
  w.model.state().rates[Kind::SOFR][d] = 0.02;
  w.model.state().fx[Currency::EUR][d] = 1.1;
  w.model.state().fx[Currency::JPY][d] = 1.0 / 150.0;
  const auto& rate = *w.model.rate_model(Kind::TermSOFR3m);
  const Date maturity = market_model_date(7.0);
  const auto driven = w.model.resolve_discount_request(d, DiscountRequest{Kind::TermSOFR3m, maturity});
  EXPECT_NEAR(driven->value(), rate.P_discount(Dual(0.02), 2.0, 7.0)->value(), 1e-15);
  EXPECT_EQ(w.model.resolve_fx_request(d, FxRequest{std::nullopt, Currency::EUR, std::nullopt})->value(), 1.1);
  // Both states are quoted in USD, so the cross is their quotient: 1.1 / (1/150) = 165 JPY per
  // EUR.
  EXPECT_NEAR(w.model.resolve_fx_request(d, FxRequest{std::nullopt, Currency::EUR, Currency::JPY})->value(), 165.0,
              1e-12);
  const auto eurusd = MarketIndex::fx(*jorvane::indices::FxPair::make(Currency::EUR, Currency::USD));
  // Ties the EURUSD index to the EUR FX state, which is how the spot request finds 1.1.
  w.model.set_spot_currency(eurusd, Currency::EUR);
  EXPECT_EQ(w.model.resolve_spot_request(d, SpotRequest{eurusd, d})->value(), 1.1);
  // The state is looked up at the resolve date: the request itself carries a date with a stored
  // value, yet nothing is stored for 3.0, so it fails.
  EXPECT_FALSE(w.model.resolve_spot_request(market_model_date(3.0), SpotRequest{eurusd, d}));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
