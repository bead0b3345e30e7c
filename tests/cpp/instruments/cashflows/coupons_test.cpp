/*
 * Checks coupon cashflows from their construction to the amount they pay, for plain doubles and
 * for Dual numbers that record derivatives on a tape. Coupons are made directly or as templates
 * placed on a period; those on an index then need a fixing before they can give an amount. Capped
 * and floored coupons pass the fixing through a PayoffOps tree and add the spread afterwards.
 * Tests of derivatives convert a plain coupon while the tape records, compute the amount, run the
 * backward pass and only then read adjoints. Expected amounts are mostly days over 360 times
 * notional times rate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "ad/scalar.hpp"
#include "instruments/cashflows/cashflows_support.hpp"
#include "instruments/cashflows/cashflowtype.hpp"

namespace jorvane::instruments {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;
using indices::MarketIndex;
using rates::Compounding;
using rates::InterestRate;
using testing::d;
using testing::expect_error;
using time::DayCounter;
using time::Date;
using time::Frequency;
using utils::ErrorKind;

// Simple compounding and annual frequency are fixed here, leaving the rate and day counter to the
// test. The Actual360 default is why expected amounts divide by 360.
InterestRate<double> rate_of(double r, DayCounter dc = DayCounter::Actual360) {
  return {r, dc, Compounding::Simple, Frequency::Annual};
}

TEST(FixedRateCoupon, AmountIsRateTimesYearFractionTimesNotional) {
  const FixedRateCoupon<double> c{rate_of(0.05), 1'000'000.0, d(2024, 1, 15), d(2024, 7, 15), d(2024, 7, 15)};
  // From 15 January to 15 July 2024 is 182 days, so the coupon pays about 25,277.78. The
  // comparison is exact, so the expected value groups its products as written: year fraction times
  // notional first, then the rate.
  EXPECT_EQ(*c.amount(), 0.05 * (182.0 / 360.0 * 1'000'000.0));
  EXPECT_EQ(*c.accrued_amount(d(2024, 3, 1), d(2024, 3, 1)), 0.0);
  // Swapping the two dates flips the sign instead of failing, so accruals over adjoining spans can
  // be added and subtracted.
  EXPECT_EQ(*c.accrued_amount(d(2024, 7, 15), d(2024, 1, 15)), -*c.amount());
  // Accrual runs past the period's end: nothing clips it.
  EXPECT_DOUBLE_EQ(*c.accrued_amount(d(2024, 1, 15), d(2025, 1, 15)), 0.05 * 366.0 / 360.0 * 1'000'000.0);
}

// Over these 731 days simple interest pays about 10.01 on 100, while continuous compounding would
// pay about 10.53. Equal amounts therefore show that the compounding field is not read.
TEST(FixedRateCoupon, CompoundingDoesNotEnterTheAmount) {
  const FixedRateCoupon<double> simple{rate_of(0.05, DayCounter::Actual365), 100.0, d(2024, 1, 1), d(2026, 1, 1),
                                       d(2026, 1, 1)};
  FixedRateCoupon<double> continuous = simple;
  continuous.rate = {0.05, DayCounter::Actual365, Compounding::Continuous, Frequency::Annual};
  EXPECT_EQ(*simple.amount(), *continuous.amount());
}

using DualConversion = testing::Recording;

// The conversion makes the rate a tape input and leaves notional and dates as plain values, so a
// single node is added.
TEST_F(DualConversion, FixedCouponRateBecomesTheOneTapeInput) {
  FixedRateCoupon<double> plain{rate_of(0.05), 1'000'000.0, d(2024, 1, 15), d(2024, 7, 15), d(2024, 7, 15)};
  // Taken just before the conversion, so the check counts only the nodes that the conversion adds.
  const std::size_t before = testing::tape_length();
  const auto dual = FixedRateCoupon<Dual>::from(std::move(plain));
  EXPECT_EQ(testing::tape_length(), before + 1);
  EXPECT_TRUE(dual.rate.rate().has_node());
  EXPECT_EQ(dual.rate.rate_definition(), rate_of(0.05).rate_definition());

  const Dual amount = *dual.amount();
  EXPECT_EQ(amount.value(), 0.05 * (182.0 / 360.0 * 1'000'000.0));
  // Adjoints are filled by this backward pass, so it has to succeed before the rate's adjoint is
  // read. The derivative of the amount by the rate is year fraction times notional, about
  // 505,555.56.
  ASSERT_TRUE(amount.backward_to_mark());
  EXPECT_DOUBLE_EQ(ad::plain_value(*dual.rate.rate().adjoint()), 182.0 / 360.0 * 1'000'000.0);
}

// A separate suite name is needed because GoogleTest does not let TEST and TEST_F share one suite
// with different fixtures.
TEST(DualConversionOff, AddsNoInputWhenNotRecording) {
  // Stopped explicitly, so the result does not depend on the recording state left by whatever ran
  // earlier.
  ad::Tape<>::stop_recording_fwd();
  const std::size_t before = testing::tape_length();
  const auto dual = FixedRateCoupon<Dual>::from({rate_of(0.05), 1.0, d(2024, 1, 1), d(2025, 1, 1), d(2025, 1, 1)});
  EXPECT_EQ(testing::tape_length(), before);
  EXPECT_FALSE(dual.rate.rate().has_node());
}

// These two hold fixed money amounts with no rate to differentiate by, so their amounts remain
// doubles after conversion and add nothing to the tape. The absolute count of zero works because
// the fixture rewinds the tape first.
TEST_F(DualConversion, RedemptionsAndDisbursementsStayPlain) {
  auto r = CashflowType<Dual>::from(CashflowType<double>(Redemption{100.0, d(2025, 1, 1)}));
  auto b = CashflowType<Dual>::from(CashflowType<double>(Disbursement{-5.0, d(2025, 2, 1)}));
  ASSERT_NE(r.get_if<Redemption>(), nullptr);
  EXPECT_EQ(r.get_if<Redemption>()->amount, 100.0);
  ASSERT_NE(b.get_if<Disbursement>(), nullptr);
  EXPECT_EQ(b.get_if<Disbursement>()->amount, -5.0);
  EXPECT_EQ(testing::tape_length(), 0u);
}

TEST_F(DualConversion, FloatingCouponSpreadAndFixingBecomeInputs) {
  FloatingRateCoupon<double> plain(MarketIndex::Kind::EURIBOR6m, d(2024, 1, 15), d(2024, 7, 15), d(2024, 7, 17),
                                   1e6, 0.01);
  // Set before the conversion so that it is carried over and becomes the second input beside the
  // spread.
  plain.set_fixing(0.03);
  const auto dual = FloatingRateCoupon<Dual>::from(std::move(plain));
  EXPECT_EQ(testing::tape_length(), 2u);
  const Dual amount = *dual.amount();
  EXPECT_DOUBLE_EQ(amount.value(), 182.0 / 360.0 * 1e6 * 0.04);
  // The amount depends on the sum of fixing and spread, 0.03 + 0.01, so both derivatives are the
  // same year fraction times notional.
  ASSERT_TRUE(amount.backward_to_mark());
  EXPECT_DOUBLE_EQ(ad::plain_value(*dual.spread().adjoint()), 182.0 / 360.0 * 1e6);
  EXPECT_DOUBLE_EQ(ad::plain_value(*dual.fixing()->adjoint()), 182.0 / 360.0 * 1e6);
}

TEST_F(DualConversion, OptionEmbeddedCashflowsCarryPayoffAndBecomeInputs) {
  // The arguments after the index are notional 100, spread 0.01, floor 0.02 and cap 0.05. With a
  // fixing of 0.03 the all-in rate is 0.04, between the bounds, so neither bound cuts off the
  // derivatives.
  auto plain = *floating_cashflow<double>(MarketIndex::Kind::EURIBOR6m, 100.0, 0.01, 0.02, 0.05, d(2024, 1, 1),
                                          d(2025, 1, 1), d(2025, 1, 1));
  plain.get_if<OptionEmbeddedCoupon<double>>()->fixing = 0.03;
  // Read now because the cashflow is moved into the conversion below; the Dual amount must
  // reproduce this value exactly.
  const double plain_amount = *plain.get_if<OptionEmbeddedCoupon<double>>()->amount();
  const std::size_t before = testing::tape_length();
  const auto dual = CashflowType<Dual>::from(std::move(plain));
  const auto& coupon = *dual.get_if<OptionEmbeddedCoupon<Dual>>();
  // A lower bound, since the conversion is free to record further nodes beyond the inputs.
  EXPECT_GE(testing::tape_length(), before + 2);  // the fixing and the spread
  const Dual amount = *coupon.amount();
  EXPECT_EQ(amount.value(), plain_amount);
  ASSERT_TRUE(amount.backward_to_mark());
  // Inside the collar the amount moves one for one with the fixing and the spread.
  EXPECT_DOUBLE_EQ(ad::plain_value(*coupon.fixing->adjoint()), 366.0 / 360.0 * 100.0);
  EXPECT_DOUBLE_EQ(ad::plain_value(*coupon.spread.adjoint()), 366.0 / 360.0 * 100.0);

  // Here the stored value itself, 2.5, becomes the tape input, as this cashflow already holds an
  // amount and not a rate to be accrued.
  const auto cashflow = CashflowType<Dual>::from(
      CashflowType<double>(OptionEmbeddedCashflow<double>{PayoffOps::rate(), MarketIndex::Kind::SOFR, 2.5}));
  const auto* oec = cashflow.get_if<OptionEmbeddedCashflow<Dual>>();
  ASSERT_NE(oec, nullptr);
  EXPECT_EQ(oec->value.value(), 2.5);
  EXPECT_TRUE(oec->value.has_node());
  EXPECT_EQ(cashflow.label(), "OptionEmbeddedCashflow");
}

TEST(FloatingRateCoupon, AmountNeedsAFixing) {
  const FloatingRateCoupon<double> c(MarketIndex::Kind::EURIBOR6m, d(2024, 1, 15), d(2024, 7, 15), d(2024, 7, 17),
                                     1e6, 0.01);
  // A missing fixing is an error result, not a zero amount, so an unvalued coupon cannot pass for
  // one that pays nothing.
  expect_error(c.amount(), ErrorKind::InvalidValue, "Fixing not set");
  // The coupon is const: a fixing can be stored through a const reference, which lets a valuation
  // fill in coupons it may not otherwise change.
  c.set_fixing(0.02);
  c.set_fixing(0.03);  // the later valuation wins
  EXPECT_EQ(*c.amount(), 182.0 / 360.0 * 1e6 * (0.03 + 0.01));
  EXPECT_EQ(*c.accrued_amount(d(2024, 1, 15), d(2024, 1, 15)), 0.0);
}

// The day counter follows the index and is not an argument of the constructor. An index that is
// not a rate index falls back silently here, so a wrong index shows up as an error only in other
// calls, such as setting overnight conventions.
TEST(FloatingRateCoupon, DayCounterFromTheIndex) {
  EXPECT_EQ(FloatingRateCoupon<double>(MarketIndex::Kind::SONIA, d(2024, 1, 1), d(2024, 2, 1), d(2024, 2, 1), 1, 0)
                .day_counter(),
            DayCounter::Actual365);
  // Not a rate index: Actual360 without failing.
  EXPECT_EQ(FloatingRateCoupon<double>(MarketIndex::equity("ABC"), d(2024, 1, 1), d(2024, 2, 1), d(2024, 2, 1), 1, 0)
                .day_counter(),
            DayCounter::Actual360);
}

TEST(FloatingRateCoupon, CopiesDoNotShareTheFixing) {
  const FloatingRateCoupon<double> original(MarketIndex::Kind::SOFR, d(2024, 1, 2), d(2024, 4, 2), d(2024, 4, 4), 100,
                                            0.0);
  original.set_fixing(0.01);
  // Copied between the two stores: the copy takes the 0.01 present at that moment and does not see
  // the later 0.05.
  const FloatingRateCoupon<double> copy = original;
  original.set_fixing(0.05);
  EXPECT_EQ(*copy.fixing(), 0.01);
  EXPECT_EQ(*original.fixing(), 0.05);
  const FloatingRateCoupon<double> unfixed(MarketIndex::Kind::SOFR, d(2024, 1, 2), d(2024, 4, 2), d(2024, 4, 4), 100,
                                           0.0);
  // The unset state is copied as well, so a fixing given later to the source does not appear in
  // the copy.
  const FloatingRateCoupon<double> copy2 = unfixed;
  unfixed.set_fixing(0.02);
  EXPECT_FALSE(copy2.fixing().has_value());
}

// A coupon moved from, assigned to or converted keeps the fixing it was
// given, and the amount a valuation takes with its store is the one it reads back.
TEST(FloatingRateCoupon, FixingSurvivesMovesAndConversion) {
  // Each call gives a new coupon without a fixing, so any fixing found later must have come
  // through the copy, move or assignment under test.
  const auto coupon = [] {
    return FloatingRateCoupon<double>(MarketIndex::Kind::SOFR, d(2024, 1, 2), d(2024, 4, 2), d(2024, 4, 4), 1e6, 0.001);
  };
  const FloatingRateCoupon<double> valued = coupon();
  // Stores the fixing and returns the amount in one call. For 91 days at 0.0531 + 0.001 on 1e6
  // that is about 13,675.28, and it must equal a later call to amount to the last bit.
  const auto amount = valued.set_fixing_and_amount(0.0531);
  ASSERT_TRUE(amount);
  EXPECT_EQ(*valued.fixing(), 0.0531);
  EXPECT_EQ(*amount, *valued.amount());

  FloatingRateCoupon<double> copy = valued;
  FloatingRateCoupon<double> moved = std::move(copy);
  EXPECT_EQ(*moved.fixing(), 0.0531);
  FloatingRateCoupon<double> assigned = coupon();
  assigned = std::move(moved);
  EXPECT_EQ(*assigned.fixing(), 0.0531);
  // Assigning a coupon without a fixing clears the one held before; an assignment that skipped the
  // empty case would leave a stale 0.0531.
  assigned = coupon();
  EXPECT_FALSE(assigned.fixing().has_value());
  assigned = valued;
  EXPECT_EQ(*assigned.fixing(), 0.0531);

  // The conversion is handed a temporary copy, so the const coupon keeps its own fixing. The test
  // uses no tape fixture because it compares values alone.
  const FloatingRateCoupon<Dual> dual = FloatingRateCoupon<Dual>::from(FloatingRateCoupon<double>(valued));
  EXPECT_EQ(dual.fixing()->value(), 0.0531);
  EXPECT_EQ(dual.amount()->value(), *amount);
  const double stored = dual.set_fixing_and_amount(Dual(0.04))->value();
  // Read through a copy, so the replaced fixing of 0.04 must have been stored in the coupon, not
  // merely used for the returned amount.
  EXPECT_EQ(stored, FloatingRateCoupon<Dual>(dual).amount()->value());
}

// A term index and a negative lookback give the same message, while an index that is no rate index
// at all gives another.
TEST(FloatingRateCoupon, OvernightConventionsNeedAnInArrearsIndex) {
  FloatingRateCoupon<double> term(MarketIndex::Kind::EURIBOR3m, d(2024, 1, 2), d(2024, 4, 2), d(2024, 4, 2), 1, 0);
  expect_error(term.set_overnight_conventions({}), ErrorKind::InvalidValue,
               "Invalid overnight coupon conventions or index");
  FloatingRateCoupon<double> sofr(MarketIndex::Kind::SOFR, d(2024, 1, 2), d(2024, 4, 2), d(2024, 4, 2), 1, 0);
  OvernightConventions negative;
  negative.lookback = -1;
  expect_error(sofr.set_overnight_conventions(negative), ErrorKind::InvalidValue,
               "Invalid overnight coupon conventions or index");
  FloatingRateCoupon<double> equity(MarketIndex::equity("X"), d(2024, 1, 2), d(2024, 4, 2), d(2024, 4, 2), 1, 0);
  expect_error(equity.set_overnight_conventions({}), ErrorKind::InvalidValue, "Index is not rate index");
  // The coupon that refused a lookback of -1 accepts the default conventions afterwards, so a
  // refused call does not block a later one.
  EXPECT_TRUE(sofr.set_overnight_conventions({}));
}

TEST(PayoffOps, EvaluatesEveryNode) {
  const double x = 0.03;
  // Compared with a tolerance because 0.03 - 0.01 is not exactly 0.02 in binary floating point.
  EXPECT_NEAR(*PayoffOps::sub(PayoffOps::rate(), PayoffOps::constant(0.01)).eval(x), 0.02, 1e-15);
  EXPECT_EQ(*PayoffOps::mul(PayoffOps::rate(), PayoffOps::rate()).eval(x), 0.03 * 0.03);
  EXPECT_EQ(*PayoffOps::add(PayoffOps::rate(), PayoffOps::constant(1.0)).eval(x), 1.03);
  EXPECT_EQ(*PayoffOps::max(PayoffOps::rate(), PayoffOps::constant(0.05)).eval(x), 0.05);
  EXPECT_EQ(*PayoffOps::min(PayoffOps::rate(), PayoffOps::constant(0.05)).eval(x), 0.03);
  // A deep copy evaluates alike after the original is gone.
  PayoffOps copy = PayoffOps::rate();
  {
    const PayoffOps original = PayoffOps::max(PayoffOps::min(PayoffOps::rate(), PayoffOps::constant(0.04)),
                                              PayoffOps::constant(0.01));
    copy = original;
  }
  // At 0.06 the inner minimum gives 0.04, which already exceeds the floor of 0.01. At 0.0 the
  // minimum passes 0.0 and the outer maximum lifts it to 0.01.
  EXPECT_EQ(*copy.eval(0.06), 0.04);
  EXPECT_EQ(*copy.eval(0.0), 0.01);
}

using PayoffDual = testing::Recording;

// The rates where a payoff's slope may change, from which an option's
// value is laid out as calls; none where the payoff is not piecewise linear.
TEST(PayoffOps, KinksAreWhereEachMaxOrMinTurns) {
  using P = PayoffOps;
  // An empty list and no list differ: a plain rate is linear and has no kink, while a square has
  // no answer. In the turn of two turns, the rate meets 0.06 minus the rate at 0.03, beyond the
  // floor's own kink at 0.02.
  const struct {
    const char* name;
    PayoffOps payoff;
    std::optional<std::vector<double>> kinks;
  } cases[] = {
      {"the rate", P::rate(), std::vector<double>{}},
      {"a floor", P::max(P::rate(), P::constant(0.02)), std::vector<double>{0.02}},
      {"a floor at zero", P::max(P::rate(), P::constant(0.0)), std::vector<double>{0.0}},
      {"a cap at zero", P::min(P::rate(), P::constant(0.0)), std::vector<double>{0.0}},
      {"a collar", P::max(P::min(P::rate(), P::constant(0.05)), P::constant(0.01)), std::vector<double>{0.01, 0.05}},
      {"a floor of a geared rate",
       P::max(P::mul(P::constant(2.0), P::sub(P::rate(), P::constant(0.01))), P::constant(0.0)),
       std::vector<double>{0.01}},
      {"lines that never meet", P::max(P::rate(), P::add(P::rate(), P::constant(0.01))), std::vector<double>{}},
      {"a turn of two turns", P::min(P::max(P::rate(), P::constant(0.02)), P::sub(P::constant(0.06), P::rate())),
       std::vector<double>{0.02, 0.03}},
      {"a square", P::mul(P::rate(), P::rate()), std::nullopt},
      {"a floor of a square", P::max(P::mul(P::rate(), P::rate()), P::constant(0.0)), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto kinks = c.payoff.kinks();
    // Checked first so that the kinks are dereferenced only when both sides hold a list; cases
    // expecting no answer end at the continue.
    ASSERT_EQ(kinks.has_value(), c.kinks.has_value());
    if (!kinks) continue;
    ASSERT_EQ(kinks->size(), c.kinks->size());
    // Compared place by place, so order counts: the collar must list its floor's 0.01 before its
    // cap's 0.05, although the cap sits deeper in the tree.
    for (std::size_t i = 0; i < kinks->size(); ++i) EXPECT_NEAR((*kinks)[i], (*c.kinks)[i], 1e-15);
  }
}

TEST_F(PayoffDual, TieHasZeroPartialsAndKinksFollowTheActiveBranch) {
  const Dual x(0.03);
  const PayoffOps collar = PayoffOps::max(PayoffOps::min(PayoffOps::rate(), PayoffOps::constant(0.04)),
                                          PayoffOps::constant(0.01));
  // One rate below the floor, one inside the collar and one above the cap. None sits exactly on
  // 0.01 or 0.04, where a tie would set the slope.
  for (double fixing : {0.0, 0.02, 0.06}) {
    // A new input for each rate, so earlier backward passes cannot have added to its adjoint.
    const Dual xi(fixing);
    const Dual p = *collar.eval(xi);
    EXPECT_EQ(p.value(), *collar.eval(fixing));
    ASSERT_TRUE(p.backward_to_mark());
    const double slope = (fixing > 0.01 && fixing < 0.04) ? 1.0 : 0.0;
    EXPECT_EQ(ad::plain_value(*xi.adjoint()), slope) << fixing;
  }
  // Both sides of the maximum are the same rate, so neither is the larger. The value is still
  // 0.03, but no derivative flows to either parent.
  const Dual tie = *PayoffOps::max(PayoffOps::rate(), PayoffOps::rate()).eval(x);
  EXPECT_EQ(tie.value(), 0.03);
  ASSERT_NE(tie.node(), nullptr);
  for (std::uint32_t i = 0; i < tie.node()->parent_count(); ++i) EXPECT_EQ(ad::plain_value(tie.node()->partial(i)), 0.0);
}

TEST(OptionEmbeddedCoupon, CollarBoundsTheAllInRate) {
  const auto cf = *floating_cashflow<double>(MarketIndex::Kind::EURIBOR6m, 1.0, 0.01, 0.02, 0.05, d(2024, 1, 1),
                                             d(2025, 1, 1), d(2025, 1, 1));
  auto coupon = *cf.get_if<OptionEmbeddedCoupon<double>>();
  const double year = 366.0 / 360.0;
  // The bounds apply after the 0.01 spread: 0.03 pays 0.04, 0.06 would pay 0.07 and is cut to
  // 0.05, and 0.0 would pay 0.01 and is lifted to 0.02.
  for (auto [fixing, paid] : {std::pair{0.03, 0.04}, {0.06, 0.05}, {0.0, 0.02}}) {
    coupon.fixing = fixing;
    EXPECT_NEAR(*coupon.amount() / year, paid, 1e-15) << fixing;
    // The full amount is the accrual over the whole period, so the two must agree exactly,
    // whichever bound is active.
    EXPECT_EQ(*coupon.amount(), *coupon.accrued_amount(coupon.start_accrual_date, coupon.end_accrual_date));
  }
}

// The coupon is kept apart from its cashflow: copies and assignments are
// whole coupons of their own, and visits see the coupon itself.
TEST(OptionEmbeddedCoupon, CashflowCopiesOwnTheirCoupon) {
  const auto original = *floating_cashflow<double>(MarketIndex::Kind::EURIBOR6m, 1.0, 0.01, 0.02, 0.05,
                                                   d(2024, 1, 1), d(2025, 1, 1), d(2025, 1, 1));
  auto copy = original;
  copy.get_if<OptionEmbeddedCoupon<double>>()->fixing = 0.03;
  EXPECT_FALSE(original.get_if<OptionEmbeddedCoupon<double>>()->fixing.has_value());
  auto assigned = CashflowType<double>(Redemption{1.0, d(2024, 1, 1)});
  // The target held a redemption, so this assignment must also change which kind of cashflow is
  // stored.
  assigned = copy;
  copy.get_if<OptionEmbeddedCoupon<double>>()->fixing = 0.04;
  // Still 0.03 after the source was changed to 0.04, which would fail if the assignment had shared
  // the coupon.
  EXPECT_EQ(assigned.get_if<OptionEmbeddedCoupon<double>>()->fixing, 0.03);
  const auto moved = std::move(assigned);
  EXPECT_NEAR(*moved.get_if<OptionEmbeddedCoupon<double>>()->amount(), 0.04 * 366.0 / 360.0, 1e-15);
  // The return type is spelled out because the two branches return different types. Any argument
  // other than the coupon itself, such as a holder around it, would give an empty date and fail
  // the check below.
  const std::optional<Date> paid = moved.visit([](const auto& c) -> std::optional<Date> {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(c)>, OptionEmbeddedCoupon<double>>) {
      return c.payment_date;
    } else {
      return std::nullopt;
    }
  });
  EXPECT_EQ(paid, d(2025, 1, 1));
  EXPECT_EQ(CashflowType<Dual>::from(CashflowType<double>(moved)).get_if<OptionEmbeddedCoupon<Dual>>()->fixing->value(),
            0.03);
}

TEST(OptionEmbeddedCoupon, FailuresInOrder) {
  // The coupon has two faults at once, no fixing and an equity index, so the first error shows
  // which is checked first. A missing fixing is NotFound here, whereas FloatingRateCoupon reports
  // InvalidValue with the same text.
  OptionEmbeddedCoupon<double> c{std::nullopt, PayoffOps::rate(), MarketIndex::equity("X"), 1.0, 0.0,
                                 d(2024, 1, 1), d(2025, 1, 1), d(2025, 1, 1)};
  expect_error(c.amount(), ErrorKind::NotFound, "Fixing not set");
  c.fixing = 0.01;
  expect_error(c.amount(), ErrorKind::InvalidValue, "Index is not rate index");
}

TEST(CouponValidation, TemplatesAndBounds) {
  const MarketIndex idx = MarketIndex::Kind::EURIBOR3m;
  expect_error(CashflowType<double>::floating(idx, 0.0, 0.03, 0.02).validate_coupon(), ErrorKind::InvalidValue,
               "Coupon floor cannot exceed cap");
  // A floor equal to the cap is allowed; the coupon then pays that one rate whatever the fixing.
  EXPECT_TRUE(CashflowType<double>::floating(idx, 0.0, 0.02, 0.02).validate_coupon());
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  expect_error(CashflowType<double>::floating(idx, 0.0, std::nullopt, inf).validate_coupon(), ErrorKind::InvalidValue,
               "Coupon payoff bounds must be finite");
  // With a cap present, the NaN spread reaches the payoff through cap minus spread and is reported
  // as a bad bound. Without bounds, as in the next check, the same spread is reported as a spread.
  expect_error(CashflowType<double>::floating(idx, nan, std::nullopt, 0.05).validate_coupon(),
               ErrorKind::InvalidValue, "Coupon payoff bounds must be finite");
  expect_error(CashflowType<double>::floating(idx, nan, std::nullopt, std::nullopt).validate_coupon(),
               ErrorKind::InvalidValue, "Coupon rates and spreads must be finite");
  expect_error(CashflowType<double>(Redemption{1.0, d(2024, 1, 1)}).validate_coupon(), ErrorKind::InvalidValue,
               "Coupon schedules require coupon cashflows");

  // A template: notional 1, dates 1970-01-01; the payoff Max(Min(Rate, cap - s), floor - s).
  const auto t = CashflowType<double>::floating(idx, 0.01, 0.02, 0.05);
  const auto* o = t.get_if<OptionEmbeddedCoupon<double>>();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->notional, 1.0);
  EXPECT_EQ(o->payment_date, d(1970, 1, 1));
  ASSERT_EQ(o->payoff.tag(), PayoffOps::Tag::Max);
  EXPECT_EQ(o->payoff.left()->tag(), PayoffOps::Tag::Min);
  // The bounds are stored net of the spread, because the spread is added after the payoff. The cap
  // becomes 0.05 - 0.01 and the floor 0.02 - 0.01, so a caller reading these constants does not
  // see the all-in levels.
  EXPECT_EQ(o->payoff.left()->right()->constant_value(), 0.05 - 0.01);
  EXPECT_EQ(o->payoff.right()->constant_value(), 0.02 - 0.01);
  EXPECT_EQ(t.label(), "OptionEmbeddedCoupon");
}

TEST(CouponConstruction, FixedCashflowChecksOnlyTheRate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Reversed dates, a payment before both and a NaN notional all pass, so callers must check those
  // themselves or go through for_period, which refuses them.
  EXPECT_TRUE(fixed_cashflow(rate_of(0.05), d(2025, 1, 1), d(2024, 1, 1), d(2023, 1, 1), nan));
  EXPECT_TRUE(fixed_cashflow(rate_of(0.05), d(2024, 1, 1), d(2025, 1, 1), d(2025, 1, 1), -5.0));
  expect_error(fixed_cashflow(rate_of(nan), d(2024, 1, 1), d(2025, 1, 1), d(2025, 1, 1), 1.0), ErrorKind::InvalidValue,
               "Coupon rates and spreads must be finite");
  // Any dates and notional for a floating coupon, too.
  EXPECT_TRUE(floating_cashflow<double>(MarketIndex::Kind::SOFR, 0.0, 0.0, std::nullopt, std::nullopt, d(2024, 1, 1),
                                        d(2025, 1, 1), d(2024, 12, 31)));
}

TEST(CouponConstruction, ForPeriodOfACappedTemplate) {
  const auto capped = CashflowType<double>::floating(MarketIndex::Kind::EURIBOR3m, 0.01, std::nullopt, 0.05);
  auto placed = *capped.for_period(d(2024, 1, 1), d(2024, 4, 1), d(2024, 4, 3), std::nullopt, 1000.0);
  // Bound by reference so that the fixing set below is written to the placed cashflow and not to a
  // copy.
  auto& c = *placed.get_if<OptionEmbeddedCoupon<double>>();
  EXPECT_FALSE(c.fixing.has_value());
  // With no floor given, the tree has the cap's minimum at its root and no maximum around it.
  EXPECT_EQ(c.payoff.tag(), PayoffOps::Tag::Min);
  EXPECT_EQ(c.payment_date, d(2024, 4, 3));
  // The payoff cuts 0.07 to 0.05 - 0.01, and adding the spread back gives 0.05. Over 91 days on
  // 1000 that pays about 12.64.
  c.fixing = 0.07;
  EXPECT_NEAR(*c.amount(), 0.05 * 91.0 / 360.0 * 1000.0, 1e-12);
}

TEST(CouponConstruction, ForPeriodChecksAndPlacesTemplates) {
  const auto fixed = CashflowType<double>(FixedRateCoupon<double>{rate_of(0.04), 1.0, d(1970, 1, 1), d(1970, 1, 1),
                                                                  d(1970, 1, 1)});
  const Date s = d(2024, 1, 1);
  const Date e = d(2024, 7, 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Bad {
    double notional;
    Date start, end, pay;
  };
  // Zero, negative and NaN notionals, an empty period, and a payment one day before the accrual
  // ends. A payment on the end date itself is accepted, as the placement further down shows.
  for (const Bad& b : {Bad{0.0, s, e, e}, Bad{-1.0, s, e, e}, Bad{nan, s, e, e}, Bad{1.0, s, s, e},
                       Bad{1.0, s, e, e - 1}}) {
    expect_error(fixed.for_period(b.start, b.end, b.pay, std::nullopt, b.notional), ErrorKind::InvalidValue,
                 "Invalid coupon notional or accrual period");
  }
  expect_error(CashflowType<double>(Redemption{1.0, s}).for_period(s, e, e, std::nullopt, 1.0),
               ErrorKind::InvalidValue, "Coupon schedules require coupon cashflows");

  const rates::RateDefinition act365{DayCounter::Actual365, Compounding::Compounded, Frequency::Semiannual};
  // The given definition replaces the template's day counter, compounding and frequency, but the
  // number 0.04 is carried over as it stands, without conversion to an equivalent rate.
  const auto placed = *fixed.for_period(s, e, e, act365, 50.0);
  const auto& c = *placed.get_if<FixedRateCoupon<double>>();
  EXPECT_EQ(c.rate.rate_definition(), act365);
  EXPECT_EQ(c.rate.rate(), 0.04);
  EXPECT_EQ(c.notional, 50.0);
  EXPECT_EQ(c.start_accrual_date, s);

  // A floating template ignores the definition, drops its fixing and keeps its overnight conventions.
  auto floating = CashflowType<double>::floating(MarketIndex::Kind::SOFR, 0.001, std::nullopt, std::nullopt);
  auto* frc = floating.get_if<FloatingRateCoupon<double>>();
  OvernightConventions conventions;
  conventions.lookback = 2;
  ASSERT_TRUE(frc->set_overnight_conventions(conventions));
  // Stored on the template so that the empty fixing of the placed coupon proves it was dropped,
  // not merely absent from the start.
  frc->set_fixing(0.05);
  const auto on = *floating.for_period(s, e, e, act365, 10.0);
  const auto& oc = *on.get_if<FloatingRateCoupon<double>>();
  EXPECT_FALSE(oc.fixing().has_value());
  EXPECT_EQ(oc.overnight_conventions(), conventions);
  // Actual365 was passed in, so Actual360 here can only come from the SOFR index.
  EXPECT_EQ(oc.day_counter(), DayCounter::Actual360);
  EXPECT_EQ(oc.notional(), 10.0);
  EXPECT_EQ(oc.spread(), 0.001);
  EXPECT_TRUE(frc->fixing().has_value());  // the template is unchanged
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments
