// The bound a book is sized by, against the claims the built products give:
// never below them, within 15% and 8 of them, whatever the date-generation
// rule of the bond's schedule; and the first absent input, as a build gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include <fmt/format.h>

#include "indices/marketindex.hpp"
#include "time/calendars/target.hpp"
#include "xva/claims/intocontingentclaims.hpp"
#include "xva/claims/mostclaims.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using currencies::Currency;
using indices::MarketIndex;
using time::Date;
using time::DateGenerationRule;
using time::Frequency;

// Five years to the day, so a monthly schedule has 60 periods and a semiannual one 10. The end
// date is a Sunday, so a business-day convention has something to move.
const Date kStart(2024, 6, 17);
const Date kEnd(2029, 6, 17);
const rates::RateDefinition kAct360{time::DayCounter::Actual360, rates::Compounding::Simple, Frequency::Annual};

// For products that hand out a range of legs. The element type is taken from the range, so one
// template serves leg types that differ by product. Only the number of claims is used; "T" is just
// a label.
template <class Legs>
std::uint64_t claims_of(const Legs& legs) {
  using L = typename Legs::value_type;
  return into_contingent_claims(std::span<const L>(legs), "T").value().size();
}

// The single-leg case. Being a non-template exact match, it is preferred to the template above for
// a plain leg.
std::uint64_t claims_of(const instruments::Leg<double>& leg) { return into_contingent_claims(leg, "T").value().size(); }

// The bound goes first: swapped arguments would test the opposite inequality. The slack of 8
// carries small books and the 15% large ones: 3 real claims allow a bound up to 11, while 121
// allow 147.
void expect_bounded(std::uint64_t bound, std::uint64_t real) {
  EXPECT_GE(bound, real);
  EXPECT_LE(static_cast<double>(bound), 1.15 * static_cast<double>(real) + 8.0);
}

// The builder's bound against the claims of what a copy of it builds.
template <class Builder>
void expect_bound_holds(const Builder& make) {
  // Building from a copy leaves `make` as the caller set it, so the bound below is asked of the
  // same inputs, whatever a build does to its builder.
  const auto built = Builder(make).build().value();
  // Chosen at compile time: the branch not taken is never instantiated, so a product needs only
  // one of `legs()` and `leg()`.
  if constexpr (requires { built.legs(); }) {
    expect_bounded(most_claims(make).value(), claims_of(built.legs()));
  } else {
    expect_bounded(most_claims(make).value(), claims_of(built.leg()));
  }
}

// Returns the builder, not the bond, so that each test can still set a schedule rule or payment
// structure, or ask for the bound without building.
instruments::MakeFixedRateBond<double> bond(Frequency frequency) {
  instruments::MakeFixedRateBond<double> make;
  make.with_identifier("B")
      .with_notional(1e6)
      .with_rate(0.04)
      .with_rate_definition(kAct360)
      .with_start_date(kStart)
      .with_maturity_date(kEnd)
      .with_currency(Currency::USD)
      .with_payment_frequency(frequency);
  return make;
}

TEST(MostClaims, ABondsBoundFollowsItsDateGenerationRule) {
  const DateGenerationRule rules[] = {DateGenerationRule::Zero,
                                      DateGenerationRule::Backward,
                                      DateGenerationRule::Forward,
                                      DateGenerationRule::ThirdWednesday,
                                      DateGenerationRule::ThirdWednesdayInclusive,
                                      DateGenerationRule::Twentieth,
                                      DateGenerationRule::TwentiethIMM,
                                      DateGenerationRule::OldCDS,
                                      DateGenerationRule::CDS,
                                      DateGenerationRule::CDS2015};
  // Thirty schedules in all. The rule decides where the period dates fall, and so can change how
  // many periods the same five years give.
  for (const DateGenerationRule rule : rules) {
    for (const Frequency frequency : {Frequency::Daily, Frequency::Weekly, Frequency::Monthly}) {
      SCOPED_TRACE(fmt::format("{} {}", time::name(rule), time::name(frequency)));
      auto make = bond(frequency);
      // Under Following, a Saturday and a Sunday both roll to the next business day, so
      // neighbouring dates can coincide, above all in a daily schedule.
      make.with_date_generation_rule(rule)
          .with_calendar(time::TARGET())
          .with_business_day_convention(time::BusinessDayConvention::Following);
      expect_bound_holds(make);
      // Zero leaves a single period whatever the frequency: one coupon, the disbursement and the
      // redemption. The general check would let a bound of 11 pass here, hence the exact one.
      if (rule == DateGenerationRule::Zero) {
        EXPECT_EQ(most_claims(make).value(), 3u);
      }
    }
  }
  // Amortizing, the bond repays at every date but the first.
  auto amortizing = bond(Frequency::Monthly);
  // Sixty coupons, sixty repayments and the disbursement make about 121 claims, against 62 with a
  // single redemption. A bound that ignored the payment structure would fall below the real count.
  amortizing.with_payment_structure(instruments::PaymentStructure::EqualPayments);
  expect_bound_holds(amortizing);
}

TEST(MostClaims, EachProductsBoundHoldsItsClaims) {
  // The two legs run at very different frequencies, daily against monthly, so each has to be
  // counted at its own.
  instruments::MakeSwap<double> swap;
  swap.with_identifier("S")
      .with_notional(1e6)
      .with_fixed_rate(0.04)
      .with_rate_definition(kAct360)
      .with_start_date(kStart)
      .with_maturity_date(kEnd)
      .with_currency(Currency::USD)
      .with_market_index(MarketIndex::Kind::SOFR)
      .with_fixed_leg_frequency(Frequency::Daily)
      .with_floating_leg_frequency(Frequency::Monthly);
  expect_bound_holds(swap);

  instruments::MakeBasisSwap<double> basis;
  // Only the pay leg's frequency is given. For the receive leg the bound must settle on a
  // frequency that agrees with the one the build uses.
  basis.with_identifier("BS")
      .with_notional(1e6)
      .with_start_date(kStart)
      .with_maturity_date(kEnd)
      .with_currency(Currency::EUR)
      .with_pay_market_index(MarketIndex::Kind::EURIBOR3m)
      .with_receive_market_index(MarketIndex::Kind::EURIBOR6m)
      .with_pay_leg_frequency(Frequency::Weekly);
  expect_bound_holds(basis);

  // Neither leg is given a frequency here, so the whole count rests on what the builder falls back
  // to.
  instruments::MakeFloatFloatCrossCurrencySwap<double> cross;
  cross.with_identifier("X")
      .with_domestic_notional(1e6)
      .with_foreign_notional(1.1e6)
      .with_start_date(kStart)
      .with_maturity_date(kEnd)
      .with_domestic_currency(Currency::EUR)
      .with_foreign_currency(Currency::USD)
      .with_domestic_market_index(MarketIndex::Kind::ESTR)
      .with_foreign_market_index(MarketIndex::Kind::SOFR);
  expect_bound_holds(cross);

  instruments::MakeFixFloatCrossCurrencySwap<double> fix_float;
  fix_float.with_identifier("F")
      .with_domestic_notional(1e6)
      .with_foreign_notional(1.1e6)
      .with_fixed_rate(0.03)
      .with_rate_definition(kAct360)
      .with_start_date(kStart)
      .with_maturity_date(kEnd)
      .with_domestic_currency(Currency::EUR)
      .with_foreign_currency(Currency::USD)
      .with_floating_index(MarketIndex::Kind::SOFR)
      .with_foreign_leg_frequency(Frequency::Monthly);
  expect_bound_holds(fix_float);

  instruments::MakeFloatingRateNote<double> note;
  // Redemptions spread over the life on a floating leg, the counterpart of the amortizing
  // fixed-rate bond above.
  note.with_identifier("N")
      .with_notional(1e6)
      .with_start_date(kStart)
      .with_maturity_date(kEnd)
      .with_currency(Currency::USD)
      .with_forward_index(MarketIndex::Kind::SOFR)
      .with_payment_structure(instruments::PaymentStructure::EqualRedemptions);
  expect_bound_holds(note);

  instruments::MakeFixedRateDeposit<double> deposit;
  deposit.with_identifier("D")
      .with_notional(1e6)
      .with_rate(0.04)
      .with_rate_definition(kAct360)
      .with_start_date(kStart)
      .with_maturity_date(kEnd)
      .with_currency(Currency::USD);
  // One period: its coupon, the disbursement and the redemption, exactly.
  EXPECT_EQ(most_claims(deposit).value(), 3u);
  // The built deposit is counted as well, so the 3 is tied to real claims and not only to the
  // bound's own arithmetic.
  EXPECT_EQ(claims_of(instruments::MakeFixedRateDeposit<double>(deposit).build().value().leg()), 3u);
}

// An input the legs need is asked for as `build` asks for it; the identifier
// names no cashflow and is not.
TEST(MostClaims, RefusesWhatTheBuildRefusesOfTheLegs) {
  // Both the start date and the identifier are absent. As the bound does not ask for the
  // identifier, the two errors agree only while `build` reports the start date first.
  instruments::MakeFixedRateBond<double> no_start;
  no_start.with_notional(1e6).with_rate(0.04).with_rate_definition(kAct360).with_maturity_date(kEnd).with_currency(
      Currency::USD);
  EXPECT_EQ(most_claims(no_start).error().to_string(),
            instruments::MakeFixedRateBond<double>(no_start).build().error().to_string());
  // Every other input is set, so the frequency is the only thing left to refuse.
  auto other = bond(Frequency::OtherFrequency);
  EXPECT_EQ(most_claims(other).error().to_string(),
            "Invalid value error: Fixed-rate bond payment frequency cannot be OtherFrequency");
  instruments::MakeFixedRateBond<double> unnamed;
  unnamed.with_notional(1e6)
      .with_rate(0.04)
      .with_rate_definition(kAct360)
      .with_start_date(kStart)
      .with_maturity_date(kEnd)
      .with_currency(Currency::USD);
  // The 12 is counted by hand, with no build of the unnamed bond. No frequency was set, so this
  // also pins the semiannual default: the bound may lie from 12 to 21, which 60 monthly coupons
  // would exceed.
  expect_bounded(most_claims(unnamed).value(), 12);  // ten semiannual coupons, paid out and repaid
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
