// CVA and FVA from exposure paths: closed forms on constant exposures, the
// survival and spread interpolation, labels, and every sensitivity against
// central differences.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rates/yieldtermstructure/zeroratetermstructure.hpp"
#include "xva/aggregators/cva.hpp"
#include "xva/aggregators/fva.hpp"
#include "xva_partials.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using time::Date;

// The result is dereferenced without a check, so the three numbers must form a real calendar date.
Date ymd(int y, int m, int d) { return *Date::from_ymd(y, m, d); }

// `n` dates a year (365 days) apart from 2025-01-02.
std::vector<Date> annual_dates(int n) {
  std::vector<Date> dates;
  // Steps of 365 days make the year fraction between neighbours exactly one, which the closed
  // forms below rely on. After a leap day the calendar day slips: index 3 is 2028-01-02, index 4
  // is 2029-01-01.
  for (int i = 0; i < n; ++i) dates.push_back(ymd(2025, 1, 2) + 365 * i);
  return dates;
}

// Constants carry no derivative, so the sensitivities measured below come from the factory's
// inputs and not from the exposures.
std::vector<ad::Dual> constants(const std::vector<double>& values) {
  std::vector<ad::Dual> out;
  for (double v : values) out.push_back(ad::Dual::constant(v));
  return out;
}

// Evaluates as of the first date with an aggregator made for exactly these dates, so the dates
// must not be empty and must pair one to one with the exposures.
double run_path(const PfeAggregatorFactory& factory, const std::vector<double>& exposures,
                const std::vector<Date>& dates) {
  auto bundle = factory.create_aggregator(dates.front(), dates);
  return bundle.aggregator->aggregate_path(constants(exposures), dates).value();
}

TEST(CvaAggregator, FlatSpreadClosedForms) {
  const auto dates = annual_dates(6);
  // The hazard rate is the spread over the loss given default, 0.02 / 0.6 = 1/30 a year, so
  // survival after one year is exp(-1/30) = 0.9672. Without discount factors the exposures count
  // undiscounted.
  const CvaFactory flat(std::nullopt, 0.02, 0.4, 1);
  auto bundle = flat.create_aggregator(dates.front(), dates);
  const auto& survival = dynamic_cast<const CvaAggregator&>(*bundle.aggregator).survival();
  EXPECT_NEAR(survival[1].value(), std::exp(-1.0 / 30.0), 1e-15);
  ASSERT_EQ(bundle.inputs.size(), 2u);
  EXPECT_EQ(bundle.inputs[0].first, "CVA.credit_spread");
  EXPECT_EQ(bundle.inputs[1].first, "CVA.recovery");
  EXPECT_EQ(flat.name(), "CVA");
  EXPECT_EQ(bundle.aggregator->name(), "CVA");

  // A constant exposure with D = 1 loses (1 − R) E (1 − S(t_last)).
  const double exposure = 100.0;
  // With a constant exposure the survival differences telescope to 1 - S(5), so the dates in
  // between drop out: 60 * (1 - exp(-1/6)) = 9.211.
  const double expected = 0.6 * exposure * (1.0 - std::exp(-0.02 / 0.6 * 5.0));
  EXPECT_NEAR(run_path(flat, std::vector<double>(6, exposure), dates), expected, 1e-14 * exposure);
  // A 1% spread at recovery 0.4 on an exposure of 100 held five years:
  // 0.6 * 100 * (1 - exp(-0.01 * 5 / 0.6)) = 4.797, a little under the
  // credit triangle's spread * exposure * years = 5.
  EXPECT_NEAR(run_path(CvaFactory(std::nullopt, 0.01, 0.4, 1), std::vector<double>(6, 100.0), dates), 4.80, 5e-3);

  EXPECT_EQ(run_path(flat, {100.0}, {dates.front()}), 0.0);  // one date
  // Exposures are floored at zero before weighting, so a path that stays negative costs exactly
  // nothing.
  EXPECT_EQ(run_path(flat, {-5.0, -1.0, -2.0}, {dates.begin(), dates.begin() + 3}), 0.0);
  // Discount factors and the path count scale each term.
  const CvaFactory discounted(std::vector<double>{1.0, 0.5, 0.25}, 0.02, 0.4, 4);
  // The 7 on the first date has no weight, as no default interval ends there. The other two
  // exposures are both 5 once discounted, giving 0.6 * 5 * (1 - s2) / 4 = 0.0484.
  const double lgd = 0.6, s1 = std::exp(-1.0 / 30), s2 = std::exp(-2.0 / 30);
  EXPECT_NEAR(run_path(discounted, {7.0, 10.0, 20.0}, {dates.begin(), dates.begin() + 3}),
              lgd * (10.0 * 0.5 * (1 - s1) + 20.0 * 0.25 * (s1 - s2)) / 4, 1e-14);
  // A count beyond 32 bits is capped at 4294967295; cut to its low 32 bits, 5000000000 would have
  // become 705032704.
  EXPECT_EQ(detail::inverse_paths(5000000000u), 1.0 / 4294967295.0);
}

TEST(CreditCurveCvaFactory, SurvivalIsLogLinearInTime) {
  struct Case {
    std::vector<double> times, survival;
    double x, expected;
  };
  // Log survival starts from zero at time 0 and keeps its last slope beyond the last pillar. From
  // 0.9 at 1 to 0.7 at 3, two more years multiply by 0.7 / 0.9 again, so survival at 5 is 0.5444.
  // Without pillars survival is certain.
  const Case cases[] = {
      {{1.0}, {0.9}, 2.0, 0.81},
      {{1.0}, {0.9}, 0.5, std::pow(0.9, 0.5)},
      {{1.0}, {0.9}, 0.0, 1.0},
      {{}, {}, 3.0, 1.0},
      {{1.0, 3.0}, {0.9, 0.7}, 2.0, std::sqrt(0.9 * 0.7)},
      {{1.0, 3.0}, {0.9, 0.7}, 3.0, 0.7},
      {{1.0, 3.0}, {0.9, 0.7}, 5.0, 0.7 * 0.7 / 0.9},
  };
  for (const auto& c : cases) {
    const auto s = constants(c.survival);
    EXPECT_NEAR(CreditCurveCvaFactory::survival_at(c.times, s, c.x).value(), c.expected, 1e-15) << c.x;
  }
}

TEST(FundingCurveFvaFactory, SpreadIsLinearWithFlatEnds) {
  const std::vector<double> times = {1.0, 2.0};
  const auto spreads = constants({0.01, 0.03});
  for (const auto& [x, expected] : std::vector<std::pair<double, double>>{{1.5, 0.02}, {0.5, 0.01}, {3.0, 0.03}}) {
    EXPECT_NEAR(FundingCurveFvaFactory::spread_at(times, spreads, x).value(), expected, 1e-16) << x;
  }
  EXPECT_EQ(FundingCurveFvaFactory::spread_at({}, {}, 1.0).value(), 0.0);
}

TEST(FvaAggregator, FlatSpreadDoesNotFloorTheExposure) {
  const auto dates = annual_dates(3);
  const FvaFactory flat(std::vector<double>{1.0, 0.9, 0.8}, 0.01, 2);
  auto bundle = flat.create_aggregator(dates.front(), dates);
  ASSERT_EQ(bundle.inputs.size(), 1u);
  EXPECT_EQ(bundle.inputs[0].first, "FVA.funding_spread");
  EXPECT_EQ(bundle.aggregator->name(), "FVA");
  // The -10 keeps its sign, so the sum is (-0.09 + 0.16) / 2 = 0.035; a floor like the CVA's would
  // give 0.08. The first date again has no weight.
  EXPECT_NEAR(run_path(flat, {-5.0, -10.0, 20.0}, dates), (-10.0 * 0.01 * 0.9 + 20.0 * 0.01 * 0.8) / 2, 1e-15);
  EXPECT_LT(run_path(flat, {-5.0, -10.0, -20.0}, dates), 0.0);
  EXPECT_EQ(run_path(flat, {100.0}, {dates.front()}), 0.0);
}

// The weights kept for the dates an aggregator is made with answer only
// those dates: asked with others, it weighs their own year fractions.
TEST(FvaAggregator, OtherDatesThanItsOwnTakeTheirOwnYearFractions) {
  const auto dates = annual_dates(3);
  // The gaps are 100 and 200 days instead of 365 each, while the discount factors still go by
  // position. The result drops from 0.25 to about 0.1123.
  const std::vector<Date> other{dates[0], dates[0] + 100, dates[0] + 300};
  const FvaFactory flat(std::vector<double>{1.0, 0.9, 0.8}, 0.01, 1);
  const auto bundle = flat.create_aggregator(dates.front(), dates);
  const auto exposures = constants({0.0, 10.0, 20.0});
  const double own = bundle.aggregator->aggregate_path(exposures, dates).value();
  EXPECT_NEAR(own, (10.0 * 0.9 + 20.0 * 0.8) * 0.01, 1e-15);
  const double asked = bundle.aggregator->aggregate_path(exposures, other).value();
  EXPECT_NEAR(asked, (10.0 * 0.01 * (100.0 / 365.0) * 0.9 + 20.0 * 0.01 * (200.0 / 365.0) * 0.8), 1e-15);
  // Equality is exact on purpose: reusing an aggregator on other dates must do the same arithmetic
  // as one made for them, and the plain-number route must match the differentiable one.
  EXPECT_EQ(asked, run_path(flat, {0.0, 10.0, 20.0}, other));
  EXPECT_EQ(bundle.aggregator->aggregate_values(std::vector<double>{0.0, 10.0, 20.0}, other), asked);
}

// Takes one continuous zero rate for each of the two nodes, so the vector must hold two values.
rates::ZeroRateTermStructure<double> spread_curve(const std::vector<double>& rates) {
  return *rates::ZeroRateTermStructure<double>::create(
      ymd(2025, 1, 2), {ymd(2026, 1, 2), ymd(2028, 1, 2)}, rates,
      rates::RateDefinition{time::DayCounter::Actual365, rates::Compounding::Continuous, time::Frequency::Annual},
      math::Interpolator::Linear, true);
}

TEST(FundingCurveFvaFactory, PillarsPlusCurveWithLabels) {
  const auto dates = annual_dates(4);
  FundingCurveFvaFactory factory;
  factory.pillar_dates = {ymd(2026, 1, 2), ymd(2027, 1, 2)};
  factory.pillar_spreads = {0.01, 0.03};
  factory.pillar_labels = {"1Y", "2Y"};
  factory.spread_curve = spread_curve({0.001, 0.002});
  factory.n_paths = 1;
  auto bundle = factory.create_aggregator(dates.front(), dates);
  std::vector<std::string> labels;
  for (const auto& [label, input] : bundle.inputs) labels.push_back(label);
  // Pillars come before the curve's nodes. Pillars use their given labels, nodes their ISO dates.
  EXPECT_EQ(labels, (std::vector<std::string>{"FVA.1Y", "FVA.2Y", "FVA.funding_spread.2026-01-02",
                                              "FVA.funding_spread.2028-01-02"}));
  // Date 1 (365 days) sits on the first pillar and node; exposures only there.
  EXPECT_NEAR(bundle.aggregator->aggregate_path(constants({0.0, 50.0, 0.0, 0.0}), dates).value(), 50.0 * 0.011,
              1e-14);
}

TEST(XvaAggregators, EveryPartialMatchesCentralDifferences) {
  const auto dates = annual_dates(8);
  // The negative entries exercise the CVA floor, while the FVA runs weigh them with their sign.
  const std::vector<double> exposures = {0.0, 40.0, -10.0, 35.0, 60.0, 5.0, -2.0, 80.0};
  const std::vector<double> discounts = {1.0, 0.97, 0.94, 0.91, 0.88, 0.85, 0.83, 0.8};
  const auto path = [&](const AggregatorBundle& bundle) {
    return bundle.aggregator->aggregate_path(constants(exposures), dates);
  };
  // Keeps the bundle's order, which the parameter vectors below follow: spread before recovery,
  // pillars before curve nodes.
  const auto inputs_of = [](const AggregatorBundle& bundle) {
    std::vector<ad::Dual> out;
    for (const auto& [label, input] : bundle.inputs) out.push_back(input);
    return out;
  };
  testing::expect_partials_match(
      {0.02, 0.4},
      [&](const std::vector<double>& p) {
        const auto bundle = CvaFactory(discounts, p[0], p[1], 3).create_aggregator(dates.front(), dates);
        return testing::XvaRun{path(bundle), inputs_of(bundle)};
      },
      "flat CVA");
  // The last two dates lie past the 2030 pillar, so the extrapolated survival and its dependence
  // on the last two pillars are differentiated too.
  testing::expect_partials_match(
      {0.97, 0.9, 0.8, 0.35},
      [&](const std::vector<double>& p) {
        CreditCurveCvaFactory factory;
        factory.pillar_dates = {ymd(2026, 1, 2), ymd(2028, 1, 2), ymd(2030, 1, 2)};
        factory.survival_probabilities = {p[0], p[1], p[2]};
        factory.pillar_labels = {"1Y", "3Y", "5Y"};
        factory.discount_factors = discounts;
        factory.recovery = p[3];
        factory.n_paths = 2;
        const auto bundle = factory.create_aggregator(dates.front(), dates);
        return testing::XvaRun{path(bundle), inputs_of(bundle)};
      },
      "credit-curve CVA");
  testing::expect_partials_match(
      {0.015},
      [&](const std::vector<double>& p) {
        const auto bundle = FvaFactory(discounts, p[0], 1).create_aggregator(dates.front(), dates);
        return testing::XvaRun{path(bundle), inputs_of(bundle)};
      },
      "flat FVA");
  // The first weighted date precedes the first pillar and the last three follow the last one, so
  // the flat ends are covered along with the interpolated middle. The spread curve's two nodes add
  // their own partials.
  testing::expect_partials_match(
      {0.01, 0.02, 0.004, 0.001, 0.003},
      [&](const std::vector<double>& p) {
        FundingCurveFvaFactory factory;
        factory.pillar_dates = {ymd(2026, 6, 2), ymd(2027, 6, 2), ymd(2029, 1, 2)};
        factory.pillar_spreads = {p[0], p[1], p[2]};
        factory.pillar_labels = {"a", "b", "c"};
        factory.spread_curve = spread_curve({p[3], p[4]});
        factory.discount_factors = discounts;
        factory.n_paths = 1;
        const auto bundle = factory.create_aggregator(dates.front(), dates);
        return testing::XvaRun{path(bundle), inputs_of(bundle)};
      },
      "curve FVA");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
