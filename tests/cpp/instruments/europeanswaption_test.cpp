/*
 * Checks the swaption builder and the swap it creates inside each swaption. A shared template
 * fills a one-year into five-year euro swaption, and the tests build it as it is, with a later
 * start or in the Dual type, then compare the underlying's legs with dates generated separately.
 * The strike becomes the fixed rate of the underlying. The payer or receiver choice stays on the
 * swaption and does not alter the sides of the underlying's legs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ad/dual.hpp"
#include "instruments/product_testing.hpp"
#include "instruments/rates/makeeuropeanswaption.hpp"
#include "time/calendars/target.hpp"

namespace jorvane::instruments::testing {
namespace {
namespace JORVANE_THIS_FILE {

using currencies::Currency;
using indices::MarketIndex;
using time::Frequency;

const rates::RateDefinition kAnnual30360{time::DayCounter::Thirty360, rates::Compounding::Compounded,
                                         Frequency::Annual};

// A 1Y into 5Y EUR swaption: annual 30/360 fixed against EURIBOR 6M on TARGET.
template <class T>
MakeSwaption<T> one_by_five() {
  // No start date is set, so the underlying begins on the expiry, 2026-01-15. The swap tenor date
  // is the day the underlying ends, not a length, which makes the swap five years long. The
  // notional of 1.0 keeps coupon amounts equal to rate times year fraction.
  MakeSwaption<T> b;
  b.with_strike(0.025)
      .with_expiry_date(d(2026, 1, 15))
      .with_identifier("SWPN1")
      .with_market_index(MarketIndex::Kind::EURIBOR6m)
      .with_currency(Currency::EUR)
      .with_swap_tenor_date(d(2031, 1, 15))
      .with_notional(1.0)
      .with_rate_definition(kAnnual30360)
      .with_fixed_leg_frequency(Frequency::Annual)
      .with_floating_leg_frequency(Frequency::Semiannual)
      .with_calendar(time::TARGET())
      .with_business_day_convention(time::BusinessDayConvention::ModifiedFollowing);
  return b;
}

TEST(EuropeanSwaption, RequiredInputsInOrder) {
  using B = MakeSwaption<double>;
  // The last entry sets the rate definition along with the notional, so a builder filled from the
  // whole list has both. The separate builder below leaves the rate definition out and must be
  // refused under that name.
  expect_required_in_order<B>(
      {
          {"Strike", [](B& b) { b.with_strike(0.03); }},
          {"Expiry", [](B& b) { b.with_expiry_date(d(2026, 1, 15)); }},
          {"Identifier", [](B& b) { b.with_identifier("S"); }},
          {"Market index", [](B& b) { b.with_market_index(MarketIndex::Kind::SOFR); }},
          {"Currency", [](B& b) { b.with_currency(Currency::USD); }},
          {"Swap tenor date", [](B& b) { b.with_swap_tenor_date(d(2028, 1, 18)); }},
          {"Notional", [](B& b) { b.with_notional(1.0).with_rate_definition(kAnnual30360); }},
      });
  MakeSwaption<double> plain;
  plain.with_strike(0.03).with_expiry_date(d(2026, 1, 15)).with_identifier("S")
      .with_market_index(MarketIndex::Kind::SOFR).with_currency(Currency::USD).with_swap_tenor_date(d(2028, 1, 18))
      .with_notional(1.0);
  expect_error(std::move(plain).build(), utils::ErrorKind::ValueNotSet, "Rate definition");
}

TEST(EuropeanSwaption, UnderlyingFromExpiryToTheTenorDate) {
  const auto swaption = one_by_five<double>().build();
  ASSERT_TRUE(swaption.has_value()) << swaption.error().to_string();
  const time::Calendar target = time::TARGET();
  const Swap<double>& swap = swaption->underlying();
  EXPECT_EQ(swap.identifier(), "SWPN1_underlying");
  const Leg<double>& fixed = swap.legs()[0];
  const Leg<double>& floating = swap.legs()[1];
  // 2028-01-15 is a Saturday, 2028-07-15 a Saturday and 2029-07-15 a Sunday.
  const std::vector<Date> fixed_dates = regular_dates(target, d(2026, 1, 15), 12, 5);
  // The third date moves from Saturday the 15th to Monday the 17th, which makes the periods on
  // either side of it unequal.
  EXPECT_EQ(fixed_dates[2], d(2028, 1, 17));
  EXPECT_EQ(accrual_dates(fixed), fixed_dates);
  EXPECT_EQ(accrual_dates(floating), regular_dates(target, d(2026, 1, 15), 6, 10));
  const auto coupons = all_of<FixedRateCoupon<double>>(fixed);
  ASSERT_EQ(coupons.size(), 5u);
  // The uneven periods show in the amounts. From 2027-01-15 to 2028-01-17 the 30/360 count is 362
  // days, so the coupon is 0.025 * 362/360, about 0.025139. The next one has 358 days and pays
  // about 0.024861.
  for (std::size_t i = 0; i < coupons.size(); ++i) {
    EXPECT_NEAR(*coupons[i]->amount(), 0.025 * thirty360(fixed_dates[i], fixed_dates[i + 1]), 1e-15);
  }
  for (const auto* c : all_of<FloatingRateCoupon<double>>(floating)) EXPECT_EQ(c->spread(), 0.0);
  EXPECT_EQ(fixed.side(), core::Side::LongReceive);
  EXPECT_EQ(floating.side(), core::Side::PayShort);
  // The underlying exchanges its notional at the start and at the end, so its legs carry more than
  // coupons.
  expect_exchange(fixed, 1.0, d(2026, 1, 15), d(2031, 1, 15));

  // Payer is the default type, yet the fixed leg above is on the receiving side. The direction of
  // the option therefore has to be read from swaption_type() and not from the legs.
  EXPECT_EQ(swaption->swaption_type(), SwaptionType::Payer);
  EXPECT_EQ(swaption->strike(), 0.025);
  EXPECT_EQ(swaption->expiry_date(), d(2026, 1, 15));
  EXPECT_EQ(swaption->identifier(), "SWPN1");
  EXPECT_EQ(swaption->asset_class(), core::AssetClass::InterestRate);
  EXPECT_EQ(swaption->discount_index(), MarketIndex(MarketIndex::Kind::EURIBOR6m));
  EXPECT_EQ(swaption->currency(), Currency::EUR);
}

TEST(EuropeanSwaption, ForwardStartAndReceiver) {
  // The second call to with_swap_tenor_date replaces the value set by the template. The start date
  // moves the underlying to 2026-01-19 and leaves the expiry on 2026-01-15.
  const auto swaption = one_by_five<double>()
                            .with_start_date(d(2026, 1, 19))
                            .with_swap_tenor_date(d(2029, 1, 19))
                            .with_swaption_type(SwaptionType::Receiver)
                            .build();
  ASSERT_TRUE(swaption.has_value()) << swaption.error().to_string();
  EXPECT_EQ(swaption->swaption_type(), SwaptionType::Receiver);
  EXPECT_EQ(swaption->expiry_date(), d(2026, 1, 15));
  // The underlying's own side stays the swap builder's default.
  EXPECT_EQ(swaption->underlying().legs()[0].side(), core::Side::LongReceive);
  EXPECT_EQ(accrual_dates(swaption->underlying().legs()[0]),
            (std::vector<Date>{d(2026, 1, 19), d(2027, 1, 19), d(2028, 1, 19), d(2029, 1, 19)}));
}

// The derived class gives these tests a suite name of their own, as GoogleTest takes it from the
// fixture named in TEST_F.
class EuropeanSwaptionRecording : public Recording {};

TEST_F(EuropeanSwaptionRecording, DualFormMatchesThePlainOne) {
  // Read before the Dual build, so that the growth measured afterwards comes from that build.
  const std::size_t before = tape_length();
  const auto dual = one_by_five<ad::Dual>().build();
  ASSERT_TRUE(dual.has_value()) << dual.error().to_string();
  EXPECT_GT(tape_length(), before);  // the strike became the fixed rate's tape input
  const auto plain = one_by_five<double>().build();
  ASSERT_TRUE(plain.has_value());
  for (std::size_t leg = 0; leg < 2; ++leg) {
    EXPECT_EQ(accrual_dates(dual->underlying().legs()[leg]), accrual_dates(plain->underlying().legs()[leg]));
  }
  EXPECT_EQ(dual->strike(), plain->strike());
  // With just the strike set, the error must name the expiry, the second required input, so the
  // Dual builder asks in the same order as the plain one.
  MakeSwaption<ad::Dual> missing;
  missing.with_strike(0.01);
  expect_error(std::move(missing).build(), utils::ErrorKind::ValueNotSet, "Expiry");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments::testing
