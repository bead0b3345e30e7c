/*
 * Bootstraps Hull-White sigma schedules from swaption or caplet volatilities and checks them
 * against separate calculations. A Market turns a list of quotes into a quote store and a cube or
 * surface; calibrate_with_configuration reads these with a discount curve and leaves the schedule,
 * the quality rows and the sensitivities in the model, where the tests read them. Prices are
 * checked by repricing at a constant sigma of equal variance, derivatives by central differences
 * over full recalibrations. The quotes must be in the store before a builder runs, and the model's
 * results may be read once calibration has succeeded. Refused input is checked by error kind and
 * exact message.
 */
#include "models/hullwhite/calibration/hullwhitecalibration.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "math/interpolation/interpolator.hpp"
#include "models/models_support.hpp"
#include "quotes/quotestore.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "volatility/volatilitybuilder.hpp"
#include "testing/curves.hpp"
#include "testing/market_constants.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::core::marketdatahandling::ConstructedElementStore;
using jorvane::indices::MarketIndex;
using jorvane::models::hullwhite::calibrate_to_instruments;
using jorvane::models::hullwhite::calibrate_with_configuration;
using jorvane::models::hullwhite::calibration_market_price;
using jorvane::models::hullwhite::calibration_model_price;
using jorvane::models::hullwhite::HullWhite;
using jorvane::quotes::CalibrationInstrument;
using jorvane::quotes::Level;
using jorvane::quotes::QuoteStore;
using jorvane::rates::DiscountTermStructure;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using jorvane::time::Period;
using jorvane::time::TimeUnit;
using jorvane::utils::ErrorKind;
using jorvane::volatility::CalibrationSource;
using jorvane::volatility::ModelCalibrationConfiguration;
using jorvane::volatility::Strike;
using jorvane::volatility::VolatilityType;

// Shared by the quote store, the curves and the pricing calls, so schedule times count from the
// same day everywhere in these tests.
const Date kReference(2024, 1, 15);
using jorvane::testing::flat_curve;
using jorvane::testing::kSofr;

// The identifier carries the whole instrument (type, expiry, tenor, strike, volatility type) and
// the number is a plain fraction: 0.30 is a Black volatility of 30%, 0.009 a normal one of 90
// basis points.
struct VolQuote {
  std::string identifier;
  double vol;
};

// A quote store and the cube or surface built from it.
struct Market {
  // Fills the quote store first, then builds from it. The checks are EXPECT because gtest's ASSERT
  // macros return from the function and cannot be used in a constructor.
  Market(const std::vector<VolQuote>& vols, bool cube, VolatilityType type = VolatilityType::Black)
      : quotes(kReference) {
    std::vector<std::string> ids;
    for (const auto& q : vols) {
      auto details = jorvane::quotes::QuoteDetails::parse(q.identifier, '_');
      EXPECT_TRUE(details) << q.identifier << ": " << details.error().to_string();
      // One level is given and the other two stay unset, so a market from here has to be read at
      // Level::Mid, as the tests do.
      quotes.add_quote({std::move(*details), {q.vol, std::nullopt, std::nullopt}});
      ids.push_back(q.identifier);
    }
    // One of the two maps in the store is filled and the other stays empty, so the configuration
    // used with this market must be made with the same flag.
    if (cube) {
      auto built = jorvane::volatility::VolatilityCubeBuilder({{kSofr, type, {}, ids}}).build(quotes, Level::Mid);
      EXPECT_TRUE(built) << built.error().to_string();
      for (auto& [index, element] : *built) store.volatility_cubes.emplace(index, std::move(element));
    } else {
      auto built = jorvane::volatility::VolatilitySurfaceBuilder({{kSofr, type, {}, ids}}).build(quotes, Level::Mid);
      EXPECT_TRUE(built) << built.error().to_string();
      for (auto& [index, element] : *built) store.volatility_surfaces.emplace(index, std::move(element));
    }
  }
  QuoteStore quotes;
  ConstructedElementStore store;
};

// The strike is fixed at 3%, close to the forward on the flat 3% curve. swaption("1Y", "5Y") gives
// Swaption_USD_SOFR_1Y_5Y_Absolute_0.03_Black.
std::string swaption(const std::string& expiry, const std::string& tenor) {
  return "Swaption_USD_SOFR_" + expiry + "_" + tenor + "_Absolute_0.03_Black";
}
// The strike is passed as text because identifiers are later compared letter for letter; a
// formatted number could come out as 0.030000. The 3M before the expiry is the length of the
// underlying rate period.
std::string caplet(const std::string& expiry, const std::string& strike) {
  return "CapletFloorlet_USD_SOFR_3M_" + expiry + "_Absolute_" + strike + "_Straddle_Black";
}

// Points the calibration at the cube or the surface for kSofr. The other settings keep their
// defaults; tests that need a strike rule set it on the returned copy.
ModelCalibrationConfiguration configuration(bool cube) {
  ModelCalibrationConfiguration c;
  c.source = cube ? CalibrationSource::cube(kSofr) : CalibrationSource::surface(kSofr);
  return c;
}

// The factor's variance at t under a schedule read as each entry's sigma from
// its time to the next entry's, by Simpson's rule on each piece.
double schedule_variance(const std::vector<std::pair<double, double>>& schedule, double a, double t) {
  double v = 0.0;
  for (std::size_t k = 0; k < schedule.size(); ++k) {
    const double lo = schedule[k].first;
    // The last entry has no successor and runs to t. With entries at 0, 1 and 2 and t = 1.5 the
    // pieces are [0, 1] and [1, 1.5]; the third would run from 2 to 1.5 and is skipped below.
    const double hi = std::min(t, k + 1 < schedule.size() ? schedule[k + 1].first : t);
    if (!(lo < hi)) continue;
    const double sigma = schedule[k].second;
    // Sigma is constant on a piece, so its square comes out of the integral. The weight is 1 at u
    // = t and falls for earlier u when a is positive, as reversion damps older shocks.
    v += sigma * sigma *
         jorvane::models::testing::simpson([&](double u) { return std::exp(-2.0 * a * (t - u)); }, lo, hi, 2000);
  }
  return v;
}

// The integral of the same weight over [0, t], which is the variance for a sigma of 1. The zero
// branch avoids 0/0, and expm1 keeps the digits when 2at is small. For a = 0.03 and t = 1 it gives
// about 0.9706.
double variance_factor(double a, double t) { return a == 0.0 ? t : -std::expm1(-2.0 * a * t) / (2.0 * a); }

// No strike number appears in the identifier: the strike follows the forward, so it moves when the
// curve does.
std::string atm_swaption(const std::string& expiry) { return "Swaption_USD_SOFR_" + expiry + "_5Y_ATM_Black"; }

// Baskets quoted out of expiry order; each is solved in expiry order and
// every instrument reprices through the stored schedule.
TEST(HullWhiteCalibration, BasketsAreBootstrappedInExpiryOrderAndReprice) {
  struct Case {
    std::vector<VolQuote> quotes;  // the last expiry first
    bool cube;
  };
  const std::vector<Case> cases{
      {{{swaption("10Y", "5Y"), 0.21},
        {swaption("1Y", "5Y"), 0.30},
        {swaption("5Y", "5Y"), 0.24},
        {swaption("2Y", "5Y"), 0.27}},
       true},
      // An ATM-only cube is a moneyness grid, read at 0 whatever the forward.
      {{{atm_swaption("10Y"), 0.21},
        {atm_swaption("1Y"), 0.30},
        {atm_swaption("5Y"), 0.24},
        {atm_swaption("2Y"), 0.27}},
       true},
      {{{caplet("5Y", "0.03"), 0.2},
        {caplet("6M", "0.03"), 0.3},
        {caplet("2Y", "0.03"), 0.24},
        {caplet("1Y", "0.03"), 0.27}},
       false},
  };
  // Built once and shared by the cases, which differ in their quotes and in the kind of volatility
  // source.
  const auto curve = flat_curve<double>(kReference, 0.03);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quotes[0].identifier);
    const Market market(c.quotes, c.cube);
    // This 0.03 is the mean reversion, not a rate or a sigma. The check below must hand the same
    // number to schedule_variance and variance_factor, or the equivalent sigma would be wrong.
    HullWhite model(0.03, curve);
    auto calibrated =
        calibrate_with_configuration(model, configuration(c.cube), market.store, market.quotes, curve, Level::Mid);
    ASSERT_TRUE(calibrated) << calibrated.error().to_string();
    // Both results are dereferenced without a further check, which relies on the ASSERT above:
    // after a refused calibration there is no vol_func to read.
    const auto& vol = *model.vol_func();
    const auto& rows = *model.calibration_quality();
    ASSERT_EQ(vol.sigma_schedule.size(), 4u);
    // The quotes stand as 10Y, 1Y, 5Y, 2Y, so expiry order is positions 1, 3, 2, 0. The caplet
    // case (5Y, 6M, 2Y, 1Y) keeps the same pattern; a new case must do so too.
    const std::vector<std::string> order{c.quotes[1].identifier, c.quotes[3].identifier, c.quotes[2].identifier,
                                         c.quotes[0].identifier};
    const std::vector<double> vols{c.quotes[1].vol, c.quotes[3].vol, c.quotes[2].vol, c.quotes[0].vol};
    for (std::size_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(rows[k].identifier, order[k]);
      EXPECT_EQ((*vol.instrument_ids)[k], order[k]);
      // The quoted points are nodes of the cube or surface, so reading there gives the quote back
      // up to rounding, with no interpolation error to allow for.
      EXPECT_NEAR(rows[k].market_vol, vols[k], 1e-15);
      // Entry k starts where the previous expiry ends.
      EXPECT_EQ(vol.sigma_schedule[k].first, k == 0 ? 0.0 : rows[k - 1].t);
      // An exact comparison, since the row and the schedule should hold the same number and not
      // two results of similar calculations.
      EXPECT_EQ(vol.sigma_schedule[k].second, rows[k].calibrated_sigma);
      EXPECT_GT(rows[k].calibrated_sigma, 0.0);
      // Repriced at the constant sigma that matches the schedule's variance
      // at its expiry, computed apart.
      const double sigma =
          std::sqrt(schedule_variance(vol.sigma_schedule, 0.03, rows[k].t) / variance_factor(0.03, rows[k].t));
      // Rebuilt from the identifier alone, so the repricing does not lean on an instrument kept by
      // the calibration. One identifier goes in, hence element 0.
      const CalibrationInstrument instrument = (*jorvane::models::hullwhite::build_calibration_instruments(
          {order[k]}, market.quotes, Level::Mid, std::nullopt, kReference))[0];
      // The pricer takes a single constant sigma. The price depends on the schedule only through
      // the factor's variance at expiry, so sigma squared times variance_factor equal to
      // schedule_variance gives the same price.
      const double model_price =
          *calibration_model_price(model, instrument, kReference, DayCounter::Actual365, curve, sigma);
      const double market_price =
          *calibration_market_price(instrument, kReference, DayCounter::Actual365, curve, rows[k].market_vol);
      // This ratio goes through the Simpson integral, while the next one compares the two prices
      // stored in the row and can be held to a tighter tolerance. Ratios keep the tolerance
      // independent of the price's size.
      EXPECT_NEAR(model_price / market_price, 1.0, 1e-10);
      EXPECT_NEAR(rows[k].model_price / rows[k].market_price, 1.0, 1e-12);
      // The sensitivities are lower-triangular.
      for (std::size_t j = k + 1; j < 4; ++j) EXPECT_EQ((*vol.sensitivities)[k][j], 0.0);
    }
  }
}

// A basket strike picks, of each pillar's quotes, the one struck there: the
// rows carry its identifier and volatility, the ones the cube is read at.
TEST(HullWhiteCalibration, ABasketStrikeCalibratesToTheQuoteStruckThere) {
  const auto struck = [](const std::string& expiry, const std::string& strike) {
    return "Swaption_USD_SOFR_" + expiry + "_5Y_Absolute_" + strike + "_Black";
  };
  // Three strikes for each of two expiries, with a different volatility at every point, so that
  // choosing the wrong quote would show in market_vol as well as in the identifier.
  const Market market({{struck("1Y", "0.02"), 0.33},
                       {struck("1Y", "0.0275"), 0.30},
                       {struck("1Y", "0.035"), 0.28},
                       {struck("5Y", "0.02"), 0.26},
                       {struck("5Y", "0.0275"), 0.24},
                       {struck("5Y", "0.035"), 0.23}},
                      true);
  const auto curve = flat_curve<double>(kReference, 0.03);
  struct Case {
    Strike strike;
    std::vector<std::string> identifiers;
    std::vector<double> vols;
  };
  const std::vector<Case> cases = {
      {Strike::absolute(0.0275), {struck("1Y", "0.0275"), struck("5Y", "0.0275")}, {0.30, 0.24}},
      {Strike::absolute(0.035), {struck("1Y", "0.035"), struck("5Y", "0.035")}, {0.28, 0.23}},
      // No quote there: the pillar's first stands for it, read between the nodes.
      {Strike::absolute(0.03), {struck("1Y", "0.02"), struck("5Y", "0.02")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strike.debug_string());
    auto config = configuration(true);
    // The strike rule reduces the three quotes of an expiry to one instrument. The market is
    // shared between the cases; only the configuration and the model are new.
    config.calibration_basket.strike = c.strike;
    HullWhite model(0.03, curve);
    ASSERT_TRUE(calibrate_with_configuration(model, config, market.store, market.quotes, curve, Level::Mid));
    const auto& rows = *model.calibration_quality();
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(rows[k].identifier, c.identifiers[k]);
      // Empty vols marks the case at 0.03, which lies between the quoted 0.0275 and 0.035. Its
      // volatility is interpolated, so there is no quoted number to compare with.
      if (!c.vols.empty()) {
        EXPECT_NEAR(rows[k].market_vol, c.vols[k], 1e-15);
      }
    }
  }
}

// With one instrument the schedule is a single piece from time 0, so its sigma is a constant one
// and can go straight into calibration_model_price, without the equal-variance step the longer
// baskets need.
TEST(HullWhiteCalibration, OneInstrumentGivesItsConstantSigmaRoot) {
  const Market market({{swaption("5Y", "5Y"), 0.24}}, true);
  const auto curve = flat_curve<double>(kReference, 0.03);
  HullWhite model(0.03, curve);
  ASSERT_TRUE(calibrate_with_configuration(model, configuration(true), market.store, market.quotes, curve, Level::Mid));
  const auto& schedule = model.vol_func()->sigma_schedule;
  ASSERT_EQ(schedule.size(), 1u);
  EXPECT_EQ(schedule[0].first, 0.0);
  const auto& row = (*model.calibration_quality())[0];
  auto instruments = jorvane::models::hullwhite::build_calibration_instruments({row.identifier}, market.quotes,
                                                                               Level::Mid, std::nullopt, kReference);
  const double at_root =
      *calibration_model_price(model, (*instruments)[0], kReference, DayCounter::Actual365, curve, schedule[0].second);
  // Sigma is judged by the price it gives, not against a stored number: putting the root back into
  // the pricer must return the market price in the row.
  EXPECT_NEAR(at_root / row.market_price, 1.0, 1e-12);
}

// Zero reversion needs the limit of formulas that divide by alpha. At alpha 1e-8 and ten years 2at
// is 2e-7, so the variance factor differs from t by about one part in ten million, inside the 1e-6
// tolerance.
TEST(HullWhiteCalibration, ZeroReversionIsTheLimitOfSmallReversion) {
  const Market market({{swaption("1Y", "5Y"), 0.30}, {swaption("5Y", "5Y"), 0.24}, {swaption("10Y", "5Y"), 0.21}},
                      true);
  const auto curve = flat_curve<double>(kReference, 0.03);
  HullWhite zero(0.0, curve), small(1e-8, curve);
  ASSERT_TRUE(calibrate_with_configuration(zero, configuration(true), market.store, market.quotes, curve, Level::Mid));
  ASSERT_TRUE(calibrate_with_configuration(small, configuration(true), market.store, market.quotes, curve, Level::Mid));
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(zero.vol_func()->sigma_schedule[k].second / small.vol_func()->sigma_schedule[k].second, 1.0, 1e-6);
    // Stops at the diagonal: later instruments do not affect an earlier sigma, so the entries
    // beyond it are zero and have no ratio to compare.
    for (std::size_t j = 0; j <= k; ++j) {
      // The tolerance is relative to the entry, with a floor tied to the diagonal of its row, so
      // that an entry close to zero is not held to a precision that rounding cannot give.
      EXPECT_NEAR((*zero.vol_func()->sensitivities)[k][j], (*small.vol_func()->sensitivities)[k][j],
                  1e-6 * std::max(std::fabs((*small.vol_func()->sensitivities)[k][j]),
                                  1e-9 * (*small.vol_func()->sensitivities)[k][k]));
    }
  }
}

// d sigma / d vol against recalibrations with one market volatility moved
// either way, for swaptions and for caplets of ordinary and of low vega.
TEST(HullWhiteCalibration, SensitivitiesMatchBumpAndRecalibrate) {
  struct Case {
    std::vector<VolQuote> quotes;
    bool cube;
  };
  const std::vector<Case> cases{
      {{{swaption("1Y", "5Y"), 0.30},
        {swaption("2Y", "5Y"), 0.27},
        {swaption("5Y", "5Y"), 0.24},
        {swaption("10Y", "5Y"), 0.21}},
       true},
      {{{caplet("6M", "0.018"), 0.25}, {caplet("1Y", "0.018"), 0.22}, {caplet("2Y", "0.018"), 0.2}}, false},
      {{{caplet("3M", "0.03"), 0.3}, {caplet("1Y", "0.03"), 0.25}, {caplet("3Y", "0.03"), 0.2}}, false},
  };
  const auto curve = flat_curve<double>(kReference, 0.03);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quotes[0].identifier);
    const Market market(c.quotes, c.cube);
    HullWhite model(0.03, curve);
    auto config = configuration(c.cube);
    // Each caplet expiry has one quote here, so no strike rule is needed to choose among several.
    if (!c.cube) config.calibration_basket.strike = std::nullopt;
    ASSERT_TRUE(calibrate_with_configuration(model, config, market.store, market.quotes, curve, Level::Mid));
    // Entry [k][m] is the change of sigma k per unit of market volatility m, both counted in
    // expiry order.
    const auto& jacobian = *model.vol_func()->sensitivities;
    const auto& rows = *model.calibration_quality();
    std::vector<std::string> ids;
    // Taking the identifiers from the rows, not from the case, makes instrument m belong to column
    // m of the Jacobian.
    for (const auto& row : rows) ids.push_back(row.identifier);
    auto instruments = *jorvane::models::hullwhite::build_calibration_instruments(ids, market.quotes, Level::Mid,
                                                                                  std::nullopt, kReference);
    // The recalibrations below get no cube or surface and take their volatility from the
    // instrument. Setting it to the one first used puts the bumps around the same point.
    for (std::size_t k = 0; k < rows.size(); ++k) instruments[k].value = rows[k].market_vol;
    // A hundredth of a volatility point: 0.30 is moved to 0.3001 and 0.2999. The two-sided
    // difference cancels the second-order term, leaving an error of order h squared.
    const double h = 1e-4;
    for (std::size_t m = 0; m < rows.size(); ++m) {
      auto up = instruments, down = instruments;
      up[m].value += h;
      down[m].value -= h;
      HullWhite model_up(0.03, curve), model_down(0.03, curve);
      ASSERT_TRUE(calibrate_to_instruments(model_up, up, kReference, curve));
      ASSERT_TRUE(calibrate_to_instruments(model_down, down, kReference, curve));
      // All rows are compared, also those before m, where both numbers should vanish because the
      // bootstrap has fixed those sigmas before it reaches instrument m.
      for (std::size_t k = 0; k < rows.size(); ++k) {
        const double fd =
            (model_up.vol_func()->sigma_schedule[k].second - model_down.vol_func()->sigma_schedule[k].second) / (2 * h);
        // The tolerance is a millionth of the difference quotient, but at least 1e-9 of the row's
        // diagonal; without that floor the zeros above the diagonal would have to match exactly.
        EXPECT_NEAR(jacobian[k][m], fd, 1e-6 * std::max(std::fabs(fd), 1e-3 * std::fabs(jacobian[k][k])))
            << k << "," << m;
      }
    }
  }
}

// A log-linear curve on yearly nodes to 20 years, its node factors as given.
DiscountTermStructure<double> hw_curve_of_nodes(const std::vector<double>& factors) {
  std::vector<Date> dates;
  // Steps of 365 days under Actual365 put node y at exactly time y, leap years included. Element 0
  // is the factor at the reference date itself.
  for (std::size_t y = 0; y < factors.size(); ++y) dates.push_back(kReference + static_cast<std::int64_t>(365 * y));
  return *DiscountTermStructure<double>::create(dates, factors, DayCounter::Actual365,
                                                jorvane::math::Interpolator::LogLinear, true);
}

// d sigma / d curve node against recalibrations on the curve with one node
// factor moved either way, the volatility source unchanged: the market price
// (annuity, forward, a strike that follows the forward, and the volatility
// read where the strike or the forward puts it) and the model price move.
TEST(HullWhiteCalibration, CurveSensitivitiesMatchBumpAndRecalibrate) {
  // An empty basket_strike leaves each quote its own strike and needs one quote per expiry. A
  // value applies one rule to all expiries, which the cases with two strikes per expiry depend on.
  struct Case {
    const char* name;
    std::vector<VolQuote> quotes;
    bool cube;
    std::optional<Strike> basket_strike;
  };
  // The strike text includes its rule: at("1Y", "Absolute_0.02") gives
  // Swaption_USD_SOFR_1Y_5Y_Absolute_0.02_Black. The type has to stay last, because the market
  // below is chosen by the identifier's ending.
  auto at = [](const std::string& expiry, const std::string& strike, const std::string& type = "Black") {
    return "Swaption_USD_SOFR_" + expiry + "_5Y_" + strike + "_" + type;
  };
  auto caplet_at = [](const std::string& expiry, const std::string& strike) {
    return "CapletFloorlet_USD_SOFR_3M_" + expiry + "_Absolute_" + strike + "_Straddle_Black";
  };
  const std::vector<Case> cases{
      {"ATM swaptions on a moneyness cube",
       {{atm_swaption("1Y"), 0.30}, {atm_swaption("2Y"), 0.27}, {atm_swaption("5Y"), 0.24},
        {atm_swaption("7Y"), 0.22}, {atm_swaption("10Y"), 0.21}},
       true,
       std::nullopt},
      {"one fixed-strike swaption",
       {{swaption("3Y", "5Y"), 0.25}},
       true,
       std::nullopt},
      {"ATM rule on a strike cube: the reading follows the forward",
       {{at("1Y", "Absolute_0.02"), 0.34}, {at("1Y", "Absolute_0.06"), 0.24},
        {at("3Y", "Absolute_0.02"), 0.29}, {at("3Y", "Absolute_0.06"), 0.21},
        {at("5Y", "Absolute_0.02"), 0.26}, {at("5Y", "Absolute_0.06"), 0.19}},
       true,
       Strike::atm()},
      {"fixed strike on a moneyness cube: the reading moves against the forward",
       {{at("2Y", "ATM"), 0.27}, {at("2Y", "Relative_0.01"), 0.25},
        {at("4Y", "ATM"), 0.25}, {at("4Y", "Relative_0.01"), 0.235}},
       true,
       Strike::absolute(0.041)},
      {"normal ATM swaptions",
       {{at("1Y", "ATM", "Normal"), 0.009}, {at("5Y", "ATM", "Normal"), 0.0085}},
       true,
       std::nullopt},
      {"ATM caplets on a strike surface",
       {{caplet_at("1Y", "0.02"), 0.3}, {caplet_at("1Y", "0.04"), 0.24},
        {caplet_at("2Y", "0.02"), 0.27}, {caplet_at("2Y", "0.04"), 0.22}},
       false,
       Strike::atm()},
  };
  // Zero rates rising from 3% to 4.5%.
  std::vector<double> nodes;
  // Node 0 is exactly 1. Node 20 is exp(-0.045 * 20) = exp(-0.9), about 0.407.
  for (int y = 0; y <= 20; ++y) nodes.push_back(std::exp(-(0.03 + 0.00075 * y) * y));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first identifier decides the volatility type for the whole market, so a case cannot mix
    // Black and normal quotes.
    const Market market(c.quotes, c.cube, c.quotes[0].identifier.ends_with("Normal") ? VolatilityType::Normal
                                                                                     : VolatilityType::Black);
    auto config = configuration(c.cube);
    config.calibration_basket.strike = c.basket_strike;
    // Calibrates a new model on the given factors while the captured market stays as built, so
    // just the curve effect is measured. After a failure the sigma list is empty, and the size
    // checks at the callers stop the test before it is indexed.
    const auto sigmas_on = [&](const std::vector<double>& factors) {
      const auto curve = hw_curve_of_nodes(factors);
      HullWhite model(0.03, curve);
      const auto done = calibrate_with_configuration(model, config, market.store, market.quotes, curve, Level::Mid);
      EXPECT_TRUE(done) << done.error().to_string();
      std::vector<double> out;
      if (done) {
        for (const auto& [t, sigma] : model.vol_func()->sigma_schedule) out.push_back(sigma);
      }
      return std::pair{out, done ? model.vol_func()->curve_sensitivities : std::nullopt};
    };
    const auto [sigmas, rows] = sigmas_on(nodes);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), sigmas.size());
    std::vector<std::vector<double>> central(sigmas.size(), std::vector<double>(nodes.size(), 0.0));
    double largest = 0.0;
    // Starts at 1, because node 0 is the discount factor at the reference date and stays 1. Column
    // 0 of the table keeps its zeros and is left out of the comparison below.
    for (std::size_t n = 1; n < nodes.size(); ++n) {
      // The bump is relative to the node: about 4.1e-6 at node 20, where the factor is about
      // 0.407.
      const double h = 1e-5 * nodes[n];
      auto up = nodes, down = nodes;
      up[n] += h;
      down[n] -= h;
      const auto sigma_up = sigmas_on(up).first;
      const auto sigma_down = sigmas_on(down).first;
      ASSERT_EQ(sigma_up.size(), sigmas.size());
      ASSERT_EQ(sigma_down.size(), sigmas.size());
      for (std::size_t k = 0; k < sigmas.size(); ++k) {
        central[k][n] = (sigma_up[k] - sigma_down[k]) / (2 * h);
        // The largest entry sets the scale of the tolerance below. A short expiry barely reacts to
        // far nodes, and a tolerance relative to each entry would ask for more digits than the
        // differences have.
        largest = std::max(largest, std::fabs(central[k][n]));
      }
    }
    // If no sigma reacted to the curve, the comparison below would hold zeros against zeros at
    // zero tolerance and pass; this stops that from counting as success.
    EXPECT_GT(largest, 0.0);
    for (std::size_t k = 0; k < sigmas.size(); ++k) {
      // A row has a column for node 0 as well, 21 in all, so column n and node n match without a
      // shift.
      ASSERT_EQ((*rows)[k].size(), nodes.size());
      for (std::size_t n = 1; n < nodes.size(); ++n) {
        EXPECT_NEAR((*rows)[k][n], central[k][n], 1e-6 * largest) << "sigma " << k << " by node " << n;
      }
    }
  }
}

// Far from the money the prices are tiny: the solve stops on the bracket
// width, not on an absolute price difference.
TEST(HullWhiteCalibration, FarFromTheMoneyCapletsReachTheirRoots) {
  const auto curve = flat_curve<double>(kReference, 0.03);
  // With a forward near 3%, the first strike is ln 2 = 0.69 away in log terms, while one standard
  // deviation is 0.2 * sqrt(1/12) = 0.058: about twelve deviations out.
  const std::vector<std::string> ids{"CapletFloorlet_USD_SOFR_1M_1M_Absolute_0.06_Straddle_Black",
                                     "CapletFloorlet_USD_SOFR_1M_3M_Absolute_0.06_Straddle_Black",
                                     "CapletFloorlet_USD_SOFR_1M_6M_Absolute_0.09_Straddle_Black"};
  const Market market({{ids[0], 0.2}, {ids[1], 0.2}, {ids[2], 0.2}}, false);
  HullWhite model(0.03, curve);
  auto result =
      calibrate_with_configuration(model, configuration(false), market.store, market.quotes, curve, Level::Mid);
  ASSERT_TRUE(result) << result.error().to_string();
  for (const auto& row : *model.calibration_quality()) {
    SCOPED_TRACE(row.identifier);
    // Confirms that the case is as extreme as intended. With prices this small, a stopping rule on
    // an absolute difference of 1e-9 would accept sigmas far from the root, which the ratio below
    // would reveal.
    EXPECT_LT(row.market_price, 1e-9);
    EXPECT_NEAR(row.model_price / row.market_price, 1.0, 1e-10);
  }
}

TEST(HullWhiteCalibration, RefusesWhatItCannotSolve) {
  const auto curve = flat_curve<double>(kReference, 0.03);
  struct Case {
    std::vector<VolQuote> quotes;
    ErrorKind kind;
    std::string message;
  };
  // In the second case total Black variance is 0.6 * 0.6 * 1 = 0.36 at one year but 0.05 * 0.05 *
  // 2 = 0.005 at two. The second piece would have to take variance away, so no sigma solves it.
  const std::vector<Case> cases{
      // One expiry, two tenors: no schedule of distinct pieces.
      {{{swaption("1Y", "5Y"), 0.3}, {swaption("1Y", "10Y"), 0.3}},
       ErrorKind::InvalidValue,
       "Calibrated Hull-White sigma schedule must be nonempty and strictly ordered; select one tenor per expiry"},
      // A later expiry whose market variance is below what the earlier
      // pieces already give.
      {{{swaption("1Y", "5Y"), 0.60}, {swaption("2Y", "5Y"), 0.05}},
       ErrorKind::SolverFailure,
       "Bisection requires a sign change over the bracket."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Market market(c.quotes, true);
    HullWhite model(0.03, curve);
    auto result =
        calibrate_with_configuration(model, configuration(true), market.store, market.quotes, curve, Level::Mid);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), c.kind);
    EXPECT_EQ(result.error().message(), c.message);
    // A refused calibration must leave the model without a volatility function, not with the
    // pieces solved before the failure.
    EXPECT_FALSE(model.vol_func());
  }
  // A NaN alpha makes every price NaN: a solver failure naming the instrument.
  const Market market({{caplet("1Y", "0.03"), 0.3}}, false);
  // Constructing the model with this alpha raises no error; the failure shows when the calibration
  // first prices the caplet, hence the sigma in the expected message.
  HullWhite nan_model(std::nan(""), curve);
  auto nan =
      calibrate_with_configuration(nan_model, configuration(false), market.store, market.quotes, curve, Level::Mid);
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().kind(), ErrorKind::SolverFailure);
  EXPECT_EQ(nan.error().message(),
            "Hull-White calibration of " + caplet("1Y", "0.03") + ": the price is not a number at sigma 1e-8");
}

TEST(HullWhiteCalibration, OneStrikeRulePerPillar) {
  const auto curve = flat_curve<double>(kReference, 0.03);
  const Market market({{caplet("1Y", "0.02"), 0.25},
                       {caplet("1Y", "0.03"), 0.22},
                       {caplet("2Y", "0.02"), 0.23},
                       {caplet("2Y", "0.03"), 0.21}},
                      false);
  // Used for both attempts, so the second also shows that a refused calibration does not spoil the
  // model for a later one.
  HullWhite model(0.03, curve);
  auto plain =
      calibrate_with_configuration(model, configuration(false), market.store, market.quotes, curve, Level::Mid);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message(),
            "Calibration selected multiple smile nodes for expiry Some(Period { length: 1, units: Years }) and tenor "
            "None. Set calibration_basket.strike to choose one strike rule per "
            "pillar");
  auto c = configuration(false);
  // 0.025 is not quoted, so the first quote of each expiry, struck at 0.02, lends its identifier
  // while the strike in force stays 0.025. At one year that is midway between the nodes: (0.25 +
  // 0.22) / 2 = 0.235.
  c.calibration_basket.strike = Strike::absolute(0.025);
  auto chosen = calibrate_with_configuration(model, c, market.store, market.quotes, curve, Level::Mid);
  ASSERT_TRUE(chosen) << chosen.error().to_string();
  const auto& rows = *model.calibration_quality();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].identifier, caplet("1Y", "0.02"));
  EXPECT_EQ(rows[1].identifier, caplet("2Y", "0.02"));
  EXPECT_EQ(rows[0].effective_strike, 0.025);
  // Read off the surface between its two strikes.
  EXPECT_NEAR(rows[0].market_vol, 0.235, 1e-12);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
