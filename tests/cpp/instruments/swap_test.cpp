/*
 * Builds fixed-against-floating swaps and checks the two legs that result: sides, dates, amounts,
 * notional exchanges and errors. Leg 0 is fixed and leg 1 floating; the swap's side is that of the
 * fixed leg, and the floating leg takes the opposite one. complete() fills a builder from the same
 * list that the required-input test walks, and many tests change settings on top of it. The last
 * test differentiates the fixed leg on the automatic-differentiation tape and compares the result
 * with a finite difference.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ad/dual.hpp"
#include "instruments/product_testing.hpp"
#include "instruments/rates/makeswap.hpp"
#include "time/calendars/target.hpp"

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
using time::BusinessDayConvention;
using time::Calendar;
using time::DateGenerationRule;
using time::DayCounter;
using time::Frequency;
using utils::ErrorKind;

using testing::annual_30_360;

// The order of the entries matters: it is the order in which missing inputs must be reported. The
// setters are generic lambdas, so one list serves both the double and the Dual builder.
template <class T>
std::vector<testing::RequiredInput<MakeSwap<T>>> required_inputs() {
  return {
      {"Notional", [](auto& b) { b.with_notional(1e6); }},
      {"Start date", [](auto& b) { b.with_start_date(d(2024, 3, 20)); }},
      {"Maturity date", [](auto& b) { b.with_maturity_date(d(2026, 3, 20)); }},
      {"Fixed rate", [](auto& b) { b.with_fixed_rate(0.03); }},
      {"Rate definition", [](auto& b) { b.with_rate_definition(annual_30_360); }},
      {"Currency", [](auto& b) { b.with_currency(Currency::EUR); }},
      {"Market index", [](auto& b) { b.with_market_index(MarketIndex::Kind::EURIBOR6m); }},
      {"Identifier", [](auto& b) { b.with_identifier("IRS"); }},
  };
}

// Returns a new builder by value, so each call gives a test its own one to change and consume.
template <class T>
MakeSwap<T> complete() {
  return testing::filled(required_inputs<T>());
}

TEST(MakeSwap, RequiredInputsInOrderInBothNumberTypes) {
  testing::expect_required_in_order(required_inputs<double>(), [](auto& b) { b.with_spread(0.001); });
  testing::expect_required_in_order(required_inputs<Dual>(), [](auto& b) { b.with_side(Side::PayShort); });
}

TEST(MakeSwap, RefusesANotionalThatIsNotFinite) {
  testing::expect_non_finite_refused(required_inputs<double>(), [](auto& b, double x) { b.with_notional(x); },
                                     "Swap notional");
  testing::expect_non_finite_refused(required_inputs<Dual>(), [](auto& b, double x) { b.with_notional(x); },
                                     "Swap notional");
}

TEST(MakeSwap, DefaultsAndLegLayout) {
  const Swap<double> swap = *complete<double>().build();
  EXPECT_EQ(swap.identifier(), "IRS");
  EXPECT_EQ(swap.market_index(), MarketIndex(MarketIndex::Kind::EURIBOR6m));
  EXPECT_EQ(swap.currency(), Currency::EUR);
  const auto& [fixed, floating] = swap.legs();
  EXPECT_EQ(fixed.leg_index(), 0u);
  EXPECT_EQ(floating.leg_index(), 1u);
  EXPECT_TRUE(fixed.rate().has_value());
  EXPECT_EQ(floating.forward_index(), MarketIndex(MarketIndex::Kind::EURIBOR6m));
  // Receive fixed semiannually, pay floating quarterly without spread.
  EXPECT_EQ(fixed.side(), Side::LongReceive);
  EXPECT_EQ(floating.side(), Side::PayShort);
  // Two years give four half-year fixed periods and eight quarterly floating ones. The floating
  // default therefore does not follow the six-month tenor of the index, and a caller who wants
  // matching resets must set the frequency, as the ten-year test does.
  EXPECT_EQ(testing::coupon_dates(fixed).size(), 4u);
  EXPECT_EQ(testing::coupon_dates(floating).size(), 8u);
  for (const auto* c : testing::all_of<FloatingRateCoupon<double>>(floating)) EXPECT_EQ(c->spread(), 0.0);
  for (const auto* leg : {&fixed, &floating}) {
    EXPECT_EQ(leg->asset_class(), AssetClass::InterestRate);
    EXPECT_EQ(leg->currency(), Currency::EUR);
    EXPECT_FALSE(leg->discount_index().has_value());
    // Both legs exchange the same notional on the same two dates. As their sides are opposite, the
    // exchanges cancel within the swap.
    testing::expect_exchange(*leg, 1e6, d(2024, 3, 20), d(2026, 3, 20));
  }

  const Swap<double> payer = *complete<double>().with_side(Side::PayShort).build();
  EXPECT_EQ(payer.legs()[0].side(), Side::PayShort);
  EXPECT_EQ(payer.legs()[1].side(), Side::LongReceive);

  // Without a calendar the legs roll on MakeLeg's calendar without holidays:
  // 2027-03-20, a Saturday, stays a period end on both legs; with TARGET both move.
  const auto ends = [](const Swap<double>& s, int k) {
    std::vector<time::Date> out;
    for (const auto& c : testing::coupon_dates(s.legs()[k])) out.push_back(c.end);
    return out;
  };
  // Maturity moves to 2029 so that 20 March 2027 becomes a period end on both legs; the two-year
  // swap would stop before it. The modified-following convention is set for both swaps, which
  // leaves the calendar as their one difference. On TARGET the Saturday moves to Monday 22 March,
  // still within the month.
  const auto annual = [] {
    return complete<double>()
        .with_maturity_date(d(2029, 3, 20))
        .with_fixed_leg_frequency(Frequency::Annual)
        .with_business_day_convention(BusinessDayConvention::ModifiedFollowing);
  };
  const Swap<double> holiday_free = *annual().build();
  const Swap<double> on_target = *annual().with_calendar(time::TARGET()).build();
  for (int k = 0; k < 2; ++k) {
    const auto free_ends = ends(holiday_free, k);
    const auto target_ends = ends(on_target, k);
    EXPECT_NE(std::find(free_ends.begin(), free_ends.end(), d(2027, 3, 20)), free_ends.end()) << k;
    EXPECT_NE(std::find(target_ends.begin(), target_ends.end(), d(2027, 3, 22)), target_ends.end()) << k;
  }
}

// A 10Y payer swap: annual 30/360 fixed against EURIBOR 6M on TARGET,
// modified following, dates rolled back from the maturity.
TEST(MakeSwap, TenYearEuriborSwapAgainstAnnualFixed) {
  const double notional = 10'000'000.0;
  const Calendar target = time::TARGET();
  const auto swap = MakeSwap<double>()
                        .with_identifier("EUR 10Y")
                        .with_notional(notional)
                        .with_start_date(d(2024, 3, 20))
                        .with_maturity_date(d(2034, 3, 20))
                        .with_fixed_rate(0.0275)
                        .with_rate_definition(annual_30_360)
                        .with_currency(Currency::EUR)
                        .with_market_index(MarketIndex::Kind::EURIBOR6m)
                        .with_spread(0.0)
                        .with_side(Side::PayShort)
                        .with_fixed_leg_frequency(Frequency::Annual)
                        .with_floating_leg_frequency(Frequency::Semiannual)
                        .with_calendar(target)
                        .with_business_day_convention(BusinessDayConvention::ModifiedFollowing)
                        .with_date_generation_rule(DateGenerationRule::Backward)
                        .build();
  ASSERT_TRUE(swap) << swap.error().to_string();
  const auto& [fixed, floating] = swap->legs();

  // The expected dates are rebuilt outside the builder: ten 12-month steps from the start,
  // adjusted on TARGET, which makes eleven dates. Stepping forward here matches the backward rule
  // used by the swap because ten years divide evenly and leave no stub.
  const auto fixed_dates = testing::regular_dates(target, d(2024, 3, 20), 12, 10);
  EXPECT_EQ(testing::accrual_dates(fixed), fixed_dates);
  // 2027, 2032 and 2033 roll off a weekend.
  EXPECT_EQ(fixed_dates[3], d(2027, 3, 22));
  EXPECT_EQ(fixed_dates[8], d(2032, 3, 22));
  EXPECT_EQ(fixed_dates[9], d(2033, 3, 21));
  const auto coupons = testing::all_of<FixedRateCoupon<double>>(fixed);
  for (std::size_t i = 0; i < coupons.size(); ++i) {
    EXPECT_EQ(coupons[i]->payment_date, fixed_dates[i + 1]);
    // Interest accrues between adjusted dates, so a roll shifts it from one coupon to another.
    // From 2026-03-20 to 2027-03-22 is 362 days on 30/360, which pays about 276,527.78 instead of
    // 275,000, and the following period has 358 days.
    EXPECT_NEAR(*coupons[i]->amount(), 0.0275 * notional * testing::thirty360(fixed_dates[i], fixed_dates[i + 1]), 1e-6)
        << i;
  }

  const auto floating_dates = testing::regular_dates(target, d(2024, 3, 20), 6, 20);
  EXPECT_EQ(testing::accrual_dates(floating), floating_dates);
  // The resets need a rate before their amounts can be compared. With 3.1% everywhere and no
  // spread, the first period of 184 actual days pays 0.031 × 1e7 × 184 / 360, about 158,444.44.
  testing::fix_all(floating, 0.031);
  const auto resets = testing::all_of<FloatingRateCoupon<double>>(floating);
  for (std::size_t i = 0; i < resets.size(); ++i) {
    EXPECT_NEAR(*resets[i]->amount(), 0.031 * notional * testing::actual360(floating_dates[i], floating_dates[i + 1]),
                1e-6)
        << i;
  }
  EXPECT_EQ(fixed.side(), Side::PayShort);
  EXPECT_EQ(floating.side(), Side::LongReceive);
  testing::expect_exchange(fixed, notional, d(2024, 3, 20), d(2034, 3, 20));
  testing::expect_exchange(floating, notional, d(2024, 3, 20), d(2034, 3, 20));
}

TEST(MakeSwap, LegErrorsPassUnchanged) {
  // A fixed rate that cannot compound is the fixed leg's refusal.
  const auto compounded_once =
      complete<double>()
          .with_rate_definition({DayCounter::Thirty360, Compounding::Compounded, Frequency::Once})
          .build();
  ASSERT_FALSE(compounded_once);
  EXPECT_EQ(compounded_once.error().kind(), ErrorKind::InvalidValue);
  EXPECT_EQ(compounded_once.error().message(),
            "Compounded rates need a frequency of at least one period a year, got Once");
  // Reversed dates: the fixed leg's own refusal, as MakeLeg gives it.
  const auto reversed = complete<Dual>().with_maturity_date(d(2023, 3, 20)).build();
  // This leg repeats the settings the swap uses for its fixed leg, including the default side and
  // half-year frequency. Comparing the two error texts shows that the swap adds nothing of its
  // own, without fixing the wording here. If those defaults change, this leg should follow them.
  const auto fixed_alone = MakeLeg<Dual>()
                               .with_payment_structure(PaymentStructure::Bullet)
                               .with_payment_frequency(Frequency::Semiannual)
                               .with_side(Side::LongReceive)
                               .with_currency(Currency::EUR)
                               .with_rate_type(RateType::Fixed)
                               .with_rate(rates::InterestRate<Dual>(0.03, annual_30_360))
                               .with_notional(1e6)
                               .with_start_date(d(2024, 3, 20))
                               .with_end_date(d(2023, 3, 20))
                               .build();
  ASSERT_FALSE(reversed);
  ASSERT_FALSE(fixed_alone);
  EXPECT_EQ(reversed.error().to_string(), fixed_alone.error().to_string());
}

// The Dual build has the plain build's dates and amounts; its fixed rate is
// one tape input shared by every fixed coupon.
using MakeSwapRecording = testing::Recording;

TEST_F(MakeSwapRecording, FixedRateIsTheTapeInputOfTheFixedLeg) {
  const auto amounts = [](const Leg<double>& leg) {
    double sum = 0.0;
    for (const auto* c : testing::all_of<FixedRateCoupon<double>>(leg)) sum += *c->amount();
    return sum;
  };
  const double h = 1e-6;
  // Rebuilding with the rate moved by h either way gives a central difference as the reference.
  // Interest is simple and the four half-years add up to two 30/360 years, so the expected
  // derivative is 1e6 × 2 = 2,000,000 apart from rounding.
  const double up = amounts(complete<double>().with_fixed_rate(0.03 + h).build()->legs()[0]);
  const double down = amounts(complete<double>().with_fixed_rate(0.03 - h).build()->legs()[0]);
  const Swap<double> plain = *complete<double>().build();

  const Swap<Dual> dual = *complete<Dual>().build();
  for (int k = 0; k < 2; ++k) {
    const auto plain_dates = testing::coupon_dates(plain.legs()[k]);
    const auto dual_dates = testing::coupon_dates(dual.legs()[k]);
    ASSERT_EQ(plain_dates.size(), dual_dates.size());
    for (std::size_t i = 0; i < plain_dates.size(); ++i) {
      EXPECT_EQ(plain_dates[i].end, dual_dates[i].end);
      EXPECT_EQ(plain_dates[i].payment, dual_dates[i].payment);
    }
  }
  const auto coupons = testing::all_of<FixedRateCoupon<Dual>>(dual.legs()[0]);
  Dual total = 0.0;
  for (const auto* c : coupons) {
    // Equal nodes mean that the coupons refer to one tape input. With a node for each coupon, the
    // adjoint read from the first one would hold just that coupon's share, 500,000 rather than
    // 2,000,000.
    EXPECT_EQ(c->rate.rate().node(), coupons.front()->rate.rate().node());
    total += *c->amount();
  }
  EXPECT_DOUBLE_EQ(total.value(), amounts(plain.legs()[0]));
  // The backward sweep has to run before the adjoint is read: it carries the derivative of the
  // summed amounts back to the shared rate node.
  ASSERT_TRUE(total.backward_to_mark());
  EXPECT_NEAR(ad::plain_value(*coupons.front()->rate.rate().adjoint()), (up - down) / (2 * h), 1e-3);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments
