/*
 * Follows Hull-White parameters from a model configuration to the variances a pricer steps with.
 * make_hull_white_parameters turns the configuration into parameters, resolve_calibration fills
 * the sigma schedule from market data if a calibration was asked for, and ad_parameters restates
 * the sigmas as numbers on the differentiation tape, linked to the cube's pillars. The variance
 * functions then integrate the schedule over time steps. The tape is shared state: recording must
 * be on before numbers are placed on it, and it is rewound so that one run does not reach into the
 * next.
 */
#include "models/hullwhite/parameters/hullwhiteparameters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "math/interpolation/interpolator.hpp"
#include "models/models_support.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "volatility/volatilitybuilder.hpp"
#include "testing/market_constants.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::core::elements::DiscountCurveElement;
using jorvane::core::marketdatahandling::MarketData;
using jorvane::indices::MarketIndex;
using jorvane::models::GaussianRateModelParameters;
using jorvane::models::LognormalModelParameters;
using jorvane::models::ModelConfiguration;
using jorvane::models::ParameterSource;
using jorvane::models::hullwhite::ad_parameters;
using jorvane::models::hullwhite::calibration_request;
using jorvane::models::hullwhite::hull_white_piecewise_variance;
using jorvane::models::hullwhite::make_hull_white_parameters;
using jorvane::models::hullwhite::resolve_calibration;
using jorvane::models::hullwhite::SigmaSchedule;
using jorvane::models::hullwhite::transition_variances;
using jorvane::quotes::Level;
using jorvane::quotes::QuoteStore;
using jorvane::rates::DiscountTermStructure;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using jorvane::utils::ErrorKind;
using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;

const Date kReference(2024, 1, 15);
using jorvane::testing::kSofr;

// One constant sigma, which the parameters hold as a schedule with a single entry at time 0.
ModelConfiguration fixed(double alpha, double sigma) {
  return {ModelConfiguration::HullWhite{alpha, ParameterSource<GaussianRateModelParameters>::fixed({sigma})}};
}
// Carries a request to calibrate and no sigma; the cube it names must be in the market data under
// kSofr when the parameters are resolved.
ModelConfiguration calibrated(double alpha) {
  jorvane::volatility::ModelCalibrationConfiguration c;
  c.source = jorvane::volatility::CalibrationSource::cube(kSofr);
  return {ModelConfiguration::HullWhite{alpha, ParameterSource<GaussianRateModelParameters>::calibrated(c)}};
}

std::string swaption(const std::string& expiry) { return "Swaption_USD_SOFR_" + expiry + "_5Y_Absolute_0.03_Black"; }

// A provider's answer: a flat 3% SOFR curve dated `curve_date`, swaption
// quotes and the cube built from them.
MarketData market(const std::vector<std::pair<std::string, double>>& vols, Date curve_date = kReference) {
  // The curve takes curve_date while the quote store keeps kReference, so passing another date
  // yields market data whose curve and quotes disagree.
  MarketData md;
  std::vector<Date> dates;
  std::vector<Dual> factors;
  // Yearly nodes to 40 years reach well past the longest swaption, ten years into five, which ends
  // at year 15.
  for (int y = 0; y <= 40; ++y) {
    dates.push_back(curve_date + 365 * y);
    factors.push_back(Dual::constant(std::exp(-0.03 * y)));
  }
  auto curve = DiscountTermStructure<Dual>::create(dates, factors, DayCounter::Actual365,
                                                   jorvane::math::Interpolator::LogLinear, true);
  md.constructed_elements.discount_curves.emplace(
      kSofr, DiscountCurveElement(kSofr, std::make_unique<DiscountTermStructure<Dual>>(std::move(*curve))));
  QuoteStore quotes(kReference);
  std::vector<std::string> ids;
  for (const auto& [id, vol] : vols) {
    quotes.add_quote({*jorvane::quotes::QuoteDetails::parse(id, '_'), {vol, std::nullopt, std::nullopt}});
    ids.push_back(id);
  }
  auto cubes =
      jorvane::volatility::VolatilityCubeBuilder({{kSofr, jorvane::volatility::VolatilityType::Black, {}, ids}})
          .build(quotes, Level::Mid);
  EXPECT_TRUE(cubes) << cubes.error().to_string();
  for (auto& [index, element] : *cubes) md.constructed_elements.volatility_cubes.emplace(index, std::move(element));
  // Moved in last, because the cube builder above still reads the quotes.
  md.calibration_quotes = std::move(quotes);
  return md;
}

// In expiry order, so one index means the same thing for the quote, the cube pillar and the
// schedule entry. The pillar test depends on this.
const std::vector<std::pair<std::string, double>> kBasket{
    {swaption("1Y"), 0.30}, {swaption("2Y"), 0.27}, {swaption("5Y"), 0.24}, {swaption("10Y"), 0.21}};

TEST(HullWhiteParameters, MadeFromHullWhiteConfigurationsOnly) {
  // Negative zero passes the non-negative check, since -0.0 < 0 is false, and the sign bit read
  // below shows that it is stored unchanged.
  auto zero = make_hull_white_parameters(fixed(0.03, -0.0));
  ASSERT_TRUE(zero);
  ASSERT_EQ(zero->sigma_schedule.size(), 1u);
  EXPECT_EQ(zero->sigma_schedule[0].first, 0.0);
  EXPECT_TRUE(std::signbit(zero->sigma_schedule[0].second));
  EXPECT_EQ(zero->alpha, 0.03);
  EXPECT_FALSE(calibration_request(*zero));

  auto cal = make_hull_white_parameters(calibrated(0.05));
  ASSERT_TRUE(cal);
  // Parameters that wait for a calibration have an empty schedule until resolve_calibration fills
  // it.
  EXPECT_TRUE(cal->sigma_schedule.empty());
  EXPECT_EQ(calibration_request(*cal),
            *std::get<ModelConfiguration::HullWhite>(calibrated(0.05).model).parameter_source.calibration());

  struct Case {
    ModelConfiguration model;
    std::string message;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // NaN has a case of its own because comparisons with it are false, so a test for sigma < 0 would
  // let it through. The last two cases are other kinds of model, refused whatever their sigma.
  const std::vector<Case> cases{
      {fixed(0.03, std::nan("")), "Gaussian short-rate sigma must be finite and non-negative, got NaN"},
      {fixed(0.03, -inf), "Gaussian short-rate sigma must be finite and non-negative, got -inf"},
      {fixed(0.03, -0.01), "Gaussian short-rate sigma must be finite and non-negative, got -0.01"},
      {{ModelConfiguration::BrownianMotion{ParameterSource<LognormalModelParameters>::fixed({0.2}), std::nullopt}},
       "BrownianMotion is not a short-rate callable-bond model"},
      {{ModelConfiguration::Lgm{0.03, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}},
       "Callable-bond lattices currently support HullWhite; Lgm support is not yet implemented"},
  };
  for (const auto& c : cases) {
    auto made = make_hull_white_parameters(c.model);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind(), ErrorKind::InvalidValue);
    EXPECT_EQ(made.error().message(), c.message);
  }
}

TEST(HullWhiteParameters, FixedParametersReadNoMarketData) {
  auto p = *make_hull_white_parameters(fixed(0.03, 0.01));
  // Holds no curve, quotes or cube, so a lookup on the fixed path would fail and be seen.
  const MarketData empty;
  ASSERT_TRUE(resolve_calibration(p, empty, kSofr));
  EXPECT_FALSE(p.calibration);
  EXPECT_FALSE(p.curve_sensitivities);
  // Recording starts before ad_parameters so that the sigma it makes gets a node on the tape; a
  // fixed sigma then serves as an input to differentiate by.
  Tape::start_recording_fwd();
  auto ad = ad_parameters(p, empty);
  Tape::stop_recording_fwd();
  ASSERT_TRUE(ad);
  EXPECT_EQ(ad->sigma_schedule[0].second.value(), 0.01);
  EXPECT_TRUE(ad->sigma_schedule[0].second.has_node());
  Tape::rewind_to_init_fwd();
}

TEST(HullWhiteParameters, ResolveRefusesWhatItCannotCalibrateOn) {
  struct Case {
    MarketData md;
    ErrorKind kind;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({MarketData{}, ErrorKind::NotFound,
                   "Hull-White calibration quote details were not supplied by the market-data provider"});
  {
    MarketData md = market(kBasket);
    // Quotes and cube stay in place, so the missing curve is the sole reason for the refusal.
    md.constructed_elements.discount_curves.clear();
    cases.push_back({std::move(md), ErrorKind::NotFound, "Calibration curve not found for SOFR"});
  }
  cases.push_back({market(kBasket, kReference + 1), ErrorKind::InvalidValue,
                   "Calibrated Hull-White model and quotes must share the curve reference date"});
  // Two tenors at one expiry would give two schedule entries starting at the same time, which
  // breaks the strict order.
  cases.push_back({market({{swaption("1Y"), 0.3}, {"Swaption_USD_SOFR_1Y_10Y_Absolute_0.03_Black", 0.3}}),
                   ErrorKind::InvalidValue,
                   "Calibrated Hull-White sigma schedule must be nonempty and strictly ordered; select one tenor per "
                   "expiry"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Made anew for each case, because resolve_calibration writes its results into the parameters.
    auto p = *make_hull_white_parameters(calibrated(0.03));
    auto resolved = resolve_calibration(p, c.md, kSofr);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().kind(), c.kind);
    EXPECT_EQ(resolved.error().message(), c.message);
  }
}

// The tape carries d sigma_k / d cube pillar j; it must agree with moving
// quote j either way, rebuilding the cube and recalibrating.
// On a strike grid and on the moneyness grid of an ATM-only cube.
TEST(HullWhiteParameters, CalibratedSigmasCarryThePillarSensitivities) {
  std::vector<std::pair<std::string, double>> atm;
  // Cuts the identifier at its strike: Swaption_USD_SOFR_1Y_5Y_Absolute_0.03_Black becomes
  // Swaption_USD_SOFR_1Y_5Y_ATM_Black, with the same volatility.
  for (const auto& [id, vol] : kBasket) atm.emplace_back(id.substr(0, id.find("_Absolute")) + "_ATM_Black", vol);
  for (const auto& basket : {kBasket, atm}) {
    SCOPED_TRACE(basket[0].first);
    const MarketData md = market(basket);
    auto p = *make_hull_white_parameters(calibrated(0.03));
    ASSERT_TRUE(resolve_calibration(p, md, kSofr));
    ASSERT_EQ(p.sigma_schedule.size(), 4u);
    EXPECT_EQ(p.day_counter, DayCounter::Actual365);
    ASSERT_TRUE(p.calibration);

    const double h = 1e-4;
    // Entry [k][j] is the change of sigma k per unit of quote j, taken over two full
    // recalibrations and without the tape.
    std::vector<std::vector<double>> bumped(4, std::vector<double>(4));
    for (std::size_t j = 0; j < 4; ++j) {
      auto up = basket, down = basket;
      up[j].second += h;
      down[j].second -= h;
      auto p_up = *make_hull_white_parameters(calibrated(0.03));
      auto p_down = *make_hull_white_parameters(calibrated(0.03));
      ASSERT_TRUE(resolve_calibration(p_up, market(up), kSofr));
      ASSERT_TRUE(resolve_calibration(p_down, market(down), kSofr));
      for (std::size_t k = 0; k < 4; ++k) {
        bumped[k][j] = (p_up.sigma_schedule[k].second - p_down.sigma_schedule[k].second) / (2 * h);
      }
    }

    // A backward pass starts from one sigma and gives its derivatives by all four pillars, one row
    // of the table. Rewinding before each pass keeps the adjoints of the previous row out of this
    // one.
    for (std::size_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      Tape::rewind_to_init_fwd();
      Tape::start_recording_fwd();
      const auto& cube_element = md.constructed_elements.volatility_cubes.at(kSofr);
      // Must come before ad_parameters, which ties the sigmas to the pillars' tape nodes. It
      // changes the cube even though md is const, so the pillars are placed again after each
      // rewind.
      cube_element.cube_mut()->put_pillars_on_tape();
      auto ad = ad_parameters(p, md);
      ASSERT_TRUE(ad) << ad.error().to_string();
      // Values stay the calibrated ones while the cube still gives the market vols.
      EXPECT_EQ(ad->sigma_schedule[k].second.value(), p.sigma_schedule[k].second);
      ASSERT_TRUE(ad->sigma_schedule[k].second.backward_to_mark());
      const auto pillars = *cube_element.cube()->pillars();
      ASSERT_EQ(pillars.size(), 4u);
      for (std::size_t j = 0; j < 4; ++j) {
        // Pillars are in node order: the basket's expiry order.
        const double tape = jorvane::ad::plain_value(*pillars[j].second.get().adjoint());
        // Entries with j above k should be zero on both sides; the floor of 1e-9 of the row's
        // diagonal leaves room for rounding there.
        EXPECT_NEAR(tape, bumped[k][j], 1e-6 * std::max(std::fabs(bumped[k][j]), 1e-3 * std::fabs(bumped[k][k])))
            << pillars[j].first;
      }
      Tape::stop_recording_fwd();
    }
    Tape::rewind_to_init_fwd();
    // The refusals below do not depend on the kind of grid, so they run once, for the strike
    // basket.
    if (basket != kBasket) continue;

    // A Jacobian of the wrong shape is refused.
    auto broken = p;
    // Leaves three rows for four sigmas. The copy keeps p intact for the cases that follow.
    broken.calibration->second.pop_back();
    auto refused = ad_parameters(broken, md);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Invalid calibrated Hull-White volatility Jacobian dimensions");
    // So are curve rows of the wrong width, and rows for a curve the market data lacks.
    ASSERT_TRUE(p.curve_sensitivities);
    EXPECT_EQ(p.curve_sensitivities->curve, kSofr);
    auto narrow = p;
    // Shortens the second row and leaves the first intact, so checking the width of the first row
    // alone would miss it.
    narrow.curve_sensitivities->rows[1].pop_back();
    auto too_narrow = ad_parameters(narrow, md);
    ASSERT_FALSE(too_narrow);
    EXPECT_EQ(too_narrow.error().message(), "Invalid calibrated Hull-White curve Jacobian dimensions");
    auto elsewhere = p;
    // The rows keep their valid shape and only the curve's name changes, to one that market() does
    // not supply.
    elsewhere.curve_sensitivities->curve = MarketIndex::Kind::ESTR;
    auto missing = ad_parameters(elsewhere, md);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), jorvane::utils::ErrorKind::NotFound);
  }
}

TEST(HullWhiteParameters, TransitionVariancesIntegrateTheSchedule) {
  // Zero steps give an empty list, but an empty schedule is an error even then, as the next call
  // shows.
  EXPECT_TRUE(transition_variances(SigmaSchedule<double>{{0.0, 0.01}}, 0, 0.03, 0.25)->empty());
  auto empty = transition_variances(SigmaSchedule<double>{}, 0, 0.03, 0.25);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), ErrorKind::ValueNotSet);
  EXPECT_EQ(empty.error().message(), "Resolved Hull-White sigma schedule");
  // 2^32 + 1 steps are one more than 2^32, past what a 32-bit index can hold. The count is refused
  // with an error, not wrapped round to a small one.
  auto huge = transition_variances(SigmaSchedule<double>{{0.0, 0.01}}, (std::size_t{1} << 32) + 1, 0.03, 1e-9);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "Hull-White time index exceeds u32");

  // One entry: sigma^2 (1 - exp(-2 a dt)) / (2 a) for every step.
  const auto one = *transition_variances(SigmaSchedule<double>{{0.0, 0.01}}, 8, 0.05, 0.5);
  // The steps share one value because the weight is measured back from each step's own end. Here
  // it is 1e-4 * (1 - exp(-0.05)) / 0.1, about 4.88e-5.
  for (double v : one) EXPECT_NEAR(v, 1e-4 * (1 - std::exp(-2 * 0.05 * 0.5)) / (2 * 0.05), 1e-18);

  // No reversion: sigma^2 times the overlap of each step with each piece.
  const SigmaSchedule<double> pieces{{0.0, 0.01}, {0.3, 0.02}, {0.7, 0.005}};
  // A reversion of 1e-13 stands in for none. Dividing a plain 1 - exp(-2 a dt) by 2a would lose
  // most digits here, so the tight tolerance also tests how small alphas are handled.
  const auto flat = *transition_variances(pieces, 4, 1e-13, 0.25);
  // The second step, [0.25, 0.5], has 0.05 at sigma 0.01 and 0.2 at sigma 0.02: 5e-6 + 8e-5 =
  // 8.5e-5. The last piece has no end and covers the rest.
  const std::vector<double> expected{1e-4 * 0.25, 1e-4 * 0.05 + 4e-4 * 0.2, 4e-4 * 0.2 + 2.5e-5 * 0.05, 2.5e-5 * 0.25};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(flat[i], expected[i], 1e-18) << i;

  // With reversion, against the integral by Simpson's rule, and the Dual twin
  // equal to the double one.
  SigmaSchedule<Dual> dual;
  for (const auto& [t, s] : pieces) dual.emplace_back(t, Dual::constant(s));
  // The second reversion is negative, so the weight grows with distance from t; the formula must
  // hold for both signs.
  for (const double a : {0.08, -0.02}) {
    const double s = 0.1, t = 0.9;
    // Simpson's rule on each piece of the step.
    double simpson = 0.0;
    // The step from 0.1 to 0.9 is split where sigma jumps, at 0.3 and 0.7, because Simpson's rule
    // loses its accuracy across a jump.
    for (const auto& [lo, hi, sigma] :
         {std::tuple{0.1, 0.3, 0.01}, std::tuple{0.3, 0.7, 0.02}, std::tuple{0.7, 0.9, 0.005}}) {
      simpson += sigma * sigma *
                 jorvane::models::testing::simpson([&](double u) { return std::exp(-2 * a * (t - u)); }, lo, hi, 1000);
    }
    const double v = hull_white_piecewise_variance(pieces, a, s, t);
    EXPECT_NEAR(v, simpson, 1e-12 * v);
    // Exact equality: the Dual version must do the same arithmetic in the same order, so that
    // turning on derivatives does not shift a price.
    EXPECT_EQ(hull_white_piecewise_variance(dual, a, s, t).value(), v);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
