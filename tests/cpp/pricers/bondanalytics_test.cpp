/*
 * Checks the building blocks of bond valuation from the bottom up: the root search, the yield and
 * price functions that use it, the steps that turn a leg into dated amounts, and the cashflow
 * table. The order of the leg steps matters. Curves and fixings are requested first, the answer is
 * used to fix a copy of the leg, and only then can the remaining cashflows be computed, because a
 * coupon without a fixing is an error. Expected values come from closed forms, finite differences
 * or hand calculation, and failures are checked as returned errors with their kind or message.
 */
#include "pricers/fixedincome/bondanalytics.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instruments/fixedincome/makesteppedcouponbond.hpp"
#include "pricers/bond_testing.hpp"
#include "rates/yieldtermstructure/primalcurve.hpp"

namespace jorvane::pricers::fixedincome::testing {
namespace {
namespace JORVANE_THIS_FILE {

using instruments::CashflowType;
using instruments::FixedRateCoupon;
using instruments::FloatingRateCoupon;
using instruments::Leg;
using instruments::OptionEmbeddedCoupon;
using instruments::Redemption;
using utils::ErrorKind;
using utils::Result;

// The frequency must divide 12, since the months per period use integer division. Dates count from
// the settlement date rather than from the previous flow, so month-end clipping does not build up.
// For 10 years, frequency 2 and 5% this gives 19 flows of 2.5 and a last one of 102.5.
std::vector<ResolvedCashflow<double>> annuity(Date settlement, int years, int frequency, double coupon,
                                              double principal = 100.0) {
  std::vector<ResolvedCashflow<double>> flows;
  for (int k = 1; k <= years * frequency; ++k) {
    const Date d = settlement + time::Period(12 / frequency * k, time::TimeUnit::Months);
    flows.push_back({coupon * principal / frequency + (k == years * frequency ? principal : 0.0), d});
  }
  return flows;
}

// --- Root search ---

// f(s) = 100 exp(-5 s) - target, falling in s, with every trial recorded.
struct Recorded {
  double target;
  // Read by the tests after the search, so bracketed_root has to call the caller's object and not
  // a copy of it.
  std::vector<double> trials;
  Result<double> operator()(double s) {
    trials.push_back(s);
    return 100.0 * std::exp(-5.0 * s) - target;
  }
};

TEST(BondRootSearch, WidensTheBracketAsDocumentedAndBisects) {
  // With this target f(0.05) is exactly zero, so the upper end of the first bracket is already the
  // root.
  const double at_005 = 100.0 * std::exp(-0.25);
  {
    SCOPED_TRACE("target at the upper end: no bisection");
    Recorded f{at_005, {}};
    const auto root = bracketed_root(f);
    ASSERT_TRUE(root) << root.error().to_string();
    // Exact equality is meant: the end point itself is returned, after two evaluations.
    EXPECT_EQ(*root, 0.05);
    EXPECT_EQ(f.trials, (std::vector<double>{-0.05, 0.05}));
  }
  {
    SCOPED_TRACE("price above the value at -10: the lower end stops at the floor");
    // The root would need exp(-5s) = 1e28, that is s near -12.9, which lies beyond the floor of
    // -10. The function is thus negative at both ends however far the bracket widens.
    Recorded f{1e30, {}};
    const auto root = bracketed_root(f);
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().kind(), ErrorKind::SolverFailure);
    // Each step is twice the one before: 0.06, 0.12, 0.24 and on to 3.84. The next, 7.68, would
    // reach -15.35 and is cut off at -10.
    const std::vector<double> lows{-0.05, -0.11, -0.23, -0.47, -0.95, -1.91, -3.83, -7.67, -10};
    std::vector<double> seen;
    for (std::size_t i = 0; i < f.trials.size(); ++i) {
      if (i != 1) seen.push_back(f.trials[i]);  // the upper end stays at 0.05
    }
    ASSERT_EQ(seen.size(), lows.size());
    for (std::size_t i = 0; i < lows.size(); ++i) EXPECT_NEAR(seen[i], lows[i], 1e-12) << i;
    // rfind with position 0 is a prefix test, which leaves the printed function value out of the
    // comparison.
    EXPECT_EQ(root.error().message().rfind("Could not bracket bond root: f(-10)=", 0), 0u) << root.error().message();
  }
  {
    SCOPED_TRACE("a very low price widens the upper end until it brackets");
    // The root is ln(1e5) / 5 = 2.3026. The upper end goes through 0.05, 0.11, 0.23, 0.47, 0.95
    // and 1.91 before 3.83 encloses it.
    Recorded f{1e-3, {}};
    const auto root = bracketed_root(f);
    ASSERT_TRUE(root) << root.error().to_string();
    EXPECT_NEAR(100.0 * std::exp(-5.0 * *root), 1e-3, 1e-12);
    EXPECT_NEAR(f.trials[1], 0.05, 1e-15);
    // The third trial is already the new upper end, so the lower end, whose sign is right, is not
    // moved or evaluated again first.
    EXPECT_NEAR(f.trials[2], 0.11, 1e-15);
    EXPECT_NEAR(f.trials[3], 0.23, 1e-15);
    EXPECT_NEAR(f.trials[4], 0.47, 1e-15);
    // Allows for the two starting ends, up to two evaluations in each of 64 widenings, and 256
    // bisections: 386 in all.
    EXPECT_LE(f.trials.size(), 2u + 2u * 64u + 256u);
  }
  {
    SCOPED_TRACE("an error of the function ends the search");
    // The function's own error must come back unchanged and not be wrapped as a solver failure, so
    // callers can tell a bad input from a missing root.
    auto failing = [](double) -> Result<double> { return std::unexpected(utils::JVError::not_found("boom")); };
    const auto root = bracketed_root(failing);
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().message(), "boom");
  }
}

// --- Yield, price and duration ---

TEST(BondYield, ParBondsAndConventionsAgainstClosedForms) {
  const Date s(2025, 1, 15);
  // 10Y 5% semiannual at par: y = 0.05, duration (1 - 1.025^-20) / 0.05.
  const auto flows = annuity(s, 10, 2, 0.05);
  const RateDefinition semi{DayCounter::Thirty360, Compounding::Compounded, Frequency::Semiannual};
  const auto y = solve_yield(flows, s, semi, 100.0);
  ASSERT_TRUE(y) << y.error().to_string();
  EXPECT_NEAR(*y, 0.05, 1e-12);
  const auto [p, dp] = *yield_price_and_derivative(flows, s, semi, *y);
  EXPECT_NEAR(-dp / p, (1.0 - std::pow(1.025, -20.0)) / 0.05, 1e-9);
  EXPECT_NEAR(-dp / p, 7.794581, 5e-7);

  // One cashflow of 105 a year away at price 100: the yield of each convention in closed form.
  const std::vector<ResolvedCashflow<double>> one{{105.0, Date(2026, 1, 15)}};
  struct Case {
    Compounding compounding;
    Frequency frequency;
    double expected;
  };
  // One year is exactly one annual period, so SimpleThenCompounded stays simple there and gives
  // 0.05. Against a quarter it is past the first period and compounds, giving 4 x (1.05^0.25 - 1)
  // = 0.04909. CompoundedThenSimple is past its first half year and is therefore simple.
  const Case cases[] = {
      {Compounding::Simple, Frequency::Annual, 0.05},
      {Compounding::Compounded, Frequency::Quarterly, 4.0 * (std::pow(1.05, 0.25) - 1.0)},
      {Compounding::Continuous, Frequency::Annual, std::log(1.05)},
      {Compounding::SimpleThenCompounded, Frequency::Annual, 0.05},
      {Compounding::SimpleThenCompounded, Frequency::Quarterly, 4.0 * (std::pow(1.05, 0.25) - 1.0)},
      {Compounding::CompoundedThenSimple, Frequency::Semiannual, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rates::name(c.compounding)) + " " + std::string(time::name(c.frequency)));
    const auto yc = solve_yield(one, s, {DayCounter::Thirty360, c.compounding, c.frequency}, 100.0);
    ASSERT_TRUE(yc) << yc.error().to_string();
    EXPECT_NEAR(*yc, c.expected, 1e-12);
  }
}

TEST(BondYield, DurationIsMinusPriceSlopeOverPrice) {
  const Date s(2025, 3, 10);
  // The earliest flow is 24 July 2025, 136 days or 0.37 years after s. With quarterly periods both
  // mixed conventions are therefore on the branch for times beyond the first period.
  const auto flows = annuity(s + 45, 7, 4, 0.06);  // first period short of a full quarter from settlement
  const Compounding all[] = {Compounding::Simple, Compounding::Compounded, Compounding::Continuous,
                             Compounding::SimpleThenCompounded, Compounding::CompoundedThenSimple};
  for (const Compounding c : all) {
    SCOPED_TRACE(std::string(rates::name(c)));
    const RateDefinition def{DayCounter::Actual365, c, Frequency::Quarterly};
    const double y = 0.043;
    const double h = 1e-6;
    const auto [p, dp] = *yield_price_and_derivative(flows, s, def, y);
    // The derivative is returned next to the price in one pass; pricing at y + h and y - h checks
    // it independently. The tolerance is relative because the slope is several hundred per unit of
    // yield.
    const double up = yield_price_and_derivative(flows, s, def, y + h)->first;
    const double down = yield_price_and_derivative(flows, s, def, y - h)->first;
    EXPECT_NEAR(dp, (up - down) / (2.0 * h), 1e-6 * std::abs(dp));
    // The yield of that price is y again.
    EXPECT_NEAR(*solve_yield(flows, s, def, p), y, 1e-11);
  }
}

TEST(BondYield, BranchesOfTheMixedConventions) {
  // 0.5 years away is simple under SimpleThenCompounded semiannual, 0.6 years compounded.
  const Date s(2025, 1, 15);
  const RateDefinition def{DayCounter::Thirty360, Compounding::SimpleThenCompounded, Frequency::Semiannual};
  const double y = 0.08;
  const std::vector<ResolvedCashflow<double>> half{{1.0, Date(2025, 7, 15)}};
  const std::vector<ResolvedCashflow<double>> more{{1.0, Date(2025, 8, 21)}};  // 30/360: 216 days = 0.6
  // At exactly one period the two formulas meet, as 1 / (1 + 0.08 x 0.5) and 1.04^-1 are equal, so
  // the price does not jump where the convention switches.
  EXPECT_NEAR(yield_price_and_derivative(half, s, def, y)->first, 1.0 / (1.0 + y * 0.5), 1e-15);
  // Here the branches differ: compounding gives 1.04^-1.2 = 0.95403, where simple interest would
  // give 1 / 1.048 = 0.95420.
  EXPECT_NEAR(yield_price_and_derivative(more, s, def, y)->first, std::pow(1.0 + y / 2.0, -2.0 * 0.6), 1e-15);
}

TEST(BondYield, SearchFloorsAndRefusals) {
  const Date s(2025, 1, 15);
  {
    SCOPED_TRACE("semiannual compounded never tries below -1.999998");
    const auto flows = annuity(s, 3, 2, 0.05);
    std::vector<double> trials;
    const RateDefinition def{DayCounter::Thirty360, Compounding::Compounded, Frequency::Semiannual};
    // The base 1 + y/2 must stay positive, so the search stops just above -2. At -1.999998 the
    // base is 1e-6 and the last of six periods gives a price near 1e38, still far below 1e45.
    const auto y = solve_yield(flows, s, def, 1e45);  // price far above any yield's
    ASSERT_FALSE(y);
    EXPECT_EQ(y.error().kind(), ErrorKind::SolverFailure);
    EXPECT_NE(y.error().message().find("f(-1.999998)"), std::string::npos) << y.error().message();
  }
  {
    SCOPED_TRACE("a 20Y simple yield is searched above -1/20");
    // The factor 1 + 20y reaches zero at y = -0.05, which is also where the root search normally
    // puts its first lower end. The search for this bond must start above that.
    const auto flows = annuity(s, 20, 2, 0.05);
    const RateDefinition def{DayCounter::Thirty360, Compounding::Simple, Frequency::Semiannual};
    const auto y = solve_yield(flows, s, def, 100.0);
    ASSERT_TRUE(y) << y.error().to_string();
    const auto [p, dp] = *yield_price_and_derivative(flows, s, def, *y);
    EXPECT_NEAR(p, 100.0, 1e-9);
  }
  {
    SCOPED_TRACE("a root beyond 64 converges on relative width");
    // The yield is 1,050,000 / 16,000 - 1 = 64.625. Doubles of this size are about 1.4e-14 apart,
    // so an absolute width smaller than that could never be reached.
    const std::vector<ResolvedCashflow<double>> flows{{1'050'000.0, Date(2026, 1, 15)}};
    const RateDefinition def{DayCounter::Thirty360, Compounding::Compounded, Frequency::Annual};
    const auto y = solve_yield(flows, s, def, 16'000.0);
    ASSERT_TRUE(y) << y.error().to_string();
    EXPECT_NEAR(*y, 64.625, 1e-12);
  }
  struct Refusal {
    const char* name;
    RateDefinition def;
    double y;
    const char* message;
  };
  const auto flows = annuity(s, 30, 1, 0.05);
  // The first two cases break the factor itself: 1 - 0.04 x 30 = -0.2 at the last simple flow, and
  // 1 - 1.5 = -0.5 as the compounding base. The other two have a harmless yield of 5%, so the
  // frequency alone causes the refusal.
  const Refusal refusals[] = {
      {"simple factor",
       {DayCounter::Thirty360, Compounding::Simple, Frequency::Annual},
       -0.04,
       "Yield produces a non-positive compound factor"},
      {"compounded base",
       {DayCounter::Thirty360, Compounding::Compounded, Frequency::Annual},
       -1.5,
       "Yield is outside the compounded-rate domain"},
      {"compounded once",
       {DayCounter::Thirty360, Compounding::Compounded, Frequency::Once},
       0.05,
       "Compounded rates need a frequency of at least one period a year, got Once"},
      {"mixed without frequency",
       {DayCounter::Thirty360, Compounding::SimpleThenCompounded, Frequency::NoFrequency},
       0.05,
       "Compounded rates need a frequency of at least one period a year, got NoFrequency"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const auto out = yield_price_and_derivative(flows, s, r.def, r.y);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), ErrorKind::InvalidValue);
    EXPECT_EQ(out.error().message(), r.message);
  }
  // The yield solver reports the unusable frequency as InvalidValue as well, not as a failed
  // search.
  const auto once =
      solve_yield(flows, s, {DayCounter::Thirty360, Compounding::CompoundedThenSimple, Frequency::Once}, 100.0);
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error().kind(), ErrorKind::InvalidValue);
}

// --- Resolution ---

Leg<Dual> leg_of(std::vector<CashflowType<Dual>> flows) {
  // The leg's own start and end dates are fixed and do not follow the cashflows, so the tests
  // below depend on the dates of the flows themselves.
  return Leg<Dual>(std::nullopt, std::move(flows), std::nullopt, kSofr, std::nullopt, 0, kEval, Date(2030, 1, 1),
                   Side::LongReceive, core::AssetClass::FixedIncome, Currency::USD);
}

// The payment date equals the accrual end, so filtering by payment date and by accrual end pick
// the same coupons.
CashflowType<Dual> fixed(double rate, Date start, Date end, double notional = 100.0) {
  return FixedRateCoupon<Dual>{
      rates::InterestRate<Dual>(Dual::constant(rate), DayCounter::Thirty360, Compounding::Simple, Frequency::Annual),
      notional, start, end, end};
}

CashflowType<Dual> floating(MarketIndex index, Date start, Date end, double spread = 0.0) {
  return FloatingRateCoupon<Dual>(std::move(index), start, end, end, 100.0, Dual::constant(spread));
}

// The template holds the 0.001 spread and the cap; for_period adds the dates and a notional of
// 100. The spread counts towards the cap.
CashflowType<Dual> capped(MarketIndex index, Date start, Date end, double cap) {
  auto tmpl = CashflowType<Dual>::floating(std::move(index), Dual::constant(0.001), std::nullopt, cap);
  return *tmpl.for_period(start, end, end, std::nullopt, 100.0);
}

