/*
 * Builds fixed-rate bonds through their builder and checks what comes out: accrual dates, coupon
 * amounts, repayments of notional, and the errors for unusable inputs. Plain double cases that
 * need a full set of inputs start from five_percent, change what they need, call build() and pick
 * the cash flows out of the bond's leg by type. Expected values come from a separate source, such
 * as hand-written dates, the 30/360 fraction or the annuity formula. Later cases repeat a build
 * with the differentiable number type and watch the tape grow, then check the validation and JSON
 * form of the pricing anchor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ad/dual.hpp"
#include "instruments/fixedincome/bondpricinganchor.hpp"
#include "instruments/fixedincome/makefixedratebond.hpp"
#include "instruments/product_testing.hpp"
#include "time/calendars/target.hpp"
#include "utils/record.hpp"

namespace jorvane::instruments::testing {
namespace {
namespace JORVANE_THIS_FILE {

using currencies::Currency;
using time::Frequency;
using Builder = MakeFixedRateBond<double>;

// Under 30/360 a regular half year counts 180/360 = 0.5 whatever its calendar days, so a 5% coupon
// on 1,000,000 comes to 25,000.
const rates::RateDefinition k30360{time::DayCounter::Thirty360, rates::Compounding::Compounded,
                                   Frequency::Semiannual};

// Sets the seven required inputs and nothing else, so frequency, calendar, date rule and payment
// structure stay at the builder's defaults. The builder is returned by value, so each test changes
// its own copy. Calling a setter again replaces the value given here, which the EUR and 4% cases
// rely on.
Builder five_percent(Date start, Date maturity) {
  Builder b;
  b.with_notional(1'000'000.0)
      .with_start_date(start)
      .with_maturity_date(maturity)
      .with_rate(0.05)
      .with_rate_definition(k30360)
      .with_currency(Currency::USD)
      .with_identifier("UST5");
  return b;
}

TEST(FixedRateBond, RequiredInputsInOrder) {
  // The order of the entries is itself under test, so a new required input has to be listed at the
  // place where the builder checks for it.
  expect_required_in_order<Builder>({
      {"Notional", [](Builder& b) { b.with_notional(100.0); }},
      {"Start date", [](Builder& b) { b.with_start_date(d(2025, 1, 15)); }},
      {"Maturity date", [](Builder& b) { b.with_maturity_date(d(2027, 1, 15)); }},
      {"Rate", [](Builder& b) { b.with_rate(0.04); }},
      {"Rate definition", [](Builder& b) { b.with_rate_definition(k30360); }},
      {"Currency", [](Builder& b) { b.with_currency(Currency::EUR); }},
      {"Identifier", [](Builder& b) { b.with_identifier("B"); }},
  });
}

// One schedule and the dates it must produce. An empty optional means the matching setter is not
// called, which leaves the builder's default in force. The dates include both ends, so n + 1 dates
// describe n coupons.
struct CouponCase {
  const char* name;
  Date start;
  Date maturity;
  std::optional<Date> first_coupon;
  std::optional<time::DateGenerationRule> rule;
  std::vector<Date> dates;  // accrual dates, computed by hand
};

// Coupons of 5% under 30/360 on 1,000,000: 50,000 × (30/360 days) each,
// counted here from the day, month and year differences.
TEST(FixedRateBond, CouponPeriodsAndAmounts) {
  // The rows put the irregular period in different places. Backward counts half years from 15
  // January 2027 and leaves 1 March to 15 July 2025 at the front: 134 days, or 18,611.11. A first
  // coupon on 15 October 2025 gives 284 days, or 39,444.44. With neither setting, the dates run
  // from the start and leave 90 days at the end, or 12,500.
  const std::vector<CouponCase> cases = {
      {"regular", d(2025, 1, 15), d(2027, 1, 15), std::nullopt, std::nullopt,
       {d(2025, 1, 15), d(2025, 7, 15), d(2026, 1, 15), d(2026, 7, 15), d(2027, 1, 15)}},
      {"short first", d(2025, 3, 1), d(2027, 1, 15), std::nullopt, time::DateGenerationRule::Backward,
       {d(2025, 3, 1), d(2025, 7, 15), d(2026, 1, 15), d(2026, 7, 15), d(2027, 1, 15)}},
      {"long first", d(2025, 1, 1), d(2027, 4, 15), d(2025, 10, 15), std::nullopt,
       {d(2025, 1, 1), d(2025, 10, 15), d(2026, 4, 15), d(2026, 10, 15), d(2027, 4, 15)}},
      {"short last", d(2025, 1, 15), d(2027, 4, 15), std::nullopt, std::nullopt,
       {d(2025, 1, 15), d(2025, 7, 15), d(2026, 1, 15), d(2026, 7, 15), d(2027, 1, 15), d(2027, 4, 15)}},
  };
  for (const CouponCase& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b = five_percent(c.start, c.maturity);
    if (c.first_coupon) b.with_first_coupon_date(*c.first_coupon);
    if (c.rule) b.with_date_generation_rule(*c.rule);
    const auto bond = std::move(b).build();
    // The lines below dereference the bond, so a failed build must stop here. ASSERT returns from
    // the whole test, which means the remaining rows are not run either.
    ASSERT_TRUE(bond.has_value()) << bond.error().to_string();
    const Leg<double>& leg = bond->leg();
    EXPECT_EQ(accrual_dates(leg), c.dates);
    expect_exchange(leg, 1'000'000.0, c.start, c.maturity);
    const auto coupons = all_of<FixedRateCoupon<double>>(leg);
    // Guards the loop, which reads c.dates[i + 1]: five dates need exactly four coupons for the
    // last index to be 4.
    ASSERT_EQ(coupons.size(), c.dates.size() - 1);
    for (std::size_t i = 0; i < coupons.size(); ++i) {
      EXPECT_EQ(coupons[i]->payment_date, c.dates[i + 1]);
      EXPECT_NEAR(*coupons[i]->amount(), 50'000.0 * thirty360(c.dates[i], c.dates[i + 1]), 1e-6);
    }
    EXPECT_EQ(leg.side(), core::Side::LongReceive);
    EXPECT_EQ(leg.asset_class(), core::AssetClass::FixedIncome);
  }
}

// A ten-year annual EUR bond on TARGET: coupon dates falling on a weekend
// roll to the Monday, and the coupons accrue over the rolled dates.
TEST(FixedRateBond, CouponDatesOnACalendar) {
  const time::Calendar target = time::TARGET();
  // The maturity, 15 February 2035, is a Thursday, so only the start and the dates between can
  // show rolling.
  Builder b = five_percent(d(2025, 2, 15), d(2035, 2, 15));
  b.with_payment_frequency(Frequency::Annual)
      .with_calendar(target)
      .with_business_day_convention(time::BusinessDayConvention::ModifiedFollowing)
      .with_currency(Currency::EUR);
  const auto bond = std::move(b).build();
  ASSERT_TRUE(bond.has_value()) << bond.error().to_string();
  // The start, a Saturday, rolls too.
  std::vector<Date> dates = regular_dates(target, d(2025, 2, 15), 12, 10);
  // The expected list needs this step because the start is rolled here by hand, apart from the
  // dates that regular_dates produces.
  dates[0] = modified_following(target, dates[0]);
  EXPECT_EQ(dates[0], d(2025, 2, 17));
  EXPECT_EQ(dates[1], d(2026, 2, 16));  // 15 February 2026 is a Sunday
  const auto coupons = all_of<FixedRateCoupon<double>>(bond->leg());
  ASSERT_EQ(coupons.size(), 10u);
  for (std::size_t i = 0; i < coupons.size(); ++i) {
    EXPECT_EQ(coupons[i]->start_accrual_date, dates[i]) << i;
    EXPECT_EQ(coupons[i]->end_accrual_date, dates[i + 1]) << i;
    EXPECT_EQ(coupons[i]->payment_date, coupons[i]->end_accrual_date);
    // The fraction uses the rolled dates, so amounts differ slightly from 50,000. The first
    // period, 17 February 2025 to 16 February 2026, counts 359 days and pays 49,861.11.
    EXPECT_NEAR(*coupons[i]->amount(),
                50'000.0 * thirty360(coupons[i]->start_accrual_date, coupons[i]->end_accrual_date), 1e-6);
  }
  // five_percent set USD first; the later call has to win and reach the leg.
  EXPECT_EQ(bond->leg().currency(), Currency::EUR);
}

// 4% annual under 30/360 on four whole years.
TEST(FixedRateBond, AmortisingStructures) {
  const Date start = d(2025, 6, 10);
  const std::vector<Date> dates{start, d(2026, 6, 10), d(2027, 6, 10), d(2028, 6, 10), d(2029, 6, 10)};
  // Builds the same bond under a given structure, with 4% and annual payments in place of the
  // helper's 5% and default frequency. Every period is a whole 30/360 year, so the accrual
  // fraction is exactly 1 and interest is simply 4% of the outstanding notional.
  auto build = [&](PaymentStructure structure) {
    Builder b = five_percent(start, dates.back());
    b.with_rate(0.04).with_payment_frequency(Frequency::Annual).with_payment_structure(structure);
    return std::move(b).build();
  };
  {
    SCOPED_TRACE("equal redemptions");
    const auto bond = build(PaymentStructure::EqualRedemptions);
    ASSERT_TRUE(bond.has_value()) << bond.error().to_string();
    const auto coupons = all_of<FixedRateCoupon<double>>(bond->leg());
    const auto redemptions = all_of<Redemption>(bond->leg());
    ASSERT_EQ(coupons.size(), 4u);
    ASSERT_EQ(redemptions.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      // Each coupon accrues on what is still owed before that date's redemption: 1,000,000,
      // 750,000, 500,000 and 250,000, giving interest of 40,000, 30,000, 20,000 and 10,000.
      const double outstanding = 1'000'000.0 - 250'000.0 * static_cast<double>(i);
      EXPECT_DOUBLE_EQ(coupons[i]->notional, outstanding);
      EXPECT_NEAR(*coupons[i]->amount(), 0.04 * outstanding, 1e-6);
      EXPECT_EQ(redemptions[i]->payment_date, dates[i + 1]);
      EXPECT_DOUBLE_EQ(redemptions[i]->amount, 250'000.0);
    }
  }
  {
    SCOPED_TRACE("equal payments");
    const auto bond = build(PaymentStructure::EqualPayments);
    ASSERT_TRUE(bond.has_value()) << bond.error().to_string();
    const auto coupons = all_of<FixedRateCoupon<double>>(bond->leg());
    const auto redemptions = all_of<Redemption>(bond->leg());
    ASSERT_EQ(coupons.size(), 4u);
    ASSERT_EQ(redemptions.size(), 4u);
    // The annuity payment N r / (1 - (1 + r)^-n).
    const double payment = 1'000'000.0 * 0.04 / (1.0 - std::pow(1.04, -4.0));
    double repaid = 0.0;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(*coupons[i]->amount() + redemptions[i]->amount, payment, 1e-6);
      repaid += redemptions[i]->amount;
    }
    // Equal payments alone would not show that the debt is cleared; the redemptions must also add
    // up to the full notional.
    EXPECT_NEAR(repaid, 1'000'000.0, 1e-6);
  }
}

TEST(FixedRateBond, ZeroCouponBondKeepsItsRateDefinition) {
  Builder b = five_percent(d(2025, 1, 15), d(2030, 1, 15));
  b.with_payment_structure(PaymentStructure::Zero);
  const auto bond = std::move(b).build();
  ASSERT_TRUE(bond.has_value()) << bond.error().to_string();
  // With no coupon in the leg, the rate definition cannot be read from a cash flow, so the bond
  // has to carry it for the trade's yield convention checked below.
  EXPECT_TRUE(all_of<FixedRateCoupon<double>>(bond->leg()).empty());
  expect_exchange(bond->leg(), 1'000'000.0, d(2025, 1, 15), d(2030, 1, 15));
  const FixedRateBondTrade<double> trade(
      *bond, BondPosition{BondPricingAnchor::clean_price(99.0), 1'000'000.0, d(2025, 1, 10), std::nullopt,
                          core::Side::LongReceive, std::nullopt});
  const auto definition = trade.yield_rate_definition();
  ASSERT_TRUE(definition.has_value());
  EXPECT_EQ(*definition, k30360);
}

TEST(FixedRateBond, DefaultsAndDiscountIndex) {
  // Only the required inputs are set, so the values read from this bond that five_percent does not
  // supply are the builder's defaults.
  const auto plain = five_percent(d(2025, 1, 15), d(2026, 1, 15)).build();
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->units(), 100.0);
  EXPECT_FALSE(plain->discount_index().has_value());
  EXPECT_FALSE(plain->leg().discount_index().has_value());
  EXPECT_EQ(all_of<FixedRateCoupon<double>>(plain->leg()).size(), 2u);  // semiannual by default
  EXPECT_EQ(plain->identifier(), "UST5");

  // The index has to arrive in two places, on the bond and on its leg, so both are read back.
  const auto own = five_percent(d(2025, 1, 15), d(2026, 1, 15)).with_discount_index(indices::MarketIndex::other("ISSUER")).build();
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->discount_index(), indices::MarketIndex::other("ISSUER"));
  EXPECT_EQ(own->leg().discount_index(), indices::MarketIndex::other("ISSUER"));

  const FixedRateBondTrade<double> trade(
      *own, BondPosition{BondPricingAnchor::z_spread(0.01), 1.0, d(2025, 1, 10), std::nullopt, core::Side::PayShort,
                         std::nullopt});
  EXPECT_EQ(trade.identifier(), "UST5");
  EXPECT_EQ(*trade.yield_rate_definition(), k30360);
}

TEST(FixedRateBond, RefusesInputsNoScheduleOrPriceCanUse) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::function<void(Builder&)> set;
    std::string message;
  };
  // Each row spoils one input of an otherwise complete builder, so the expected message can come
  // only from that input. The lambdas capture nan and inf by reference, which is fine as both
  // outlive the table.
  const std::vector<Case> cases = {
      {[](Builder& b) { b.with_payment_frequency(Frequency::OtherFrequency); },
       "Fixed-rate bond payment frequency cannot be OtherFrequency"},
      {[&](Builder& b) { b.with_notional(nan); }, "Fixed-rate bond notional must be finite, got NaN"},
      {[&](Builder& b) { b.with_notional(-inf); }, "Fixed-rate bond notional must be finite, got -inf"},
      {[&](Builder& b) { b.with_units(inf); }, "Fixed-rate bond units must be finite, got inf"},
  };
  for (const Case& c : cases) {
    Builder b = five_percent(d(2025, 1, 15), d(2027, 1, 15));
    c.set(b);
    expect_error(std::move(b).build(), utils::ErrorKind::InvalidValue, c.message);
  }
  // A zero-coupon bond has no coupon to catch a non-finite notional.
  Builder zero = five_percent(d(2025, 1, 15), d(2027, 1, 15));
  zero.with_payment_structure(PaymentStructure::Zero).with_notional(nan);
  expect_error(std::move(zero).build(), utils::ErrorKind::InvalidValue,
               "Fixed-rate bond notional must be finite, got NaN");
}

// Gives these tests a suite name of their own while the recording set-up comes from the shared
// base class.
class FixedRateBondRecording : public Recording {};

TEST_F(FixedRateBondRecording, DualBondMatchesPlainAndTapesItsRate) {
  MakeFixedRateBond<ad::Dual> b;
  b.with_notional(1'000'000.0)
      .with_start_date(d(2025, 1, 15))
      .with_maturity_date(d(2027, 4, 15))
      .with_rate(0.05)
      .with_rate_definition(k30360)
      .with_currency(Currency::USD)
      .with_identifier("UST5");
  // Measured after the setters and before build(), so the growth checked below comes from building
  // the bond and not from filling the builder.
  const std::size_t before = tape_length();
  const auto dual = std::move(b).build();
  ASSERT_TRUE(dual.has_value()) << dual.error().to_string();
  EXPECT_GT(tape_length(), before);
  const auto plain = five_percent(d(2025, 1, 15), d(2027, 4, 15)).build();
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(accrual_dates(dual->leg()), accrual_dates(plain->leg()));
  const auto dual_coupons = all_of<FixedRateCoupon<ad::Dual>>(dual->leg());
  const auto plain_coupons = all_of<FixedRateCoupon<double>>(plain->leg());
  ASSERT_EQ(dual_coupons.size(), plain_coupons.size());
  for (std::size_t i = 0; i < plain_coupons.size(); ++i) {
    // Exact equality, with no tolerance: the differentiable build must give the same double as the
    // plain one, the short last period to 15 April 2027 included.
    EXPECT_EQ(ad::value(*dual_coupons[i]->amount()), *plain_coupons[i]->amount());
  }
}

TEST(BondPricingAnchor, Validate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string positive = "Clean and dirty bond prices must be positive";
  const std::string finite = "Bond pricing anchor must be finite";
  struct Case {
    BondPricingAnchor anchor;
    std::string message;  // empty: passes
  };
  // Prices must be above zero, while spreads may be zero or negative. A NaN or infinite price has
  // to get the message about finiteness, not the one about sign.
  const std::vector<Case> cases = {
      {BondPricingAnchor::clean_price(99.5), ""},         {BondPricingAnchor::clean_price(0.0), positive},
      {BondPricingAnchor::dirty_price(-1.0), positive},   {BondPricingAnchor::z_spread(-0.01), ""},
      {BondPricingAnchor::oas(0.0), ""},                  {BondPricingAnchor::clean_price(inf), finite},
      {BondPricingAnchor::dirty_price(nan), finite},      {BondPricingAnchor::z_spread(-inf), finite},
      {BondPricingAnchor::oas(nan), finite},
  };
  for (const Case& c : cases) {
    const auto checked = c.anchor.validate();
    if (c.message.empty()) {
      EXPECT_TRUE(checked.has_value()) << name(c.anchor.kind());
    } else {
      expect_error(checked, utils::ErrorKind::InvalidValue, c.message);
    }
  }
}

TEST(BondPricingAnchor, RecordIsOneEntryNamedByTheVariant) {
  // The JSON number is written as an integer, 101, and still has to read as the double 101.0.
  const auto dirty = utils::record::from_json_text<BondPricingAnchor>(R"({"DirtyPrice": 101})");
  ASSERT_TRUE(dirty.has_value()) << dirty.error().message;
  EXPECT_EQ(*dirty, BondPricingAnchor::dirty_price(101.0));
  const auto oas = utils::record::from_json_text<BondPricingAnchor>(R"({"OAS": -0.002})");
  ASSERT_TRUE(oas.has_value());
  EXPECT_EQ(*oas, BondPricingAnchor::oas(-0.002));
  // The refused forms are a bare name with no value, two variants at once, a key in the wrong
  // case, a number given as text, and an object with no entry. Exactly one correctly spelled key
  // with a numeric value is accepted.
  for (const char* bad : {R"("CleanPrice")", R"({"CleanPrice": 99, "DirtyPrice": 100})", R"({"cleanprice": 99})",
                          R"({"CleanPrice": "99"})", R"({})"}) {
    EXPECT_FALSE(utils::record::from_json_text<BondPricingAnchor>(bad).has_value()) << bad;
  }
  EXPECT_EQ(utils::record::to_json_text(BondPricingAnchor::clean_price(99.5)), R"({"CleanPrice":99.5})");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments::testing
