/*
 * Checks the trial curve used while a bootstrap is still solving, and the policy that names a
 * discount index for each currency. The curve is built from plain year fractions and factors, then
 * compared with a full discount curve on the matching dates. Malformed pillars must be refused on
 * creation, and results that have not been set must come back as errors. The policy is asked for a
 * currency before and after an explicit index is added for it.
 */
#include "rates/bootstrapping/bootstrappedcurve.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rates/bootstrapping/bootstrapdiscountpolicy.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::currencies::Currency;
using jorvane::indices::MarketIndex;
using jorvane::math::Interpolator;
using jorvane::rates::Compounding;
using jorvane::rates::RateDefinition;
using jorvane::rates::bootstrapping::BootstrapDiscountPolicy;
using jorvane::rates::bootstrapping::BootstrappedCurve;
using jorvane::rates::bootstrapping::CurrencyDiscountable;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using jorvane::time::Frequency;

const Date kRef(2024, 3, 1);

// The times 1, 2 and 5 are 365, 730 and 1825 days on the Actual365 axis, which lets the comparison
// curve below use whole days and land on exactly the same year fractions.
BootstrappedCurve trial(Interpolator interpolator) {
  auto c = BootstrappedCurve::create(MarketIndex::Kind::SOFR, kRef, {0.0, 1.0, 2.0, 5.0}, {1.0, 0.97, 0.94, 0.85},
                                     interpolator, DayCounter::Actual365);
  EXPECT_TRUE(c);
  return std::move(*c);
}

TEST(BootstrappedCurve, ReadsLikeTheExtrapolatingDiscountCurve) {
  // The same pillars as a discount curve with extrapolation on give the same
  // numbers wherever both answer, and the trial curve answers beyond them too.
  for (Interpolator interpolator : {Interpolator::Linear, Interpolator::LogLinear, Interpolator::CubicSpline}) {
    SCOPED_TRACE(jorvane::math::to_string(interpolator));
    const BootstrappedCurve c = trial(interpolator);
    const auto reference = *jorvane::rates::DiscountTermStructure<double>::create(
        {kRef, kRef + 365, kRef + 730, kRef + 1825}, {1.0, 0.97, 0.94, 0.85}, DayCounter::Actual365, interpolator,
        true);
    EXPECT_EQ(*c.discount_factor(kRef), 1.0);
    // The days fall on pillars (365 and 1825), between them (30, 500 and 1200) and beyond the last
    // one (2500). The equality is exact, so both curves have to do the same interpolation
    // arithmetic.
    for (std::int64_t days : {30, 365, 500, 1200, 1825, 2500}) {
      EXPECT_EQ(*c.discount_factor(kRef + days), *reference.discount_factor(kRef + days)) << days;
    }
    // Before the reference date the first segment is extrapolated.
    EXPECT_TRUE(c.discount_factor(kRef - 10));
    // Accrued under the rate's own Actual360 count, not the Actual365 axis.
    const RateDefinition def{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
    // The two dates are 91 days apart. On the log-linear curve the forward is about 3.11% on the
    // Actual360 count, where the curve's own Actual365 would give about 3.15%, so a mix-up of the
    // two fails the tight tolerance.
    const double d1 = *c.discount_factor(kRef + 365);
    const double d2 = *c.discount_factor(kRef + 456);
    EXPECT_NEAR(*c.forward_rate(kRef + 365, kRef + 456, def), (d1 / d2 - 1.0) * 360.0 / 91.0, 1e-15);
  }
}

TEST(BootstrappedCurve, RefusesMalformedPillarsAndReportsMissingResults) {
  struct Case {
    std::vector<double> times;
    std::vector<double> dfs;
    const char* message;
  };
  // Times must start at 0 and rise without repeats, and the first factor must be 1; a NaN there is
  // refused like any other wrong value. A single pillar is refused as well, since it leaves no
  // segment to extrapolate from.
  const std::vector<Case> cases = {
      {{0.0, 1.0}, {1.0}, "Times and discount_factors need to have the same size"},
      {{}, {}, "Times and discount_factors cannot be empty"},
      {{0.0, 2.0, 1.0}, {1.0, 0.9, 0.95}, "Pillar times need to increase strictly from 0"},
      {{0.0, 1.0, 1.0}, {1.0, 0.9, 0.9}, "Pillar times need to increase strictly from 0"},
      {{0.5, 1.0}, {1.0, 0.9}, "Pillar times need to increase strictly from 0"},
      {{0.0, 1.0}, {NAN, 0.9}, "First discount factor needs to be 1.0"},
      {{0.0, 1.0}, {-1.0, 0.9}, "First discount factor needs to be 1.0"},
      {{0.0}, {1.0}, "A curve of one pillar cannot extrapolate"},
  };
  for (const Case& c : cases) {
    const auto r = BootstrappedCurve::create(MarketIndex::Kind::SOFR, kRef, c.times, c.dfs, Interpolator::Linear,
                                             DayCounter::Actual365);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().to_string(), std::string("Invalid value error: ") + c.message);
  }
  // A fresh curve carries neither pillar values nor output factors, and asking for them returns an
  // error instead of an empty list.
  BootstrappedCurve c = trial(Interpolator::LogLinear);
  EXPECT_EQ(c.pillar_values().error().to_string(), "Invalid value error: Pillar values not set");
  EXPECT_EQ(c.output_discount_factors().error().message(), "Output discount factors not set");
  // The setters are called on the moved curve and the result is assigned back, so both pieces end
  // up on c. One value is accepted here although the curve has four nodes.
  c = std::move(c).with_pillar_values({jorvane::ad::Dual::constant(0.05)}).with_pillar_labels({"OIS_USD_SOFR_1Y"});
  EXPECT_EQ(c.pillar_values()->size(), 1u);
  EXPECT_EQ(c.pillar_labels()->front(), "OIS_USD_SOFR_1Y");
}

TEST(BootstrapDiscountPolicy, DiscountIndexPerCurrency) {
  // With no entry for the euro, the policy falls back on the index for euro cash under dollar
  // collateral. An explicit entry then takes precedence over that fallback.
  BootstrapDiscountPolicy policy{{}, MarketIndex::Kind::SOFR, Currency::USD};
  EXPECT_EQ(policy.discount_index_for_currency(Currency::USD), MarketIndex(MarketIndex::Kind::SOFR));
  EXPECT_EQ(policy.discount_index_for_currency(Currency::EUR), MarketIndex::collateral(Currency::EUR, Currency::USD));
  policy.currency_indices.emplace(Currency::EUR, MarketIndex::Kind::ESTR);
  EXPECT_EQ(policy.discount_index_for_currency(Currency::EUR), MarketIndex(MarketIndex::Kind::ESTR));
  EXPECT_TRUE(policy.fixed_income_policy.prefer_instrument_index());
  EXPECT_TRUE(policy.fixed_income_policy.risk_free_indices().empty());

  const CurrencyDiscountable gbp(Currency::GBP);
  EXPECT_EQ(gbp.asset_class(), jorvane::core::AssetClass::Fx);
  EXPECT_EQ(gbp.currency(), Currency::GBP);
  EXPECT_FALSE(gbp.discount_index());
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
