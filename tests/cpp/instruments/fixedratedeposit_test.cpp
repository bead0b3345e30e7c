/*
 * Checks the fixed-rate deposit builder: which inputs it demands, what it fills in by default, and
 * the leg it produces. One table of required inputs serves the whole file; tests fill a builder
 * from it, override single values and compare the resulting cash flows with Act/360 arithmetic.
 * The last test builds the same deposit with the differentiable type and reads the sensitivity of
 * the interest to the rate.
 */
#include <gtest/gtest.h>

#include "ad/dual.hpp"
#include "instruments/fixedincome/makefixedratedeposit.hpp"
#include "instruments/product_testing.hpp"

namespace jorvane::instruments {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;
using core::AssetClass;
using core::Side;
using currencies::Currency;
using indices::MarketIndex;
using rates::Compounding;
using rates::RateDefinition;
using testing::d;
using time::DayCounter;
using time::Frequency;

// Simple interest on Act/360 makes a coupon rate × notional × actual days / 360, the formula the
// amounts below are checked against.
const RateDefinition act360{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};

// A template with generic lambdas, so the same entries fill the double and the Dual builder and
// the two deposits compared later have identical inputs. The order of the entries is tested too
// and must follow the builder's checks.
template <class T>
std::vector<testing::RequiredInput<MakeFixedRateDeposit<T>>> required_inputs() {
  return {
      {"Notional", [](auto& b) { b.with_notional(5e6); }},
      {"Start date", [](auto& b) { b.with_start_date(d(2024, 5, 15)); }},
      {"Maturity date", [](auto& b) { b.with_maturity_date(d(2024, 11, 15)); }},
      {"Rate", [](auto& b) { b.with_rate(0.0375); }},
      {"Rate definition", [](auto& b) { b.with_rate_definition(act360); }},
      {"Currency", [](auto& b) { b.with_currency(Currency::EUR); }},
      {"Identifier", [](auto& b) { b.with_identifier("EUR 6M deposit"); }},
  };
}

TEST(MakeFixedRateDeposit, RequiredInputsInOrderInBothNumberTypes) {
  // The extra setter in each call touches an input that is not in the required list, units here
  // and side in the Dual call.
  testing::expect_required_in_order(required_inputs<double>(), [](auto& b) { b.with_units(1.0); });
  testing::expect_required_in_order(required_inputs<Dual>(), [](auto& b) { b.with_side(Side::PayShort); });
}

// A 6M deposit of 5m at 3.75% Act/360: 184 days of interest paid with the
// notional at maturity.
TEST(MakeFixedRateDeposit, RefusesANotionalThatIsNotFinite) {
  testing::expect_non_finite_refused(required_inputs<double>(), [](auto& b, double x) { b.with_notional(x); },
                                     "Fixed-rate deposit notional");
}

// 15 May to 15 November 2024 is 184 days, so the interest is 5,000,000 × 0.0375 × 184 / 360 =
// 95,833.33. It is also the signed total, as the two notional flows cancel.
TEST(MakeFixedRateDeposit, SixMonthDeposit) {
  const FixedRateDeposit<double> deposit = *testing::filled(required_inputs<double>()).build();
  EXPECT_EQ(deposit.identifier(), "EUR 6M deposit");
  EXPECT_EQ(deposit.start_date(), d(2024, 5, 15));
  EXPECT_EQ(deposit.maturity_date(), d(2024, 11, 15));
  EXPECT_EQ(deposit.currency(), Currency::EUR);
  EXPECT_EQ(deposit.units(), 100.0);
  EXPECT_FALSE(deposit.discount_index().has_value());
  const Leg<double>& leg = deposit.leg();
  // The three flows are the notional going out, the single coupon, and the notional coming back.
  ASSERT_EQ(leg.cashflows().size(), 3u);
  testing::expect_exchange(leg, 5e6, d(2024, 5, 15), d(2024, 11, 15));
  const auto coupons = testing::all_of<FixedRateCoupon<double>>(leg);
  ASSERT_EQ(coupons.size(), 1u);
  EXPECT_EQ(coupons[0]->start_accrual_date, d(2024, 5, 15));
  EXPECT_EQ(coupons[0]->end_accrual_date, d(2024, 11, 15));
  EXPECT_EQ(coupons[0]->payment_date, d(2024, 11, 15));
  EXPECT_DOUBLE_EQ(*coupons[0]->amount(), 0.0375 * 5e6 * 184.0 / 360.0);
  EXPECT_EQ(leg.side(), Side::LongReceive);
  EXPECT_EQ(leg.asset_class(), AssetClass::FixedIncome);
  EXPECT_FALSE(leg.discount_index().has_value());
  // Lending 5m for 184 days returns the notional plus the interest.
  EXPECT_DOUBLE_EQ(testing::signed_total(leg), 0.0375 * 5e6 * 184.0 / 360.0);

  // A maturity on a Saturday stays there: the leg has no calendar.
  const auto saturday = *testing::filled(required_inputs<double>()).with_maturity_date(d(2024, 11, 16)).build();
  EXPECT_EQ(saturday.leg().last_date(), d(2024, 11, 16));
}

TEST(MakeFixedRateDeposit, SideUnitsAndDiscountIndex) {
  // The discount index is set twice on purpose: the later ESTR must replace SOFR on both the
  // deposit and its leg.
  const auto deposit = *testing::filled(required_inputs<double>())
                            .with_side(Side::PayShort)
                            .with_units(1.0)
                            .with_discount_index(MarketIndex::Kind::SOFR)
                            .with_discount_index(MarketIndex::Kind::ESTR)
                            .build();
  EXPECT_EQ(deposit.leg().side(), Side::PayShort);
  EXPECT_EQ(deposit.units(), 1.0);
  EXPECT_EQ(deposit.discount_index(), MarketIndex(MarketIndex::Kind::ESTR));
  EXPECT_EQ(deposit.leg().discount_index(), MarketIndex(MarketIndex::Kind::ESTR));
  const auto trade = FixedRateDepositTrade<double>{deposit, 5e6, d(2024, 5, 13), Side::PayShort};
  // The trade is given its side separately from the deposit's leg, so the two agree only because
  // both were set to PayShort above.
  EXPECT_EQ(trade.deposit.leg().side(), trade.side);

  // A maturity before the start is MakeLeg's to judge, and it refuses.
  EXPECT_FALSE(testing::filled(required_inputs<double>()).with_maturity_date(d(2024, 1, 15)).build());
}

using DepositRecording = testing::Recording;

TEST_F(DepositRecording, DualDepositMatchesPlainAndTapesItsRate) {
  const auto plain = *testing::filled(required_inputs<double>()).build();
  const auto dual = *testing::filled(required_inputs<Dual>()).build();
  // The reference stays valid after the temporary list is gone, because the list holds pointers to
  // coupons owned by the deposit's leg.
  const auto& coupon = *testing::all_of<FixedRateCoupon<Dual>>(dual.leg()).front();
  const Dual amount = *coupon.amount();
  EXPECT_EQ(amount.value(), *testing::all_of<FixedRateCoupon<double>>(plain.leg()).front()->amount());
  // The rate has to be on the tape before it can have an adjoint, and the backward pass has to run
  // before that adjoint is read.
  ASSERT_TRUE(coupon.rate.rate().has_node());
  ASSERT_TRUE(amount.backward_to_mark());
  // Interest is linear in the rate, so its derivative is notional × 184 / 360, about 2,555,555.56,
  // whatever the rate is.
  EXPECT_DOUBLE_EQ(ad::plain_value(*coupon.rate.rate().adjoint()), 5e6 * 184.0 / 360.0);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments
