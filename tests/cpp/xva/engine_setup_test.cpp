// The engine's set-up from a bootstrapped context: snapshots, the resolution
// of fixed and derived LGM dynamics with their refusals, FX spots and credit
// snapshots; and the sensitivities of a run on the bootstrapped curves to
// their quotes against re-bootstrapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "testing/markets.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using jorvane::testing::initialised_market;
using jorvane::testing::kEstr;
using jorvane::testing::kSofr;
using currencies::Currency;
using indices::MarketIndex;
using models::GaussianRateModelParameters;
using models::ParameterSource;

// Takes `lambda` as an optional so that a case can leave it out and reach the refusal for a fixed
// source without mean reversion. The last field, the driver, stays empty because `create` accepts
// a driver only without lambda and source.
LgmModelConfig fixed_config(MarketIndex index, std::optional<double> lambda, double sigma) {
  return {index, lambda, ParameterSource<GaussianRateModelParameters>::fixed({sigma}), std::nullopt};
}
// Lambda and source stay empty because `create` refuses either of them beside a driver: the curve
// takes both from the driver once that is resolved.
LgmModelConfig derived_config(MarketIndex index, MarketIndex driver) {
  return {index, std::nullopt, std::nullopt, driver};
}

// The engines built through here share the same numeric settings and annual frequency, so two of
// them differ only in market, models and FX records. The exact comparisons and the finite
// differences below rely on this.
XvaEngineConfig config_of(std::vector<LgmModelConfig> models, std::vector<FxModelConfig> fx = {}) {
  return {std::move(models), std::move(fx), 256, 7, time::Frequency::Annual};
}

// Compares the engine's snapshot with the curve it was taken from, node by node. The checks are
// exact because a snapshot holds the curve's own numbers, with no arithmetic that could round
// them.
TEST(XvaEngineSetup, SnapshotsTheBootstrappedCurvesAsPlainNumbers) {
  const auto engine = XvaEngine::create(initialised_market(), config_of({fixed_config(kSofr, 0.03, 0.01)}));
  ASSERT_TRUE(engine) << engine.error().to_string();
  ASSERT_EQ(engine->simulated.size(), 1u);
  const CurveSnapshot& s = engine->simulated[0].snapshot;
  const auto element = initialised_market().elements().discount_curve(kSofr)->curve();
  const auto nodes = element->nodes();
  // Must stop the test on a mismatch, since the loop indexes the snapshot by the curve's node
  // count.
  ASSERT_EQ(s.dates.size(), nodes.size());
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    EXPECT_EQ(s.dates[k], nodes[k].first);
    // The curve's factors carry derivatives; `value()` takes the plain number, which is what the
    // snapshot stores.
    EXPECT_EQ(s.discount_factors[k], nodes[k].second.value());
  }
  EXPECT_EQ(s.pillar_labels, *element->pillar_labels());
  EXPECT_EQ(s.pillar_values.size(), s.pillar_labels.size());
  ASSERT_TRUE(s.ift_sensitivities);
  // One row for each node after the first. The fixture's `zero_snapshot` has the same shape: 31
  // zero rates give 32 dates and 31 rows, because the factor 1 at the evaluation date depends on
  // no quote.
  EXPECT_EQ(s.ift_sensitivities->size(), nodes.size() - 1);
  EXPECT_EQ(engine->base_index, kSofr);
  EXPECT_EQ(engine->base_currency, Currency::USD);
  EXPECT_EQ(engine->evaluation_date, initialised_market().evaluation_date());
  // Only SOFR is simulated here, yet the snapshots are counted against all the discount curves of
  // the context.
  EXPECT_EQ(engine->discount_snapshots.size(), initialised_market().elements().discount_curves.size());
  EXPECT_EQ(engine->day_counter, time::DayCounter::Actual365);

  // The plain curve keeps the nodes on the engine's axis: its factors there
  // are the snapshot's whatever the curve's own day count.
  const auto plain = *s.build_plain_curve(time::DayCounter::Actual365);
  // Exact equality at the nodes: a lookup on a node date has to give back the stored factor, not
  // one that has been through a logarithm and back with a rounding error.
  for (std::size_t k = 0; k < nodes.size(); ++k) EXPECT_EQ(*plain.discount_factor(s.dates[k]), s.discount_factors[k]);
}

// Runs a table of model lists through `create`, then looks closely at one accepted engine to see
// what a derived curve took from its driver.
TEST(XvaEngineSetup, ResolvesFixedAndDerivedDynamicsOrRefusesWithTheReason) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<LgmModelConfig> models;
    // Empty when `create` must succeed, otherwise a piece of text that the error must contain.
    std::optional<std::string> error;
  };
  // Zero sigma is accepted with either sign, since -0.0 compares equal to 0.0. A sigma of 1e300 is
  // finite, but its square would be 1e600, beyond the largest double of about 1.8e308. The TONAR
  // entry also lacks a source, so its expected message shows that the check for an unknown curve
  // comes before the one for the source.
  const std::vector<Case> cases = {
      {"sigma 0", {fixed_config(kSofr, 0.03, 0.0)}, {}},
      {"sigma -0", {fixed_config(kSofr, 0.03, -0.0)}, {}},
      {"negative sigma",
       {fixed_config(kSofr, 0.03, -0.01)},
       "Gaussian short-rate sigma must be finite and non-negative, got -0.01"},
      {"infinite sigma",
       {fixed_config(kSofr, 0.03, inf)},
       "Gaussian short-rate sigma must be finite and non-negative, got inf"},
      {"NaN sigma",
       {fixed_config(kSofr, 0.03, nan)},
       "Gaussian short-rate sigma must be finite and non-negative, got NaN"},
      {"sigma too large",
       {fixed_config(kSofr, 0.03, 1e300)},
       "Gaussian short-rate sigma 1e300 is too large: its variance would not be finite"},
      // The checks of every road that builds an LGM model from a context.
      {"NaN lambda",
       {fixed_config(kSofr, nan, 0.01)},
       "LGM mean reversion lambda of SOFR must be finite and non-negative, got NaN"},
      {"negative lambda",
       {fixed_config(kSofr, -0.5, 0.01)},
       "LGM mean reversion lambda of SOFR must be finite and non-negative, got -0.5"},
      {"fixed without lambda",
       {fixed_config(kSofr, std::nullopt, 0.01)},
       "LgmModelConfig for SOFR must set `lambda` (or use `driver`)"},
      {"calibrated without lambda",
       {{kSofr, std::nullopt,
         ParameterSource<GaussianRateModelParameters>::calibrated(volatility::ModelCalibrationConfiguration{}),
         std::nullopt}},
       "LgmModelConfig for SOFR must set `lambda` to calibrate"},
      {"no source", {{kSofr, 0.03, std::nullopt, std::nullopt}}, "LgmModelConfig for SOFR must set `parameter_source`"},
      {"unknown curve first",
       {{MarketIndex::Kind::TONAR, 0.03, std::nullopt, std::nullopt}},
       "LgmModelConfig for TONAR simulates a curve the pricing context did not bootstrap: add a curve "
       "configuration of TONAR to the context, or drop the model"},
      {"unknown driven curve",
       {fixed_config(kEstr, 0.03, 0.01), derived_config(MarketIndex::Kind::EURIBOR1m, kEstr)},
       "LgmModelConfig for EURIBOR1m simulates a curve the pricing context did not bootstrap"},
      {"derived with lambda",
       {fixed_config(kSofr, 0.03, 0.01), {kEstr, 0.03, std::nullopt, kSofr}},
       "LgmModelConfig for ESTR: `driver` is mutually exclusive with `lambda` and `parameter_source` because the "
       "curve inherits its driver's dynamics"},
      {"missing driver",
       {derived_config(kEstr, MarketIndex::Kind::EURIBOR6m)},
       "Driver model EURIBOR6m for ESTR must be configured as a non-derived LgmModelConfig"},
      {"driver configured later",
       {derived_config(MarketIndex::Kind::EURIBOR6m, kEstr), fixed_config(kEstr, 0.02, 0.007)},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto engine = XvaEngine::create(initialised_market(), config_of(c.models));
    // A refused case uses `ASSERT_FALSE` because the next line reads the error, which exists only
    // on failure. That assertion leaves the whole test, so a wrongly accepted case also ends the
    // cases after it.
    if (c.error) {
      ASSERT_FALSE(engine);
      // A substring search, so an entry may quote only the telling part of a message, as the one
      // for EURIBOR1m does.
      EXPECT_NE(engine.error().to_string().find(*c.error), std::string::npos) << engine.error().to_string();
    } else {
      EXPECT_TRUE(engine) << engine.error().to_string();
    }
  }
  // The derived curve is listed before its driver, so resolution cannot depend on the order of the
  // list.
  const auto engine = XvaEngine::create(
      initialised_market(),
      config_of({derived_config(MarketIndex::Kind::EURIBOR6m, kEstr), fixed_config(kEstr, 0.02, 0.007)}));
  ASSERT_TRUE(engine);
  const SimulatedCurve* euribor = engine->simulated_curve(MarketIndex::Kind::EURIBOR6m);
  ASSERT_NE(euribor, nullptr);
  EXPECT_EQ(euribor->params.driver, kEstr);
  // EURIBOR6m was configured with no numbers of its own; 0.02 here and 0.007 below can only have
  // come from ESTR.
  EXPECT_EQ(euribor->params.lambda, 0.02);
  // A fixed sigma becomes a schedule with a single entry at time 0, the same form that the
  // fixture's `fixed_params` writes by hand.
  EXPECT_EQ(euribor->params.sigma_schedule, (std::vector<std::pair<double, double>>{{0.0, 0.007}}));
  EXPECT_FALSE(euribor->params.vol_pillars);
  // Only the dynamics are inherited. The discount factors remain those of the curve itself, so the
  // two snapshots must differ.
  EXPECT_NE(euribor->snapshot.discount_factors, engine->simulated_curve(kEstr)->snapshot.discount_factors);
}

// Checks that a driver must share the currency of the curve it drives, and that the advice in the
// error suits the curve's role: a curve that rides a factor is pointed to its carrier, while a
// carrier is told to bring its own parameters.
TEST(XvaEngineSetup, ADriverOfAnotherCurrencyIsRefusedBeforeAnyPath) {
  const MarketIndex coll = jorvane::testing::kEurColl;
  const MarketIndex euribor = MarketIndex::Kind::EURIBOR6m;
  // The fields are currency, volatility and correlation. This record gives EUR a factor, which
  // COLL:EUR/USD then carries.
  const std::vector<FxModelConfig> eur{{Currency::EUR, 0.1, 0.0}};
  const LgmModelConfig sofr = fixed_config(kSofr, 0.03, 0.01), eur_cash = fixed_config(coll, 0.03, 0.01);
  // No parameters and no driver. This is accepted only where another curve carries the currency's
  // factor, as `eur_cash` does in the loop at the end of this test.
  const LgmModelConfig estr{kEstr, std::nullopt, std::nullopt, std::nullopt};
  struct Case {
    const char* what;
    std::vector<LgmModelConfig> models;
    std::vector<FxModelConfig> fx;
    std::string error;
  };
  // The carrier of a currency is not always a collateral curve: with USD as base, SOFR carries the
  // USD factor, so the last case gets the same kind of advice as COLL:EUR/USD. The second case
  // drops the FX record to show that the currency check does not depend on one.
  const std::vector<Case> cases = {
      {"a EUR curve on SOFR",
       {sofr, eur_cash, derived_config(euribor, kSofr)},
       eur,
       "LgmModelConfig for EURIBOR6m, a EUR curve, names SOFR, a USD curve, as its `driver`: a driven curve moves "
       "on its driver's rate factor, so EURIBOR6m would move with the USD rates. Give EURIBOR6m a `driver` of its "
       "own currency (EUR), the lambda and sigma of COLL:EUR/USD, which carries the EUR rate factor, or no model "
       "of its own (`market_index` alone)"},
      {"the same without an FX factor",
       {sofr, derived_config(euribor, kSofr)},
       {},
       "LgmModelConfig for EURIBOR6m, a EUR curve, names SOFR, a USD curve, as its `driver`"},
      {"the carrier on SOFR",
       {sofr, derived_config(coll, kSofr)},
       eur,
       "LgmModelConfig for COLL:EUR/USD, a EUR curve, names SOFR, a USD curve, as its `driver`: a driven curve "
       "moves on its driver's rate factor, so COLL:EUR/USD would move with the USD rates. Give COLL:EUR/USD a "
       "`driver` of its own currency (EUR), its own `lambda` and `parameter_source` (COLL:EUR/USD carries the EUR "
       "rate factor)"},
      {"the base curve on a EUR curve",
       {derived_config(kSofr, kEstr), fixed_config(kEstr, 0.03, 0.01)},
       {},
       "LgmModelConfig for SOFR, a USD curve, names ESTR, a EUR curve, as its `driver`: a driven curve moves on "
       "its driver's rate factor, so SOFR would move with the EUR rates. Give SOFR a `driver` of its own currency "
       "(USD), its own `lambda` and `parameter_source` (SOFR carries the USD rate factor)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto engine = XvaEngine::create(initialised_market(), config_of(c.models, c.fx));
    ASSERT_FALSE(engine);
    // Compares the start of the message, so an expected text may stop early but must begin where
    // the message does. A message shorter than the expected text simply compares unequal.
    EXPECT_EQ(engine.error().message().substr(0, c.error.size()), c.error) << engine.error().message();
  }
  // Driven by a curve of its own currency, directly or through one that
  // rides the carrier, it moves on the carrier's factor.
  for (const MarketIndex& driver : {coll, kEstr}) {
    SCOPED_TRACE(driver.to_string());
    const auto engine = XvaEngine::create(initialised_market(),
                                          config_of({sofr, eur_cash, estr, derived_config(euribor, driver)}, eur));
    ASSERT_TRUE(engine) << engine.error().to_string();
    // `params.driver` holds the end of the chain, not the configured name: when the configuration
    // says ESTR, the resolved driver is still COLL:EUR/USD.
    EXPECT_EQ(engine->simulated_curve(euribor)->params.driver, coll);
  }
}

// Covers the three outcomes for an FX record: a spot found in the store, a pair the store cannot
// supply, and a volatility that is refused.
TEST(XvaEngineSetup, TakesFxSpotsFromTheStoreOrNamesThePair) {
  const auto engine = XvaEngine::create(initialised_market(),
                                        config_of({fixed_config(kSofr, 0.03, 0.01)}, {{Currency::EUR, 0.1, 0.2}}));
  ASSERT_TRUE(engine) << engine.error().to_string();
  EXPECT_DOUBLE_EQ(engine->fx_spots.at(Currency::EUR), jorvane::testing::kEurUsd);
  const auto missing = XvaEngine::create(initialised_market(),
                                         config_of({fixed_config(kSofr, 0.03, 0.01)}, {{Currency::JPY, 0.1, 0.2}}));
  ASSERT_FALSE(missing);
  // The pair is named with the configured currency first and the base currency second.
  EXPECT_EQ(missing.error().message(), "FX spot not found for JPY/USD");
  // NaN needs a case of its own because it is not less than zero, so a test of the sign alone
  // would let it through.
  for (const double vol : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -0.1}) {
    const auto refused = XvaEngine::create(initialised_market(),
                                           config_of({fixed_config(kSofr, 0.03, 0.01)}, {{Currency::EUR, vol, 0.2}}));
    ASSERT_FALSE(refused) << vol;
    // `rfind` from position 0 matches only at the start of the text. The value printed after "got
    // " differs between the cases and is left out.
    EXPECT_EQ(refused.error().message().rfind("FX volatility of EUR must be finite and non-negative, got ", 0), 0u);
  }
}

// EUR fixed amounts and a SOFR swap under the USD CSA, run on `fx`.
ExposureResult eur_run(const std::vector<FxModelConfig>& fx) {
  const MarketIndex coll = jorvane::testing::kEurColl;
  // ESTR repeats the 0.03 and 0.008 of COLL:EUR/USD on purpose. Under a EUR factor `create`
  // refuses an ESTR model that differs from its carrier, so change both together.
  auto engine = XvaEngine::create(
      initialised_market(),
      config_of({fixed_config(kSofr, 0.03, 0.01), fixed_config(coll, 0.03, 0.008), fixed_config(kEstr, 0.03, 0.008)},
                fx));
  // GoogleTest's `ASSERT_` macros need a function returning void, so this helper, which returns a
  // result, abandons the run instead.
  if (!engine) utils::abandon(engine.error().to_string());
  std::vector<ContingentClaim> claims = testing::swap_claims(3, 0.04, true, 1e6);
  // These EUR payments bring the EUR curves and the spot into the run; the swap and the collateral
  // are in USD alone.
  for (int k = 1; k <= 3; ++k) {
    claims.push_back(testing::fixed_claim(0.03, testing::years_after_eval(k), core::Side::LongReceive, 1e6,
                                          Currency::EUR));
  }
  auto sets = testing::one_set("S", claims, testing::usd_csa());
  auto result = engine->run(sets);
  if (!result) utils::abandon(result.error().to_string());
  return *result;
}

// Checks the replacement twice: in the stored configuration, and in the figures of a whole run,
// where a leftover record would show up.
TEST(XvaEngineSetup, ALaterFxRecordForACurrencyReplacesTheEarlierOne) {
  const FxModelConfig last{Currency::EUR, 0.1, 0.0};
  // The first record differs from `last` in both volatility and correlation, so the surviving
  // values tell which one was kept. The repeated `last` covers an exact duplicate. Three records
  // must leave one.
  const auto engine = XvaEngine::create(initialised_market(), config_of({fixed_config(kSofr, 0.03, 0.01)},
                                                                        {{Currency::EUR, 0.3, 0.4}, last, last}));
  ASSERT_TRUE(engine) << engine.error().to_string();
  ASSERT_EQ(engine->fx_configs.size(), 1u);
  EXPECT_EQ(engine->fx_configs[0].fx_vol, 0.1);
  EXPECT_EQ(engine->fx_configs[0].rho, 0.0);
  const XvaEngine::FxSpotChain& chain = engine->fx_chains.at(Currency::EUR);
  // Rates and steps are parallel lists, so a currency recorded more than once must not add rates
  // without steps.
  EXPECT_EQ(chain.rates.size(), chain.steps.size());

  // Each record once more read the spot's rates past the chain's steps.
  const ExposureResult alone = eur_run({last});
  // One list overrides a different record, the other repeats an equal one. Both must reproduce the
  // run on `last` alone.
  for (const auto& records : {std::vector<FxModelConfig>{{Currency::EUR, 0.3, 0.4}, last},
                              std::vector<FxModelConfig>{last, last}}) {
    const ExposureResult again = eur_run(records);
    ASSERT_EQ(again.xva_values->size(), alone.xva_values->size());
    for (std::size_t i = 0; i < alone.xva_values->size(); ++i) {
      // Equality is exact because the inputs and settings are the same once the records are
      // merged. A tolerance could hide a small contribution from a dropped record.
      EXPECT_EQ((*again.xva_values)[i].value, (*alone.xva_values)[i].value);
    }
    EXPECT_EQ(*again.sensitivities, *alone.sensitivities);
    EXPECT_EQ(again.cubes.front().values, alone.cubes.front().values);
  }
}

// With a EUR factor in place, ESTR and whatever names it as driver resolve to COLL:EUR/USD. Equal
// numbers or no numbers are accepted for ESTR, different ones are refused, and without the factor
// ESTR stands on its own.
TEST(XvaEngineSetup, ACurveThatRidesAFactorTakesItsCarriersDynamics) {
  const MarketIndex coll = jorvane::testing::kEurColl;
  const std::vector<FxModelConfig> eur{{Currency::EUR, 0.1, 0.0}};
  // ESTR has no factor of its own: COLL:EUR/USD carries the EUR rates.
  const LgmModelConfig bare{kEstr, std::nullopt, std::nullopt, std::nullopt};
  // The first form states the carrier's 0.02 and 0.007 itself, the second states nothing. Both
  // must resolve to the same parameters.
  for (const LgmModelConfig& estr : {fixed_config(kEstr, 0.02, 0.007), bare}) {
    const auto engine = XvaEngine::create(
        initialised_market(), config_of({fixed_config(kSofr, 0.03, 0.01), fixed_config(coll, 0.02, 0.007), estr,
                                         derived_config(MarketIndex::Kind::EURIBOR6m, kEstr)},
                                        eur));
    ASSERT_TRUE(engine) << engine.error().to_string();
    // The explicit `MarketIndex` is needed because a braced list in a range `for` must have
    // elements of one type, and the bare enumerator has another type than `kEstr`.
    for (const MarketIndex& index : {kEstr, MarketIndex(MarketIndex::Kind::EURIBOR6m)}) {
      const SimulatedCurve* curve = engine->simulated_curve(index);
      ASSERT_NE(curve, nullptr);
      // Holds for ESTR too, although neither of its configurations names a driver: riding a factor
      // is recorded as being driven by the carrier.
      EXPECT_EQ(curve->params.driver, coll);
      EXPECT_EQ(curve->params.lambda, 0.02);
      EXPECT_EQ(curve->params.sigma_schedule, (std::vector<std::pair<double, double>>{{0.0, 0.007}}));
    }
  }
  // ESTR now asks for 0.03 and 0.01 against the carrier's 0.02 and 0.007. The engine refuses
  // instead of quietly replacing the stated numbers.
  const auto refused = XvaEngine::create(
      initialised_market(),
      config_of({fixed_config(kSofr, 0.03, 0.01), fixed_config(coll, 0.02, 0.007), fixed_config(kEstr, 0.03, 0.01)},
                eur));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "LgmModelConfig for ESTR (lambda 0.03, sigma 0.01) differs from COLL:EUR/USD (lambda 0.02, sigma 0.007), "
            "which carries the EUR rate factor: ESTR has no factor of its own and moves on that one, so it takes "
            "COLL:EUR/USD's dynamics. Give ESTR the same lambda and sigma as COLL:EUR/USD, no model of its own "
            "(`market_index` alone), or a `driver` of its own currency (EUR)");
  // Without an FX factor for EUR nothing carries it: ESTR keeps its own
  // model, and a claim that reads it is refused by the run.
  const auto alone = XvaEngine::create(
      initialised_market(), config_of({fixed_config(kSofr, 0.03, 0.01), fixed_config(kEstr, 0.05, 0.02)}));
  ASSERT_TRUE(alone) << alone.error().to_string();
  // An empty driver means that the curve moves on its own parameters.
  EXPECT_FALSE(alone->simulated_curve(kEstr)->params.driver);
  // A bare configuration of the carrier itself has nothing to ride.
  const auto carrier = XvaEngine::create(
      initialised_market(),
      config_of({{kSofr, std::nullopt, std::nullopt, std::nullopt}, fixed_config(kEstr, 0.03, 0.01)}));
  ASSERT_FALSE(carrier);
  EXPECT_EQ(carrier.error().message(), "LgmModelConfig for SOFR must set `parameter_source`");
}

// A run with nothing left to value must still report the same labels in the same order as a run
// with live claims, each at exactly zero, so that results of different portfolios line up.
TEST(XvaEngineSetup, ARunWithoutALiveSetListsTheModelsInputsAtZero) {
  auto engine = XvaEngine::create(initialised_market(),
                                  config_of({fixed_config(kSofr, 0.03, 0.01),
                                             fixed_config(jorvane::testing::kEurColl, 0.03, 0.008)},
                                            {{Currency::EUR, 0.1, 0.0}}));
  ASSERT_TRUE(engine) << engine.error().to_string();
  std::map<std::string, NettingSet> live = testing::one_set("S", testing::swap_claims(2, 0.04, true, 1e6),
                                                             testing::usd_csa());
  // The only claim was paid ten days before the evaluation date, so the set exists but holds no
  // future cash flow.
  std::map<std::string, NettingSet> paid = testing::one_set(
      "S", {testing::fixed_claim(0.03, initialised_market().evaluation_date() - 10, core::Side::LongReceive, 1e6)},
      testing::usd_csa());
  const auto with_one = engine->run(live);
  const auto without = engine->run(paid);
  ASSERT_TRUE(with_one && without);
  std::vector<std::string> labels;
  for (const auto& [label, value] : *with_one->sensitivities) labels.push_back(label);
  std::vector<std::string> zeros;
  for (const auto& [label, value] : *without->sensitivities) {
    zeros.push_back(label);
    EXPECT_EQ(value, 0.0) << label;
  }
  // Comparing the vectors checks order and count as well as the names.
  EXPECT_EQ(zeros, labels);
  // The equality above would also hold if both runs left out the same labels, so one FX spot and
  // one curve quote are looked up by name.
  EXPECT_NE(std::ranges::find(zeros, "EUR/USD"), zeros.end());
  EXPECT_NE(std::ranges::find(zeros, "OIS_USD_SOFR_1Y"), zeros.end());
}

// Goes from a curve with a single node, through one with generated labels, to one with labels of
// its own.
TEST(XvaEngineSetup, CreditSnapshotsDropTheFirstNodeAndLabelTheRest) {
  using Curve = rates::DiscountTermStructure<ad::Dual>;
  const time::Date d0 = jorvane::testing::kEval;
  const MarketIndex credit = MarketIndex::credit("ACME");
  // A curve with nothing but its evaluation date is valid input: dropping the first node leaves an
  // empty snapshot, not an error.
  const auto one = *Curve::create({d0}, {ad::Dual::constant(1.0)}, time::DayCounter::Actual365,
                                  math::Interpolator::LogLinear, false);
  const auto s1 = *CreditCurveSnapshot::of(credit, one);
  EXPECT_TRUE(s1.dates.empty());
  EXPECT_TRUE(s1.pillar_labels.empty());

  auto three = *Curve::create({d0, d0 + 365, d0 + 730},
                              {ad::Dual::constant(1.0), ad::Dual::constant(0.98), ad::Dual::constant(0.95)},
                              time::DayCounter::Actual360, math::Interpolator::LogLinear, true);
  const auto generated = *CreditCurveSnapshot::of(credit, three);
  EXPECT_EQ(generated.dates, (std::vector<time::Date>{d0 + 365, d0 + 730}));
  EXPECT_EQ(generated.survival_probabilities, (std::vector<double>{0.98, 0.95}));
  // Generated labels count from 0 after the first node is dropped, so `pillar_0` belongs to the
  // date 365 days on, not to the evaluation date.
  EXPECT_EQ(generated.pillar_labels, (std::vector<std::string>{"CREDIT:ACME.pillar_0", "CREDIT:ACME.pillar_1"}));
  // The credit snapshot keeps the day count of its curve, here Actual360, whereas the engine's own
  // axis is Actual365.
  EXPECT_EQ(generated.day_counter, time::DayCounter::Actual360);
  // Two values for three nodes, one for each node after the first. Once the curve has pillar
  // labels of its own, the snapshot uses them in place of the generated ones.
  three = *std::move(three).with_pillar_values({ad::Dual::constant(0.01), ad::Dual::constant(0.012)});
  three = *std::move(three).with_pillar_labels({"CDS_1Y", "CDS_2Y"});
  EXPECT_EQ(CreditCurveSnapshot::of(credit, three)->pillar_labels, (std::vector<std::string>{"CDS_1Y", "CDS_2Y"}));
}

// CVA + FVA of a USD swap on the bootstrapped SOFR curve, the context's
// quote `shifted` moved by `shift`.
double bootstrapped_total(const std::string& shifted, double shift, ExposureResult* keep = nullptr) {
  // The market is built and bootstrapped afresh on each call, so a shifted quote reaches the
  // result through the curve and not through a stored sensitivity.
  auto context = jorvane::testing::market_context(shifted, shift);
  if (const auto ok = context.initialize(); !ok) utils::abandon(ok.error().to_string());
  auto engine = XvaEngine::create(context, config_of({fixed_config(kSofr, 0.03, 0.01)}));
  if (!engine) utils::abandon(engine.error().to_string());
  // Only the caller that keeps the result needs derivatives; the shifted runs are used for their
  // values alone.
  engine->sensitivities = keep != nullptr;
  std::vector<ContingentClaim> claims;
  const time::Date start = context.evaluation_date();
  for (int k = 1; k <= 6; ++k) {
    const time::Date a = start + time::Period{k - 1, time::TimeUnit::Years};
    const time::Date b = start + time::Period{k, time::TimeUnit::Years};
    claims.push_back(testing::floating_claim(a, b, core::Side::LongReceive, 1e6));
    // The fixed amount is a flat 0.042 a year with no accrual factor, unlike in `swap_claims`. The
    // dates come from the context and not from the fixture's constant.
    claims.push_back(testing::fixed_claim(0.042, b, core::Side::PayShort, 1e6));
  }
  auto sets = testing::one_set("S", claims, testing::usd_csa());
  auto result = engine->run(sets);
  if (!result) utils::abandon(result.error().to_string());
  if (keep != nullptr) *keep = *result;
  // `figure` returns NaN when a measure is not reported. The sum is then NaN too, and the
  // `EXPECT_NEAR` that uses it fails instead of passing on half a total.
  return testing::figure(*result, "S", "CVA") + testing::figure(*result, "S", "FVA");
}

// Compares the derivatives reported by one run with central differences over complete rebuilds of
// the market and the engine.
TEST(XvaEngineSetup, QuoteSensitivitiesOfARunMatchRebootstrapping) {
  ExposureResult result;
  bootstrapped_total("", 0.0, &result);
  const std::map<std::string, double> reported(result.sensitivities->begin(), result.sensitivities->end());
  for (const std::string label : {"OIS_USD_SOFR_1Y", "OIS_USD_SOFR_5Y", "OIS_USD_SOFR_10Y"}) {
    SCOPED_TRACE(label);
    // Stops here when the label is not reported, since `at` below would throw.
    ASSERT_TRUE(reported.contains(label));
    constexpr double h = 1e-6;
    // A central difference cancels the first-order error of a one-sided one. The division by 2e-6
    // gives a derivative per unit of the quote, the same scale as the reported figure. Both runs
    // use the same engine settings, so their simulation noise largely cancels.
    const double fd = (bootstrapped_total(label, h) - bootstrapped_total(label, -h)) / (2.0 * h);
    // The absolute part governs while the derivative is below 100 in size, where 1e-6 of it is
    // less than 1e-4. At 10,000 the allowance is 0.01 + 0.0001 = 0.0101.
    EXPECT_NEAR(reported.at(label), fd, 1e-6 * std::abs(fd) + 1e-4);
  }
}

// The bootstrapped market with SOFR caplets on a strike surface, the
// caplet `bumped` (or the OIS quote `bumped`) moved by `shift`.
const std::vector<std::pair<std::string, double>> kCaplets = {
    {"CapletFloorlet_USD_SOFR_3M_1Y_Absolute_0.04_Straddle_Black", 0.24},
    {"CapletFloorlet_USD_SOFR_3M_2Y_Absolute_0.04_Straddle_Black", 0.22},
    {"CapletFloorlet_USD_SOFR_3M_3Y_Absolute_0.04_Straddle_Black", 0.21},
};

core::PricingContext caplet_market(const std::string& bumped, double shift) {
  // `bumped` can name two kinds of quote. Only an OIS name is passed on; a caplet name is handled
  // in the loop below, where those quotes are added.
  auto context = jorvane::testing::market_context(bumped.starts_with("OIS") ? bumped : "", shift);
  quotes::QuoteStore store = context.quote_store();
  std::vector<std::string> ids;
  for (const auto& [id, vol] : kCaplets) {
    auto details = quotes::QuoteDetails::parse(id, '_');
    if (!details) utils::abandon(details.error().to_string());
    // Only the matching caplet moves: with a shift of 1e-6 the first goes from 0.24 to 0.240001
    // and the others keep their volatilities.
    store.add_quote({std::move(*details), {vol + (id == bumped ? shift : 0.0), std::nullopt, std::nullopt}});
    ids.push_back(id);
  }
  // The surface is built from exactly the ids just added, so the store and the configuration have
  // to be set together.
  context = std::move(context).with_quote_store(std::move(store)).with_volatility_surface_configurations(
      {{kSofr, volatility::VolatilityType::Black, volatility::SmileType::Strike, ids}});
  // Comes last, so that the quotes and the surface are in place when the context is initialised.
  if (const auto ok = context.initialize(); !ok) utils::abandon(ok.error().to_string());
  return context;
}

// Repeats the whole chain for each call: quotes, curves, volatility surface, calibration of sigma,
// then the run. A difference of two calls therefore includes the change in the calibrated sigma.
double calibrated_total(const std::string& bumped, double shift, ExposureResult* keep = nullptr) {
  const auto context = caplet_market(bumped, shift);
  volatility::ModelCalibrationConfiguration calibration;
  calibration.source = volatility::CalibrationSource::surface(kSofr);
  calibration.calibration_basket.strike = std::nullopt;
  // Lambda is given because `create` refuses to calibrate without it; the calibration supplies
  // sigma only.
  auto engine = XvaEngine::create(
      context, config_of({{kSofr, 0.03, ParameterSource<GaussianRateModelParameters>::calibrated(calibration),
                           std::nullopt}}));
  if (!engine) utils::abandon(engine.error().to_string());
  engine->sensitivities = keep != nullptr;
  std::vector<ContingentClaim> claims;
  const time::Date start = context.evaluation_date();
  for (int k = 1; k <= 4; ++k) {
    const time::Date a = start + time::Period{k - 1, time::TimeUnit::Years};
    const time::Date b = start + time::Period{k, time::TimeUnit::Years};
    claims.push_back(testing::floating_claim(a, b, core::Side::LongReceive, 1e6));
    claims.push_back(testing::fixed_claim(0.045, b, core::Side::PayShort, 1e6));
  }
  auto sets = testing::one_set("S", claims, testing::usd_csa());
  auto result = engine->run(sets);
  if (!result) utils::abandon(result.error().to_string());
  if (keep != nullptr) *keep = *result;
  return testing::figure(*result, "S", "CVA") + testing::figure(*result, "S", "FVA");
}

// Extends the check on quotes to the calibrated model: the reported derivatives must account for
// sigma moving with the quotes it was fitted to.
TEST(XvaEngineSetup, CalibratedVolatilitySensitivitiesMatchRecalibration) {
  ExposureResult result;
  calibrated_total("", 0.0, &result);
  const std::map<std::string, double> reported(result.sensitivities->begin(), result.sensitivities->end());
  // The OIS quote is included because it acts in two ways: it moves the discount factors directly,
  // and it moves sigma through the calibration on that curve.
  std::vector<std::string> labels{"OIS_USD_SOFR_2Y"};
  for (const auto& [id, vol] : kCaplets) labels.push_back(id);
  for (const std::string& label : labels) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(reported.contains(label));
    constexpr double h = 1e-6;
    // Each label costs two full calibrations and runs, so the four labels add eight to the base
    // run.
    const double fd = (calibrated_total(label, h) - calibrated_total(label, -h)) / (2.0 * h);
    EXPECT_NEAR(reported.at(label), fd, 1e-6 * std::abs(fd) + 1e-4);
    // If both numbers were zero the comparison above would pass without testing anything, so each
    // quote must really move the total.
    EXPECT_NE(fd, 0.0);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
