/*
 * Tests the builder of a swap that exchanges two floating rates, from its required inputs to the
 * amounts its coupons pay. One list of required inputs feeds both the missing-input tests and
 * complete(), which three_six() then extends with spread, frequencies and calendar rules. The
 * resulting legs are checked for side, schedule and coupon amounts. The last test wraps the swap
 * in a trade and shows that reversing the side negates its total.
 */
#include <gtest/gtest.h>

#include "ad/dual.hpp"
#include "instruments/product_testing.hpp"
#include "instruments/rates/makebasisswap.hpp"
#include "time/calendars/target.hpp"

namespace jorvane::instruments {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;
using core::AssetClass;
using core::Side;
using currencies::Currency;
using indices::MarketIndex;
using testing::d;
using time::BusinessDayConvention;
using time::Calendar;
using time::DateGenerationRule;
using time::Frequency;

template <class T>
std::vector<testing::RequiredInput<MakeBasisSwap<T>>> required_inputs() {
  // The order of the entries matters, since the test of required inputs passes this list on as the
  // expected order. The setters take auto& so that the same list serves the double and the Dual
  // builder.
  return {
      {"Notional", [](auto& b) { b.with_notional(5e6); }},
      {"Start date", [](auto& b) { b.with_start_date(d(2024, 6, 19)); }},
      {"Maturity date", [](auto& b) { b.with_maturity_date(d(2029, 6, 19)); }},
      {"Currency", [](auto& b) { b.with_currency(Currency::EUR); }},
      {"Pay market index", [](auto& b) { b.with_pay_market_index(MarketIndex::Kind::EURIBOR3m); }},
      {"Receive market index", [](auto& b) { b.with_receive_market_index(MarketIndex::Kind::EURIBOR6m); }},
      {"Identifier", [](auto& b) { b.with_identifier("3s6s"); }},
  };
}

template <class T>
MakeBasisSwap<T> complete() {
  // Built from the list above, so an input that becomes required has to be added in one place
  // only.
  return testing::filled(required_inputs<T>());
}

// A 5Y EURIBOR 3M against 6M basis swap on TARGET, paying 3M plus 10bp.
template <class T>
MakeBasisSwap<T> three_six() {
  return complete<T>()
      .with_pay_spread(0.001)
      .with_pay_leg_frequency(Frequency::Quarterly)
      .with_receive_leg_frequency(Frequency::Semiannual)
      .with_calendar(time::TARGET())
      .with_business_day_convention(BusinessDayConvention::ModifiedFollowing)
      .with_date_generation_rule(DateGenerationRule::Backward);
}

TEST(MakeBasisSwap, RequiredInputsInOrderInBothNumberTypes) {
  // The last argument sets an input that is not on the required list, the pay spread here and the
  // side below.
  testing::expect_required_in_order(required_inputs<double>(), [](auto& b) { b.with_pay_spread(0.001); });
  testing::expect_required_in_order(required_inputs<Dual>(), [](auto& b) { b.with_side(Side::PayShort); });
}

TEST(MakeBasisSwap, RefusesANotionalThatIsNotFinite) {
  testing::expect_non_finite_refused(required_inputs<double>(), [](auto& b, double x) { b.with_notional(x); },
                                     "Basis swap notional");
}

TEST(MakeBasisSwap, DefaultsAndLegLayout) {
  const BasisSwap<double> swap = *complete<double>().build();
  EXPECT_EQ(swap.identifier(), "3s6s");
  EXPECT_EQ(swap.pay_market_index(), MarketIndex(MarketIndex::Kind::EURIBOR3m));
  EXPECT_EQ(swap.receive_market_index(), MarketIndex(MarketIndex::Kind::EURIBOR6m));
  // The bindings refer into swap, so swap must stay alive as long as the legs are used. The pay
  // leg comes first.
  const auto& [pay, receive] = swap.legs();
  EXPECT_EQ(pay.leg_index(), 0u);
  EXPECT_EQ(receive.leg_index(), 1u);
  EXPECT_EQ(pay.side(), Side::PayShort);
  EXPECT_EQ(receive.side(), Side::LongReceive);
  EXPECT_EQ(pay.forward_index(), swap.pay_market_index());
  EXPECT_EQ(receive.forward_index(), swap.receive_market_index());
  for (const auto* leg : {&pay, &receive}) {
    // Five years of quarterly periods make 5 x 4 = 20 coupons on each leg, even on the 6M one,
    // because the frequency does not follow the tenor of the index.
    EXPECT_EQ(testing::coupon_dates(*leg).size(), 20u);  // quarterly by default
    for (const auto* c : testing::all_of<FloatingRateCoupon<double>>(*leg)) EXPECT_EQ(c->spread(), 0.0);
    EXPECT_EQ(leg->asset_class(), AssetClass::InterestRate);
    EXPECT_EQ(leg->currency(), Currency::EUR);
    testing::expect_exchange(*leg, 5e6, d(2024, 6, 19), d(2029, 6, 19));
  }
  // One index on both legs is accepted.
  EXPECT_TRUE(complete<double>().with_receive_market_index(MarketIndex::Kind::EURIBOR3m).build());
}

TEST(MakeBasisSwap, ThreeMonthAgainstSixMonthSchedules) {
  const Calendar target = time::TARGET();
  const BasisSwap<double> swap = *three_six<double>().build();
  const auto& [pay, receive] = swap.legs();
  // Steps of 3 months taken 20 times, and of 6 months taken 10 times, both span five years. The
  // lists include the start date, so they hold one date more than there are periods, and the loops
  // below can read entry i + 1 for the last coupon.
  const auto quarterly = testing::regular_dates(target, d(2024, 6, 19), 3, 20);
  const auto semiannual = testing::regular_dates(target, d(2024, 6, 19), 6, 10);
  EXPECT_EQ(testing::accrual_dates(pay), quarterly);
  EXPECT_EQ(testing::accrual_dates(receive), semiannual);
  // Every 6M date is a 3M date: the two legs reset together twice a year.
  for (std::size_t i = 0; i < semiannual.size(); ++i) EXPECT_EQ(semiannual[i], quarterly[2 * i]);

  // The two legs get different fixings, so a leg that took the other's rate would show in the
  // amounts.
  testing::fix_all(pay, 0.036);
  testing::fix_all(receive, 0.035);
  const auto pay_coupons = testing::all_of<FloatingRateCoupon<double>>(pay);
  for (std::size_t i = 0; i < pay_coupons.size(); ++i) {
    EXPECT_EQ(pay_coupons[i]->spread(), 0.001);
    // The spread is added to the fixing before the notional and the day fraction are applied. The
    // first period, 19 June to 19 September 2024, has 92 days: 0.037 x 5,000,000 x 92 / 360 is
    // about 47,277.78.
    EXPECT_NEAR(*pay_coupons[i]->amount(), (0.036 + 0.001) * 5e6 * testing::actual360(quarterly[i], quarterly[i + 1]),
                1e-6);
  }
  const auto receive_coupons = testing::all_of<FloatingRateCoupon<double>>(receive);
  for (std::size_t i = 0; i < receive_coupons.size(); ++i) {
    EXPECT_EQ(receive_coupons[i]->spread(), 0.0);
    // No spread on this leg. Its first period runs 183 days to 19 December 2024: 0.035 x 5,000,000
    // x 183 / 360 is about 88,958.33.
    EXPECT_NEAR(*receive_coupons[i]->amount(), 0.035 * 5e6 * testing::actual360(semiannual[i], semiannual[i + 1]),
                1e-6);
  }
}

// The trade's side reaches the legs once, in the builder: a PayShort trade
// holds the LongReceive trade's legs turned around, so it is worth exactly
// the negative, and the wrapper's own side is not applied again.
TEST(MakeBasisSwap, TradeSideTurnsBothLegsAroundOnce) {
  const auto trade = [](Side side) {
    // The side is given twice, to the builder, which turns the legs, and to the trade, which
    // records it. Both must receive the same value.
    return BasisSwapTrade{*three_six<Dual>().with_side(side).build(), 5e6, d(2024, 6, 17), side};
  };
  const BasisSwapTrade receiver = trade(Side::LongReceive);
  const BasisSwapTrade payer = trade(Side::PayShort);
  EXPECT_EQ(payer.side, Side::PayShort);
  for (int k = 0; k < 2; ++k) {
    // Only the sides flip; each leg keeps its place and its index, so the pay leg stays first in
    // both trades.
    EXPECT_EQ(payer.basis_swap.legs()[k].side(), core::opposite(receiver.basis_swap.legs()[k].side()));
    EXPECT_EQ(payer.basis_swap.legs()[k].leg_index(), receiver.basis_swap.legs()[k].leg_index());
  }
  EXPECT_EQ(receiver.basis_swap.legs()[0].side(), Side::PayShort);  // the default: pay the pay leg
  double receiver_total = 0.0;
  double payer_total = 0.0;
  // Both trades need the same fixings, or their totals could not be compared.
  for (const auto* t : {&receiver, &payer}) {
    testing::fix_all(t->basis_swap.legs()[0], 0.036);
    testing::fix_all(t->basis_swap.legs()[1], 0.035);
  }
  for (int k = 0; k < 2; ++k) {
    receiver_total += testing::signed_total(receiver.basis_swap.legs()[k]);
    payer_total += testing::signed_total(payer.basis_swap.legs()[k]);
  }
  // Without this check two totals of zero would satisfy the next line and prove nothing.
  EXPECT_NE(receiver_total, 0.0);
  // Exact equality is fair here: both sums add the same magnitudes in the same order with opposite
  // signs, and floating-point rounding to nearest is symmetric in sign.
  EXPECT_EQ(payer_total, -receiver_total);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments
