/*
 * Checks the builders of fixed-float and float-float cross-currency swaps, in plain doubles and in
 * the Dual type that records on a tape. Two lists of labelled setters describe what each builder
 * requires, and most tests fill a builder from such a list, override what they care about and look
 * at the two legs. The first leg is the domestic one and the second the foreign one, each with its
 * own notional, currency and opposite side. Floating coupons have to be fixed before their amounts
 * are compared.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ad/dual.hpp"
#include "instruments/product_testing.hpp"
#include "instruments/rates/makefixfloatcrosscurrencyswap.hpp"
#include "instruments/rates/makefloatfloatcrosscurrencyswap.hpp"
#include "time/calendars/jointcalendar.hpp"
#include "time/calendars/target.hpp"
#include "time/calendars/unitedstates.hpp"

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

using testing::annual_30_360;

// Each entry pairs the name reported when the input is absent with the setter that supplies it.
// The order of the entries is part of the test, because the builder must ask for them in this
// sequence. The generic lambdas accept the builder for either number type, so double and Dual
// share one list. The maturity lies two days past a whole three years, which produces the short
// last coupons checked further down.
template <class T>
std::vector<testing::RequiredInput<MakeFixFloatCrossCurrencySwap<T>>> fix_float_inputs() {
  return {
      {"Start date", [](auto& b) { b.with_start_date(d(2024, 9, 18)); }},
      {"Maturity date", [](auto& b) { b.with_maturity_date(d(2027, 9, 20)); }},
      {"Domestic notional", [](auto& b) { b.with_domestic_notional(10e6); }},
      {"Foreign notional", [](auto& b) { b.with_foreign_notional(11.1e6); }},
      {"Fixed rate", [](auto& b) { b.with_fixed_rate(0.025); }},
      {"Rate definition", [](auto& b) { b.with_rate_definition(annual_30_360); }},
      {"Domestic currency", [](auto& b) { b.with_domestic_currency(Currency::EUR); }},
      {"Foreign currency", [](auto& b) { b.with_foreign_currency(Currency::USD); }},
      {"Foreign market index", [](auto& b) { b.with_floating_index(MarketIndex::Kind::TermSOFR3m); }},
      {"Identifier", [](auto& b) { b.with_identifier("EURUSD fix-float"); }},
  };
}

// Works like the fixed-float list, but with no fixed rate or rate definition, and with a market
// index for each leg. The spreads are left out because they are optional: the defaults test builds
// from this list and finds them at zero.
template <class T>
std::vector<testing::RequiredInput<MakeFloatFloatCrossCurrencySwap<T>>> float_float_inputs() {
  return {
      {"Start date", [](auto& b) { b.with_start_date(d(2024, 9, 18)); }},
      {"Maturity date", [](auto& b) { b.with_maturity_date(d(2029, 9, 18)); }},
      {"Domestic notional", [](auto& b) { b.with_domestic_notional(10e6); }},
      {"Foreign notional", [](auto& b) { b.with_foreign_notional(11.1e6); }},
      {"Domestic currency", [](auto& b) { b.with_domestic_currency(Currency::EUR); }},
      {"Foreign currency", [](auto& b) { b.with_foreign_currency(Currency::USD); }},
      {"Domestic market index", [](auto& b) { b.with_domestic_market_index(MarketIndex::Kind::EURIBOR3m); }},
      {"Foreign market index", [](auto& b) { b.with_foreign_market_index(MarketIndex::Kind::TermSOFR3m); }},
      {"Identifier", [](auto& b) { b.with_identifier("EURUSD basis"); }},
  };
}

// The second argument sets an input that is not in the list: a spread or a side. The defaults test
// builds without these, so they must not turn up among the required names.
TEST(CrossCurrencySwapBuilders, RequiredInputsInOrderInBothNumberTypes) {
  testing::expect_required_in_order(fix_float_inputs<double>(), [](auto& b) { b.with_spread(0.001); });
  testing::expect_required_in_order(fix_float_inputs<Dual>(), [](auto& b) { b.with_side(Side::PayShort); });
  testing::expect_required_in_order(float_float_inputs<double>(), [](auto& b) { b.with_domestic_spread(0.001); });
  testing::expect_required_in_order(float_float_inputs<Dual>(), [](auto& b) { b.with_foreign_spread(0.001); });
}

TEST(CrossCurrencySwapBuilders, RefuseNotionalsThatAreNotFinite) {
  // The notional is a parameter, so the helper can put its own non-finite values through the
  // setter. The domestic notional is tried on the fixed-float builder and the foreign one on the
  // float-float builder.
  const auto domestic = [](auto& b, double x) { b.with_domestic_notional(x); };
  const auto foreign = [](auto& b, double x) { b.with_foreign_notional(x); };
  testing::expect_non_finite_refused(fix_float_inputs<double>(), domestic, "Cross-currency swap domestic notional");
  testing::expect_non_finite_refused(float_float_inputs<double>(), foreign, "Cross-currency swap foreign notional");
}

TEST(CrossCurrencySwapBuilders, FixFloatDefaultsAndSides) {
  const auto swap = *testing::filled(fix_float_inputs<double>()).build();
  EXPECT_EQ(swap.identifier(), "EURUSD fix-float");
  EXPECT_EQ(swap.floating_index(), MarketIndex(MarketIndex::Kind::TermSOFR3m));
  EXPECT_EQ(swap.domestic_currency(), Currency::EUR);
  EXPECT_EQ(swap.foreign_currency(), Currency::USD);
  // The bindings follow the order of the legs, fixed first and floating second. The rest of the
  // test relies on that order, as do the checks on legs()[0] and legs()[1] at its end.
  const auto& [fixed, floating] = swap.legs();
  EXPECT_TRUE(fixed.rate().has_value());
  EXPECT_EQ(fixed.side(), Side::LongReceive);
  EXPECT_EQ(fixed.currency(), Currency::EUR);
  EXPECT_EQ(testing::coupon_dates(fixed).size(), 7u);  // semiannual, rolled forward to a two-day last stub
  EXPECT_EQ(floating.forward_index(), MarketIndex(MarketIndex::Kind::TermSOFR3m));
  EXPECT_EQ(floating.side(), Side::PayShort);
  EXPECT_EQ(floating.currency(), Currency::USD);
  // Three years from 2024-09-18 hold six half-years or twelve quarters, and the two days from
  // 2027-09-18 to 2027-09-20 add one more period to each leg, which gives 7 and 13.
  EXPECT_EQ(testing::coupon_dates(floating).size(), 13u);  // quarterly, the same stub
  for (const auto* c : testing::all_of<FloatingRateCoupon<double>>(floating)) EXPECT_EQ(c->spread(), 0.0);
  EXPECT_EQ(fixed.asset_class(), AssetClass::Fx);
  EXPECT_EQ(floating.asset_class(), AssetClass::Fx);
  testing::expect_exchange(fixed, 10e6, d(2024, 9, 18), d(2027, 9, 20));
  testing::expect_exchange(floating, 11.1e6, d(2024, 9, 18), d(2027, 9, 20));

  // The side given to the builder is that of the fixed leg, and the floating leg takes the
  // opposite one. Without a side, the fixed leg receives.
  const auto payer = *testing::filled(fix_float_inputs<double>()).with_side(Side::PayShort).build();
  EXPECT_EQ(payer.legs()[0].side(), Side::PayShort);
  EXPECT_EQ(payer.legs()[1].side(), Side::LongReceive);
}

TEST(CrossCurrencySwapBuilders, FloatFloatDefaultsAndFirstLegError) {
  const auto swap = *testing::filled(float_float_inputs<double>()).build();
  const auto& [domestic, foreign] = swap.legs();
  EXPECT_EQ(swap.domestic_market_index(), MarketIndex(MarketIndex::Kind::EURIBOR3m));
  EXPECT_EQ(swap.foreign_market_index(), MarketIndex(MarketIndex::Kind::TermSOFR3m));
  EXPECT_EQ(domestic.side(), Side::LongReceive);
  EXPECT_EQ(foreign.side(), Side::PayShort);
  // Five whole years of quarters make 20 coupons on each leg, with no stub, since 2029-09-18 falls
  // on the same day of the month as the start.
  for (const auto* leg : {&domestic, &foreign}) {
    EXPECT_EQ(testing::coupon_dates(*leg).size(), 20u);
    for (const auto* c : testing::all_of<FloatingRateCoupon<double>>(*leg)) EXPECT_EQ(c->spread(), 0.0);
  }
  // A leg's refusal passes unchanged, whichever leg it is.
  const auto bad_domestic = testing::filled(float_float_inputs<double>()).with_domestic_spread(std::nan("")).build();
  // Each build has one bad spread and is otherwise complete, so the error can come from that leg
  // alone. The message names no leg, hence one expected text for both.
  const auto bad_foreign = testing::filled(float_float_inputs<double>()).with_foreign_spread(std::nan("")).build();
  for (const auto* bad : {&bad_domestic, &bad_foreign}) {
    testing::expect_error(*bad, utils::ErrorKind::InvalidValue, "Coupon rates and spreads must be finite");
  }
}

// EUR 3M EURIBOR less 15bp against USD 3M term SOFR over five years with
// both notionals exchanged, on the joint TARGET and SOFR calendar.
TEST(CrossCurrencySwapBuilders, EurUsdFloatFloatWithExchangesAndResets) {
  const Calendar joint = *time::JointCalendar::create(
      {time::TARGET(), time::UnitedStates(time::UnitedStates::Market::Sofr)}, time::JointCalendarRule::JoinHolidays);
  // The two notionals differ so that a leg built with the other's amount would fail the exchange
  // and coupon checks.
  const double eur = 10'000'000.0;
  const double usd = 10'850'000.0;
  const auto swap = MakeFloatFloatCrossCurrencySwap<double>()
                        .with_identifier("EURUSD 5Y")
                        .with_start_date(d(2024, 9, 18))
                        .with_maturity_date(d(2029, 9, 18))
                        .with_domestic_notional(eur)
                        .with_foreign_notional(usd)
                        .with_domestic_spread(-0.0015)
                        .with_domestic_currency(Currency::EUR)
                        .with_foreign_currency(Currency::USD)
                        .with_domestic_market_index(MarketIndex::Kind::EURIBOR3m)
                        .with_foreign_market_index(MarketIndex::Kind::TermSOFR3m)
                        .with_side(Side::PayShort)
                        .with_calendar(joint)
                        .with_business_day_convention(BusinessDayConvention::ModifiedFollowing)
                        .with_date_generation_rule(DateGenerationRule::Backward)
                        .build();
  ASSERT_TRUE(swap) << swap.error().to_string();
  const auto& [domestic, foreign] = swap->legs();
  // Twenty steps of three months give 21 dates. Both legs must match them, and the coupon loop
  // below reads dates[i + 1] up to dates[20].
  const auto dates = testing::regular_dates(joint, d(2024, 9, 18), 3, 20);
  EXPECT_EQ(testing::accrual_dates(domestic), dates);
  EXPECT_EQ(testing::accrual_dates(foreign), dates);
  // Each leg exchanges its own notional in its own currency.
  testing::expect_exchange(domestic, eur, d(2024, 9, 18), d(2029, 9, 18));
  testing::expect_exchange(foreign, usd, d(2024, 9, 18), d(2029, 9, 18));
  EXPECT_EQ(domestic.currency(), Currency::EUR);
  EXPECT_EQ(foreign.currency(), Currency::USD);
  EXPECT_EQ(domestic.side(), Side::PayShort);
  EXPECT_EQ(foreign.side(), Side::LongReceive);

  // Each coupon resets on its own index.
  testing::fix_all(domestic, 0.0345);
  // The legs are fixed at different rates, so a coupon that took the other leg's fixing would show
  // in its amount. This has to come before the amounts are read, as a floating amount depends on
  // its fixing.
  testing::fix_all(foreign, 0.0480);
  const auto eur_coupons = testing::all_of<FloatingRateCoupon<double>>(domestic);
  const auto usd_coupons = testing::all_of<FloatingRateCoupon<double>>(foreign);
  ASSERT_EQ(eur_coupons.size(), 20u);
  ASSERT_EQ(usd_coupons.size(), 20u);
  // For the first period, 2024-09-18 to 2024-12-18, tau is 91/360. The euro coupon is (0.0345 -
  // 0.0015) * 10,000,000 * 91/360, about 83,416.67, and the dollar coupon is 0.0480 * 10,850,000 *
  // 91/360, about 131,646.67.
  for (std::size_t i = 0; i < 20; ++i) {
    const double tau = testing::actual360(dates[i], dates[i + 1]);
    EXPECT_EQ(eur_coupons[i]->market_index(), MarketIndex(MarketIndex::Kind::EURIBOR3m));
    EXPECT_EQ(usd_coupons[i]->market_index(), MarketIndex(MarketIndex::Kind::TermSOFR3m));
    EXPECT_NEAR(*eur_coupons[i]->amount(), (0.0345 - 0.0015) * eur * tau, 1e-6) << i;
    EXPECT_NEAR(*usd_coupons[i]->amount(), 0.0480 * usd * tau, 1e-6) << i;
  }
}

using CrossCurrencyRecording = testing::Recording;

// The fixed-float Dual build matches the plain one and makes its fixed rate
// a tape input.
TEST_F(CrossCurrencyRecording, DualBuildsMatchPlainBuilds) {
  const auto plain = *testing::filled(fix_float_inputs<double>()).build();
  const auto dual = *testing::filled(fix_float_inputs<Dual>()).build();
  const auto plain_fixed = testing::all_of<FixedRateCoupon<double>>(plain.legs()[0]);
  const auto dual_fixed = testing::all_of<FixedRateCoupon<Dual>>(dual.legs()[0]);
  // The sizes are asserted before the loop because it indexes both vectors by the plain one's
  // length.
  ASSERT_EQ(plain_fixed.size(), dual_fixed.size());
  for (std::size_t i = 0; i < plain_fixed.size(); ++i) {
    EXPECT_EQ(plain_fixed[i]->payment_date, dual_fixed[i]->payment_date);
    // Equality is exact here: the recording type must not change the computed value, even in the
    // last digit.
    EXPECT_EQ(*plain_fixed[i]->amount(), dual_fixed[i]->amount()->value());
    // A node on the coupon's rate shows that the rate is on the tape, so sensitivities to it can
    // be taken.
    EXPECT_TRUE(dual_fixed[i]->rate.rate().has_node());
  }
  // The fixed coupons were compared one by one above, while the floating leg is compared by its
  // accrual dates.
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(testing::accrual_dates(plain.legs()[k]), testing::accrual_dates(dual.legs()[k]));
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments
