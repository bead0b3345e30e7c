/*
 * Checks how a PricingContext turns its inputs into market objects and answers requests from them.
 * The with_ calls supply quotes, scenarios, stores and configurations; initialize then checks the
 * pricers, shocks a copy of the quotes and builds surfaces, cubes, curves and simulations.
 * handle_request only reads what the last successful run left, so a request made before initialize
 * finds no element. A run that fails part way keeps the earlier elements, and its error starts
 * with the text of the step that failed, which is how the tests tell the steps apart. Small
 * helpers at the top build the stores and configurations the tests share.
 */
#include "core/pricing/pricingcontext.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/lgm/lgmpathgenerator.hpp"
#include "models/modelconfiguration/simulationconfiguration.hpp"
#include "testing/markets.hpp"
#include "volatility/modelcalibration.hpp"
#include "volatility/quote_fixtures.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::core::InstrumentType;
using jorvane::core::PricerConfiguration;
using jorvane::core::PricerImplementation;
using jorvane::core::PricingContext;
using jorvane::core::SingleCurveCSADiscountPolicy;
using jorvane::core::marketdatahandling::ConstructedElementRequest;
using jorvane::core::marketdatahandling::FixingRequest;
using jorvane::core::marketdatahandling::FxRequest;
using jorvane::core::marketdatahandling::MarketDataRequest;
using jorvane::currencies::Currency;
using jorvane::indices::MarketIndex;
using jorvane::quotes::FixingStore;
using jorvane::quotes::FxStore;
using jorvane::quotes::Level;
using jorvane::quotes::QuoteStore;
using jorvane::quotes::Scenario;
using jorvane::quotes::ScenarioType;
using jorvane::time::Date;
using jorvane::volatility::SmileType;
using jorvane::volatility::VolatilityCubeConfiguration;
using jorvane::volatility::VolatilitySurfaceConfiguration;
using jorvane::volatility::VolatilityType;
using jorvane::volatility::testing::store_of;

// The quote stores built here carry this date, and the context takes its evaluation date from its
// store, so the scenario test expects this day after initialize.
const Date kReference(2024, 6, 3);
const MarketIndex kAcme = MarketIndex::equity("AcmeInc");
const MarketIndex kZeta = MarketIndex::equity("Zeta");
// Scenarios select quotes by a piece of these ids: "AcmeInc" reaches this one and leaves the Zeta
// quote alone.
const std::string kAcme1Y = "EquityCall_USD_AcmeInc_1Y_Absolute_100";
const std::string kZeta1Y = "EquityCall_USD_Zeta_1Y_Absolute_100";

// Each call returns a new store, so a test can hand one to a context without touching another
// test's quotes. The expected numbers below derive from 0.20 and 0.30.
QuoteStore base_quotes() { return store_of(kReference, {{kAcme1Y, 0.20}, {kZeta1Y, 0.30}}); }

// The quote id is not looked up here, so a test can pass an id that no store holds and see the
// failure in initialize.
VolatilitySurfaceConfiguration surface(const MarketIndex& index, const std::string& quote) {
  return {index, VolatilityType::Black, SmileType::Strike, {quote}};
}

// The pairing of instrument and implementation is not judged here either; an unsuitable pair can
// be built and is refused by initialize.
PricerConfiguration pricer(InstrumentType type, PricerImplementation::Variant implementation) {
  return {type, {std::move(implementation)}, {}};
}

// Dereferences both the lookup and the mid level without a test, so the id must be in the store
// and must carry a mid.
double quoted(const QuoteStore& store, const std::string& id) { return *store.quote(id)->levels.mid; }

// Turns a success into plain text as well, so an unexpected success shows up as a mismatch of
// strings instead of reading an error that is not there.
std::string error_text(const jorvane::utils::Result<void>& result) {
  return result ? "success" : result.error().to_string();
}

// A context with nothing set is still usable: initialize succeeds, makes no shocked quotes and
// builds no discount curves.
TEST(PricingContext, StartsEmptyCollateralisedOnSofrInUsd) {
  PricingContext context;
  const SingleCurveCSADiscountPolicy policy = context.csa_policy();
  EXPECT_EQ(policy.collateral_index(), MarketIndex(MarketIndex::Kind::SOFR));
  EXPECT_EQ(policy.collateral_currency(), Currency::USD);
  // With no quote store to give a date, the context reports 1970-01-01.
  EXPECT_EQ(context.evaluation_date(), Date(1970, 1, 1));
  EXPECT_EQ(context.quote_level(), Level::Mid);
  // A missing configuration is answered with a null pointer here, while handle_request reports the
  // same absence as an error.
  EXPECT_EQ(context.pricer_configuration(InstrumentType::Swap), nullptr);
  ASSERT_TRUE(context.initialize());
  EXPECT_FALSE(context.scenario_quotes());
  EXPECT_TRUE(context.elements().discount_curves.empty());

  // The setters are called on the moved context and the result is assigned back; the lines after
  // it read the assigned context.
  context = std::move(context).with_csa_policy({MarketIndex::Kind::ESTR, Currency::EUR});
  EXPECT_EQ(context.csa_policy().collateral_index(), MarketIndex(MarketIndex::Kind::ESTR));
  EXPECT_EQ(context.csa_policy().collateral_currency(), Currency::EUR);
}

TEST(PricingContext, PricerConfigurationsAreCheckedFirstInListOrder) {
  using P = PricerImplementation;
  const auto bond = pricer(InstrumentType::FixedRateBond, P::Bond{});
  // Has the same instrument type as the entry above and an implementation that does not fit it, so
  // after a good bond entry both checks could fire and the message shows which one ran first.
  const auto bad_bond = pricer(InstrumentType::FixedRateBond, P::TreeBased{});
  const auto swap = pricer(InstrumentType::Swap, P::DiscountedCashflow{});
  // In the first list the bond and swap entries pass and the third entry repeats the bond, so the
  // duplicate is what gets reported.
  const struct {
    std::vector<PricerConfiguration> configurations;
    std::string error;
  } cases[] = {
      {{bond, swap, bond},
       "Invalid value error: Duplicate pricer configuration for instrument type FixedRateBond"},
      // The second entry's validation comes before its duplicate test.
      {{bond, bad_bond},
       "validating pricer configuration for FixedRateBond: Invalid value error: Pricer TreeBased { time_grid: "
       "TimeGridConfiguration { steps_per_year: 48, max_steps: 2048, day_counter: Actual365 } } is incompatible "
       "with instrument type FixedRateBond"},
  };
  for (const auto& c : cases) {
    // A scenario that would fail shows that nothing ran after the check.
    PricingContext context = PricingContext()
                                 .with_quote_store(base_quotes())
                                 .with_scenarios({{"Nothing_Matches", 0.1, ScenarioType::Absolute}})
                                 .with_pricer_configurations(c.configurations);
    // The whole text is compared, so an error from the scenario step, which has its own prefix,
    // could not pass for the expected one.
    EXPECT_EQ(error_text(context.initialize()), c.error);
  }
  // This list has a duplicate and would fail initialize, which is not called: the lookup works on
  // the raw list and returns the first match, index 1 and not 2.
  const PricingContext context = PricingContext().with_pricer_configurations({swap, bond, bond});
  // Comparing addresses shows that the lookup returns a pointer into the context's own list and
  // not a copy, so it is good only as long as that list is left alone.
  EXPECT_EQ(context.pricer_configuration(InstrumentType::FixedRateBond), &context.pricer_configurations()[1]);
  EXPECT_EQ(context.pricer_configuration(InstrumentType::CapFloor), nullptr);
  // The callable-bond engines find the whole configuration through the
  // provider they are handed.
  const jorvane::core::marketdatahandling::MarketDataProvider& provider = context;
  // Casts across from one interface of the object to another. It gives null if the context stops
  // implementing PricerConfigurationSource, which the next assertion catches before the pointer is
  // used.
  const auto* source = dynamic_cast<const jorvane::core::PricerConfigurationSource*>(&provider);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->pricer_configuration(InstrumentType::FixedRateBond), &context.pricer_configurations()[1]);
}

TEST(PricingContext, ScenariosShockAFreshCopyOfTheBaseQuotesOnEveryRun) {
  // The relative shock multiplies, 0.20 * 1.10 = 0.22, and the absolute one adds, 0.30 + 0.01 =
  // 0.31.
  PricingContext context = PricingContext().with_quote_store(base_quotes()).with_scenarios(
      {{"AcmeInc", 0.10, ScenarioType::Relative}, {kZeta1Y, 0.01, ScenarioType::Absolute}});
  // The second run tells a fresh copy from a reused one: shocking the already shocked quotes would
  // give 0.242 and 0.32.
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(context.initialize());
    ASSERT_TRUE(context.scenario_quotes());
    EXPECT_DOUBLE_EQ(quoted(*context.scenario_quotes(), kAcme1Y), 0.22) << run;
    EXPECT_DOUBLE_EQ(quoted(*context.scenario_quotes(), kZeta1Y), 0.31) << run;
    // The base store must keep its own value, since the next run starts from it.
    EXPECT_DOUBLE_EQ(quoted(context.quote_store(), kAcme1Y), 0.20);
    EXPECT_EQ(context.evaluation_date(), kReference);
  }
  // A failing scenario leaves the shocked quotes of the last run.
  context = std::move(context).with_scenarios({{"Nothing_Matches", 0.1, ScenarioType::Absolute}});
  // Setting new scenarios drops the shocked quotes at once, before initialize runs, so the failing
  // run below has none to keep.
  EXPECT_FALSE(context.scenario_quotes());
  const auto failed = context.initialize();
  ASSERT_FALSE(failed);
  // rfind with start position 0 can match only at the very beginning, so a result of 0 means the
  // text starts with this prefix. The rest of the message is left open.
  EXPECT_EQ(failed.error().to_string().rfind("applying market scenario: ", 0), 0u) << failed.error().to_string();
  EXPECT_FALSE(context.scenario_quotes());
  // No scenarios: the base quotes are the quotes.
  context = std::move(context).with_scenarios({});
  ASSERT_TRUE(context.initialize());
  EXPECT_FALSE(context.scenario_quotes());
}

TEST(PricingContext, SurfacesAndCubesAreBuiltFromTheShockedQuotesUnderTheirStepText) {
  // The shock gives 0.20 * 1.5 = 0.30, so the single pillar tells shocked quotes from base quotes.
  PricingContext context = PricingContext()
                               .with_quote_store(base_quotes())
                               .with_scenarios({{"AcmeInc", 0.5, ScenarioType::Relative}})
                               .with_volatility_surface_configurations({surface(kAcme, kAcme1Y)});
  ASSERT_TRUE(context.initialize());
  ASSERT_EQ(context.elements().volatility_surfaces.size(), 1u);
  const auto* acme = context.elements().volatility_surface(kAcme);
  ASSERT_NE(acme, nullptr);
  const auto pillars = acme->surface()->pillars();
  // The pillars come back as a result that may hold an error, so it is tested before it is
  // dereferenced, and the size is tested before the first pillar is read.
  ASSERT_TRUE(pillars);
  ASSERT_EQ(pillars->size(), 1u);
  EXPECT_DOUBLE_EQ((*pillars)[0].second.get().value(), 0.30);

  // Each case has one bad configuration and leaves the other list empty, so the prefix can come
  // only from the step under test.
  const struct {
    std::vector<VolatilitySurfaceConfiguration> surfaces;
    std::vector<VolatilityCubeConfiguration> cubes;
    std::string prefix;
  } failures[] = {
      {{surface(kAcme, "nope")}, {}, "initializing volatility surfaces: "},
      {{}, {{MarketIndex::Kind::SOFR, VolatilityType::Black, SmileType::Strike, {"nope"}}},
       "initializing volatility cubes: "},
  };
  for (const auto& f : failures) {
    // A new context for each case keeps the first failure from affecting the second.
    PricingContext failing = PricingContext()
                                 .with_quote_store(base_quotes())
                                 .with_volatility_surface_configurations(f.surfaces)
                                 .with_volatility_cube_configurations(f.cubes);
    const auto result = failing.initialize();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string().rfind(f.prefix, 0), 0u) << result.error().to_string();
  }
}

// Takes one context through a good run, a smaller good run, a failing run and a recovery, checking
// after each which elements are still there and who shares them.
TEST(PricingContext, ReinitialisingRebuildsFromNothingAndAFailureKeepsTheLastCompleteState) {
  PricingContext context = PricingContext()
                               .with_quote_store(base_quotes())
                               .with_scenarios({{"Zeta", 0.5, ScenarioType::Relative}})
                               .with_volatility_surface_configurations({surface(kAcme, kAcme1Y), surface(kZeta, kZeta1Y)});
  ASSERT_TRUE(context.initialize());
  // Points into the elements of the first run. It is read only before the next initialize, which
  // replaces them.
  const auto* first_acme = context.elements().volatility_surface(kAcme);
  ASSERT_NE(first_acme, nullptr);
  // A bundle keeps its objects alive after the context replaces them.
  auto bundle = context.handle_request(
      MarketDataRequest().with_constructed_elements_request({ConstructedElementRequest::volatility_surface(kAcme)}));
  ASSERT_TRUE(bundle);
  // One owner is the context and the other is the bundle: the request shares the surface and does
  // not copy it.
  EXPECT_EQ(first_acme->owners(), 2);

  // A removed configuration's surface is gone after the next run.
  context = std::move(context).with_volatility_surface_configurations({surface(kAcme, kAcme1Y)});
  ASSERT_TRUE(context.initialize());
  EXPECT_EQ(context.elements().volatility_surfaces.size(), 1u);
  EXPECT_EQ(context.elements().volatility_surface(kZeta), nullptr);
  // The rebuild made a new Acme surface and released the context's share of the old one, which
  // leaves the bundle as its sole owner.
  EXPECT_EQ(bundle->constructed_elements.volatility_surfaces.at(kAcme).owners(), 1);

  // A run failing at the cubes leaves the surfaces and shocked quotes of the
  // last run, not the new surfaces and scenarios.
  const double zeta_shocked = quoted(*context.scenario_quotes(), kZeta1Y);
  context = std::move(context)
                .with_scenarios({{"Zeta", 1.0, ScenarioType::Relative}})
                .with_volatility_surface_configurations({surface(kZeta, kZeta1Y)})
                .with_volatility_cube_configurations(
                    {{MarketIndex::Kind::SOFR, VolatilityType::Black, SmileType::Strike, {"nope"}}});
  EXPECT_FALSE(context.scenario_quotes());
  // The Zeta surface could be built from these inputs, and only the cube's unknown quote id stops
  // the run. Zeta must still be missing afterwards, because new elements take the place of the old
  // ones only once the run has completed.
  ASSERT_FALSE(context.initialize());
  EXPECT_NE(context.elements().volatility_surface(kAcme), nullptr);
  EXPECT_EQ(context.elements().volatility_surface(kZeta), nullptr);

  // with_quote_store drops the shocked quotes but keeps the built objects.
  context = std::move(context).with_volatility_cube_configurations({}).with_scenarios(
      {{"Zeta", 0.5, ScenarioType::Relative}}).with_volatility_surface_configurations({surface(kAcme, kAcme1Y)});
  ASSERT_TRUE(context.initialize());
  // Back at 0.45. Had the failed run's doubling left a trace in the base quotes, the number would
  // be higher.
  EXPECT_DOUBLE_EQ(quoted(*context.scenario_quotes(), kZeta1Y), zeta_shocked);
  context = std::move(context).with_quote_store(base_quotes());
  EXPECT_FALSE(context.scenario_quotes());
  EXPECT_NE(context.elements().volatility_surface(kAcme), nullptr);
}

// Elements are shared with the context, while fixings, rates and pricer configurations are
// returned in the bundle's own containers. A missing item is an error if it is required and is
// left out if it is optional.
TEST(PricingContext, AnswersRequestsWithSharedElementsAndCopiedData) {
  FixingStore fixings;
  // The only fixing is on the day before the reference date, 2024-06-02, so a SOFR request for the
  // reference date itself finds the index but not the date.
  fixings.add_fixing(MarketIndex::Kind::SOFR, kReference - 1, 0.053);
  FxStore fx;
  // Only the EUR to USD direction is stored; the request further down asks for the opposite one.
  ASSERT_TRUE(fx.add_fx_rate(Currency::EUR, Currency::USD, 1.1));
  PricingContext context = PricingContext()
                               .with_quote_store(base_quotes())
                               .with_fixing_store(fixings)
                               .with_fx_store(fx)
                               .with_volatility_surface_configurations({surface(kAcme, kAcme1Y)})
                               .with_pricer_configurations(
                                   {pricer(InstrumentType::Swap, PricerImplementation::DiscountedCashflow{})});
  // The level is set three times, to Bid, Mid and Ask, so that the bundle's level shows which
  // moment counts.
  context.set_quote_level(Level::Bid);

  // Before initialize no element is found.
  const auto early = context.handle_request(
      MarketDataRequest().with_constructed_elements_request({ConstructedElementRequest::volatility_surface(kAcme)}));
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().to_string(), "Not found error: Volatility surface not found for index EQ:AcmeInc");

  context.set_quote_level(Level::Mid);
  ASSERT_TRUE(context.initialize());
  context.set_quote_level(Level::Ask);
  // A request for nothing succeeds. The bundle still has an FX store, with no rates in it, whereas
  // the calibration quotes are absent altogether.
  const auto empty = context.handle_request(MarketDataRequest());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->constructed_elements.volatility_surfaces.empty());
  EXPECT_TRUE(empty->fixings.empty());
  ASSERT_TRUE(empty->fx_rates);
  EXPECT_EQ(empty->fx_rates->size(), 0u);
  EXPECT_FALSE(empty->calibration_quotes);
  // Ask was set after initialize ran under Mid, so the level is taken when the request is
  // answered.
  EXPECT_EQ(empty->level, Level::Ask);

  // The surface is named twice and must appear once, and the optional dividend curve, which was
  // not built, is skipped. The last member of a fixing request marks it optional, so the two
  // missing fixings flagged true are left out without an error. The GBP request names no second
  // currency and adds no rate.
  const auto full = context.handle_request(
      MarketDataRequest()
          .with_constructed_elements_request({ConstructedElementRequest::volatility_surface(kAcme),
                                              ConstructedElementRequest::volatility_surface(kAcme),
                                              ConstructedElementRequest::optional_dividend_curve(kAcme)})
          .with_fixings_request({{MarketIndex::Kind::SOFR, kReference - 1, false},
                                 {MarketIndex::Kind::SOFR, kReference, true},
                                 {MarketIndex::Kind::ESTR, kReference - 1, true}})
          .with_fx_request({{std::nullopt, Currency::USD, Currency::EUR}, {std::nullopt, Currency::GBP, std::nullopt}})
          .with_pricer_configuration_request({InstrumentType::Swap}));
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_EQ(full->constructed_elements.volatility_surfaces.size(), 1u);
  EXPECT_TRUE(full->constructed_elements.dividend_curves.empty());
  // Naming the surface twice adds one owner, not two: the context and this bundle.
  EXPECT_EQ(context.elements().volatility_surface(kAcme)->owners(), 2);
  // ESTR has no fixings, and it gets no empty entry either.
  ASSERT_EQ(full->fixings.size(), 1u);
  EXPECT_EQ(full->fixings.at(MarketIndex::Kind::SOFR), (std::map<Date, double>{{kReference - 1, 0.053}}));
  ASSERT_EQ(full->fx_rates->size(), 1u);
  // The rate is the inverse of the stored one, 1 / 1.1, or about 0.9091. The small tolerance
  // allows for rounding in the division.
  EXPECT_NEAR(full->fx_rates->get_fx_rate(Currency::USD, Currency::EUR)->value(), 1 / 1.1, 1e-15);
  EXPECT_EQ(full->pricer_configurations.count(InstrumentType::Swap), 1u);

  // Each request asks for one required item that the context lacks. The two fixing cases differ:
  // SOFR is known but lacks the date, while ESTR is not in the store at all, and each has its own
  // message.
  const struct {
    MarketDataRequest request;
    std::string error;
  } failures[] = {
      {MarketDataRequest().with_constructed_elements_request({ConstructedElementRequest::dividend_curve(kAcme)}),
       "Not found error: Dividend curve not found for index EQ:AcmeInc"},
      {MarketDataRequest().with_fixings_request({{MarketIndex::Kind::SOFR, kReference, false}}),
       "Not found error: Fixings of index SOFR for date 2024-06-03 not found in fixings data."},
      {MarketDataRequest().with_fixings_request({{MarketIndex::Kind::ESTR, kReference, false}}),
       "Not found error: Index ESTR not found in fixings data. The fixing of ESTR on 2024-06-03 is needed: give the "
       "context a fixing store that holds it (fixings=)."},
      {MarketDataRequest().with_pricer_configuration_request({InstrumentType::EuropeanSwaption}),
       "Not found error: Pricer configuration not found for instrument type EuropeanSwaption"},
  };
  for (const auto& f : failures) {
    const auto answer = context.handle_request(f.request);
    ASSERT_FALSE(answer) << f.error;
    EXPECT_EQ(answer.error().to_string(), f.error);
  }
}

// The scenario adds 0.1 to both quotes, so 0.21 becomes 0.31 and 0.22 becomes 0.32, while the
// reference date stays that of the base store.
TEST(PricingContext, CalibrationQuotesComeFromTheShockedQuotesUnderTheBaseDate) {
  // Both ids contain the scenario's text "CapletFloorlet", so one scenario shocks the two of them.
  const std::string one = "CapletFloorlet_USD_SOFR_3M_1Y_Absolute_0.03_Straddle_Black";
  const std::string two = "CapletFloorlet_USD_SOFR_3M_2Y_Absolute_0.03_Straddle_Black";
  const MarketIndex sofr = MarketIndex::Kind::SOFR;
  PricingContext context = PricingContext()
                               .with_quote_store(store_of(kReference, {{one, 0.21}, {two, 0.22}}))
                               .with_scenarios({{"CapletFloorlet", 0.1, ScenarioType::Absolute}})
                               .with_volatility_surface_configurations({{sofr, VolatilityType::Black,
                                                                         SmileType::Strike, {one, two}}});
  const auto done = context.initialize();
  ASSERT_TRUE(done) << done.error().to_string();
  // The calibration names the SOFR surface as its source, and the quotes returned are the ones
  // that surface was configured with.
  const jorvane::volatility::ModelCalibrationConfiguration calibration{
      jorvane::volatility::CalibrationSource::surface(sofr), {}};
  const auto answer = context.handle_request(
      MarketDataRequest()
          .with_constructed_elements_request({ConstructedElementRequest::volatility_surface(sofr)})
          .with_calibration_request(calibration));
  ASSERT_TRUE(answer) << answer.error().to_string();
  ASSERT_TRUE(answer->calibration_quotes);
  EXPECT_EQ(answer->calibration_quotes->reference_date(), kReference);
  EXPECT_DOUBLE_EQ(*answer->calibration_quotes->quote(one)->levels.mid, 0.31);
  EXPECT_DOUBLE_EQ(*answer->calibration_quotes->quote(two)->levels.mid, 0.32);
  // Without the scenarios, the base quotes.
  context = std::move(context).with_scenarios({});
  // Needed after the scenarios change, so that the surface is rebuilt on the base quotes before
  // the second request.
  ASSERT_TRUE(context.initialize());
  const auto base = context.handle_request(
      MarketDataRequest()
          .with_constructed_elements_request({ConstructedElementRequest::volatility_surface(sofr)})
          .with_calibration_request(calibration));
  ASSERT_TRUE(base);
  EXPECT_DOUBLE_EQ(*base->calibration_quotes->quote(one)->levels.mid, 0.21);
}

// Credit curves strip on the discount curves of the same run.
TEST(PricingContext, CreditCurvesAreStrippedOnTheCurvesJustBootstrapped) {
  using jorvane::rates::bootstrapping::CreditCurveConfiguration;
  PricingContext context = jorvane::testing::market_context();
  // Works on a copy of the market's quotes and adds to it, because the store handed back must
  // still hold what the discount curves are built from.
  QuoteStore quotes = context.quote_store();
  CreditCurveConfiguration acme{.market_index = MarketIndex::credit("Acme"),
                                .currency = Currency::USD,
                                .discount_index = MarketIndex::Kind::SOFR,
                                .recovery = 0.4,
                                .quotes = {}};
  for (const auto& [tenor, spread] : std::vector<std::pair<std::string, double>>{{"1Y", 0.01}, {"3Y", 0.012}, {"5Y", 0.015}}) {
    // The same id goes into the store and into the configuration; the curve finds its quotes by
    // this text.
    const std::string id = "Cds_Acme_USD_" + tenor;
    quotes.add_quote(jorvane::testing::quote_of(id, spread));
    acme.quotes.push_back(id);
  }
  context = std::move(context).with_quote_store(quotes).with_credit_curve_configurations({acme});
  const auto done = context.initialize();
  ASSERT_TRUE(done) << done.error().to_string();
  ASSERT_EQ(context.elements().credit_curves.count(acme.market_index), 1u);
  const std::size_t curves = context.elements().discount_curves.size();
  // The market has one discount curve for each entry of market_quotes, so adding the credit quotes
  // must not change the count.
  EXPECT_EQ(curves, jorvane::testing::market_quotes().size());

  // A credit curve on a discount curve that is not built fails its step and
  // leaves every curve of the last run.
  CreditCurveConfiguration orphan = acme;
  orphan.discount_index = MarketIndex::Kind::TONAR;
  context = std::move(context).with_credit_curve_configurations({orphan});
  const auto failed = context.initialize();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string().rfind("bootstrapping credit curves: Not found error: ", 0), 0u)
      << failed.error().to_string();
  // The failed configuration has the same market index, so this entry can only be the curve of the
  // last good run.
  EXPECT_EQ(context.elements().credit_curves.count(acme.market_index), 1u);
  EXPECT_EQ(context.elements().discount_curves.size(), curves);
}

// The last step simulates on the curves of the same run; an index without a
// curve fails under its step text and keeps the last complete state.
TEST(PricingContext, SimulationsAreBuiltLastOnTheCurvesOfTheSameRun) {
  using jorvane::models::GaussianRateModelParameters;
  using jorvane::models::ModelConfiguration;
  using jorvane::models::ParameterSource;
  using jorvane::models::SimulationConfiguration;
  const ModelConfiguration hull_white{
      ModelConfiguration::HullWhite{0.03, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}};
  // Asks for 16 paths, the number read back from the built simulation below.
  const SimulationConfiguration sofr{MarketIndex::Kind::SOFR, hull_white, 16, 7, {1, jorvane::time::TimeUnit::Years},
                                     jorvane::time::Frequency::Quarterly, jorvane::time::DayCounter::Actual365};
  PricingContext context = jorvane::testing::market_context().with_simulation_configurations({sofr});
  const auto done = context.initialize();
  ASSERT_TRUE(done) << done.error().to_string();
  ASSERT_EQ(context.elements().simulations.count(MarketIndex::Kind::SOFR), 1u);
  EXPECT_EQ(context.elements().simulations.at(MarketIndex::Kind::SOFR).simulation()->n_paths(), 16u);

  SimulationConfiguration orphan = sofr;
  orphan.market_index = MarketIndex::Kind::TONAR;
  context = std::move(context).with_simulation_configurations({orphan});
  // The market has no TONAR curve, so this run fails after the earlier steps are done, and the
  // SOFR simulation must outlive it.
  const auto failed = context.initialize();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string().rfind("building Monte Carlo simulations: ", 0), 0u)
      << failed.error().to_string();
  EXPECT_EQ(context.elements().simulations.count(MarketIndex::Kind::SOFR), 1u);
}

// An Lgm simulation needs the factory the context is handed; with it the
// paths are the model's short rates.
TEST(PricingContext, LgmSimulationsUseTheFactoryHandedIn) {
  using jorvane::models::GaussianRateModelParameters;
  using jorvane::models::ModelConfiguration;
  using jorvane::models::ParameterSource;
  using jorvane::models::SimulationConfiguration;
  const ModelConfiguration lgm{
      ModelConfiguration::Lgm{0.03, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}};
  const SimulationConfiguration sofr{MarketIndex::Kind::SOFR, lgm, 64, 7, {2, jorvane::time::TimeUnit::Years},
                                     jorvane::time::Frequency::Quarterly, jorvane::time::DayCounter::Actual365};
  // The same configuration is run first without a factory, which shows that the factory alone
  // makes the difference.
  PricingContext refused = jorvane::testing::market_context().with_simulation_configurations({sofr});
  const auto failed = refused.initialize();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(),
            "building Monte Carlo simulations: Not implemented: Lgm simulations are not supported yet");

  // The factory is passed as a plain function pointer, so the context can be told how to build Lgm
  // paths from outside.
  PricingContext context = jorvane::testing::market_context()
                               .with_simulation_configurations({sofr})
                               .with_lgm_factory(&jorvane::models::lgm::lgm_path_generator);
  const auto done = context.initialize();
  ASSERT_TRUE(done) << done.error().to_string();
  const auto simulation = context.elements().simulations.at(MarketIndex::Kind::SOFR).simulation();
  ASSERT_EQ(simulation->n_paths(), 64u);
  const auto& paths = simulation->path();
  // Starting from opposite infinities lets the first path set both bounds.
  double lowest = INFINITY;
  double highest = -INFINITY;
  for (const auto& path : paths) {
    // Two years of quarterly steps make 8 points. Asserting the size also ensures that back() is
    // not called on an empty path.
    ASSERT_EQ(path.size(), 8u);
    lowest = std::min(lowest, path.back().value());
    highest = std::max(highest, path.back().value());
  }
  // Two years of a 1% normal volatility spread the rates by several points.
  EXPECT_GT(highest - lowest, 0.01);
  EXPECT_LT(highest - lowest, 0.15);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
