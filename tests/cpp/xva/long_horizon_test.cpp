// The XVA run at long horizons and large mean reversion, where the LGM
// numeraire used to overflow: curve sensitivities of long SOFR swaps finite
// and equal to bump-and-revalue on the same paths, and the CVA of a 30Y
// receiver at a mean reversion of 50% against its swaption strip in
// Hull-White closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "testing/hull_white_forms.hpp"
#include "testing/statistics.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::xva::testing;
using jorvane::testing::statistical_bound;
using jorvane::testing::statistical_size;
using time::Date;
using time::DayCounter;

constexpr double kNotional = 1e6;

ExposureResult run_ok(XvaEngine& engine, std::map<std::string, NettingSet>& sets) {
  auto result = engine.run(sets, nullptr);
  if (!result) {
    ADD_FAILURE() << result.error().to_string();
    return {};
  }
  return std::move(*result);
}

double total(const ExposureResult& r) { return figure(r, "S", "CVA") + figure(r, "S", "FVA"); }

// A rising curve: zero rates from 2.5% by 1bp a year, capped at 4%.
std::vector<double> rising_zeros(int years) {
  std::vector<double> zeros;
  for (int k = 1; k <= years; ++k) zeros.push_back(std::min(0.025 + 0.0001 * k, 0.04));
  return zeros;
}

double par_rate(const rates::DiscountTermStructure<double>& curve, int years) {
  double annuity = 0.0;
  for (int k = 1; k <= years; ++k) {
    annuity += DayCounter(DayCounter::Actual360).year_fraction(years_after_eval(k - 1), years_after_eval(k)) *
               *curve.discount_factor(years_after_eval(k));
  }
  return (1.0 - *curve.discount_factor(years_after_eval(years))) / annuity;
}

// A payer at the par rate plus 50bp: CVA and FVA both live, through the
// max of every date. Sensitivities on the tape against central bumps of
// single zero-rate pillars, run again without the tape on the same paths.
TEST(XvaLongHorizon, SensitivitiesOfLongSwapsAreFiniteAndTheBumps) {
  struct Case {
    int years;
    double lambda;
    std::vector<int> bumped;  // pillar years
  };
  // Where the old numeraire first gave NaN (23Y at 0.3, 126Y at 0.03), and
  // the ends.
  const Case cases[] = {{30, 0.3, {1, 23, 30}}, {150, 0.03, {2, 126, 150}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.years << "Y at lambda " << c.lambda);
    const std::vector<double> base = rising_zeros(c.years);
    const auto run = [&](const std::vector<double>& zeros, bool sensitivities) {
      XvaEngine engine = usd_engine(zeros, 0.01, 4, c.lambda);
      engine.sensitivities = sensitivities;
      const auto curve = *zero_snapshot("SOFR", base).build_plain_curve(DayCounter::Actual365);
      auto sets = one_set("S", swap_claims(c.years, par_rate(curve, c.years) + 0.005, true, kNotional), usd_csa());
      return run_ok(engine, sets);
    };
    const ExposureResult taped = run(base, true);
    ASSERT_TRUE(taped.sensitivities);
    std::map<std::string, double> reported(taped.sensitivities->begin(), taped.sensitivities->end());
    std::size_t pillars = 0;
    for (const auto& [label, value] : reported) {
      EXPECT_TRUE(std::isfinite(value)) << label;
      if (label.starts_with("SOFR.")) ++pillars;
    }
    EXPECT_EQ(pillars, base.size());
    EXPECT_TRUE(std::isfinite(total(taped)));
    EXPECT_GT(figure(taped, "S", "CVA"), 0.0);
    for (const int k : c.bumped) {
      const std::string label = "SOFR." + std::to_string(k) + "Y";
      SCOPED_TRACE(label);
      ASSERT_TRUE(reported.contains(label));
      constexpr double h = 1e-6;
      auto up = base, down = base;
      up[k - 1] += h;
      down[k - 1] -= h;
      const double fd = (total(run(up, false)) - total(run(down, false))) / (2.0 * h);
      EXPECT_NEAR(reported[label], fd, 1e-6 * std::fabs(fd) + 1e-9 * kNotional);
    }
  }
}

// The CVA of a 30Y receiver at the par rate under a mean reversion of 50%
// (the old numeraire left it 14 standard errors low): (1 - R) times the
// receiver swaptions on what is left of the swap at each year, weighted by
// the default probability of the year, within three standard errors over
// eight seeds.
TEST(XvaLongHorizon, CvaOfALongReceiverUnderStrongMeanReversionIsItsSwaptionStrip) {
  constexpr int years = 30;
  const auto seeds = static_cast<int>(statistical_size(8, 2));
  const double spread = 0.01, recovery = 0.4, sigma = 0.01, lambda = 0.5;
  const std::vector<double> zeros = rising_zeros(years);
  const auto curve = *zero_snapshot("SOFR", zeros).build_plain_curve(DayCounter::Actual365);
  const double par = par_rate(curve, years);
  const auto time_of = [](Date d) {
    return DayCounter(DayCounter::Actual365).year_fraction(jorvane::testing::kEval, d);
  };
  const jorvane::testing::HullWhiteForms hw{
      lambda, {{0.0, sigma}}, [&curve](double t) { return *curve.discount_factor_from_time(t); }};
  const double hazard = spread / (1.0 - recovery);
  const auto survival = [&](Date d) { return std::exp(-hazard * time_of(d)); };
  double expected = 0.0;
  for (int i = 1; i < years; ++i) {
    std::vector<std::pair<double, double>> flows;
    for (int k = i + 1; k <= years; ++k) {
      const double accrual =
          DayCounter(DayCounter::Actual360).year_fraction(years_after_eval(k - 1), years_after_eval(k));
      flows.emplace_back(time_of(years_after_eval(k)), par * accrual + (k == years ? 1.0 : 0.0));
    }
    expected += (1.0 - recovery) * kNotional * hw.swaption(time_of(years_after_eval(i)), flows, true) *
                (survival(years_after_eval(i - 1)) - survival(years_after_eval(i)));
  }
  std::vector<double> cvas;
  for (int s = 0; s < seeds; ++s) {
    XvaEngine engine = usd_engine(zeros, sigma, statistical_size(512, 128), lambda);
    engine.seed = 100 + static_cast<std::uint64_t>(s);
    engine.sensitivities = false;
    auto sets = one_set("S", swap_claims(years, par, false, kNotional), usd_csa(spread, recovery));
    cvas.push_back(figure(run_ok(engine, sets), "S", "CVA"));
  }
  double mean = 0.0, variance = 0.0;
  for (const double v : cvas) mean += v / seeds;
  for (const double v : cvas) variance += (v - mean) * (v - mean) / (seeds - 1);
  const double se = std::sqrt(variance / seeds);
  EXPECT_GT(se, 0.0);
  EXPECT_NEAR(mean, expected, statistical_bound(3.0 * se));
  EXPECT_LT(se, statistical_bound(0.05 * expected));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
