/*
 * Checks the floating-rate note builder, from required inputs and defaults to the schedule, spread
 * and amounts of its leg. The tests share one table of required inputs, which fills either number
 * type, and override single settings. Coupons leave the builder without a fixing, so a test that
 * wants amounts first sets one on the whole leg. Schedules and amounts are compared with
 * independently computed dates and Act/360 fractions.
 */
#include <gtest/gtest.h>

#include "ad/dual.hpp"
#include "instruments/fixedincome/makefloatingratenote.hpp"
#include "instruments/product_testing.hpp"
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
using utils::ErrorKind;

// There is no rate among the inputs; the forward index takes its place. The maturity, 12 July
// 2027, lies two days past three whole years from the start, which gives the default schedule a
// short last period. The order of the entries must match the order of the builder's checks.
template <class T>
std::vector<testing::RequiredInput<MakeFloatingRateNote<T>>> required_inputs() {
  return {
      {"Notional", [](auto& b) { b.with_notional(100.0); }},
      {"Start date", [](auto& b) { b.with_start_date(d(2024, 7, 10)); }},
      {"Maturity date", [](auto& b) { b.with_maturity_date(d(2027, 7, 12)); }},
      {"Currency", [](auto& b) { b.with_currency(Currency::EUR); }},
      {"Forward index", [](auto& b) { b.with_forward_index(MarketIndex::Kind::EURIBOR3m); }},
      {"Identifier", [](auto& b) { b.with_identifier("FRN 2027"); }},
  };
}

TEST(MakeFloatingRateNote, RequiredInputsInOrderInBothNumberTypes) {
  testing::expect_required_in_order(required_inputs<double>(), [](auto& b) { b.with_spread(0.0085); });
  testing::expect_required_in_order(required_inputs<Dual>(), [](auto& b) { b.with_units(1.0); });
}

TEST(MakeFloatingRateNote, RefusesANotionalThatIsNotFinite) {
  testing::expect_non_finite_refused(required_inputs<double>(), [](auto& b, double x) { b.with_notional(x); },
                                     "Floating-rate note notional");
}

TEST(MakeFloatingRateNote, Defaults) {
  const FloatingRateNote<double> note = *testing::filled(required_inputs<double>()).build();
  EXPECT_EQ(note.identifier(), "FRN 2027");
  EXPECT_EQ(note.forward_index(), MarketIndex(MarketIndex::Kind::EURIBOR3m));
  EXPECT_FALSE(note.discount_index().has_value());
  EXPECT_EQ(note.units(), 100.0);
  EXPECT_EQ(note.currency(), Currency::EUR);
  const Leg<double>& leg = note.leg();
  EXPECT_EQ(leg.side(), Side::LongReceive);
  EXPECT_EQ(leg.asset_class(), AssetClass::FixedIncome);
  EXPECT_EQ(leg.forward_index(), note.forward_index());
  EXPECT_EQ(testing::coupon_dates(leg).size(), 13u);  // quarterly, rolled forward to a two-day last stub
  // A new coupon has zero spread and an empty fixing, which stays empty until it is set from
  // outside.
  for (const auto* c : testing::all_of<FloatingRateCoupon<double>>(leg)) {
    EXPECT_EQ(c->spread(), 0.0);
    EXPECT_FALSE(c->fixing().has_value());
  }
  testing::expect_exchange(leg, 100.0, d(2024, 7, 10), d(2027, 7, 12));

  // A level payment can be worked out only from a known rate, which floating coupons lack when the
  // note is built, so build() must refuse this structure.
  testing::expect_error(
      testing::filled(required_inputs<double>()).with_payment_structure(PaymentStructure::EqualPayments).build(),
      ErrorKind::InvalidValue, "Equal payments structure is not compatible with floating rate leg");
}

