/*
 * Builds legs with MakeLeg and checks the cashflows, dates and errors that come out, along with
 * the notional profiles, the coupon builders and the discount policies that take a leg. The
 * helpers stack: base() fills in what the legs share, fixed() and floating() add a rate or a
 * spread with an index, and as<M>() reads one cashflow as a concrete type. Many checks address
 * cashflows by position, so they depend on the order in which each payment structure lays them
 * out. The last tests repeat legs with Dual numbers and compare values and derivatives with the
 * plain double legs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ad/scalar.hpp"
#include "instruments/cashflows/cashflows_support.hpp"
#include "core/collateral.hpp"
#include "instruments/cashflows/makeleg.hpp"
#include "math/sensitivity_check.hpp"

namespace jorvane::instruments {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;
using core::AssetClass;
using core::Side;
using currencies::Currency;
using indices::MarketIndex;
using rates::Compounding;
using rates::InterestRate;
using testing::d;
using testing::expect_error;
using time::Date;
using time::DayCounter;
using time::Frequency;
using utils::ErrorKind;

// Sets no rate type, so a Bullet leg from base() alone is refused while a Zero leg builds. Two
// years of semiannual payments give four periods, the count behind the sizes and indices used
// below.
template <class T = double>
MakeLeg<T> base(PaymentStructure structure = PaymentStructure::Bullet) {
  return MakeLeg<T>()
      .with_payment_structure(structure)
      .with_payment_frequency(Frequency::Semiannual)
      .with_side(Side::LongReceive)
      .with_currency(Currency::USD)
      .with_asset_class(AssetClass::FixedIncome)
      .with_start_date(d(2025, 1, 15))
      .with_end_date(d(2027, 1, 15))
      .with_notional(100.0);
}

MakeLeg<double> fixed(PaymentStructure structure = PaymentStructure::Bullet, double r = 0.05,
                      DayCounter dc = DayCounter::Thirty360, Compounding c = Compounding::Simple) {
  return base(structure).with_rate_type(RateType::Fixed).with_rate(InterestRate<double>(r, dc, c, Frequency::Annual));
}

// Carries no strike, so its coupons are plain floating ones; adding a caplet or floorlet strike
// turns them into option-embedded coupons.
MakeLeg<double> floating(PaymentStructure structure = PaymentStructure::Bullet) {
  return base(structure)
      .with_rate_type(RateType::Floating)
      .with_spread(0.01)
      .with_forward_index(MarketIndex::Kind::EURIBOR6m);
}

// The reference points into the cashflow it was given, so the leg must outlive it; callers keep
// the leg in a named variable. The label in the failure message tells which type was found
// instead.
template <class M>
const M& as(const CashflowType<double>& cf) {
  const M* m = cf.get_if<M>();
  EXPECT_NE(m, nullptr) << cf.label();
  return *m;
}

// Each build reports the first input it misses, so adding one input at a time walks through the
// order of the checks. Building from a copy of b leaves b whole for the next step.
TEST(MakeLeg, RequiredInputsInOrder) {
  expect_error(MakeLeg<double>().build(), ErrorKind::ValueNotSet, "Structure");
  expect_error(MakeLeg<double>().with_payment_structure(PaymentStructure::Bullet).build(), ErrorKind::ValueNotSet,
               "Payment frequency");
  // An Other leg asks for its dated amounts where the scheduled structures ask for dates, notional
  // and rate.
  auto b = MakeLeg<double>().with_payment_structure(PaymentStructure::Other).with_payment_frequency(Frequency::Annual);
  expect_error(MakeLeg<double>(b).build(), ErrorKind::ValueNotSet, "Side");
  b.with_side(Side::PayShort);
  expect_error(MakeLeg<double>(b).build(), ErrorKind::ValueNotSet, "Currency");
  b.with_currency(Currency::EUR);
  expect_error(MakeLeg<double>(b).build(), ErrorKind::ValueNotSet, "Disbursements");
  // An empty list counts as set: the next error is about the redemptions, no longer the
  // disbursements.
  b.with_disbursements({});
  expect_error(MakeLeg<double>(b).build(), ErrorKind::ValueNotSet, "Redemptions");

  // base() has everything up to the rate type, so these two errors come after the ones above for a
  // scheduled leg.
  expect_error(base().build(), ErrorKind::ValueNotSet, "Rate type");
  expect_error(base().with_rate_type(RateType::Fixed).build(), ErrorKind::ValueNotSet, "Rate");
}

TEST(MakeLeg, ChecksOfScheduleBasedStructures) {
  auto no_start = MakeLeg<double>()
                      .with_payment_structure(PaymentStructure::Bullet)
                      .with_payment_frequency(Frequency::Annual)
                      .with_side(Side::LongReceive)
                      .with_currency(Currency::USD)
                      .with_rate_type(RateType::Fixed);
  // The rate is missing here too, so this also shows that the start date is checked before it.
  expect_error(MakeLeg<double>(no_start).build(), ErrorKind::ValueNotSet, "Start date");
  // Strikes on a fixed leg are refused before any date is looked at.
  expect_error(MakeLeg<double>(no_start).with_caplet_strike(0.05).build(), ErrorKind::InvalidValue,
               "Caplet and floorlet strikes should not be set for fixed rate leg");
  expect_error(floating(PaymentStructure::EqualPayments).build(), ErrorKind::InvalidValue,
               "Equal payments structure is not compatible with floating rate leg");
  // With a start date but neither an end date nor a tenor, the error names the tenor. The still
  // missing rate is not reached.
  MakeLeg<double> tenorless = no_start;
  expect_error(std::move(tenorless).with_start_date(d(2025, 1, 15)).build(), ErrorKind::ValueNotSet, "Tenor");
  // The first coupon date must lie strictly after the start: the same day, 2025-01-15, is already
  // refused.
  expect_error(fixed().with_first_coupon_date(d(2025, 1, 15)).build(), ErrorKind::InvalidValue,
               "First coupon date must be after start date");

  // A missing notional is reported before a missing spread, which comes before the index.
  auto fl = base().with_rate_type(RateType::Floating);
  // Lacks the notional, the spread and the index at once, so the error that comes back shows which
  // is checked first. The variable fl has its notional from base() and shows the next two.
  MakeLeg<double> no_notional = MakeLeg<double>()
                                    .with_payment_structure(PaymentStructure::Bullet)
                                    .with_payment_frequency(Frequency::Annual)
                                    .with_side(Side::LongReceive)
                                    .with_currency(Currency::USD)
                                    .with_rate_type(RateType::Floating)
                                    .with_start_date(d(2025, 1, 15))
                                    .with_tenor(time::Period{1, time::TimeUnit::Years});
  expect_error(MakeLeg<double>(no_notional).build(), ErrorKind::ValueNotSet, "Notional");
  expect_error(MakeLeg<double>(fl).build(), ErrorKind::ValueNotSet, "Spread");
  // A spread of zero counts as set, so the check moves on to the index.
  expect_error(MakeLeg<double>(fl).with_spread(0.0).build(), ErrorKind::ValueNotSet, "Forward Market Index");

  // The schedule builder's own refusal passes through.
  EXPECT_FALSE(fixed().with_end_date(d(2024, 1, 1)).build().has_value());
  // A frequency without a tenor is refused, and so is the bound on the leg's cashflows.
  for (const PaymentStructure structure : {PaymentStructure::Bullet, PaymentStructure::Zero}) {
    // The copy keeps fl reusable for the next structure. Both structures have every other input
    // they need, so the frequency is what stops the build.
    MakeLeg<double> other = fl;
    other.with_spread(0.0)
        .with_forward_index(MarketIndex::Kind::SOFR)
        .with_payment_structure(structure)
        .with_payment_frequency(Frequency::OtherFrequency);
    expect_error(MakeLeg<double>(other).build(), ErrorKind::InvalidValue,
                 "Invalid frequency: OtherFrequency cannot generate a schedule");
    if (structure != PaymentStructure::Zero) {
      expect_error(other.most_cashflows(), ErrorKind::InvalidValue,
                   "Invalid frequency: OtherFrequency cannot generate a schedule");
    }
  }
}

TEST(MakeLeg, FixedBulletLeg) {
  const Leg<double> leg = *fixed().with_leg_index(3).with_discount_index(MarketIndex::Kind::SOFR).build();
  const auto& cfs = leg.cashflows();
  // One disbursement, one redemption and four coupons. A bullet leg puts both notional exchanges
  // first, so its coupons start at index 2.
  ASSERT_EQ(cfs.size(), 6u);
  EXPECT_EQ(as<Disbursement>(cfs[0]).amount, 100.0);
  EXPECT_EQ(as<Disbursement>(cfs[0]).payment_date, d(2025, 1, 15));
  EXPECT_EQ(as<Redemption>(cfs[1]).amount, 100.0);
  EXPECT_EQ(as<Redemption>(cfs[1]).payment_date, d(2027, 1, 15));
  const Date ends[] = {d(2025, 7, 15), d(2026, 1, 15), d(2026, 7, 15), d(2027, 1, 15)};
  for (int i = 0; i < 4; ++i) {
    const auto& c = as<FixedRateCoupon<double>>(cfs[2 + i]);
    EXPECT_EQ(c.notional, 100.0);
    EXPECT_EQ(c.end_accrual_date, ends[i]);
    EXPECT_EQ(c.payment_date, ends[i]);
    // 100 * 0.05 * 180/360 = 2.5; under 30/360 every half year counts 180 days, so the four
    // coupons are equal.
    EXPECT_DOUBLE_EQ(*c.amount(), 2.5);
  }
  // The first date is that of the first coupon payment, not of the disbursement on 2025-01-15.
  // Zero and Other legs, tested below, do start at their disbursement.
  EXPECT_EQ(leg.first_date(), d(2025, 7, 15));
  EXPECT_EQ(leg.last_date(), d(2027, 1, 15));
  EXPECT_TRUE(leg.rate().has_value());
  EXPECT_FALSE(leg.spread().has_value());
  EXPECT_FALSE(leg.forward_index().has_value());
  EXPECT_EQ(leg.leg_index(), 3u);
  EXPECT_EQ(leg.side(), Side::LongReceive);
  EXPECT_EQ(leg.asset_class(), AssetClass::FixedIncome);
  EXPECT_EQ(leg.currency(), Currency::USD);
  EXPECT_EQ(leg.discount_index(), MarketIndex(MarketIndex::Kind::SOFR));

  // The same end date from a tenor; one coupon for a single-payment frequency.
  const Leg<double> by_tenor =
      *fixed().with_end_date(d(2027, 1, 15)).with_tenor(time::Period{2, time::TimeUnit::Years}).build();
  EXPECT_EQ(by_tenor.last_date(), d(2027, 1, 15));
  for (Frequency once : {Frequency::Once, Frequency::NoFrequency}) {
    const Leg<double> single = *fixed().with_payment_frequency(once).build();
    // Disbursement, redemption and a single coupon that accrues from the start date. Neither
    // frequency is an error as a payment frequency, though both are refused as the frequency of a
    // compounded rate.
    ASSERT_EQ(single.cashflows().size(), 3u);
    EXPECT_EQ(as<FixedRateCoupon<double>>(single.cashflows()[2]).start_accrual_date, d(2025, 1, 15));
    // Without with_leg_index the index is 0.
    EXPECT_EQ(single.leg_index(), 0u);
  }
  // A negative notional is carried unchanged.
  const Leg<double> negative = *fixed().with_notional(-100.0).build();
  // The sign stays in the amounts and does not turn the leg's side around.
  EXPECT_EQ(as<Disbursement>(negative.cashflows()[0]).amount, -100.0);
  EXPECT_EQ(as<FixedRateCoupon<double>>(negative.cashflows()[3]).notional, -100.0);
}

// A fixed rate that cannot compound is refused by the build, not priced as
// growing nothing.
TEST(MakeLeg, FixedRateMustCompoundAtLeastOnceAYear) {
  // The frequency under test is the one inside the rate. The payment frequency stays semiannual
  // from base(), so the schedule itself is valid.
  for (const Frequency f : {Frequency::Once, Frequency::NoFrequency}) {
    expect_error(base().with_rate_type(RateType::Fixed)
                     .with_rate(InterestRate<double>(0.05, DayCounter::Actual360, Compounding::Compounded, f))
                     .build(),
                 ErrorKind::InvalidValue,
                 fmt::format("Compounded rates need a frequency of at least one period a year, got {}", time::name(f)));
  }
  // Simple growth has no compounding periods, so the same Once that was refused above is accepted
  // here.
  EXPECT_TRUE(base()
                  .with_rate_type(RateType::Fixed)
                  .with_rate(InterestRate<double>(0.05, DayCounter::Actual360, Compounding::Simple, Frequency::Once))
                  .build()
                  .has_value());
}

TEST(MakeLeg, FloatingAndOptionEmbeddedLegs) {
  const Leg<double> plain = *floating().build();
  EXPECT_TRUE(plain.spread().has_value());
  EXPECT_EQ(plain.forward_index(), MarketIndex(MarketIndex::Kind::EURIBOR6m));
  EXPECT_FALSE(plain.rate().has_value());
  EXPECT_FALSE(plain.discount_index().has_value());
  // Indices 0 and 1 hold the disbursement and the redemption, as in the fixed bullet leg.
  for (std::size_t i = 2; i < plain.cashflows().size(); ++i) {
    EXPECT_EQ(plain.cashflows()[i].label(), "FloatingRateCoupon");
  }

  // Not const, because the loop below writes fixings into the leg's own coupon through the
  // reference.
  Leg<double> floored = *floating().with_floorlet_strike(0.02).build();
  auto& coupon = *floored.cashflows()[2].get_if<OptionEmbeddedCoupon<double>>();
  const double y = DayCounter(DayCounter::Actual360).year_fraction(coupon.start_accrual_date, coupon.end_accrual_date);
  // The floor acts on the fixing before the spread is added. A fixing of 0 is lifted to 0.02 and
  // pays 0.02 + 0.01 = 0.03; a fixing of 0.05 is above the floor and pays 0.05 + 0.01 = 0.06. Both
  // are then scaled by the Actual360 year fraction and the notional of 100.
  for (auto [fixing, paid] : {std::pair{0.0, 0.03}, {0.05, 0.06}}) {
    coupon.fixing = fixing;
    EXPECT_NEAR(*coupon.amount(), paid * y * 100.0, 1e-12) << fixing;
  }
  const Leg<double> capped = *floating().with_caplet_strike(0.04).build();
  EXPECT_EQ(capped.cashflows()[3].label(), "OptionEmbeddedCoupon");
}

TEST(MakeLeg, ZeroAndOtherLegs) {
  // The structure has no coupons, so the build asks for neither a rate nor a spread, and the leg
  // reports none.
  const Leg<double> zero = *base(PaymentStructure::Zero).build();  // no rate type needed
  ASSERT_EQ(zero.cashflows().size(), 2u);
  EXPECT_EQ(as<Disbursement>(zero.cashflows()[0]).payment_date, d(2025, 1, 15));
  EXPECT_EQ(as<Redemption>(zero.cashflows()[1]).payment_date, d(2027, 1, 15));
  EXPECT_EQ(zero.first_date(), d(2025, 1, 15));
  EXPECT_FALSE(zero.rate() || zero.spread() || zero.forward_index());

  // Returns the result unopened, so the same lambda serves the legs that build and those that are
  // refused.
  auto other = [](DatedAmounts disbursements, DatedAmounts redemptions) {
    return MakeLeg<double>()
        .with_payment_structure(PaymentStructure::Other)
        .with_payment_frequency(Frequency::OtherFrequency)  // never passed on
        .with_side(Side::PayShort)
        .with_currency(Currency::EUR)
        .with_disbursements(std::move(disbursements))
        .with_redemptions(std::move(redemptions))
        .build();
  };
  // The redemptions are given latest first and come out in date order. Their sum exceeds the
  // disbursement by 5e-7, which still counts as equal; the excess of 1e-5 in the refused cases
  // below does not.
  const Leg<double> leg = *other({{d(2025, 1, 15), 100.0}}, {{d(2026, 1, 15), 50.0}, {d(2025, 7, 15), 50.0 + 5e-7}});
  EXPECT_EQ(leg.first_date(), d(2025, 1, 15));
  EXPECT_EQ(leg.last_date(), d(2026, 1, 15));
  ASSERT_EQ(leg.cashflows().size(), 3u);
  EXPECT_EQ(leg.cashflows()[0].label(), "Disbursement");
  EXPECT_EQ(as<Redemption>(leg.cashflows()[1]).payment_date, d(2025, 7, 15));
  EXPECT_FALSE(leg.rate() || leg.spread() || leg.forward_index());

  // Two empty lists balance, so the leg builds with no cashflows, and both its dates fall back to
  // 1970-01-01.
  const Leg<double> empty = *other({}, {});
  EXPECT_TRUE(empty.cashflows().empty());
  EXPECT_EQ(empty.first_date(), d(1970, 1, 1));
  EXPECT_EQ(empty.last_date(), d(1970, 1, 1));

  // Amounts of opposite sign match: -100 redeems a disbursement of 100.
  EXPECT_TRUE(other({{d(2025, 1, 15), 100.0}}, {{d(2026, 1, 15), -100.0}}));
  const double third = 1e10 / 3.0;  // three exact thirds do not sum to 1e10 within 1e-6
  EXPECT_TRUE(other({{d(2025, 1, 15), 1e10}},
                    {{d(2026, 1, 15), third}, {d(2027, 1, 15), third}, {d(2028, 1, 15), third}}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaN makes every ordered comparison false, and inf - inf is NaN, so a test that refuses only
  // when the difference exceeds a tolerance would let the last three rows through. The check has
  // to refuse whenever closeness cannot be shown, even for two equal infinities.
  for (const auto& [disbursed, redeemed] :
       {std::pair{DatedAmounts{{d(2025, 1, 15), 100.0}}, DatedAmounts{{d(2026, 1, 15), 50.0}, {d(2027, 1, 1), 50.0 + 1e-5}}},
        {DatedAmounts{{d(2025, 1, 15), 100.0}}, DatedAmounts{{d(2026, 1, 15), nan}}},
        {DatedAmounts{{d(2025, 1, 15), nan}}, DatedAmounts{{d(2026, 1, 15), 100.0}}},
        {DatedAmounts{{d(2025, 1, 15), inf}}, DatedAmounts{{d(2026, 1, 15), inf}}}}) {
    expect_error(other(disbursed, redeemed), ErrorKind::InvalidValue, "Notional and redemption must be equal");
  }
}

TEST(NotionalProfiles, NotionalsVector) {
  // Each entry is the notional outstanding during a period, before that period's redemption: 100 /
  // 4 = 25 comes off between entries, and the last period still carries 25.
  EXPECT_EQ(notionals_vector(4, PaymentStructure::EqualRedemptions, 100.0), (std::vector<double>{100, 75, 50, 25}));
  // The comparison is exact, so the order of rounding matters: the third entry takes the sum of
  // both redemptions off 100 at once instead of subtracting c twice.
  const double c = 100.0 / 3.0;
  EXPECT_EQ(notionals_vector(3, PaymentStructure::EqualRedemptions, 100.0),
            (std::vector<double>{100.0, 100.0 - c, 100.0 - (c + c)}));
  EXPECT_TRUE(notionals_vector(0, PaymentStructure::EqualRedemptions, 100.0).empty());
  // A zero structure has one notional whatever the number of periods.
  EXPECT_EQ(notionals_vector(5, PaymentStructure::Zero, 100.0), std::vector<double>{100.0});
  EXPECT_TRUE(notionals_vector(5, PaymentStructure::Other, 100.0).empty());
  // The equal-payment profile depends on the rate, which this function does not receive, so it
  // returns nothing for it.
  EXPECT_TRUE(notionals_vector(5, PaymentStructure::EqualPayments, 100.0).empty());
  EXPECT_EQ(notionals_vector(2, PaymentStructure::Bullet, 7.0), (std::vector<double>{7.0, 7.0}));
}

TEST(NotionalProfiles, EqualRedemptions) {
  const Leg<double> leg = *fixed(PaymentStructure::EqualRedemptions).build();
  const auto& cfs = leg.cashflows();
  // One disbursement, four coupons, then four redemptions. The coupons start at index 1 here, not
  // at 2 as in a bullet leg, and the redemption of period i sits four places after its coupon.
  ASSERT_EQ(cfs.size(), 9u);
  EXPECT_EQ(cfs[0].label(), "Disbursement");
  const double outstanding[] = {100, 75, 50, 25};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(as<FixedRateCoupon<double>>(cfs[1 + i]).notional, outstanding[i]);
    EXPECT_EQ(as<Redemption>(cfs[5 + i]).amount, 25.0);
    EXPECT_EQ(as<Redemption>(cfs[5 + i]).payment_date, as<FixedRateCoupon<double>>(cfs[1 + i]).payment_date);
  }
}

// Coupon plus redemption of each period, and the redemptions' sum.
struct Annuity {
  // One entry for each period, in date order; the disbursement is not part of it.
  std::vector<double> payments;
  double redeemed = 0.0;
};
// Pairs the i-th coupon with the i-th redemption, which relies on both kinds appearing in period
// order within the leg. Unequal counts are recorded as a failure, and the pairing then stops at
// the shorter list so that it never reads past an end.
Annuity annuity_of(const Leg<double>& leg) {
  Annuity out;
  std::vector<double> coupons;
  std::vector<double> redemptions;
  for (const auto& cf : leg.cashflows()) {
    if (const auto* c = cf.get_if<FixedRateCoupon<double>>()) coupons.push_back(*c->amount());
    if (const auto* r = cf.get_if<Redemption>()) redemptions.push_back(r->amount);
  }
  EXPECT_EQ(coupons.size(), redemptions.size());
  for (std::size_t i = 0; i < coupons.size() && i < redemptions.size(); ++i) {
    out.payments.push_back(coupons[i] + redemptions[i]);
    out.redeemed += redemptions[i];
  }
  return out;
}

TEST(NotionalProfiles, EqualPaymentsIsTheTextbookAnnuity) {
  // 100 at 5% over three years: P = 100 r / (1 - (1 + r)^-3).
  const Leg<double> leg = *fixed(PaymentStructure::EqualPayments)
                               .with_payment_frequency(Frequency::Annual)
                               .with_end_date(d(2028, 1, 15))
                               .build();
  const Annuity a = annuity_of(leg);
  ASSERT_EQ(a.payments.size(), 3u);
  // 5 / (1 - 1.05^-3) = 5 / 0.1361624 = 36.72086. The first payment is 5 of interest and about
  // 31.72 of redemption; later ones hold less interest and more redemption. The closed form
  // applies because each 30/360 year is exactly 1.
  const double textbook = 100.0 * 0.05 / (1.0 - std::pow(1.05, -3.0));
  for (double p : a.payments) EXPECT_NEAR(p, textbook, 1e-12);
  EXPECT_NEAR(a.payments[0], 36.7208564, 1e-7);
  EXPECT_NEAR(a.redeemed, 100.0, 1e-12);
  EXPECT_EQ(as<FixedRateCoupon<double>>(leg.cashflows()[1]).notional, 100.0);
}

TEST(NotionalProfiles, EqualPaymentsLevelUnderEveryCompoundingDayCounterAndStub) {
  for (Compounding compounding : rates::all_compoundings) {
    for (DayCounter dc : {DayCounter::Actual360, DayCounter::Actual365, DayCounter::Thirty360,
                          DayCounter::ActualActual}) {
      for (bool stub : {false, true}) {
        auto builder = fixed(PaymentStructure::EqualPayments, 0.05, dc, compounding)
                           .with_payment_frequency(Frequency::Annual)
                           .with_end_date(d(2028, 1, 15));
        // A first coupon on 2025-04-30 puts a short period in front of the yearly ones, which
        // makes four payments instead of three.
        if (stub) builder.with_first_coupon_date(d(2025, 4, 30));
        const Annuity a = annuity_of(*std::move(builder).build());
        ASSERT_EQ(a.payments.size(), stub ? 4u : 3u);
        // Year fractions differ between periods here, so the textbook formula no longer gives the
        // level. The check is that every payment equals the first, and together with the full
        // redemption below this fixes the profile.
        for (double p : a.payments) EXPECT_NEAR(p, a.payments[0], 1e-12) << rates::name(compounding) << dc.name();
        EXPECT_NEAR(a.redeemed, 100.0, 1e-12) << rates::name(compounding) << dc.name() << stub;
      }
    }
  }
}

TEST(NotionalProfiles, EqualPaymentsCornerCases) {
  const std::vector<Date> one_period{d(2025, 1, 15), d(2026, 1, 15)};
  // With a single period the whole notional is redeemed at its end, whatever the rate or its
  // compounding.
  const auto single = calculate_equal_payment_redemptions(
      one_period, InterestRate<double>(0.07, DayCounter::Actual360, Compounding::Continuous, Frequency::Annual), 100.0);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_NEAR(single[0], 100.0, 1e-12);
  // One date bounds no period, so there is nothing to redeem and the result is empty, not an
  // error.
  EXPECT_TRUE(calculate_equal_payment_redemptions({d(2025, 1, 15)}, InterestRate<double>(0.07, DayCounter::Actual360,
                                                                                           Compounding::Simple,
                                                                                           Frequency::Annual),
                                                  100.0)
                  .empty());
  // At a zero rate the annuity formula becomes 0 / 0. The profile must then be equal redemptions,
  // 100 / 4 = 25 each, with coupons of exactly zero.
  const Leg<double> zero_rate = *fixed(PaymentStructure::EqualPayments, 0.0).build();
  for (const auto& cf : zero_rate.cashflows()) {
    if (const auto* c = cf.get_if<FixedRateCoupon<double>>()) {
      EXPECT_EQ(*c->amount(), 0.0);
    }
    if (const auto* r = cf.get_if<Redemption>()) {
      EXPECT_EQ(r->amount, 25.0);
    }
  }
}

TEST(NotionalProfiles, CouponBuilders) {
  std::vector<CashflowType<double>> list;
  const std::vector<Date> three{d(2025, 1, 1), d(2025, 7, 1), d(2026, 1, 1)};
  const InterestRate<double> r(0.05, DayCounter::Actual360, Compounding::Simple, Frequency::Annual);
  // Three dates bound two periods, so three notionals are one too many.
  expect_error(build_fixed_rate_coupons_from_notionals(list, three, {1, 1, 1}, r), ErrorKind::InvalidValue,
               "Dates and notionals must have the same length");
  expect_error(build_floating_rate_coupons_from_notionals(list, {d(2025, 1, 1)}, {}, 0.0,
                                                          MarketIndex(MarketIndex::Kind::SOFR)),
               ErrorKind::InvalidValue, "Dates must have at least two elements");
  expect_error(build_embedded_option_coupons_from_notionals(list, three, {1, 1}, 0.0, std::nullopt, std::nullopt,
                                                            MarketIndex(MarketIndex::Kind::SOFR)),
               ErrorKind::InvalidValue,
               "At least one of floorlet or caplet strike must be set for option-embedded coupons");
  // A refused call leaves the list as it was, so a caller never sees half a set of coupons.
  EXPECT_TRUE(list.empty());
  // Passing false makes the amounts redemptions. Two amounts against three dates give two
  // cashflows.
  add_cashflows_to_vec(list, three, {1.0, 2.0}, false);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(as<Redemption>(list[1]).amount, 2.0);
}

TEST(Leg, DiscountPoliciesAndCopies) {
  const Leg<double> usd = *fixed().build();
  const Leg<double> eur = *fixed().with_currency(Currency::EUR).with_discount_index(MarketIndex::Kind::ESTR).build();
  const Leg<double> swap = *fixed().with_asset_class(AssetClass::InterestRate).build();

  const core::SingleCurveCSADiscountPolicy csa(MarketIndex::Kind::SOFR, Currency::USD);
  EXPECT_EQ(*csa.accept(usd), MarketIndex(MarketIndex::Kind::SOFR));
  // The leg names ESTR as its own discount index, but the collateral policy passes over it and
  // picks the index from the leg's currency and the collateral currency.
  EXPECT_EQ(*csa.accept(eur), MarketIndex::collateral(Currency::EUR, Currency::USD));
  EXPECT_EQ(csa.discount_indices(), std::vector<MarketIndex>{MarketIndex::Kind::SOFR});

  // With true, the leg's own ESTR wins over the EURIBOR3m configured for its currency.
  const auto preferring = core::FixedIncomeDiscountPolicy(true).with_risk_free_index(Currency::EUR,
                                                                                    MarketIndex::Kind::EURIBOR3m);
  EXPECT_EQ(*preferring.accept(eur), MarketIndex(MarketIndex::Kind::ESTR));
  // With false the leg's own index is ignored and the configured one is used. Configuring EUR a
  // second time replaces the first entry, so EURIBOR3m is returned and only one index is listed.
  auto strict = core::FixedIncomeDiscountPolicy(false)
                    .with_risk_free_index(Currency::EUR, MarketIndex::Kind::EURIBOR6m)
                    .with_risk_free_index(Currency::EUR, MarketIndex::Kind::EURIBOR3m);
  EXPECT_EQ(*strict.accept(eur), MarketIndex(MarketIndex::Kind::EURIBOR3m));
  EXPECT_EQ(strict.discount_indices().size(), 1u);
  // The leg does name an index, but this policy does not fall back on it when its currency has no
  // entry.
  expect_error(core::FixedIncomeDiscountPolicy(false).accept(eur), ErrorKind::InvalidValue,
               "No risk-free index configured for currency EUR");
  // This USD leg has no entry in the policy either, so the error shows that the asset class is
  // checked before the currency.
  expect_error(strict.accept(swap), ErrorKind::InvalidValue,
               "Unsupported asset class for FixedIncomeDiscountPolicy: InterestRate");
  EXPECT_TRUE(core::FixedIncomeDiscountPolicy(true).discount_indices().empty());

  EXPECT_TRUE(Leg<double>::clone_slice({}).empty());
  const std::vector<Leg<double>> legs{*floating().build(), usd};
  std::vector<Leg<double>> copies = Leg<double>::clone_slice(legs);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[1].cashflows().size(), usd.cashflows().size());
  // Setting a fixing on the copy must not reach the original, so cloned legs cannot share coupon
  // state.
  copies[0].cashflows()[2].get_if<FloatingRateCoupon<double>>()->set_fixing(0.03);
  EXPECT_FALSE(legs[0].cashflows()[2].get_if<FloatingRateCoupon<double>>()->fixing().has_value());
}

using DualLeg = testing::Recording;

TEST_F(DualLeg, SpreadIsItsOwnInputAndAmountsMatchThePlainLeg) {
  const Leg<double> plain = *floating().build();
  const Leg<Dual> dual = *base<Dual>()
                              .with_rate_type(RateType::Floating)
                              .with_spread(0.01)
                              .with_forward_index(MarketIndex::Kind::EURIBOR6m)
                              .build();
  ASSERT_TRUE(dual.spread().has_value());
  const auto* coupon = dual.cashflows()[2].get_if<FloatingRateCoupon<Dual>>();
  ASSERT_NE(coupon, nullptr);
  EXPECT_TRUE(dual.spread()->has_node());
  // The leg's spread and the coupon's spread hold the same 0.01 but are different nodes, so
  // neither can stand in for the other when derivatives are read.
  EXPECT_NE(dual.spread()->node(), coupon->spread().node());
  for (std::size_t i = 2; i < plain.cashflows().size(); ++i) {
    plain.cashflows()[i].get_if<FloatingRateCoupon<double>>()->set_fixing(0.02);
    dual.cashflows()[i].get_if<FloatingRateCoupon<Dual>>()->set_fixing(Dual(0.02));
    // Exact equality: with the same fixing of 0.02 and spread of 0.01, the Dual coupon has to
    // round just as the double coupon does.
    EXPECT_EQ(dual.cashflows()[i].get_if<FloatingRateCoupon<Dual>>()->amount()->value(),
              *plain.cashflows()[i].get_if<FloatingRateCoupon<double>>()->amount());
  }
}

// The annuity's coupons depend on the fixed rate only through the coupons
// (the redemptions read its plain value): d(sum of coupons)/dr by tape and by differences.
TEST(DualLegSensitivity, FixedCouponsAgainstFiniteDifferences) {
  // Simple coupons are linear in the rate. Over 181, 184, 181 and 184 days on 100, 75, 50 and 25
  // the sum is r * 45550 / 365, so the slope is about 124.79, and the sum at r = 0.045 is about
  // 5.616.
  const auto plain = [](const std::vector<double>& x) {
    const Leg<double> leg = *fixed(PaymentStructure::EqualRedemptions, x[0], DayCounter::Actual365).build();
    double sum = 0.0;
    for (const auto& cf : leg.cashflows()) {
      if (const auto* c = cf.get_if<FixedRateCoupon<double>>()) sum += *c->amount();
    }
    return sum;
  };
  const auto dual = [](const std::vector<Dual>& x) {
    // fixed() yields double legs only, so the leg is spelled out from base<Dual>(). Its structure,
    // day counter, compounding and frequency must stay equal to those of the plain leg above, or
    // the two functions would no longer be comparable.
    const Leg<Dual> leg = *base<Dual>(PaymentStructure::EqualRedemptions)
                               .with_rate_type(RateType::Fixed)
                               .with_rate(InterestRate<Dual>(x[0], DayCounter::Actual365, Compounding::Simple,
                                                             Frequency::Annual))
                               .build();
    Dual sum(0.0);
    for (const auto& cf : leg.cashflows()) {
      if (const auto* c = cf.get_if<FixedRateCoupon<Dual>>()) sum = Dual(sum + *c->amount());
    }
    return sum;
  };
  math::testing::expect_matches_double({0.045}, dual, plain);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments
