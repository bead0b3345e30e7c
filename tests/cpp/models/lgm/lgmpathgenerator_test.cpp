/*
 * Checks the calibration of LgmRateModel and the simulations built through `lgm_path_generator`,
 * all on one made-up SOFR market. The fixture puts a curve and a volatility cube into a store and
 * keeps the quotes beside it; both tests pass that pair to the library. The first test calibrates
 * from the same inputs through LgmRateModel and through a HullWhite object, then compares
 * schedules and error text. The second runs the simulation builder with zero, calibrated and
 * negative volatility and looks at the paths or the refusal.
 */
#include "models/lgm/lgmpathgenerator.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ad/dual.hpp"
#include "math/interpolation/interpolator.hpp"
#include "models/hullwhite/calibration/hullwhitecalibration.hpp"
#include "models/hullwhite/hullwhite.hpp"
#include "models/lgm/lgmratemodel.hpp"
#include "models/modelconfiguration/simulationconfiguration.hpp"
#include "quotes/fixingstore.hpp"
#include "rates/yieldtermstructure/curveelement.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "simulations/simulationbuilder.hpp"
#include "volatility/volatilitybuilder.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::core::elements::DiscountCurveElement;
using jorvane::core::marketdatahandling::ConstructedElementStore;
using jorvane::indices::MarketIndex;
using jorvane::models::GaussianRateModelParameters;
using jorvane::models::ModelConfiguration;
using jorvane::models::ParameterSource;
using jorvane::models::SimulationConfiguration;
using jorvane::quotes::Level;
using jorvane::quotes::QuoteStore;
using jorvane::rates::DiscountTermStructure;
using jorvane::time::Date;
using jorvane::time::DayCounter;

const Date kLgmToday(2024, 1, 15);
const MarketIndex kLgmSofr = MarketIndex::Kind::SOFR;

// A flat 3% SOFR curve and Black swaption volatilities from 1Y to 20Y into 5Y.
struct LgmMarket {
  LgmMarket() : quotes(kLgmToday) {
    std::vector<Date> dates;
    std::vector<Dual> factors;
    // Node y lies 365 y days after today, so Actual365 puts it at exactly y years: y = 10 is day
    // 3650 with factor exp(-0.3). Log-linear interpolation between such nodes keeps the forward at
    // 3% between them too, which the path test relies on.
    for (int y = 0; y <= 40; ++y) {
      dates.push_back(kLgmToday + 365 * y);
      factors.push_back(Dual::constant(std::exp(-0.03 * y)));
    }
    auto curve = DiscountTermStructure<Dual>::create(dates, factors, DayCounter::Actual365,
                                                     jorvane::math::Interpolator::LogLinear, true);
    store.discount_curves.emplace(
        kLgmSofr, DiscountCurveElement(kLgmSofr, std::make_unique<DiscountTermStructure<Dual>>(std::move(*curve))));
    std::vector<std::string> ids;
    for (const auto& [expiry, vol] : std::vector<std::pair<std::string, double>>{
             {"1Y", 0.30}, {"2Y", 0.27}, {"5Y", 0.24}, {"10Y", 0.21}, {"20Y", 0.19}}) {
      // The same id names the quote and goes into the cube's list, so the builder can match the
      // two; the first one reads Swaption_USD_SOFR_1Y_5Y_Absolute_0.03_Black.
      ids.push_back("Swaption_USD_SOFR_" + expiry + "_5Y_Absolute_0.03_Black");
      quotes.add_quote({*jorvane::quotes::QuoteDetails::parse(ids.back(), '_'), {vol, std::nullopt, std::nullopt}});
    }
    auto cubes =
        jorvane::volatility::VolatilityCubeBuilder({{kLgmSofr, jorvane::volatility::VolatilityType::Black, {}, ids}})
            .build(quotes, Level::Mid);
    // gtest's fatal ASSERT macros do not compile in a constructor, hence EXPECT.
    EXPECT_TRUE(cubes) << cubes.error().to_string();
    for (auto& [index, element] : *cubes) store.volatility_cubes.emplace(index, std::move(element));
  }

  DiscountTermStructure<double> plain_curve() const {
    return *store.discount_curve(kLgmSofr)->to_f64_term_structure(DayCounter::Actual365);
  }

  ConstructedElementStore store;
  QuoteStore quotes;
};

// Both calibration routes get this one configuration, so a difference between their schedules can
// only come from the routes themselves.
jorvane::volatility::ModelCalibrationConfiguration lgm_cube_calibration() {
  jorvane::volatility::ModelCalibrationConfiguration calibration;
  calibration.source = jorvane::volatility::CalibrationSource::cube(kLgmSofr);
  return calibration;
}

// The calibrated schedule is the Hull-White calibration's at alpha = lambda,
// also without mean reversion, where it joins the schedules of small lambdas.
TEST(LgmRateModel, CalibratesAsHullWhiteWithAlphaLambda) {
  const LgmMarket market;
  const auto curve = market.plain_curve();
  std::vector<std::pair<double, double>> at_zero;
  // 0.0 has to come before 1e-10: the pass at zero fills at_zero, which the last pass indexes
  // entry by entry.
  for (const double lambda : {0.03, -0.01, 0.0, 1e-10}) {
    SCOPED_TRACE(lambda);
    const ModelConfiguration configuration{ModelConfiguration::Lgm{
        lambda, ParameterSource<GaussianRateModelParameters>::calibrated(lgm_cube_calibration())}};
    auto lgm = jorvane::models::lgm::LgmRateModel<double>::from_configuration(configuration, curve, market.store,
                                                                              market.quotes, Level::Mid);
    ASSERT_TRUE(lgm) << lgm.error().to_string();
    jorvane::models::hullwhite::HullWhite hull_white(lambda, curve);
    ASSERT_TRUE(jorvane::models::hullwhite::calibrate_with_configuration(
        hull_white, lgm_cube_calibration(), market.store, market.quotes, curve, Level::Mid));
    const auto& expected = hull_white.vol_func()->sigma_schedule;
    ASSERT_EQ(lgm->sigma_schedule().size(), 5u);
    // Exact equality, for times and sigmas alike: the two routes must do the same arithmetic, not
    // merely agree within a tolerance.
    EXPECT_EQ(lgm->sigma_schedule(), expected);
    EXPECT_EQ(lgm->lambda(), lambda);
    // Two schedules of zeros would also be equal, so positive sigmas are asked for separately.
    for (const auto& [t, sigma] : expected) EXPECT_GT(sigma, 0.0) << t;
    if (lambda == 0.0) at_zero = expected;
    if (lambda == 1e-10) {
      for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(expected[i].second, at_zero[i].second, 1e-10);
    }
  }
  // A calibration failure comes back unchanged.
  const ConstructedElementStore empty;
  // The curve is passed in directly, so what the empty store lacks is the volatility cube that the
  // calibration source names.
  auto failed = jorvane::models::lgm::LgmRateModel<double>::calibrated(curve, lgm_cube_calibration(), empty,
                                                                       market.quotes, Level::Mid, 0.03);
  ASSERT_FALSE(failed);
  jorvane::models::hullwhite::HullWhite hull_white(0.03, curve);
  auto direct = jorvane::models::hullwhite::calibrate_with_configuration(hull_white, lgm_cube_calibration(), empty,
                                                                         market.quotes, curve, Level::Mid);
  ASSERT_FALSE(direct);
  EXPECT_EQ(failed.error().to_string(), direct.error().to_string());
}

// The simulation builder takes the factory: quiet paths are the curve's
// forward, calibrated ones build, and a bad sigma is refused with its message.
TEST(LgmPathGenerator, BuildsLgmSimulations) {
  const LgmMarket market;
  const jorvane::quotes::FixingStore fixings;
  // Each call builds a whole simulation around its own model; the rest of the configuration stays
  // the same, so outcomes differ through the model alone.
  const auto simulate = [&](ModelConfiguration model) {
    const SimulationConfiguration c{kLgmSofr,
                                    std::move(model),
                                    16,
                                    42,
                                    {30, jorvane::time::TimeUnit::Years},
                                    jorvane::time::Frequency::Quarterly,
                                    DayCounter::Actual365};
    return jorvane::simulations::SimulationBuilder({c})
        .with_lgm_factory(&jorvane::models::lgm::lgm_path_generator)
        .build(market.store, market.quotes, fixings, Level::Mid);
  };
  const auto fixed = [](double sigma) {
    return ModelConfiguration{
        ModelConfiguration::Lgm{0.03, ParameterSource<GaussianRateModelParameters>::fixed({sigma})}};
  };
  auto quiet = simulate(fixed(0.0));
  ASSERT_TRUE(quiet) << quiet.error().to_string();
  const auto paths = quiet->at(kLgmSofr).simulation()->path();
  ASSERT_EQ(paths.size(), 16u);
  for (const auto& path : paths) {
    // Thirty years of quarterly steps give 30 * 4 = 120 points; a path that also held today's rate
    // would have 121.
    ASSERT_EQ(path.size(), 120u);
    // ASSERT stops at the first miss instead of reporting up to 16 * 120 = 1920 of them.
    for (const Dual& r : path) ASSERT_NEAR(r.value(), 0.03, 1e-10);
  }
  auto calibrated = simulate(ModelConfiguration{
      ModelConfiguration::Lgm{0.03, ParameterSource<GaussianRateModelParameters>::calibrated(lgm_cube_calibration())}});
  ASSERT_TRUE(calibrated) << calibrated.error().to_string();
  auto refused = simulate(fixed(-0.01));
  ASSERT_FALSE(refused);
  // The builder must hand on the model's own message word for word, with the offending value in
  // it.
  EXPECT_EQ(refused.error().message(), "Gaussian short-rate sigma must be finite and non-negative, got -0.01");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
