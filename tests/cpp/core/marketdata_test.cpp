/*
 * Exercises answer_request, which turns a request for market data into a MarketData drawn from a
 * provider's stores, or into a NotFound error naming the first required item that cannot be
 * supplied. Market plays the provider, and its answer() passes its stores on as the sources.
 * Requests are put together with chained setters, one for each component, and a component left
 * unset asks for nothing. Calibration quotes also need quote stores, which Market does not hold,
 * so that test fills in the sources itself.
 */
#include "core/pricing/marketdata.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/marketdatahandling/forwardraterequest.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "volatility/modelcalibration.hpp"
#include "testing/market_constants.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::core::InstrumentType;
using jorvane::core::PricerConfiguration;
using jorvane::core::PricerImplementation;
using jorvane::core::PricingModelConfiguration;
using jorvane::core::elements::CreditCurveElement;
using jorvane::core::elements::DiscountCurveElement;
using jorvane::core::marketdatahandling::answer_request;
using jorvane::core::marketdatahandling::ConstructedElementRequest;
using jorvane::core::marketdatahandling::ConstructedElementStore;
using jorvane::core::marketdatahandling::FixingRequest;
using jorvane::core::marketdatahandling::ForwardRateRequest;
using jorvane::core::marketdatahandling::FxRequest;
using jorvane::core::marketdatahandling::MarketData;
using jorvane::core::marketdatahandling::MarketDataRequest;
using jorvane::core::marketdatahandling::MarketDataSources;
using jorvane::currencies::Currency;
using jorvane::indices::MarketIndex;
using jorvane::math::Interpolator;
using jorvane::models::GaussianRateModelParameters;
using jorvane::models::ModelConfiguration;
using jorvane::models::ParameterSource;
using jorvane::quotes::FixingStore;
using jorvane::quotes::FxStore;
using jorvane::quotes::Level;
using jorvane::rates::DiscountTermStructure;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using jorvane::utils::ErrorKind;
using jorvane::utils::Result;
using Request = ConstructedElementRequest;

// Fixing dates are given as offsets from this day: kRef - 1 is 2 June, and kRef - 2 is 1 June, the
// date that appears in the expected message for a missing fixing.
const Date kRef(2024, 6, 3);
using jorvane::testing::kSofr;
using jorvane::testing::kEstr;
const MarketIndex kAcme = MarketIndex::credit("ACME");

// The curve is moved out of the result and onto the heap, since the elements are built from a
// unique_ptr. The result is not checked first, so df must be a factor that create() accepts.
std::unique_ptr<DiscountTermStructure<Dual>> curve(double df) {
  auto c = DiscountTermStructure<Dual>::create({kRef, kRef + 365}, {Dual::constant(1.0), Dual::constant(df)},
                                               DayCounter::Actual365, Interpolator::LogLinear, true);
  return std::make_unique<DiscountTermStructure<Dual>>(std::move(*c));
}

// Configurations for the same index differ only in alpha, so reading alpha back tells which of
// them was picked.
PricingModelConfiguration hull_white(MarketIndex index, double alpha) {
  return {std::move(index),
          {ModelConfiguration::HullWhite{alpha, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}}};
}

// A provider's market: two discount curves, a credit curve, fixings, FX
// rates and pricer configurations (two for swaptions, the first counts).
struct Market {
  Market() {
    elements.discount_curves.emplace(kSofr, DiscountCurveElement(kSofr, curve(0.95)));
    elements.discount_curves.emplace(kEstr, DiscountCurveElement(kEstr, curve(0.97)));
    elements.credit_curves.emplace(kAcme, CreditCurveElement(kAcme, curve(0.99)));
    // The later date goes in first, so an answer in ascending order cannot merely reflect the
    // order of insertion. kRef - 2 is left out on purpose for the requests that need a gap.
    fixings.add_fixing(kSofr, kRef - 1, 0.053);
    fixings.add_fixing(kSofr, kRef - 3, 0.052);
    // ESTR is known to the store but has no dates, unlike SONIA, which is not in it at all. The
    // tests ask for both kinds of gap.
    fixings.add_index(kEstr);
    (void)fx.add_fx_rate(Currency::EUR, Currency::USD, Dual::constant(1.25));
    (void)fx.add_fx_rate(Currency::GBP, Currency::EUR, Dual::constant(1.2));
    // The two swaption entries carry alpha 0.03 and 0.5, with a swap entry between them that has
    // no model. Swapping the order of the swaption entries would change the expected answer.
    configurations = {
        {InstrumentType::EuropeanSwaption, {PricerImplementation::HullWhiteClosedForm{}}, {hull_white(kSofr, 0.03)}},
        {InstrumentType::Swap, {PricerImplementation::DiscountedCashflow{}}, {}},
        {InstrumentType::EuropeanSwaption, {PricerImplementation::BlackClosedForm{}}, {hull_white(kSofr, 0.5)}},
    };
  }
  // The answer is served at Bid, which the test of the empty request checks for. No quotes are set
  // among the sources here, so a request with a calibration needs sources of its own.
  jorvane::utils::Result<MarketData> answer(const MarketDataRequest& request) const {
    return answer_request(request, MarketDataSources{elements, fixings, fx, configurations, Level::Bid});
  }

  ConstructedElementStore elements;
  FixingStore fixings;
  FxStore fx;
  // This is a list and not a map because an instrument type may occur more than once, and its
  // order decides which entry counts.
  std::vector<PricerConfiguration> configurations;
};

TEST(MarketDataRequest, EmptyRequestGivesEmptyAnswer) {
  const Market market;
  // A request with nothing set and one whose components are set to empty lists must give the same
  // answer.
  for (const MarketDataRequest& request :
       {MarketDataRequest(), MarketDataRequest().with_constructed_elements_request({}).with_fixings_request({})}) {
    auto data = market.answer(request);
    ASSERT_TRUE(data) << data.error().to_string();
    EXPECT_TRUE(data->constructed_elements.discount_curves.empty());
    EXPECT_TRUE(data->fixings.empty());
    EXPECT_TRUE(data->pricer_configurations.empty());
    // The FX store is there even when no rate was asked for, only empty, while the calibration
    // quotes are absent altogether. Callers can tell the two apart.
    ASSERT_TRUE(data->fx_rates);
    EXPECT_EQ(data->fx_rates->size(), 0u);
    EXPECT_FALSE(data->calibration_quotes);
    EXPECT_EQ(data->level, Level::Bid);
  }
}

// Exactly the requested elements, sharing the provider's objects.
TEST(MarketDataRequest, AnswersWithExactlyTheRequestedElements) {
  const Market market;
  // The SOFR curve is asked for twice and must end up in the answer once. The optional dividend
  // curve does not exist at the provider, and it is passed over without leaving an entry.
  const auto request = MarketDataRequest().with_constructed_elements_request(
      {Request::discount_curve(kSofr), Request::credit_curve(kAcme), Request::discount_curve(kSofr),
       Request::optional_dividend_curve(kSofr)});
  auto data = market.answer(request);
  ASSERT_TRUE(data) << data.error().to_string();
  const ConstructedElementStore& store = data->constructed_elements;
  EXPECT_EQ(store.discount_curves.size(), 1u);
  // The provider does hold an ESTR curve, but nobody asked for it, so the answer must not contain
  // it.
  EXPECT_EQ(store.discount_curve(kEstr), nullptr);
  ASSERT_NE(store.discount_curve(kSofr), nullptr);
  EXPECT_EQ(store.discount_curve(kSofr)->owners(), 2);  // one cell, the answer's copy and the provider's
  EXPECT_EQ(store.credit_curves.size(), 1u);
  EXPECT_TRUE(store.dividend_curves.empty());
  EXPECT_TRUE(store.volatility_surfaces.empty());
}

TEST(MarketDataRequest, FirstMissingItemFailsTheRequest) {
  const Market market;
  const MarketIndex eurusd = MarketIndex::fx({Currency::EUR, Currency::USD});
  struct Case {
    const char* name;
    MarketDataRequest request;
    // The whole text is compared, so a reworded message in the library shows up here.
    const char* message;
  };
  // Where a case lists two items of one kind, the first can be supplied, so the message has to
  // name the second. In the case on elements coming first, the ESTR fixing would fail as well,
  // since that index has no dates, yet the missing credit curve is the one reported.
  const Case cases[] = {
      {"discount curve", MarketDataRequest().with_constructed_elements_request({Request::discount_curve(kSofr), Request::discount_curve(MarketIndex::Kind::SONIA)}),
       "Discount curve not found for index SONIA"},
      {"dividend curve", MarketDataRequest().with_constructed_elements_request({Request::dividend_curve(MarketIndex::equity("X"))}),
       "Dividend curve not found for index EQ:X"},
      {"credit curve", MarketDataRequest().with_constructed_elements_request({Request::credit_curve(MarketIndex::credit("B"))}),
       "Credit curve not found for index CREDIT:B"},
      {"surface", MarketDataRequest().with_constructed_elements_request({Request::volatility_surface(eurusd)}),
       "Volatility surface not found for index FX:EURUSD"},
      {"cube", MarketDataRequest().with_constructed_elements_request({Request::volatility_cube(kSofr)}),
       "Volatility cube not found for index SOFR"},
      {"simulation", MarketDataRequest().with_constructed_elements_request({Request::simulation(kSofr)}),
       "Simulation not found for index SOFR"},
      // Elements are answered before fixings, whatever the order of the setters.
      {"elements first",
       MarketDataRequest()
           .with_fixings_request({FixingRequest{kEstr, kRef, false}})
           .with_constructed_elements_request({Request::discount_curve(kEstr), Request::credit_curve(kSofr)}),
       "Credit curve not found for index SOFR"},
      {"fixing date", MarketDataRequest().with_fixings_request({FixingRequest{kSofr, kRef - 1, false}, FixingRequest{kSofr, kRef - 2, false}}),
       "Fixings of index SOFR for date 2024-06-01 not found in fixings data."},
      {"fixing index", MarketDataRequest().with_fixings_request({FixingRequest{MarketIndex::Kind::SONIA, kRef, false}}),
       "Index SONIA not found in fixings data. The fixing of SONIA on 2024-06-03 is needed: give the context a "
       "fixing store that holds it (fixings=)."},
      {"FX path", MarketDataRequest().with_fx_request({FxRequest{std::nullopt, Currency::USD, Currency::JPY}}),
       "No exchange rate path between USD and JPY"},
      {"pricer configuration", MarketDataRequest().with_pricer_configuration_request({InstrumentType::Swap, InstrumentType::CapFloor}),
       "Pricer configuration not found for instrument type CapFloor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = market.answer(c.request);
    // The test has to stop here if an answer came back, because the lines below read the error.
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(data.error().message(), c.message);
  }
  // The same missing dividend curve, allowed to be absent, fails nothing.
  EXPECT_TRUE(market.answer(MarketDataRequest().with_constructed_elements_request(
      {Request::optional_dividend_curve(MarketIndex::equity("X"))})));
}

TEST(MarketDataRequest, FixingsFxAndConfigurations) {
  const Market market;
  // The third field of a FixingRequest allows the fixing to be absent. The date kRef - 2, ESTR
  // without dates and the unknown SONIA are all passed over here, while kRef - 2 and SONIA with
  // false fail in the cases above.
  auto data = market.answer(
      MarketDataRequest()
          .with_fixings_request({FixingRequest{kSofr, kRef - 1, false}, FixingRequest{kSofr, kRef - 2, true},
                                 FixingRequest{kSofr, kRef - 3, false}, FixingRequest{kEstr, kRef, true},
                                 FixingRequest{MarketIndex::Kind::SONIA, kRef, true}})
          .with_fx_request({FxRequest{std::nullopt, Currency::USD, Currency::EUR},
                            FxRequest{std::nullopt, Currency::GBP, Currency::USD}, FxRequest{kRef, Currency::JPY, std::nullopt}})
          .with_pricer_configuration_request({InstrumentType::EuropeanSwaption, InstrumentType::Swap}));
  ASSERT_TRUE(data) << data.error().to_string();
  // One entry per index holding its found dates in ascending order.
  ASSERT_EQ(data->fixings.size(), 1u);
  // Only SOFR has an entry: an index for which nothing was found gets none, not even an empty one.
  const auto& sofr = data->fixings.at(kSofr);
  ASSERT_EQ(sofr.size(), 2u);
  EXPECT_EQ(sofr.begin()->first, kRef - 3);
  EXPECT_EQ(sofr.rbegin()->second, 0.053);
  // The inverted pair is the reciprocal, a chain the product; a request without quote is skipped.
  ASSERT_EQ(data->fx_rates->size(), 2u);
  // The provider quotes EUR/USD at 1.25, so USD/EUR is 1 / 1.25 = 0.8. GBP/USD is reached through
  // EUR as 1.2 * 1.25 = 1.5. The comparison leaves room for rounding in the last digits.
  EXPECT_DOUBLE_EQ(data->fx_rates->get_fx_rate(Currency::USD, Currency::EUR)->value(), 0.8);
  EXPECT_DOUBLE_EQ(data->fx_rates->get_fx_rate(Currency::GBP, Currency::USD)->value(), 1.5);
  ASSERT_EQ(data->pricer_configurations.size(), 2u);
  const auto& swaption = data->pricer_configurations.at(InstrumentType::EuropeanSwaption);
  // The models of the two swaption entries are not joined: one model comes back, with alpha 0.03
  // from the first entry and not 0.5 from the last.
  ASSERT_EQ(swaption.size(), 1u);
  EXPECT_EQ(std::get<ModelConfiguration::HullWhite>(swaption[0].model.model).alpha, 0.03);
  // A configuration without models still counts as found and gives an empty list. That is
  // different from CapFloor above, which has no configuration and fails the request.
  EXPECT_TRUE(data->pricer_configurations.at(InstrumentType::Swap).empty());
}

TEST(MarketDataRequest, SettersReplaceTheirComponent) {
  // The second call leaves a single fixing request, not three.
  auto request = MarketDataRequest()
                     .with_fixings_request({FixingRequest{kSofr, kRef, false}, FixingRequest{kEstr, kRef, false}})
                     .with_fixings_request({FixingRequest{kEstr, kRef - 1, true}});
  ASSERT_TRUE(request.fixings_request());
  EXPECT_EQ(*request.fixings_request(), (std::vector<FixingRequest>{{kEstr, kRef - 1, true}}));
  EXPECT_FALSE(request.fx_request());
  // Called on a named request, the setter changes it in place. An empty list makes the component
  // present, unlike the unset one checked just before.
  request.with_fx_request({});
  EXPECT_TRUE(request.fx_request()->empty());

  // With the third field empty, start_date() comes out as the second field.
  const ForwardRateRequest forward{kSofr, kRef, std::nullopt, kRef + 90};
  EXPECT_EQ(forward.start_date(), kRef);
  EXPECT_EQ(forward.end_date(), kRef + 90);
  EXPECT_EQ(forward.market_index(), kSofr);
}

// A surface that only names the quotes it was built from.
class NamedSurface final : public jorvane::core::elements::ADVolatilitySurfaceElement {
 public:
  explicit NamedSurface(std::vector<std::string> ids) : ids_(std::move(ids)) {}
  Result<Dual> volatility_from_date(Date, double) const override { return Dual::constant(0.2); }
  Result<Dual> volatility_from_period(jorvane::time::Period, double) const override { return Dual::constant(0.2); }
  jorvane::volatility::VolatilityType volatility_type() const override { return jorvane::volatility::VolatilityType::Black; }
  // A reference is returned, so it has to name something that outlives the surface; kSofr is a
  // constant at namespace scope.
  const MarketIndex& market_index() const override { return kSofr; }
  Date reference_date() const override { return kRef; }
  jorvane::volatility::SmileType smile_type() const override { return jorvane::volatility::SmileType::Strike; }
  // These ids are what the calibration test needs from the surface: they tell which quotes belong
  // to the basket. The volatilities are plain constants that the test does not look at.
  std::optional<std::vector<std::string>> calibration_instrument_ids() const override { return ids_; }
  std::optional<std::vector<jorvane::core::Pillar<Dual>>> pillars() const override { return std::nullopt; }
  std::optional<std::vector<std::string>> pillar_labels() const override { return std::nullopt; }
  void put_pillars_on_tape() override {}

 private:
  std::vector<std::string> ids_;
};

// Each quote gets a mid only, and its other two values stay empty. The result is dereferenced
// unchecked, so the ids must be ones that try_from accepts.
jorvane::quotes::QuoteStore quote_store(const std::vector<std::pair<std::string, double>>& mids) {
  jorvane::quotes::QuoteStoreRecords records{kRef, {}};
  for (const auto& [id, mid] : mids) records.quotes.push_back({id, mid, std::nullopt, std::nullopt});
  return *jorvane::quotes::QuoteStore::try_from(records);
}

// The calibration basket's quotes, from the shifted quotes where there are
// any, under the base quotes' date; the source must have been requested.
TEST(MarketDataRequest, CalibrationQuotes) {
  using jorvane::volatility::CalibrationSource;
  using jorvane::volatility::ModelCalibrationConfiguration;
  const std::string one = "CapletFloorlet_USD_SOFR_3M_1Y_Absolute_0.03_Straddle_Black";
  const std::string two = "CapletFloorlet_USD_SOFR_3M_2Y_Absolute_0.03_Straddle_Black";
  Market market;
  // The surface is stored under kSofr, the same index that the calibration source names below;
  // that is how the calibration leads to these two ids.
  market.elements.volatility_surfaces.emplace(
      kSofr, jorvane::core::elements::VolatilitySurfaceElement(kSofr, std::make_unique<NamedSurface>(
                                                                          std::vector<std::string>{one, two})));
  // The third quote belongs to no id of the surface, so it must not turn up in the answer.
  const auto base = quote_store({{one, 0.21}, {two, 0.22}, {"OIS_USD_SOFR_1Y", 0.05}});
  // The shifted mids lie 0.10 above the base ones, so a value shows which store it came from.
  const auto shifted = quote_store({{one, 0.31}, {two, 0.32}});
  // The second quote is missing here although the base store has it. The request must then fail:
  // filling the gap from the base would mix shifted and unshifted quotes in one basket.
  const auto partial = quote_store({{one, 0.31}});
  const ModelCalibrationConfiguration calibration{CalibrationSource::surface(kSofr), {}};
  // The surface is requested next to the calibration that reads its ids; the last check drops it
  // to show that both are needed.
  const auto request = MarketDataRequest()
                           .with_constructed_elements_request({Request::volatility_surface(kSofr)})
                           .with_calibration_request(calibration);
  // A null scenario means that there are no shifted quotes and the base store is used. The base
  // store is set in either case, since the answer takes its date from there.
  auto answer = [&](const jorvane::quotes::QuoteStore* scenario, const MarketDataRequest& r) {
    MarketDataSources sources{market.elements, market.fixings, market.fx, market.configurations, Level::Mid};
    sources.quotes = &base;
    sources.scenario_quotes = scenario;
    return answer_request(r, sources);
  };
  auto from_base = answer(nullptr, request);
  ASSERT_TRUE(from_base) << from_base.error().to_string();
  ASSERT_TRUE(from_base->calibration_quotes);
  EXPECT_EQ(from_base->calibration_quotes->reference_date(), kRef);
  EXPECT_EQ(from_base->calibration_quotes->select(two)->levels.mid, 0.22);
  EXPECT_FALSE(from_base->calibration_quotes->select("OIS_USD_SOFR_1Y"));
  auto from_scenario = answer(&shifted, request);
  ASSERT_TRUE(from_scenario);
  // The value is 0.31 and not 0.21, so the scenario store takes precedence over the base store.
  EXPECT_EQ(from_scenario->calibration_quotes->select(one)->levels.mid, 0.31);
  EXPECT_EQ(answer(&partial, request).error().message(), "Calibration quote not found: " + two);
  // The provider still holds the surface, but a calibration does not pull it in by itself. The
  // error is the same as for a surface that does not exist.
  const auto unrequested = MarketDataRequest().with_calibration_request(calibration);
  EXPECT_EQ(answer(nullptr, unrequested).error().message(), "Volatility surface not found for index SOFR");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