// A 3Y note paying EURIBOR 3M + 85bp quarterly on TARGET, modified following.
TEST(MakeFloatingRateNote, ThreeYearNoteWithSpread) {
  const Calendar target = time::TARGET();
  // Moving the maturity from 12 to 10 July 2027 leaves twelve whole quarters and no stub, so
  // Backward generation gives the same dates as counting from the start.
  const auto note = testing::filled(required_inputs<double>())
                        .with_maturity_date(d(2027, 7, 10))
                        .with_spread(0.0085)
                        .with_payment_frequency(Frequency::Quarterly)
                        .with_calendar(target)
                        .with_business_day_convention(BusinessDayConvention::ModifiedFollowing)
                        .with_date_generation_rule(DateGenerationRule::Backward)
                        .with_discount_index(MarketIndex::Kind::ESTR)
                        .with_side(Side::PayShort)
                        .with_units(1.0)
                        .build();
  ASSERT_TRUE(note) << note.error().to_string();
  const auto dates = testing::regular_dates(target, d(2024, 7, 10), 3, 12);
  // 2027-07-10 is a Saturday: the termination date stays, the regular dates roll.
  std::vector<time::Date> expected = dates;
  // Only the last entry is put back by hand; the earlier dates keep their calendar roll.
  expected.back() = d(2027, 7, 10);
  EXPECT_EQ(testing::accrual_dates(note->leg()), expected);
  // Two entries are pinned to literal dates, so a mistake in the date helper would not pass
  // unnoticed by agreeing with itself.
  EXPECT_EQ(expected[2], d(2025, 1, 10));
  EXPECT_EQ(expected[4], d(2025, 7, 10));
  // Must come before amount() is read, because the coupons have no fixing until then.
  testing::fix_all(note->leg(), 0.0362);
  const auto coupons = testing::all_of<FloatingRateCoupon<double>>(note->leg());
  for (std::size_t i = 0; i < coupons.size(); ++i) {
    EXPECT_EQ(coupons[i]->spread(), 0.0085);
    EXPECT_EQ(coupons[i]->payment_date(), expected[i + 1]);
    // The spread is added to the fixing before accrual. The first period, 10 July to 10 October
    // 2024, has 92 days and pays 0.0447 × 100 × 92 / 360, about 1.1423.
    EXPECT_NEAR(*coupons[i]->amount(), (0.0362 + 0.0085) * 100.0 * testing::actual360(expected[i], expected[i + 1]),
                1e-12);
  }
  EXPECT_EQ(note->leg().side(), Side::PayShort);
  EXPECT_EQ(note->discount_index(), MarketIndex(MarketIndex::Kind::ESTR));
  EXPECT_EQ(note->leg().discount_index(), MarketIndex(MarketIndex::Kind::ESTR));
  EXPECT_EQ(note->units(), 1.0);

  // A first coupon date makes a short first period.
  const auto stub = *testing::filled(required_inputs<double>()).with_first_coupon_date(d(2024, 9, 10)).build();
  // The period from 10 July to 10 September is two months, where a regular quarter would have
  // ended in October.
  EXPECT_EQ(testing::coupon_dates(stub.leg()).front().end, d(2024, 9, 10));
}

// Compares schedule, notional and spread, not amounts, since no fixing is set in either note. The
// Dual spread is unwrapped with value() and must equal the plain one exactly.
TEST(MakeFloatingRateNote, PlainAndDualBuildsAgree) {
  const auto plain = *testing::filled(required_inputs<double>()).with_spread(0.0085).build();
  const auto dual = *testing::filled(required_inputs<Dual>()).with_spread(0.0085).build();
  EXPECT_EQ(testing::accrual_dates(plain.leg()), testing::accrual_dates(dual.leg()));
  const auto p = testing::all_of<FloatingRateCoupon<double>>(plain.leg());
  const auto q = testing::all_of<FloatingRateCoupon<Dual>>(dual.leg());
  ASSERT_EQ(p.size(), q.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i]->notional(), q[i]->notional());
    EXPECT_EQ(p[i]->spread(), q[i]->spread().value());
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments
