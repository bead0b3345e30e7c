// Contingent claims: the builder's checks, the conversion of every cashflow
// kind, the requests claims ask for, and their values on given responses,
// down to whole legs against their discounted cashflows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ad/tape.hpp"
#include "instruments/cashflows/cashflowtype.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/fixedratebond.hpp"
#include "instruments/rates/makefixfloatcrosscurrencyswap.hpp"
#include "instruments/rates/swap.hpp"
#include "xva/claims/contingentclaim.hpp"
#include "xva/claims/intocontingentclaims.hpp"
#include "xva/claims/makecontingentclaim.hpp"
#include "xva/nettingset.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using core::Side;
using core::marketdatahandling::PlainResponse;
using core::marketdatahandling::SimulationResponse;
using currencies::Currency;
using indices::MarketIndex;
using instruments::CashflowType;
using instruments::Leg;
using time::Date;

// Dereferences the result unchecked, so it must be given real calendar dates.
Date ymd(int y, int m, int d) { return *Date::from_ymd(y, m, d); }

// Wraps cashflows in a USD leg with the fixed id 7, which the conversion must carry over to its
// claims. The default dates span 2025 to 2030; cashflows outside them should come with their own
// first and last date.
Leg<double> leg_of(std::vector<CashflowType<double>> cashflows, Side side,
                   std::optional<MarketIndex> forward_index = std::nullopt, Date first = ymd(2025, 1, 2),
                   Date last = ymd(2030, 1, 2)) {
  return Leg<double>(std::nullopt, std::move(cashflows), std::nullopt, std::nullopt, std::move(forward_index), 7, first,
                     last, side, core::AssetClass::InterestRate, Currency::USD);
}

// Fields left out stay empty rather than zero. An absent discount or FX rate counts as one in a
// claim's value, which lets a test look at the undiscounted amount alone.
SimulationResponse answers(std::optional<double> discount, std::optional<double> fx,
                           std::optional<double> forward = std::nullopt, std::optional<double> spot = std::nullopt) {
  SimulationResponse r;
  if (discount) r.discount = ad::Dual::constant(*discount);
  if (fx) r.fx = ad::Dual::constant(*fx);
  if (forward) r.forward_rate = ad::Dual::constant(*forward);
  if (spot) r.spot = ad::Dual::constant(*spot);
  return r;
}

// Strips the derivative part from each answer, keeping the row's order, so that an index into one
// row fits the other.
std::vector<PlainResponse> plain_row(std::span<const SimulationResponse> row) {
  std::vector<PlainResponse> out;
  for (const SimulationResponse& r : row) out.push_back(core::marketdatahandling::plain_response(r));
  return out;
}

// The claim's value on one response, which its plain value from the plain
// answers matches bit for bit.
double value_of(const ContingentClaim& claim, const SimulationResponse& response) {
  // The claim need not be indexed here: the single answer is passed directly on the differentiable
  // route, and as position 0 on the plain one.
  auto value = claim.evaluate(response);
  EXPECT_TRUE(value) << value.error().to_string();
  const auto plain = claim.evaluate_value(ymd(2025, 1, 2), plain_row({&response, 1}), 0);
  EXPECT_EQ(plain.has_value(), value.has_value());
  if (value && plain) {
    EXPECT_EQ(*plain, value->value());
  }
  // NaN compares unequal to everything, so a failed evaluation also fails the caller's own check
  // instead of passing as some number.
  return value ? value->value() : std::nan("");
}

// The same from a whole row, failures included.
utils::Result<double> row_value(const ContingentClaim& claim, Date date, std::span<const SimulationResponse> row) {
  // Unlike value_of, no position is passed, so both routes look up the answer through the claim's
  // own response_index. A failure must carry the same text on both routes.
  const auto value = claim.evaluate_dualfwd(date, row);
  const auto plain = claim.evaluate_value(date, plain_row(row));
  EXPECT_EQ(plain.has_value(), value.has_value());
  if (value && plain) {
    EXPECT_EQ(*plain, value->value());
  } else if (!value && !plain) {
    EXPECT_EQ(plain.error().to_string(), value.error().to_string());
  }
  if (!value) return std::unexpected(value.error());
  return value->value();
}

TEST(MakeContingentClaim, NamesTheFirstAbsentInput) {
  struct Case {
    const char* name;
    MakeContingentClaim make;
    const char* message;
  };
  // Lacks nothing but the strategy. The table below takes a copy, so this builder is still whole
  // when it is completed further down.
  MakeContingentClaim full;
  full.with_trade_id("T").with_leg_id(1).with_payment_date(ymd(2026, 1, 2)).with_currency(Currency::USD);
  full.with_notional(1.0).with_side(Side::LongReceive);
  // The first three entries lack several inputs at once, which pins the order of the checks: trade
  // id, then leg id, then payment date. The array is not const because build consumes its builder.
  Case cases[] = {
      {"nothing", MakeContingentClaim{}.with_leg_id(1), "trade_id is required"},
      {"no leg", MakeContingentClaim{}.with_trade_id("T"), "leg_id is required"},
      {"no date", MakeContingentClaim{}.with_trade_id("T").with_leg_id(1), "payment_date is required"},
      {"no strategy", full, "evaluation_strategy is required"},
  };
  for (auto& c : cases) {
    auto built = std::move(c.make).build();
    ASSERT_FALSE(built) << c.name;
    EXPECT_EQ(built.error().kind(), utils::ErrorKind::InvalidValue) << c.name;
    EXPECT_EQ(built.error().message(), c.message) << c.name;
  }
  auto claim = std::move(full).with_evaluation_strategy(strategy::FixedAmount{2.0}).build();
  ASSERT_TRUE(claim);
  // Inputs that are optional stay unset and do not stop the build. The asset class was not given
  // either, and the claim reports InterestRate.
  EXPECT_FALSE(claim->response_index || claim->fixing || claim->compounded_fixing || claim->index);
  EXPECT_EQ(claim->asset_class(), core::AssetClass::InterestRate);
  EXPECT_EQ(claim->currency(), Currency::USD);
}

TEST(ContingentClaimConversion, NotionalCashflowsCarryTheirSides) {
  struct Case {
    const char* name;
    CashflowType<double> cashflow;
    Side leg_side;
    double expected;  // at discount 0.9, FX 1.1
  };
  const Date pay = ymd(2027, 1, 2);
  // The received redemption is worth 100 * 0.9 * 1.1 = 99. Paying reverses the sign, and a
  // disbursement reverses it once more, so on a paying leg it comes back positive.
  const Case cases[] = {
      {"redemption received", instruments::Redemption{100.0, pay}, Side::LongReceive, 99.0},
      {"redemption paid", instruments::Redemption{100.0, pay}, Side::PayShort, -99.0},
      {"constant amount", instruments::ConstantAmount{100.0, pay}, Side::PayShort, -99.0},
      // A disbursement is paid out on a receiving leg.
      {"disbursement", instruments::Disbursement{100.0, pay}, Side::LongReceive, -99.0},
      {"disbursement paying leg", instruments::Disbursement{100.0, pay}, Side::PayShort, 99.0},
  };
  for (const auto& c : cases) {
    auto claims = into_contingent_claims(leg_of({c.cashflow}, c.leg_side), "BOND");
    ASSERT_TRUE(claims) << c.name;
    ASSERT_EQ(claims->size(), 1u);
    const ContingentClaim& claim = claims->front();
    // The size sits in the notional and the strategy pays one per unit. Putting 100 in both would
    // count it twice, as the value multiplies them.
    EXPECT_EQ(claim.notional, 100.0) << c.name;
    EXPECT_EQ(std::get<strategy::FixedAmount>(claim.evaluation_strategy).amount, 1.0) << c.name;
    EXPECT_EQ(claim.payment_date, pay);
    EXPECT_EQ(claim.trade_id, "BOND");
    EXPECT_EQ(claim.leg_id, 7u);
    EXPECT_NEAR(value_of(claim, answers(0.9, 1.1)), c.expected, 1e-12) << c.name;
  }
}

TEST(ContingentClaimConversion, CouponsAndTheirRequests) {
  const Date start = ymd(2025, 1, 2);
  // The end is 2025-07-03, and the 182 days serve as the accrual length for both coupons.
  const Date end = start + 182;
  auto fixed = instruments::fixed_cashflow<double>(
      rates::InterestRate<double>(0.05, time::DayCounter::Actual360, rates::Compounding::Simple,
                                  time::Frequency::Annual),
      start, end, end, 1e6);
  auto floating = instruments::floating_cashflow<double>(MarketIndex::Kind::TermSOFR3m, 1e6, 0.01, std::nullopt,
                                                         std::nullopt, start, end, end);
  ASSERT_TRUE(fixed && floating);
  auto claims = into_contingent_claims(leg_of({*fixed, *floating}, Side::LongReceive), "SWAP");
  ASSERT_TRUE(claims);
  const ContingentClaim& fixed_claim = (*claims)[0];
  // The amount is per unit of notional, 0.05 * 182 / 360 = 0.02528, already accrued. That is why
  // the fixed claim needs no forward rate and asks just for market factors such as FX.
  EXPECT_NEAR(std::get<strategy::FixedAmount>(fixed_claim.evaluation_strategy).amount, 0.05 * 182 / 360, 1e-15);
  EXPECT_FALSE(fixed_claim.simulation_request().forward_rate.has_value());
  EXPECT_EQ(fixed_claim.simulation_request().fx->base, Currency::USD);

  // A copy, since the steps below change its fixing and accrual dates.
  ContingentClaim floating_claim = (*claims)[1];
  EXPECT_EQ(floating_claim.index, MarketIndex(MarketIndex::Kind::TermSOFR3m));
  // Fixed one US business day before its start, over New Year's Day.
  EXPECT_EQ(floating_claim.fixing_date, ymd(2024, 12, 31));
  const auto request = floating_claim.simulation_request();
  ASSERT_TRUE(request.forward_rate.has_value());
  EXPECT_EQ(request.forward_rate->date, ymd(2024, 12, 31));
  EXPECT_EQ(request.forward_rate->start_date(), start);
  EXPECT_EQ(request.forward_rate->end_date(), end);
  // Serial numbers count days, so this is 182. Without a discount or FX answer the value is the
  // bare coupon: 0.04 * 182 / 360 * 1e6 = 20222.22.
  const double tau = floating_claim.accrual_end->serial() - floating_claim.accrual_start->serial();
  EXPECT_NEAR(value_of(floating_claim, answers(std::nullopt, std::nullopt, 0.03)), (0.03 + 0.01) * tau / 360 * 1e6,
              1e-8);
  // A known fixing replaces the forward and asks for none.
  floating_claim.fixing = 0.03;
  EXPECT_FALSE(floating_claim.simulation_request().forward_rate.has_value());
  // The answer offers a forward of 0.5, yet the value stays at 20222.22, so the stored fixing wins
  // over whatever the row holds.
  EXPECT_NEAR(value_of(floating_claim, answers(std::nullopt, std::nullopt, 0.5)), 0.04 * 182 / 360 * 1e6, 1e-8);
  // Without accrual dates the period is empty and the claim pays nothing.
  floating_claim.fixing.reset();
  // The fixing was cleared first so that the forward is in use again. The zero then comes from the
  // empty period and not from a missing rate.
  floating_claim.accrual_start.reset();
  floating_claim.accrual_end.reset();
  EXPECT_EQ(value_of(floating_claim, answers(0.9, 1.0, 0.03)), 0.0);
}

// A term coupon's fixing date is asked of its index's calendar only within
// the years every calendar judges (TARGET and the SOFR market read the
// Easter table, which ends in 2199): beyond, the claim keeps none and asks
// for the forward over its accrual dates, as a valuation values the coupon.
TEST(ContingentClaimConversion, CouponsPastTheCalendarsYearsKeepNoFixingDate) {
  struct Case {
    const char* name;
    MarketIndex::Kind index;
    Date start;
    bool overnight;
    std::optional<Date> fixing;
  };
  // The first case takes its expected date from the same calendar function a coupon would use, and
  // so marks the last year in which a fixing date is kept. The cases after it expect none, whether
  // the year lies past the table, the coupon is overnight, or the start is too close to the
  // table's beginning.
  const Case cases[] = {
      {"EURIBOR6m in the table's last year", MarketIndex::Kind::EURIBOR6m, ymd(2199, 12, 30), false,
       instruments::term_fixing_date(MarketIndex::Kind::EURIBOR6m, ymd(2199, 12, 30)).value()},
      {"EURIBOR6m after it", MarketIndex::Kind::EURIBOR6m, ymd(2200, 1, 2), false, std::nullopt},
      {"EURIBOR6m in 2324", MarketIndex::Kind::EURIBOR6m, ymd(2324, 6, 17), false, std::nullopt},
      {"TermSOFR3m in 2201", MarketIndex::Kind::TermSOFR3m, ymd(2201, 3, 17), false, std::nullopt},
      {"SOFR compounded in 2201", MarketIndex::Kind::SOFR, ymd(2201, 3, 17), true, std::nullopt},
      // Its walk back by the fixing lag could leave the table.
      {"TermSOFR3m in the table's first year", MarketIndex::Kind::TermSOFR3m, ymd(1901, 1, 2), false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Date end = c.start + 91;
    auto coupon =
        instruments::floating_cashflow<double>(c.index, 1e6, 0.01, std::nullopt, std::nullopt, c.start, end, end);
    ASSERT_TRUE(coupon);
    // An overnight coupon is given default observation conventions, which the conversion accepts.
    // The variant access throws if the cashflow is not a floating coupon.
    if (c.overnight) {
      ASSERT_TRUE(std::get<instruments::FloatingRateCoupon<double>>(coupon->value()).set_overnight_conventions({}));
    }
    // The leg's dates are passed explicitly because the defaults of leg_of end in 2030, long
    // before most of these coupons start.
    auto claims = into_contingent_claims(leg_of({*coupon}, Side::LongReceive, std::nullopt, c.start, end), "LONG");
    ASSERT_TRUE(claims) << claims.error().to_string();
    const ContingentClaim& claim = claims->front();
    EXPECT_EQ(claim.fixing_date, c.fixing);
    // With or without a fixing date the forward must span exactly the accrual period. The coupon
    // is then worth 0.04 * 91 / 360 * 1e6 = 10111.11.
    const auto request = claim.simulation_request();
    ASSERT_TRUE(request.forward_rate.has_value());
    EXPECT_EQ(request.forward_rate->start_date(), c.start);
    EXPECT_EQ(request.forward_rate->end_date(), end);
    // Every index here counts Actual360.
    EXPECT_NEAR(value_of(claim, answers(std::nullopt, std::nullopt, 0.03)), (0.03 + 0.01) * 91 / 360 * 1e6, 1e-6);
  }
}

TEST(ContingentClaimConversion, OvernightConventionsMustBePlain) {
  const Date start = ymd(2025, 1, 2);
  auto coupon = instruments::floating_cashflow<double>(MarketIndex::Kind::SOFR, 1e6, 0.0, std::nullopt, std::nullopt,
                                                       start, start + 91, start + 91);
  ASSERT_TRUE(coupon);
  // A reference into the coupon itself, so later changes to the conventions show up when the
  // coupon is copied into the next leg.
  auto& floating = std::get<instruments::FloatingRateCoupon<double>>(coupon->value());
  ASSERT_TRUE(floating.set_overnight_conventions({}));
  EXPECT_TRUE(into_contingent_claims(leg_of({*coupon}, Side::LongReceive), "OIS"));
  // Setting a lookback succeeds on the coupon; it is the conversion that refuses it, with an error
  // instead of a claim that would ignore the two-day shift.
  ASSERT_TRUE(floating.set_overnight_conventions({.lookback = 2}));
  auto refused = into_contingent_claims(leg_of({*coupon}, Side::LongReceive), "OIS");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), utils::ErrorKind::NotImplemented);
  EXPECT_EQ(refused.error().message(),
            "Nonstandard overnight observation conventions are not supported by XVA claim conversion");
}

TEST(ContingentClaim, CompoundedFixingAndOptionPayoffs) {
  // An overnight coupon of which the first part has compounded to K.
  ContingentClaim claim(strategy::FloatingCoupon{0.001, time::DayCounter::Actual360}, "OIS", ymd(2025, 7, 2));
  claim.accrual_start = ymd(2025, 4, 2);
  claim.accrual_end = ymd(2025, 7, 2);
  claim.notional = 100.0;
  const Date s0 = ymd(2025, 1, 2);
  // Holds the growth factor so far and the date it started from. The accrual dates above then
  // cover the remaining part alone, 91 of the 181 days.
  claim.compounded_fixing = std::pair{1.01, s0};
  const double tau = 91.0 / 360, tau0 = 181.0 / 360, f = 0.04;
  // The known growth is extended by the forward over the remaining days, then turned back into a
  // simple rate over all 181 days: (1.01 * 1.010111 - 1) / 0.50278 = 0.0402. The spread is accrued
  // over the 181 days as well, so the claim pays about 2.0715.
  const double rate = (1.01 * (1 + f * tau) - 1) / tau0;
  EXPECT_NEAR(value_of(claim, answers(std::nullopt, std::nullopt, f)), (rate + 0.001) * tau0 * 100, 1e-12);

  // A coupon capped at 3%: min(r, 0.03) + spread.
  const auto cap = instruments::PayoffOps::min(instruments::PayoffOps::rate(), instruments::PayoffOps::constant(0.03));
  ContingentClaim capped(strategy::OptionCoupon{cap, 0.002, time::DayCounter::Actual360}, "CAP", ymd(2025, 7, 2));
  capped.accrual_start = ymd(2025, 4, 2);
  capped.accrual_end = ymd(2025, 7, 2);
  capped.notional = 1.0;
  capped.index = MarketIndex::Kind::TermSOFR3m;
  // The cap applies to the rate before the spread is added: min(0.05, 0.03) + 0.002 = 0.032. At a
  // rate of 0.01 it does not bind and the coupon pays 0.012.
  EXPECT_NEAR(value_of(capped, answers(1.0, 1.0, 0.05)), 0.032 * tau, 1e-15);
  EXPECT_NEAR(value_of(capped, answers(1.0, 1.0, 0.01)), 0.012 * tau, 1e-15);
  // The fixing feeds the payoff in place of the forward, so 0.02 + 0.002 is paid although the
  // answer says 0.05.
  capped.fixing = 0.02;
  EXPECT_NEAR(value_of(capped, answers(1.0, 1.0, 0.05)), 0.022 * tau, 1e-15);

  // A digital-like cashflow on the spot, with its spot request.
  ContingentClaim option(strategy::OptionCashflow{instruments::PayoffOps::max(
                                                      instruments::PayoffOps::sub(instruments::PayoffOps::rate(),
                                                                                  instruments::PayoffOps::constant(100)),
                                                      instruments::PayoffOps::constant(0.0)),
                                                  ymd(2026, 1, 2)},
                         "OPT", ymd(2026, 1, 2));
  option.notional = 2.0;
  option.side = Side::PayShort;
  option.index = MarketIndex::Kind::VIX;
  ASSERT_TRUE(option.simulation_request().spot.has_value());
  EXPECT_EQ(option.simulation_request().spot->date, ymd(2026, 1, 2));
  EXPECT_NEAR(value_of(option, answers(0.5, std::nullopt, std::nullopt, 110.0)), -2.0 * 10 * 0.5, 1e-12);

  // A nested claim takes the inner value and multiplies the factors again.
  ContingentClaim outer(strategy::Nested(option), "NEST", ymd(2026, 1, 2));
  outer.notional = 3.0;
  outer.secondary_currency = Currency::EUR;
  // The outer claim has no index of its own, so the spot request comes from the inner one. The FX
  // quote follows the outer claim's secondary currency.
  const auto request = outer.simulation_request();
  EXPECT_TRUE(request.spot.has_value());
  EXPECT_EQ(request.fx->quote, Currency::EUR);
  // The inner value of -10 already contains one discount of 0.5. The outer claim applies its
  // notional and the discount on top, giving 3 * 0.5 * -10 = -15.
  EXPECT_NEAR(value_of(outer, answers(0.5, std::nullopt, std::nullopt, 110.0)), 3.0 * 0.5 * -10.0, 1e-12);
}

// A script's payment: the sum of the forward answers after the claim's own.
// It may claim more answers than it has requests, to test the row's bound.
class SummingScript final : public ScriptedPayment {
 public:
  // The count is whatever the test asks for and has no tie to the empty request list, so row
  // bounds can be probed without building requests.
  explicit SummingScript(std::size_t n) : n_(n) {}
  [[nodiscard]] std::span<const core::marketdatahandling::SimulationRequest> requests() const override { return {}; }
  [[nodiscard]] std::size_t n_requests() const override { return n_; }
  [[nodiscard]] utils::Result<ad::Dual> evaluate(Date, std::span<const SimulationResponse> responses) const override {
    // An answer without a forward rate adds zero. The result is a constant, and the claim itself
    // applies notional, side, discount and FX afterwards.
    double sum = 0.0;
    for (const auto& r : responses) sum += r.forward_rate ? r.forward_rate->value() : 0.0;
    return ad::Dual::constant(sum);
  }

 private:
  std::size_t n_;
};

TEST(ContingentClaim, RowEvaluationFindsItsAnswers) {
  const Date date = ymd(2025, 6, 2);
  ContingentClaim plain(strategy::FixedAmount{1.0}, "FIX", ymd(2026, 1, 2));
  plain.notional = 10.0;
  // The row is empty as well, yet the error speaks of the missing index, so that check comes
  // before the look at the row's length.
  auto unindexed = row_value(plain, date, {});
  ASSERT_FALSE(unindexed);
  EXPECT_EQ(unindexed.error().message(), "contingent claim 'FIX' has not been indexed");
  EXPECT_EQ(unindexed.error().kind(), utils::ErrorKind::Evaluation);
  // The three answers differ in discount, FX and forward, so that reading the wrong position
  // changes the value.
  const std::vector<SimulationResponse> row = {answers(0.5, 1.0), answers(0.8, 2.0, 0.01), answers(1.0, 1.0, 0.02)};
  // Three is one past the last position of a three-answer row, the smallest index that must be
  // refused.
  plain.response_index = 3;
  auto beyond = row_value(plain, date, row);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message(), "missing response 3 for contingent claim 'FIX'");
  plain.response_index = 1;
  // The claim takes discount 0.8 and FX 2 from position 1, giving 10 * 0.8 * 2 = 16. The forward
  // in that answer has no effect on a fixed amount.
  EXPECT_NEAR(*row_value(plain, date, row), 10.0 * 0.8 * 2.0, 1e-14);

  ContingentClaim scripted(strategy::Scripted{std::make_shared<SummingScript>(1)}, "SCRIPT", ymd(2026, 1, 2));
  scripted.notional = 100.0;
  scripted.side = Side::PayShort;
  // The claim's own answer at position 1 supplies discount and FX, and the script's block starts
  // right behind it at position 2. The script therefore sees just the forward 0.02, and the value
  // is -100 * 0.02 * 0.8 * 2 = -3.2.
  scripted.response_index = 1;
  EXPECT_NEAR(*row_value(scripted, date, row), -100.0 * 0.02 * 0.8 * 2.0, 1e-14);
  scripted.response_index = 2;  // the row ends right after the claim's own response
  auto incomplete = row_value(scripted, date, row);
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().message(), "incomplete scripted response block for contingent claim 'SCRIPT'");
  // With this count, the block's end computed as 1 + 1 + SIZE_MAX wraps around to 1 and would look
  // as if it fitted the row. The bound has to hold without relying on that sum.
  ContingentClaim huge(strategy::Scripted{std::make_shared<SummingScript>(SIZE_MAX)}, "HUGE", ymd(2026, 1, 2));
  huge.response_index = 1;
  EXPECT_FALSE(row_value(huge, date, row));
  // A single answer cannot hold the block a script reads, so this route reports an error even for
  // a claim that is indexed.
  auto direct = scripted.evaluate(row[0]);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().kind(), utils::ErrorKind::NotImplemented);
  EXPECT_EQ(direct.error().message(), "scripted claims require scenario-row DualFwd evaluation");
  EXPECT_FALSE(scripted.simulation_request().forward_rate.has_value());
}

// Today's flat curve: continuous 3% on Actual365 from the evaluation date.
struct FlatMarket {
  // Discounting starts here, and cashflows paid on or before this date are left out of both sums
  // below.
  Date today = ymd(2025, 1, 2);
  // One year ahead gives exp(-0.03) = 0.9704. Dates before today give factors above one, which
  // started coupons need for the forward over a period that began in the past.
  double discount(Date d) const { return std::exp(-0.03 * (d.serial() - today.serial()) / 365.0); }
  // The simple rate that reproduces the curve's growth over the period. For 90 days on Actual360
  // it is (exp(0.03 * 90 / 365) - 1) / 0.25 = 0.0297. The period must not be empty, as its year
  // fraction is the divisor.
  double forward(Date s, Date e, time::DayCounter dc) const {
    return (discount(s) / discount(e) - 1.0) / dc.year_fraction(s, e);
  }
  // The response a claim would get today: its payment's discount factor and,
  // for a projected coupon, the forward over its accrual.
  // One unit of a currency in the base currency, USD.
  static double fx(Currency currency) { return currency == Currency::USD ? 1.0 : 1.1; }
  // The claim's own request decides whether a forward is supplied and over which dates, so a wrong
  // accrual period in the conversion shows up as a wrong value.
  SimulationResponse response_for(const ContingentClaim& claim) const {
    SimulationResponse r = answers(discount(claim.payment_date), fx(claim.currency()));
    if (const auto fr = claim.simulation_request().forward_rate) {
      const auto* floating = std::get_if<strategy::FloatingCoupon>(&claim.evaluation_strategy);
      // The forward must be quoted on the coupon's own day count; otherwise rate times year
      // fraction no longer gives the curve's growth. Strategies other than a floating coupon fall
      // back to Actual360.
      const time::DayCounter dc = floating != nullptr ? floating->day_counter : time::DayCounter::Actual360;
      r.forward_rate = ad::Dual::constant(forward(fr->start_date(), fr->end_date(), dc));
    }
    return r;
  }
  // Each cashflow paid after today at its own amount, discounted; floating
  // coupons fixed at today's forward, disbursements paid out.
  template <class S>
  double discounted_cashflows(const Leg<S>& leg) const {
    // Reads amounts and dates from the leg's cashflows and never from claims, so it serves as an
    // independent reference for claims_value.
    double total = 0.0;
    for (const auto& cashflow : leg.cashflows()) {
      double amount = 0.0;
      Date pay;
      if (const auto* c = cashflow.template get_if<instruments::FixedRateCoupon<S>>()) {
        amount = ad::value(*c->amount()), pay = c->payment_date;
      } else if (const auto* f = cashflow.template get_if<instruments::FloatingRateCoupon<S>>()) {
        // The amount depends on the fixing, so it is set first. The coupon keeps this fixing after
        // the call, which is why the tests convert their legs to claims before they come here.
        f->set_fixing(S(forward(f->start_accrual_date(), f->end_accrual_date(), f->day_counter())));
        amount = ad::value(*f->amount()), pay = f->payment_date();
      } else if (const auto* r = cashflow.template get_if<instruments::Redemption>()) {
        amount = r->amount, pay = r->payment_date;
      } else if (const auto* d = cashflow.template get_if<instruments::Disbursement>()) {
        // The minus sets the disbursement against the leg's side, which is applied to all kinds
        // alike further down.
        amount = -d->amount, pay = d->payment_date;
      }
      // Strictly after today: the notional that a spot bond pays out on the evaluation date itself
      // does not count. The amount is turned into USD at the leg currency's rate.
      if (pay > today) total += core::sign(leg.side()) * amount * discount(pay) * fx(leg.currency());
    }
    return total;
  }
  double claims_value(const std::vector<ContingentClaim>& claims) const {
    double total = 0.0;
    for (const auto& claim : claims) {
      // Uses the same strict cut-off as discounted_cashflows. If the two differed, a payment due
      // today would sit in one sum and not in the other.
      if (claim.payment_date > today) total += value_of(claim, response_for(claim));
    }
    return total;
  }
};

// An annual 3% fixed leg from `start` for `years`, with its notional
// exchanged at both ends when asked.
Leg<double> fixed_leg(Date start, int years, Side side, bool exchange) {
  // Yields one cashflow per year, plus two when the notional is exchanged. The leg id is 0.
  std::vector<CashflowType<double>> cashflows;
  const rates::InterestRate<double> rate(0.03, time::DayCounter::Actual365, rates::Compounding::Simple,
                                         time::Frequency::Annual);
  if (exchange) cashflows.emplace_back(instruments::Disbursement{100.0, start});
  for (int k = 0; k < years; ++k) {
    // Both ends are counted from the leg's start and not from the previous period, so neighbouring
    // periods share their boundary date.
    const Date s = start + time::Period(k, time::TimeUnit::Years), e = start + time::Period(k + 1, time::TimeUnit::Years);
    cashflows.push_back(*instruments::fixed_cashflow<double>(rate, s, e, e, 100.0));
  }
  if (exchange) cashflows.emplace_back(instruments::Redemption{100.0, start + time::Period(years, time::TimeUnit::Years)});
  return Leg<double>(std::nullopt, std::move(cashflows), rate, std::nullopt, std::nullopt, 0, start,
                     start + time::Period(years, time::TimeUnit::Years), side, core::AssetClass::FixedIncome,
                     Currency::USD);
}

// Quarterly coupons with a spread of 0.002 under leg id 1. Payment falls two calendar days after
// the accrual ends, so a claim that mixed up the two dates would be discounted wrongly.
Leg<double> floating_leg(Date start, int quarters, Side side) {
  std::vector<CashflowType<double>> cashflows;
  for (int k = 0; k < quarters; ++k) {
    const Date s = start + time::Period(3 * k, time::TimeUnit::Months);
    const Date e = start + time::Period(3 * (k + 1), time::TimeUnit::Months);
    cashflows.push_back(*instruments::floating_cashflow<double>(MarketIndex::Kind::TermSOFR3m, 100.0, 0.002,
                                                                std::nullopt, std::nullopt, s, e, e + 2));
  }
  return Leg<double>(0.002, std::move(cashflows), std::nullopt, std::nullopt, MarketIndex::Kind::TermSOFR3m, 1, start,
                     start + time::Period(3 * quarters, time::TimeUnit::Months), side, core::AssetClass::InterestRate,
                     Currency::USD);
}

TEST(ContingentClaimConversion, ClaimsSumToTheDiscountedCashflows) {
  const FlatMarket market;
  // The started date puts some coupons wholly in the past and others across today. The floating
  // quarter ending 2025-01-02 is paid on 2025-01-04, so it still counts although its accrual is
  // over.
  const Date spot = market.today, forward = ymd(2026, 1, 2), started = ymd(2024, 7, 2);
  struct Case {
    const char* name;
    std::vector<Leg<double>> legs;
  };
  const Case cases[] = {
      {"spot bond", {fixed_leg(spot, 5, Side::LongReceive, true)}},
      {"forward bond", {fixed_leg(forward, 5, Side::LongReceive, true)}},
      {"started bond held short", {fixed_leg(started, 3, Side::PayShort, true)}},
      {"deposit", {fixed_leg(forward, 1, Side::LongReceive, true)}},
      {"note", {floating_leg(forward, 8, Side::LongReceive)}},
      {"swap", {fixed_leg(spot, 5, Side::PayShort, false), floating_leg(spot, 20, Side::LongReceive)}},
      {"started swap", {fixed_leg(started, 3, Side::LongReceive, false), floating_leg(started, 12, Side::PayShort)}},
  };
  for (const auto& c : cases) {
    // The conversion comes before discounted_cashflows, which writes fixings into the coupons, so
    // the claims are made from coupons that have not been fixed by it.
    auto claims = into_contingent_claims(std::span<const Leg<double>>(c.legs), c.name);
    ASSERT_TRUE(claims) << c.name;
    double expected = 0.0;
    for (const auto& leg : c.legs) expected += market.discounted_cashflows(leg);
    // Each claim is valued on its own and the sums are compared, so the tolerance is scaled to the
    // notional of 100.
    EXPECT_NEAR(market.claims_value(*claims), expected, 1e-10 * 100.0) << c.name;
  }
  // Paid out a year from now, the notional weighs against the coupons: the
  // bond is worth about par minus par, not twice par.
  auto bond = into_contingent_claims(fixed_leg(forward, 5, Side::LongReceive, true), "FWD");
  // The notional paid out in a year is worth 100 * exp(-0.03) = 97.04 today. Counted with the
  // wrong sign it would bring the total to about 194, far outside this bound.
  EXPECT_LT(std::abs(market.claims_value(*bond)), 1.0);
}

// Cross-currency swaps in both number types: each leg's claims in its own
// currency, summed in the base currency.
template <class S>
void expect_cross_currency_claims_sum(Side side) {
  const FlatMarket market;
  // At the fixed rate of 1.1 USD per EUR the two notionals are equal in the base currency. The
  // start lies half a year after the evaluation date, so no period has begun.
  auto swap = instruments::MakeFixFloatCrossCurrencySwap<S>{}
                  .with_start_date(ymd(2025, 7, 2))
                  .with_maturity_date(ymd(2028, 7, 3))
                  .with_domestic_notional(100.0)
                  .with_foreign_notional(110.0)
                  .with_fixed_rate(0.025)
                  .with_rate_definition(rates::RateDefinition{time::DayCounter::Thirty360, rates::Compounding::Simple,
                                                              time::Frequency::Annual})
                  .with_domestic_currency(Currency::EUR)
                  .with_foreign_currency(Currency::USD)
                  .with_floating_index(MarketIndex::Kind::TermSOFR3m)
                  .with_identifier("XCCY")
                  .with_side(side)
                  .build();
  ASSERT_TRUE(swap) << swap.error().to_string();
  const auto& legs = swap->legs();
  // Again converted before the reference sum sets fixings on the floating leg.
  auto claims = into_contingent_claims(std::span<const Leg<S>>(legs), "XCCY");
  ASSERT_TRUE(claims) << claims.error().to_string();
  // Claims follow the order of the legs, so the first belongs to leg 0 and the last to leg 1. Each
  // keeps its leg's currency, without which the FX factor would be applied to the wrong leg.
  EXPECT_EQ(claims->front().currency(), legs[0].currency());
  EXPECT_EQ(claims->back().currency(), legs[1].currency());
  double expected = 0.0;
  for (const auto& leg : legs) expected += market.discounted_cashflows(leg);
  EXPECT_NEAR(market.claims_value(*claims), expected, 1e-10 * 110.0);
}

