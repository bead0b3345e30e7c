/*
 * Checks the fixed-rate bond pricer from the anchor of a trade to its reported results. A trade is
 * anchored on a clean price, a dirty price or a z-spread; a price anchor is solved for the spread,
 * and the value and sensitivities follow from that spread. Expected numbers come from closed
 * formulas, from discounting the reported cashflows by hand, or from central differences of
 * revalued trades. Most tests go through the evaluate helper, which builds a new pricer with the
 * standard policy, while tests about the policy or the provider's calls build their own.
 */
#include "pricers/fixedincome/bondpricer.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ad/tape.hpp"
#include "pricers/bond_testing.hpp"
#include "rates/yieldtermstructure/primalcurve.hpp"

namespace jorvane::pricers::fixedincome::testing {
namespace {
namespace JORVANE_THIS_FILE {

using core::EvaluationResults;
using core::Request;
using instruments::CashflowType;
using instruments::FixedRateCoupon;
using instruments::FloatingRateCoupon;
using instruments::Leg;
using instruments::Redemption;
using utils::ErrorKind;
using utils::Result;

// The policy has to be set before evaluate is called: without one the pricer returns ValueNotSet,
// as the refusal tests check.
BondPricer engine() {
  BondPricer pricer;
  pricer.set_discount_policy(bond_policy());
  return pricer;
}

Result<EvaluationResults> evaluate(const FixedRateBondTrade<Dual>& trade, std::vector<Request> requests,
                                   const TestProvider& provider = TestProvider()) {
  return engine().evaluate(trade, requests, provider);
}

// A failed evaluation is recorded as a test failure and yields NaN, so comparisons built on the
// result fail as well. ADD_FAILURE is used because a fatal ASSERT cannot appear in a function that
// returns a value.
double value_of(const FixedRateBondTrade<Dual>& trade, const TestProvider& provider = TestProvider()) {
  const auto out = evaluate(trade, {Request::Value}, provider);
  if (!out) {
    ADD_FAILURE() << out.error().to_string();
    return NAN;
  }
  return *out->price;
}

// At a clean price of 100 the yield equals the 5% coupon. The modified duration then reduces to (1
// - 1.025^-20) / 0.05 for 20 half-year periods, which is about 7.7946.
TEST(BondValuation, ParBondYieldAndDuration) {
  const auto trade = make_trade(make_bond({}), BondPricingAnchor::clean_price(100.0));
  const auto out = evaluate(trade, {Request::YieldToMaturity, Request::ModifiedDuration, Request::ZSpread});
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(out->identifier, "BOND1");
  EXPECT_EQ(out->evaluation_date, kEval);
  EXPECT_NEAR(*out->yield_to_maturity, 0.05, 1e-12);
  EXPECT_NEAR(*out->modified_duration, (1.0 - std::pow(1.025, -20.0)) / 0.05, 1e-9);
  EXPECT_NEAR(*out->modified_duration, 7.794581, 5e-7);
  // The spread depends on the curve, so only its presence is checked; the price was not requested
  // and must stay empty.
  EXPECT_TRUE(out->z_spread);
  EXPECT_FALSE(out->price);
}

// Yields and durations the Python defaults and edge conventions give.
TEST(BondValuation, YieldsOfDefaultsZeroBondsAndDeepDiscounts) {
  struct Case {
    const char* name;
    BondSpec spec;
    double clean;
    double yield;
    double duration;
    // Tolerances follow the digits of each expected value: rounded figures get wide ones, and
    // those with an exact formula get tight ones.
    double yield_tolerance;
    double duration_tolerance;
  };
  BondSpec twenty;  // Actual360 simple semiannual: the defaults of the Python bond
  twenty.maturity = Date(2045, 1, 15);
  twenty.definition = {DayCounter::Actual360, Compounding::Simple, Frequency::Semiannual};
  // One payment of 100 in two years bought at 92 gives sqrt(100 / 92) - 1 = 4.257207%, and a
  // duration of 2 / 1.04257207 = 1.918333.
  BondSpec zero;
  zero.maturity = Date(2027, 1, 15);
  zero.rate = 0.0;
  zero.definition = {DayCounter::Thirty360, Compounding::Compounded, Frequency::Annual};
  zero.structure = instruments::PaymentStructure::Zero;
  // One annual payment of 105 bought at 1.6 grows by 105 / 1.6 = 65.625, so the yield is 64.625,
  // or 6462.5%. This makes the yield solver reach far beyond ordinary rates.
  BondSpec short_annual;
  short_annual.maturity = Date(2026, 1, 15);
  short_annual.definition = {DayCounter::Thirty360, Compounding::Compounded, Frequency::Annual};
  short_annual.payment_frequency = Frequency::Annual;
  const Case cases[] = {
      // Actual360 day counts move the duration's fourth decimal with the start date.
      {"20Y under the defaults", twenty, 100.0, 0.075928, 6.0099, 5e-7, 1e-4},
      {"zero coupon", zero, 92.0, 0.04257207, 1.918333, 5e-9, 5e-7},
      {"deep discount", short_annual, 1.6, 64.625, 1.0 / 65.625, 1e-9, 1e-12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto trade = make_trade(make_bond(c.spec), BondPricingAnchor::clean_price(c.clean));
    const auto out = evaluate(trade, {Request::YieldToMaturity, Request::ModifiedDuration});
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_NEAR(*out->yield_to_maturity, c.yield, c.yield_tolerance);
    EXPECT_NEAR(*out->modified_duration, c.duration, c.duration_tolerance);
  }
}

// Values a bond from a known spread, rebuilds that value by hand, then feeds the resulting dirty
// price back in and expects the same spread and value. Cases vary the sign and size of the spread,
// the settlement date and the spread's day counter.
TEST(BondValuation, SpreadsRoundTripThroughPrices) {
  struct Case {
    const char* name;
    double spread;
    std::optional<Date> settlement;
    std::optional<DayCounter> spread_day_counter;
  };
  const Case cases[] = {
      {"on the evaluation date", 0.0123, std::nullopt, std::nullopt},
      {"negative spread", -0.004, std::nullopt, DayCounter::Thirty360},
      {"settling inside a coupon period", 0.021, Date(2025, 3, 3), std::nullopt},
      {"wide spread", 0.35, Date(2025, 1, 17), DayCounter::Actual360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bond = make_bond({});
    const auto by_spread =
        make_trade(bond, BondPricingAnchor::z_spread(c.spread), c.settlement, Side::LongReceive, c.spread_day_counter);
    const auto spread_out = evaluate(by_spread, {Request::Value, Request::ZSpread, Request::Cashflows});
    ASSERT_TRUE(spread_out) << spread_out.error().to_string();
    // A spread given as the anchor is returned unchanged, so exact equality holds; only a solved
    // spread needs a tolerance.
    EXPECT_EQ(*spread_out->z_spread, c.spread);

    // The dirty price at settlement of that spread, by hand from the curve.
    const auto curve = sofr_curve(base_inputs());
    const rates::PrimalCurve plain(*curve);
    // Without explicit terms the trade settles on the evaluation date and the spread's time is
    // counted in Actual365.
    const Date s = c.settlement.value_or(kEval);
    const DayCounter dc = c.spread_day_counter.value_or(DayCounter::Actual365);
    // Two values of the same flows are built. The settlement value discounts back to the
    // settlement date and is what a price quote refers to; the evaluation value discounts on to
    // the evaluation date and is what Request::Value reports.
    double at_settlement = 0.0;
    double at_evaluation = 0.0;
    const auto& table = *spread_out->cashflows;
    for (std::size_t i = 0; i < table.size(); ++i) {
      const Date d = table.payment_date[i];
      // Flows on or before settlement do not belong to the buyer, and the disbursement is the
      // initial payout of principal, so neither counts towards the price.
      if (d <= s || table.type[i] == "Disbursement") continue;
      const double df = *plain.discount_factor(d);
      at_settlement += table.amount[i] * df / *plain.discount_factor(s) * std::exp(-c.spread * dc.year_fraction(s, d));
      at_evaluation += table.amount[i] * df * std::exp(-c.spread * dc.year_fraction(kEval, d));
    }
    EXPECT_NEAR(*spread_out->price, at_evaluation, 1e-9 * at_evaluation);
    // Both cases that settle later have a positive spread, so discounting over the extra days must
    // lower the value.
    if (c.settlement) {
      EXPECT_LT(*spread_out->price, at_settlement);
    }

    // Amounts are on a notional of 1,000,000 and quotes are per 100, so dividing by 10,000 turns
    // the value into a quote.
    const auto by_price = make_trade(bond, BondPricingAnchor::dirty_price(at_settlement / 1e4), c.settlement,
                                     Side::LongReceive, c.spread_day_counter);
    const auto price_out = evaluate(by_price, {Request::ZSpread, Request::Value});
    ASSERT_TRUE(price_out) << price_out.error().to_string();
    EXPECT_NEAR(*price_out->z_spread, c.spread, 1e-12);
    EXPECT_NEAR(*price_out->price, *spread_out->price, 1e-6);
  }
}

// Compares the solved spreads of clean and dirty anchors: the two agree only if the pricer adds
// exactly the right accrued interest to the clean quote.
TEST(BondValuation, CleanAnchorAddsAccruedOnlyInsideAPeriod) {
  const auto bond = make_bond({});
  // On a coupon date clean equals dirty.
  const Date coupon_date(2025, 7, 15);
  // Nothing has accrued on a coupon date, so both anchors lead to the same solve and the spreads
  // must match exactly.
  const auto clean = evaluate(make_trade(bond, BondPricingAnchor::clean_price(99.0), coupon_date), {Request::ZSpread});
  const auto dirty = evaluate(make_trade(bond, BondPricingAnchor::dirty_price(99.0), coupon_date), {Request::ZSpread});
  ASSERT_TRUE(clean && dirty);
  EXPECT_EQ(*clean->z_spread, *dirty->z_spread);
  // Two months into a period: 5% x 60/360 on 100 accrued.
  const Date inside(2025, 3, 15);
  const auto clean_in = evaluate(make_trade(bond, BondPricingAnchor::clean_price(99.0), inside), {Request::ZSpread});
  // The accrued amount is 0.8333, so a clean 99 is the same price as a dirty 99.8333.
  const auto dirty_in =
      evaluate(make_trade(bond, BondPricingAnchor::dirty_price(99.0 + 5.0 * 60.0 / 360.0), inside), {Request::ZSpread});
  ASSERT_TRUE(clean_in && dirty_in);
  EXPECT_NEAR(*clean_in->z_spread, *dirty_in->z_spread, 1e-13);
}

// Sensitivities against central differences of the valuation in plain numbers.
void expect_sensitivities_match(const FixedRateBondTrade<Dual>& trade, double spread, std::size_t curves) {
  // Sensitivities is asked for twice on purpose: the repeat must not add its exposures or keys
  // again, which the key count and the differences below would show.
  const auto out = evaluate(trade, {Request::Sensitivities, Request::Value, Request::ZSpread, Request::Sensitivities});
  ASSERT_TRUE(out) << out.error().to_string();
  const core::SensitivityMap& map = *out->sensitivities;
  ASSERT_EQ(map.instrument_keys.back(), "BOND1.ZSpread");
  // Every pillar of each curve of the bundle, then the spread.
  EXPECT_EQ(map.instrument_keys.size(), (curves == 1 ? kSofrPillars.size() + 1 : kSofrPillars.size() + 3) + 1);
  // Differences are taken around the solved spread; the argument is used only if the results carry
  // none.
  const double solved = out->z_spread.value_or(spread);

  // Revalues the trade with the spread pinned. With a price anchor kept, each bumped curve would
  // be solved back to the same quote, and the difference would no longer measure the exposure at
  // constant spread.
  auto at = [&](const Inputs& in, double s) {
    auto fixed_spread = trade;
    fixed_spread.position.pricing_anchor = BondPricingAnchor::z_spread(s);
    return value_of(fixed_spread, TestProvider(in));
  };
  const Inputs base = base_inputs();
  std::size_t checked = 0;
  for (std::size_t i = 0; i < map.instrument_keys.size(); ++i) {
    const std::string& label = map.instrument_keys[i];
    SCOPED_TRACE(label);
    double fd = 0.0;
    if (label == "BOND1.ZSpread") {
      const double h = 1e-6;
      fd = (at(base, solved + h) - at(base, solved - h)) / (2.0 * h);
    } else if (base.contains(label)) {
      const double h = 1e-6;
      // One quote moves at a time, in copies of the base inputs, so the other quotes and the
      // spread stay where they were.
      Inputs up = base;
      Inputs down = base;
      up[label] += h;
      down[label] -= h;
      fd = (at(up, solved) - at(down, solved)) / (2.0 * h);
    } else {
      EXPECT_EQ(label, "SOFR_0");  // the factor 1 at the reference date, which no quote moves
      continue;
    }
    // The tolerance is relative for large exposures and falls back to an absolute 1e-6 when the
    // difference is below 1.
    EXPECT_NEAR(map.exposure[i], fd, 1e-6 * std::max(std::abs(fd), 1.0));
    ++checked;
  }
  // Guards against a loop that skips its labels: at least one curve quote and the spread must have
  // been compared.
  EXPECT_GE(checked, 2u);
}

// Covers a solved spread with later settlement, a given spread on a short position, and a bond
// that forecasts on one curve and discounts on another.
TEST(BondValuation, SensitivitiesMatchCentralDifferences) {
  {
    SCOPED_TRACE("price anchor, settling later");
    expect_sensitivities_match(make_trade(make_bond({}), BondPricingAnchor::clean_price(97.5), Date(2025, 2, 20)), 0.0,
                               1);
  }
  {
    SCOPED_TRACE("short position on a spread");
    BondSpec spec;
    spec.maturity = Date(2055, 1, 15);
    expect_sensitivities_match(
        make_trade(make_bond(spec), BondPricingAnchor::z_spread(0.01), std::nullopt, Side::PayShort), 0.01, 1);
  }
  {
    SCOPED_TRACE("floating and floored coupons on the ESTR curve, one already fixed");
    std::vector<CashflowType<Dual>> flows;
    // This period began 30 days before the evaluation date, so its rate is a past fixing and
    // should not respond to the ESTR quotes; the later coupons do.
    flows.push_back(FloatingRateCoupon<Dual>(kEstr, kEval - 30, kEval + 152, kEval + 152, 1e6, Dual::constant(0.002)));
    flows.push_back(FloatingRateCoupon<Dual>(kEstr, kEval + 152, kEval + 335, kEval + 335, 1e6, Dual::constant(0.002)));
    // Floored below the forward: the floor is out of the money and the forward passes through.
    auto floored = CashflowType<Dual>::floating(kEstr, Dual::constant(0.002), 0.001, std::nullopt);
    flows.push_back(*floored.for_period(kEval + 335, kEval + 700, kEval + 700, std::nullopt, 1e6));
    flows.push_back(Redemption{1e6, kEval + 700});
    // SOFR is the discount index and ESTR the forecasting index, so both curves must appear in the
    // sensitivities.
    Leg<Dual> leg(std::nullopt, std::move(flows), std::nullopt, kSofr, kEstr, 0, kEval - 30, kEval + 700,
                  Side::LongReceive, core::AssetClass::FixedIncome, Currency::USD);
    instruments::FixedRateBond<Dual> floater(std::move(leg), "BOND1", kSofr, 100.0, Currency::USD, std::nullopt);
    expect_sensitivities_match(make_trade(std::move(floater), BondPricingAnchor::clean_price(100.2)), 0.0, 2);
  }
}

// A short position flips the value and the exposures but not the yield, which belongs to the
// quoted price rather than to the side held.
TEST(BondValuation, SignsOrderAndRepeatedRequests) {
  const auto bond = make_bond({});
  const auto long_out =
      evaluate(make_trade(bond, BondPricingAnchor::clean_price(101.0)), {Request::Value, Request::Sensitivities});
  // The short trade asks in another order, repeats Sensitivities and adds FairRate. An unsupported
  // FairRate leaves its field empty instead of failing the evaluation.
  const auto short_out = evaluate(make_trade(bond, BondPricingAnchor::clean_price(101.0), std::nullopt, Side::PayShort),
                                  {Request::Value, Request::YieldToMaturity, Request::ZSpread, Request::Sensitivities,
                                   Request::Sensitivities, Request::FairRate});
  ASSERT_TRUE(long_out && short_out);
  EXPECT_GT(*long_out->price, 0.0);
  // Equality is exact because the side enters only as a sign; a tolerance could hide a solve that
  // depends on it.
  EXPECT_EQ(*short_out->price, -*long_out->price);
  EXPECT_FALSE(short_out->fair_rate);
  for (std::size_t i = 0; i < long_out->sensitivities->exposure.size(); ++i) {
    EXPECT_EQ(short_out->sensitivities->exposure[i], -long_out->sensitivities->exposure[i]);
  }
  const auto long_yield = evaluate(make_trade(bond, BondPricingAnchor::clean_price(101.0)), {Request::YieldToMaturity});
  EXPECT_EQ(*short_out->yield_to_maturity, *long_yield->yield_to_maturity);

  // Nothing asked: the solve still runs, and only the identifier and the date come back.
  const auto empty = evaluate(make_trade(bond, BondPricingAnchor::clean_price(101.0)), {});
  ASSERT_TRUE(empty) << empty.error().to_string();
  EXPECT_FALSE(empty->price || empty->z_spread || empty->sensitivities || empty->cashflows);
  EXPECT_EQ(empty->identifier, "BOND1");
}

// The pricer may be called while the caller is recording on the same tape, so its own recording
// and backward pass must not disturb the caller's nodes or adjoints.
TEST(BondValuation, LeavesTheTapeAsItFoundIt) {
  using Tape = ad::Tape<ad::Fwd2>;
  Tape::start_recording_fwd();
  // Created after recording starts, so this variable is on the tape before the pricer runs.
  const Dual before(1.5);
  const auto out = evaluate(make_trade(make_bond({}), BondPricingAnchor::clean_price(99.0)), {Request::Sensitivities});
  ASSERT_TRUE(out) << out.error().to_string();
  const Dual after = before * 2.0;
  // The derivative of 2 * before is 2. Adjoints left over from the valuation would change that
  // number, and a cleared tape would lose the variable.
  ASSERT_TRUE(after.backward_to_mark());
  EXPECT_EQ(ad::plain_value(*before.adjoint()), 2.0);
  Tape::stop_recording_fwd();
}

// Each case must fail with the stated kind and message. Faults that can be seen in the trade or
// the request alone must also be refused before the provider is asked for a curve.
TEST(BondValuation, Refusals) {
  const auto bond = make_bond({});
  BondSpec thirty;
  thirty.maturity = Date(2055, 1, 15);
  BondSpec one_year;
  one_year.maturity = Date(2026, 1, 15);
  struct Case {
    const char* name;
    FixedRateBondTrade<Dual> trade;
    std::vector<Request> requests;
    ErrorKind kind;
    std::string message;
    // False leaves the pricer without a discount policy.
    bool policy = true;
  };
  // A spread of -24 over 30 years gives a factor of about exp(720), beyond the largest double near
  // exp(709), so the value becomes infinite. A price of 1e12 cannot be reached either: at a spread
  // of -10 a one-year bond is worth only about 105 * exp(10), or 2.3 million per 100.
  const Case cases[] = {
      {"non-finite anchor",
       make_trade(bond, BondPricingAnchor::clean_price(NAN)),
       {Request::Value},
       ErrorKind::InvalidValue,
       "Bond pricing anchor must be finite"},
      {"OAS anchor",
       make_trade(bond, BondPricingAnchor::oas(0.01)),
       {Request::Value},
       ErrorKind::InvalidValue,
       "OAS requires a bond with an issuer call schedule"},
      {"OAS request",
       make_trade(bond, BondPricingAnchor::clean_price(99.0)),
       {Request::Value, Request::OAS},
       ErrorKind::InvalidValue,
       "OAS is not defined for a bond without an issuer call schedule"},
      {"settling before evaluation",
       make_trade(bond, BondPricingAnchor::clean_price(99.0), kEval - 1),
       {Request::Value},
       ErrorKind::InvalidValue,
       "Bond settlement date cannot precede the evaluation date"},
      {"no policy",
       make_trade(bond, BondPricingAnchor::clean_price(99.0)),
       {Request::Value},
       ErrorKind::ValueNotSet,
       "Bond discount policy",
       false},
      {"matured",
       make_trade(bond, BondPricingAnchor::z_spread(0.0), Date(2035, 1, 15)),
       {Request::Value},
       ErrorKind::InvalidValue,
       "Bond has no cashflows after settlement"},
      {"spread overflows the value",
       make_trade(make_bond(thirty), BondPricingAnchor::z_spread(-24.0)),
       {Request::Value},
       ErrorKind::InvalidValue,
       "Bond settlement value must be finite, got inf"},
      {"price above every spread",
       make_trade(make_bond(one_year), BondPricingAnchor::clean_price(1e12)),
       {Request::Value},
       ErrorKind::SolverFailure,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new provider for each case starts the call count at zero.
    TestProvider provider;
    BondPricer pricer;
    if (c.policy) pricer.set_discount_policy(bond_policy());
    const auto out = pricer.evaluate(c.trade, c.requests, provider);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), c.kind);
    // An empty message marks the solver case, whose text contains computed numbers; only its
    // beginning is checked below.
    if (!c.message.empty()) {
      EXPECT_EQ(out.error().message(), c.message);
    }
    if (c.kind == ErrorKind::SolverFailure) {
      EXPECT_EQ(out.error().message().rfind("Could not bracket bond root: f(-10)=", 0), 0u) << out.error().message();
    }
    // The two exempted cases are not held to the rule about market data. Comparing through
    // std::string compares the text of the names and not their pointers.
    if (c.kind == ErrorKind::InvalidValue && c.name != std::string("matured") &&
        c.name != std::string("spread overflows the value")) {
      EXPECT_EQ(provider.calls, 0);  // refused before any market data is asked
    }
  }

  // A curve the provider lacks, named by the policy.
  BondPricer pricer;
  // The policy overrides the USD curve with SONIA, which the test provider does not have, so the
  // provider's NotFound must reach the caller.
  pricer.set_discount_policy(std::make_unique<core::FixedIncomeDiscountPolicy>(
      core::FixedIncomeDiscountPolicy(false).with_risk_free_index(Currency::USD, MarketIndex::Kind::SONIA)));
  const auto missing = pricer.evaluate(make_trade(bond, BondPricingAnchor::clean_price(99.0)),
                                       std::vector{Request::Value}, TestProvider());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

// The spread's times run to the bond's last date: a day counter that cannot
// count them there is refused before any solve, naming the bond.
TEST(BondValuation, ASpreadDayCountPastTheEasterTableNamesTheBond) {
  // The bond runs across 2200, one year past the last Easter in the table, so counting Business252
  // days to its maturity needs holidays that cannot be worked out.
  BondSpec late;
  late.start = Date(2198, 1, 15);
  late.maturity = Date(2201, 1, 15);
  const auto bond = make_bond(late);
  const auto counted = evaluate(
      make_trade(bond, BondPricingAnchor::clean_price(99.0), std::nullopt, Side::LongReceive, DayCounter::Business252),
      {Request::Value});
  ASSERT_FALSE(counted);
  // The whole text is compared, so the bond's name, both dates of the count and the underlying
  // cause must all survive as the error is passed up.
  EXPECT_EQ(counted.error().to_string(),
            fmt::format("valuing 'BOND1': counting Business252 days from {} to 2201-01-15: Invalid value error: "
                        "Brazil(Settlement) cannot tell whether 2200-01-01 is a business day: its holidays follow "
                        "Easter, and the Easter table covers 1901 to 2199",
                        kEval.to_string()));
  // Counted by calendar days, the same bond is valued.
  EXPECT_TRUE(std::isfinite(value_of(
      make_trade(bond, BondPricingAnchor::clean_price(99.0), std::nullopt, Side::LongReceive, DayCounter::Actual365))));
}

// The second policy must fully replace the first: had SONIA stayed in force, the request would
// fail because the provider lacks that curve.
TEST(BondValuation, PolicyIsReplacedAndAskedOnce) {
  BondPricer pricer;
  pricer.set_discount_policy(std::make_unique<core::FixedIncomeDiscountPolicy>(
      core::FixedIncomeDiscountPolicy(false).with_risk_free_index(Currency::USD, MarketIndex::Kind::SONIA)));
  pricer.set_discount_policy(std::make_unique<core::FixedIncomeDiscountPolicy>(
      core::FixedIncomeDiscountPolicy(false).with_risk_free_index(Currency::USD, kEstr)));
  TestProvider provider;
  const auto out = pricer.evaluate(make_trade(make_bond({}), BondPricingAnchor::z_spread(0.0)),
                                   std::vector{Request::Value, Request::Sensitivities}, provider);
  ASSERT_TRUE(out) << out.error().to_string();
  // Value and sensitivities share one market request, even though two results were asked for.
  EXPECT_EQ(provider.calls, 1);
  const auto& elements = *provider.last_request->constructed_elements_request();
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(elements[0].market_index, kEstr);
  // Only ESTR pillars and the spread appear, which shows that the policy's index, and not the
  // bond's usual SOFR curve, did the discounting.
  EXPECT_EQ(out->sensitivities->instrument_keys, (std::vector<std::string>{"ESTR_1Y", "ESTR_3Y", "BOND1.ZSpread"}));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::pricers::fixedincome::testing