TEST(BondResolution, RequestsCurvesOnceAndEveryPastFixing) {
  // Three coupons refer to ESTR and one to SOFR, which is also the discount index, so a curve per
  // use would give repeats. Two ESTR coupons share a start date before kEval, to show how repeated
  // fixings are handled.
  const Leg<Dual> leg = leg_of({floating(kEstr, kEval - 30, kEval + 60), floating(kEstr, kEval - 30, kEval + 61),
                                floating(kSofr, kEval, kEval + 90), capped(kEstr, kEval + 90, kEval + 180, 0.04),
                                fixed(0.05, kEval - 10, kEval + 80)});
  const auto request = contractual_market_request(leg, kSofr, kEval);
  ASSERT_TRUE(request.constructed_elements_request());
  const auto& elements = *request.constructed_elements_request();
  // Curves are requested once per index, with the discount curve first.
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0], core::marketdatahandling::ConstructedElementRequest::discount_curve(kSofr));
  EXPECT_EQ(elements[1], core::marketdatahandling::ConstructedElementRequest::discount_curve(kEstr));
  ASSERT_TRUE(request.fixings_request());
  // Fixings are not merged: both past coupons appear, although their requests are equal. The SOFR
  // coupon starts on kEval itself and needs none, and neither does the fixed coupon that began
  // earlier.
  const std::vector<core::marketdatahandling::FixingRequest> fixings{{kEstr, kEval - 30, false},
                                                                     {kEstr, kEval - 30, false}};
  EXPECT_EQ(*request.fixings_request(), fixings);
}

TEST(BondResolution, FixingsFromHistoryOrFromTheIndexCurve) {
  TestProvider provider;
  provider.fixings.add_fixing(kEstr, kEval - 1, 0.031);
  MarketDataRequest request;
  request.with_constructed_elements_request(
      {core::marketdatahandling::ConstructedElementRequest::discount_curve(kEstr)});
  // The answer holds what is asked for and no more, so this request decides which of the lookups
  // below can succeed.
  request.with_fixings_request({{kEstr, kEval - 1, false}});
  const MarketData data = *provider.handle_request(request);

  const auto past = resolve_coupon_fixing(data, kEstr, kEval - 1, kEval + 90, kEval);
  ASSERT_TRUE(past) << past.error().to_string();
  EXPECT_EQ(past->value(), 0.031);
  // Accruing from the evaluation date: the curve's forward, not a fixing.
  const auto today = resolve_coupon_fixing(data, kEstr, kEval, kEval + 182, kEval);
  ASSERT_TRUE(today) << today.error().to_string();
  const auto curve = estr_curve(base_inputs());
  const double df = curve->discount_factor(kEval + 182)->value();
  // With a flat 2.5% zero rate up to one year the factor at 182 days is exp(-0.025 x 182/365) =
  // 0.98761, and the forward is 0.012544 x 360/182, about 0.02481.
  EXPECT_NEAR(today->value(), (1.0 / df - 1.0) * 360.0 / 182.0, 1e-12);  // ESTR: Actual360 simple

  const auto missing = resolve_coupon_fixing(data, kEstr, kEval - 2, kEval + 90, kEval);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(missing.error().message(), fmt::format("Fixing for index {} on date {} not found", kEstr, kEval - 2));
  // The provider does own a SOFR curve, but it was not requested above and so is absent from the
  // data.
  const auto no_curve = resolve_coupon_fixing(data, kSofr, kEval, kEval + 90, kEval);
  ASSERT_FALSE(no_curve);
  EXPECT_EQ(no_curve.error().message(), fmt::format("Forward curve not found for {}", kSofr));

  // The leg copy carries the fixings; the original keeps none.
  const Leg<Dual> leg = leg_of({floating(kEstr, kEval - 1, kEval + 90), capped(kEstr, kEval + 90, kEval + 180, 0.001)});
  const auto resolved = resolve_leg(leg, data, kEval);
  ASSERT_TRUE(resolved) << resolved.error().to_string();
  EXPECT_EQ(resolved->cashflows()[0].get_if<FloatingRateCoupon<Dual>>()->fixing()->value(), 0.031);
  // The capped coupon starts 90 days ahead, so its fixing is projected from the ESTR curve and not
  // read from history.
  EXPECT_TRUE(resolved->cashflows()[1].get_if<OptionEmbeddedCoupon<Dual>>()->fixing.has_value());
  // Resolving a copy lets the same trade be valued again under another market without fixings left
  // over from the first.
  EXPECT_FALSE(leg.cashflows()[0].get_if<FloatingRateCoupon<Dual>>()->fixing().has_value());
}

TEST(BondResolution, RemainingCashflowsAndTheirRefusals) {
  const Date s(2025, 7, 15);
  // On 15 July 2025 the first coupon and 30 of principal are paid; 70 of principal and two coupons
  // are still to come on one later date. The last coupon is short, 44 days on 30/360, to tell it
  // from the other.
  const Leg<Dual> leg =
      leg_of({instruments::Disbursement{-100.0, Date(2025, 1, 15)}, fixed(0.04, Date(2025, 1, 15), s),
              Redemption{30.0, s}, fixed(0.04, s, Date(2026, 1, 15), 70.0), Redemption{70.0, Date(2026, 1, 15)},
              fixed(0.04, Date(2025, 12, 1), Date(2026, 1, 15), 1.0)});
  const auto flows = remaining_cashflows(leg, s);
  ASSERT_TRUE(flows) << flows.error().to_string();
  // Paid on settlement: gone; same date: leg order.
  ASSERT_EQ(flows->size(), 3u);
  EXPECT_NEAR((*flows)[0].amount.value(), 0.04 * 70.0 * 0.5, 1e-12);
  EXPECT_EQ((*flows)[1].amount.value(), 70.0);
  EXPECT_NEAR((*flows)[2].amount.value(), 0.04 * 1.0 * 44.0 / 360.0, 1e-12);
  // Principal is the sum of redemptions dated after settlement. The 30 paid on s itself is gone on
  // s but still counts one day earlier, when the total is 100.
  EXPECT_EQ(*outstanding_principal(leg, s), 70.0);
  EXPECT_EQ(*outstanding_principal(leg, s - 1), 100.0);

  struct Refusal {
    const char* name;
    Leg<Dual> leg;
    Date settlement;
    std::string message;
  };
  // The constant amount was paid in 2020 and the date filter would drop it, yet the leg is
  // refused, so the type check covers past flows as well. The last case shows that a floating leg
  // must be resolved first.
  const Refusal refusals[] = {
      {"constant amount long paid",
       leg_of({instruments::ConstantAmount{5.0, Date(2020, 1, 1)}, Redemption{100.0, Date(2030, 1, 1)}}), s,
       "Bond pricing engines support fixed, floating, capped/floored coupons and redemptions only"},
      {"nothing after settlement", leg_of({Redemption{100.0, s}}), s, "Bond has no cashflows after settlement"},
      {"floating coupon without fixing", leg_of({floating(kEstr, s, s + 90)}), s, "Fixing not set"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const auto out = remaining_cashflows(r.leg, r.settlement);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), r.message);
  }
  // A coupon still lies ahead but no redemption does. This has to be an error, since accrued
  // interest is later expressed per unit of this principal.
  const auto none = outstanding_principal(leg_of({fixed(0.04, s, s + 180), Redemption{100.0, s}}), s);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Bond has no outstanding principal after settlement");
}

// Outstanding principal and accrued interest of amortising and stepped bonds, by hand.
TEST(BondResolution, PrincipalAndAccruedOfAmortisingAndSteppedBonds) {
  // 4Y annual 6% 30/360, equal redemptions of 250,000 each year from 2026-01-15.
  BondSpec spec;
  spec.maturity = Date(2029, 1, 15);
  spec.rate = 0.06;
  spec.payment_frequency = Frequency::Annual;
  spec.definition = {DayCounter::Thirty360, Compounding::Compounded, Frequency::Annual};
  spec.structure = instruments::PaymentStructure::EqualRedemptions;
  const auto amortising = make_bond(spec);

  instruments::MakeSteppedCouponBond<Dual> b;
  // The notional of 1 and the 1970 dates are placeholders. The builder supplies the real periods
  // and notionals, as the accruals expected below on 2026 and 2027 dates show.
  const auto coupon = [](double rate) -> CashflowType<Dual> {
    return FixedRateCoupon<Dual>{
        rates::InterestRate<Dual>(Dual::constant(rate), DayCounter::Thirty360, Compounding::Simple, Frequency::Annual),
        1.0, Date(1970, 1, 1), Date(1970, 1, 1), Date(1970, 1, 1)};
  };
  // The percentages are the share of the notional outstanding in each of the four years, so the
  // drop from 1.0 to 0.6 at the third is the 40% repaid in January 2027.
  b.with_start_date(kEval)
      .with_maturity_date(Date(2029, 1, 15))
      .with_notional(1'000'000.0)
      .with_identifier("STEP")
      .with_currency(Currency::USD)
      .with_payment_frequency(Frequency::Annual)
      .with_coupons({coupon(0.03), coupon(0.04), coupon(0.05)})
      .with_notional_percentages({1.0, 1.0, 0.6, 0.6});
  const auto stepped = std::move(b).build();
  ASSERT_TRUE(stepped) << stepped.error().to_string();

  struct Case {
    const char* name;
    const Leg<Dual>& leg;
    Date settlement;
    double principal;
    double accrued;  // in currency
  };
  // Accrued interest per 100 of principal comes to 5,000 / 500,000 = 1.0, then 0, then 7,500 /
  // 600,000 = 1.25, then 20,000 / 1,000,000 = 2.0. A clean price of 98 therefore becomes 99, 98,
  // 99.25 and 100 dirty.
  const Case cases[] = {
      // Two redemptions paid by 2027-03-15; the 2027 coupon accrues 6% on 500,000 for 60 days.
      {"amortising", amortising.leg(), Date(2027, 3, 15), 500'000.0, 0.06 * 500'000.0 * 60.0 / 360.0},
      {"amortising on a coupon date", amortising.leg(), Date(2027, 1, 15), 500'000.0, 0.0},
      // 40% redeemed on 2027-01-15; the third coupon (5%) runs on 600,000.
      {"stepped", stepped->leg(), Date(2027, 4, 15), 600'000.0, 0.05 * 600'000.0 * 90.0 / 360.0},
      {"stepped, second period", stepped->leg(), Date(2026, 7, 15), 1'000'000.0, 0.04 * 1'000'000.0 * 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto principal = outstanding_principal(c.leg, c.settlement);
    ASSERT_TRUE(principal) << principal.error().to_string();
    EXPECT_NEAR(*principal, c.principal, 1e-9);
    const auto dirty =
        quoted_dirty_price(BondPricingAnchor::Kind::CleanPrice, c.leg, c.settlement, 98.0, 100.0, *principal);
    ASSERT_TRUE(dirty) << dirty.error().to_string();
    // Accrued interest is scaled by the outstanding principal, not the original notional; a partly
    // repaid bond would otherwise show too little of it.
    EXPECT_NEAR(**dirty, 98.0 + 100.0 * c.accrued / c.principal, 1e-12);
    // A quote that is already dirty passes through without accrued interest.
    EXPECT_EQ(**quoted_dirty_price(BondPricingAnchor::Kind::DirtyPrice, c.leg, c.settlement, 98.0, 100.0, *principal),
              98.0);
    // A spread is not a price, so the call succeeds with an empty optional. That is distinct from
    // an error, which is why the price cases dereference twice.
    EXPECT_FALSE(*quoted_dirty_price(BondPricingAnchor::Kind::ZSpread, c.leg, c.settlement, 0.01, 100.0, *principal));
  }
}

TEST(BondResolution, DiscountedValueInBothNumberTypes) {
  const auto curve = sofr_curve(base_inputs());
  const rates::PrimalCurve plain(*curve);
  const Date v = kEval + 30;
  // The leg is left empty because the value has to come from the resolved flows alone.
  const Leg<Dual> leg = leg_of({});
  const std::vector<ResolvedCashflow<double>> flows{{5.0, kEval + 200}, {105.0, kEval + 565}};
  const BondPricingInputs<double> inputs{plain, flows, leg, {}, 100.0, v, DayCounter::Actual365};
  const double s = 0.013;
  double expected = 0.0;
  for (const auto& f : flows) {
    // Each flow is discounted from its date back to v, not to the curve's start, so the curve
    // factor is a ratio. The spread is continuously compounded over the same span: 170 and 535
    // days here.
    expected += f.amount * (plain.discount_factor(f.date).value() / plain.discount_factor(v).value()) *
                std::exp(-s * (f.date - v) / 365.0);
  }
  EXPECT_NEAR(*discounted_value(inputs, s), expected, 1e-12);
  std::vector<ResolvedCashflow<Dual>> dual_flows;
  for (const auto& f : flows) dual_flows.push_back({Dual::constant(f.amount), f.date});
  const BondPricingInputs<Dual> dual{*curve, dual_flows, leg, {}, 100.0, v, DayCounter::Actual365};
  // The Dual version must match the plain one to within a few units in the last place, so the root
  // search can use plain doubles and the sensitivities Duals without the two drifting apart.
  EXPECT_DOUBLE_EQ(discounted_value(dual, Dual::constant(s))->value(), expected);
}

// --- Cashflow table ---

TEST(BondCashflowTable, RowsOfEveryKindAndFailures) {
  BondState state;
  // A state without legs gives an empty table and not an error.
  EXPECT_EQ(bond_cashflows_table(state)->size(), 0u);

  Leg<Dual> leg = leg_of({fixed(0.05, Date(2025, 1, 15), Date(2025, 7, 15)), floating(kEstr, kEval, kEval + 91),
                          capped(MarketIndex::Kind::SONIA, kEval, kEval + 91, 0.04),
                          Redemption{100.0, Date(2026, 1, 15)}, instruments::Disbursement{-100.0, kEval}});
  // The table reads fixings already stored on the coupons and does no market lookup, so they are
  // set by hand.
  leg.cashflows()[1].get_if<FloatingRateCoupon<Dual>>()->set_fixing(Dual::constant(0.03));
  leg.cashflows()[2].get_if<OptionEmbeddedCoupon<Dual>>()->fixing = Dual::constant(0.05);
  // An empty leg comes first so that the index in the rows below has to count legs, not legs with
  // cashflows.
  state.legs.push_back(leg_of({}));
  state.legs.push_back(leg);
  const auto table = bond_cashflows_table(state);
  ASSERT_TRUE(table) << table.error().to_string();
  ASSERT_EQ(table->size(), 5u);
  EXPECT_EQ(table->type, (std::vector<std::string>{"FixedRateCoupon", "FloatingRateCoupon", "OptionEmbeddedCoupon",
                                                   "Redemption", "Disbursement"}));
  EXPECT_EQ(table->leg_index, (std::vector<std::uint32_t>(5, 1)));
  EXPECT_NEAR(table->amount[0], 0.05 * 100.0 * table->accrual_period[0], 1e-12);
  EXPECT_EQ(table->fixing[1], 0.03);
  EXPECT_EQ(table->fixing[2], 0.05);
  // Fixing and spread capped at 4%; SONIA accrues Actual365, and so does its row.
  EXPECT_NEAR(table->accrual_period[2], 91.0 / 365.0, 1e-15);
  // The fixing of 0.05 plus the 0.001 spread makes 0.051, which the cap cuts to 0.04. The fixing
  // column still shows the uncapped 0.05.
  EXPECT_NEAR(table->amount[2], 0.04 * 100.0 * table->accrual_period[2], 1e-12);
  EXPECT_EQ(table->accrual_period[3], 0.0);
  // A redemption has no fixing, which the table keeps as an empty entry and not as zero; its
  // accrual period, by contrast, is 0.
  EXPECT_FALSE(table->fixing[3]);
  EXPECT_FALSE(table->caplet_strike[2]);

  struct Unfixed {
    const char* name;
    CashflowType<Dual> coupon;
    ErrorKind kind;
  };
  // Both coupon types give the same message but different error kinds, so code that branches on
  // the kind has to expect either.
  const Unfixed unfixed[] = {{"floating", floating(kEstr, kEval, kEval + 91), ErrorKind::InvalidValue},
                             {"capped", capped(kEstr, kEval, kEval + 91, 0.04), ErrorKind::NotFound}};
  for (const Unfixed& u : unfixed) {
    SCOPED_TRACE(u.name);
    BondState broken;
    // A valid redemption stands before the unfixed coupon, which shows that one bad row fails the
    // whole table and no partial result is returned.
    broken.legs.push_back(leg_of({Redemption{1.0, kEval}, u.coupon}));
    const auto out = bond_cashflows_table(broken);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), u.kind);
    EXPECT_EQ(out.error().message(), "Fixing not set");
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::pricers::fixedincome::testing