TEST(ContingentClaimConversion, CrossCurrencyLegsSumToTheirDiscountedCashflows) {
  expect_cross_currency_claims_sum<double>(Side::LongReceive);
  expect_cross_currency_claims_sum<double>(Side::PayShort);
  // The run with ad::Dual checks that legs holding differentiable numbers convert to claims of the
  // same value.
  expect_cross_currency_claims_sum<ad::Dual>(Side::LongReceive);
}

TEST(ContingentClaimConversion, TradesGiveTheirLegsClaims) {
  const Date start = ymd(2025, 1, 2);
  // The fixed leg comes first and carries id 0, the floating leg id 1. The claims keep both the
  // order and the ids.
  instruments::Swap<double> swap("SWAP-1", fixed_leg(start, 2, Side::PayShort, false),
                                 floating_leg(start, 8, Side::LongReceive), MarketIndex::Kind::TermSOFR3m,
                                 Currency::USD);
  const instruments::SwapTrade<double> swap_trade{swap, 100.0, start, Side::LongReceive};
  auto swap_claims = into_contingent_claims(swap_trade);
  ASSERT_TRUE(swap_claims);
  // Two annual coupons and eight quarterly ones. The trade is held long, so each leg keeps the
  // side it was built with.
  ASSERT_EQ(swap_claims->size(), 10u);
  EXPECT_EQ(swap_claims->front().trade_id, "SWAP-1");
  EXPECT_EQ(swap_claims->front().leg_id, 0u);
  EXPECT_EQ(swap_claims->front().side, Side::PayShort);
  EXPECT_EQ(swap_claims->back().leg_id, 1u);
  EXPECT_EQ(swap_claims->back().side, Side::LongReceive);

  // Three coupons and the two notional exchanges make the five claims expected below.
  const instruments::FixedRateBond<double> bond(fixed_leg(start, 3, Side::LongReceive, true), "BOND-1", std::nullopt,
                                                100.0, Currency::USD, std::nullopt);
  // The leg itself is built as received; it is the short position that reverses it. The
  // disbursement, already opposite to its leg, therefore ends up received.
  const instruments::FixedRateBondTrade<double> short_bond(
      bond, instruments::BondPosition{instruments::BondPricingAnchor::clean_price(100.0), 100.0, start, std::nullopt,
                                      Side::PayShort, std::nullopt});
  // The id passed here takes the place of the bond's own BOND-1 on the claims.
  auto bond_claims = into_contingent_claims(short_bond, "HELD-SHORT");
  ASSERT_TRUE(bond_claims);
  ASSERT_EQ(bond_claims->size(), 5u);
  EXPECT_EQ(bond_claims->front().side, Side::LongReceive);  // the disbursement, paid to us when short
  for (std::size_t i = 1; i < bond_claims->size(); ++i) EXPECT_EQ((*bond_claims)[i].side, Side::PayShort);
  EXPECT_EQ(bond_claims->back().trade_id, "HELD-SHORT");
}

TEST(NettingSet, DiscountsOnTheCollateralCurveOrItsBasis) {
  CsaTerms terms;
  terms.collateral_index = MarketIndex::Kind::ESTR;
  terms.collateral_currency = Currency::EUR;
  terms.own_threshold = -1.0;  // not checked here
  ContingentClaim eur(strategy::FixedAmount{1.0}, "A", ymd(2026, 1, 2));
  eur.payment_currency = Currency::EUR;
  // Copied from the EUR claim, so the payment currency is the one thing that can lead to a
  // different discount curve.
  ContingentClaim usd = eur;
  usd.payment_currency = Currency::USD;
  const NettingSet set = NettingSet::with_csa_terms({eur, usd}, terms);
  ASSERT_EQ(set.claims.size(), 2u);
  // A claim paid in the collateral currency discounts on the collateral index itself. The USD
  // claim gets the index for USD flows under EUR collateral instead.
  EXPECT_EQ(*set.discount_policy->accept(set.claims[0]), MarketIndex(MarketIndex::Kind::ESTR));
  EXPECT_EQ(*set.discount_policy->accept(set.claims[1]), MarketIndex::collateral(Currency::USD, Currency::EUR));
  // A netting set without claims is allowed and simply stays empty.
  EXPECT_TRUE(NettingSet::with_csa_terms({}, terms).claims.empty());
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
