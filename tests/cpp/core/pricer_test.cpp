/*
 * Runs the request-evaluation skeleton end to end with a small pricer, trade and market data
 * provider, then checks the lookups of the pricer state and the rows of the cashflow table. The
 * provider builds two discount curves, a fixing and an FX rate from a map of labelled inputs, so a
 * test can move one input and price again. An evaluation asks the pricer for its market data
 * request, passes it to the provider, and runs a handler for each request the pricer serves. The
 * value is recorded on the derivative tape first, and the sensitivities are then taken from that
 * recorded value.
 */
#include "core/pricing/pricer.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/pricing/legcashflowrows.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "testing/market_constants.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::core::CashflowsTable;
using jorvane::core::EvaluationResults;
using jorvane::core::PricerState;
using jorvane::core::Request;
using jorvane::core::SensitivityMap;
using jorvane::core::elements::DiscountCurveElement;
using jorvane::core::marketdatahandling::ConstructedElementRequest;
using jorvane::core::marketdatahandling::ConstructedElementStore;
using jorvane::core::marketdatahandling::FixingRequest;
using jorvane::core::marketdatahandling::FxRequest;
using jorvane::core::marketdatahandling::MarketData;
using jorvane::core::marketdatahandling::MarketDataProvider;
using jorvane::core::marketdatahandling::MarketDataRequest;
using jorvane::core::marketdatahandling::MarketDataSources;
using jorvane::currencies::Currency;
using jorvane::indices::MarketIndex;
using jorvane::math::Interpolator;
using jorvane::quotes::FixingStore;
using jorvane::quotes::FxStore;
using jorvane::rates::DiscountTermStructure;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using jorvane::utils::ErrorKind;
using jorvane::utils::Result;
using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;
using Holder = jorvane::ad::TapeHolder<jorvane::ad::Fwd2>;

// Pillars sit 365 and 730 days after this date, which Actual365 turns into exactly 1 and 2 years.
// The one stored fixing is a day earlier, on 2024-06-02.
const Date kRef(2024, 6, 3);
using jorvane::testing::kSofr;
using jorvane::testing::kEstr;

// The market inputs by label. SOFR exposes its discount factors; ESTR
// exposes two quotes, one of them SOFR's one-year pillar, through
// implicit-function rows, as a bootstrapped downstream curve does.
using Inputs = std::map<std::string, double>;
// These are also the base point of the ESTR curve, whose factors move with the distance from these
// values. The keys must equal the pillar labels of the curves and the FX label, since the
// sensitivity test looks exposures up by them.
const Inputs kInputs{{"SOFR_1Y", 0.96}, {"SOFR_2Y", 0.92}, {"ESTR_1Y", 0.03}, {"EUR/USD", 1.1}};
// Row i holds the change of the factor at pillar i + 1 per unit of ESTR_1Y, then of SOFR_1Y. With
// SOFR_1Y up by 0.01 the one-year factor goes from 0.97 to 0.972 and the two-year factor from
// 0.935 to 0.924.
const double kEstrRows[2][2] = {{-0.9, 0.2}, {-0.5, -1.1}};
const double kEstrFactors[2] = {0.97, 0.935};
const double kFixing = 0.05;

// The ESTR curve's second quote is SOFR's one-year pillar: one label on two objects.
std::unique_ptr<DiscountTermStructure<Dual>> estr_curve(const Inputs& in) {
  // Both offsets are zero at kInputs, which gives the base factors 0.97 and 0.935 unchanged.
  const double q[2] = {in.at("ESTR_1Y") - kInputs.at("ESTR_1Y"), in.at("SOFR_1Y") - kInputs.at("SOFR_1Y")};
  std::vector<Dual> factors{Dual::constant(1.0)};
  // The factors are linear in the quotes with the same rows that are handed to the curve below. A
  // rebuilt curve therefore moves as its stated derivatives say, and without that the finite
  // differences could not agree with the exposures.
  for (int i = 0; i < 2; ++i) factors.push_back(Dual::constant(kEstrFactors[i] + kEstrRows[i][0] * q[0] + kEstrRows[i][1] * q[1]));
  // Three dates need three factors, the first being 1 at the reference date, although only two
  // quotes drive the curve.
  auto curve = DiscountTermStructure<Dual>::create({kRef, kRef + 365, kRef + 730}, factors, DayCounter::Actual365,
                                                   Interpolator::LogLinear, false);
  // The quotes replace the discount factors as the curve's pillar values, so exposures are
  // reported against the quotes.
  auto with_values = std::move(*curve).with_pillar_values({Dual::constant(in.at("ESTR_1Y")), Dual::constant(in.at("SOFR_1Y"))});
  // The order of the labels must match the order of the values above and of the columns in the
  // rows.
  auto labelled = std::move(*with_values).with_pillar_labels({"ESTR_1Y", "SOFR_1Y"});
  // One row for each factor after the first and one column for each quote; the factor at the
  // reference date is fixed at 1 and has no row.
  return std::make_unique<DiscountTermStructure<Dual>>(std::move(*labelled).with_ift_sensitivities(
      {{kEstrRows[0][0], kEstrRows[0][1]}, {kEstrRows[1][0], kEstrRows[1][1]}}));
}

// Builds the curve whose pillars are its own discount factors, so it needs neither separate pillar
// values nor derivative rows.
std::unique_ptr<DiscountTermStructure<Dual>> sofr_curve(const Inputs& in) {
  auto curve = DiscountTermStructure<Dual>::create(
      {kRef, kRef + 365, kRef + 730}, {Dual::constant(1.0), Dual::constant(in.at("SOFR_1Y")), Dual::constant(in.at("SOFR_2Y"))},
      DayCounter::Actual365, Interpolator::LogLinear, false);
  // Each factor gets a label, the constant first one included, which is why SOFR_0 turns up among
  // the exposures. SOFR_1Y is also a label of the ESTR curve, and the two contributions have to
  // end up under one key.
  return std::make_unique<DiscountTermStructure<Dual>>(*std::move(*curve).with_pillar_labels({"SOFR_0", "SOFR_1Y", "SOFR_2Y"}));
}

// Fills its stores once in the constructor and answers each request from them. A changed input
// therefore needs a new provider.
class TestProvider final : public MarketDataProvider {
 public:
  // With fail set the stores are still filled, but each request ends in an error.
  explicit TestProvider(const Inputs& in = kInputs, bool fail = false) : fail_(fail) {
    elements_.discount_curves.emplace(kSofr, DiscountCurveElement(kSofr, sofr_curve(in)));
    elements_.discount_curves.emplace(kEstr, DiscountCurveElement(kEstr, estr_curve(in)));
    // The only fixing stored; a lookup for another date or index has to fail.
    fixings_.add_fixing(kSofr, kRef - 1, kFixing);
    (void)fx_.add_fx_rate(Currency::EUR, Currency::USD, Dual::constant(in.at("EUR/USD")));
  }
  // Counts before it can fail, so refused requests are counted too and a test can tell a failed
  // call from one that was not made.
  Result<MarketData> handle_request(const MarketDataRequest& request) const override {
    ++calls;
    if (fail_) return std::unexpected(jorvane::utils::JVError::not_found("provider is down"));
    return answer_request(request, MarketDataSources{elements_, fixings_, fx_, {}});
  }
  Date evaluation_date() const override { return kRef; }

  // Mutable because the handler is const; the tests read it to see how often the provider was
  // asked.
  mutable int calls = 0;

 private:
  bool fail_;
  ConstructedElementStore elements_;
  FixingStore fixings_;
  FxStore fx_;
};

// A USD zero bond on SOFR, a EUR zero bond on ESTR converted to USD, and a
// fixing-linked amount: value = n1 DF_SOFR(T) + n2 DF_ESTR(T) EURUSD + 1000 fixing.
struct TestTrade {
  std::string id = "TEST-1";
  double usd_notional = 1e6;
  double eur_notional = 5e5;
  // Day 547 lies between the pillars at 365 and 730, so both factors of that segment matter. The
  // log-linear weight of the second is 182 / 365, about 0.499, which gives a SOFR factor of about
  // 0.9398.
  Date maturity = kRef + 547;
  // When false the pricer states no request, and the evaluation must fail before it reaches the
  // provider.
  bool states_request = true;
  std::string identifier() const { return id; }
};

// Supplies the hooks that evaluate_requests works with, and handlers for the value and the
// sensitivities alone. Requests of other kinds find no handler here and leave their part of the
// results empty.
class TestPricer : public jorvane::core::DiscountPolicySlot {
 public:
  // Adds the recorded value to the market data state, so that the sensitivities handler can start
  // from it.
  struct State : PricerState {
    using PricerState::PricerState;
    // Empty until handle_value has succeeded; a failure returns before the assignment.
    std::optional<Dual> value;
  };
  // Becomes the error message when market_data_request returns nothing.
  static constexpr std::string_view missing_request_text = "Missing market data request";

  // Must cover what handle_value looks up: both curves, the SOFR fixing of the day before and the
  // EUR to USD rate.
  std::optional<MarketDataRequest> market_data_request(const TestTrade& trade) const {
    if (!trade.states_request) return std::nullopt;
    return MarketDataRequest()
        .with_constructed_elements_request(
            {ConstructedElementRequest::discount_curve(kSofr), ConstructedElementRequest::discount_curve(kEstr)})
        .with_fixings_request({FixingRequest{kSofr, kRef - 1, false}})
        .with_fx_request({FxRequest{std::nullopt, Currency::EUR, Currency::USD}});
  }

  // Computes the trade's value as a Dual inside record_value, keeps it in the state and returns
  // the plain number. With the base inputs this is about 939,842 for the USD bond, 523,813 for the
  // EUR bond and 50 for the fixing, or roughly 1.46 million.
  Result<double> handle_value(const TestTrade& trade, State& state) const {
    ++value_runs;
    // A JV_TRY inside the lambda leaves only the lambda; the outer one then hands that failure to
    // the caller. This gives record_value the chance to act on a failure in the middle of a
    // recording.
    const Dual v = JV_TRY(jorvane::core::record_value(state, [&](State& s) -> Result<Dual> {
      const DiscountCurveElement& sofr = JV_TRY(s.get_discount_curve_element(kSofr));
      const DiscountCurveElement& estr = JV_TRY(s.get_discount_curve_element(kEstr));
      const Dual df_usd = JV_TRY(sofr.curve()->discount_factor(trade.maturity));
      const Dual df_eur = JV_TRY(estr.curve()->discount_factor(trade.maturity));
      // USD per EUR, so multiplying by it turns the EUR amount into USD.
      const Dual fx = JV_TRY(s.get_exchange_rate(Currency::EUR, Currency::USD));
      const Dual fixing(JV_TRY(s.get_fixing(kSofr, kRef - 1)));  // an input without a label
      return Dual(trade.usd_notional * df_usd + trade.eur_notional * df_eur * fx + 1000.0 * fixing);
    }));
    // Kept as a Dual, because the plain number returned below has lost its link to the tape.
    state.value = v;
    return v.value();
  }

  // Uses the value already recorded in this state, or records it first when the sensitivities are
  // asked for on their own.
  Result<SensitivityMap> handle_sensitivities(const TestTrade& trade, State& state) const {
    // If the value fails, its error is returned here, so the dereference below is reached only
    // with a value present.
    if (!state.value) JV_CHECK(handle_value(trade, state));
    return state.bundle_sensitivities(*state.value);
  }

  Result<EvaluationResults> evaluate(const TestTrade& trade, std::vector<Request> requests,
                                     const MarketDataProvider& provider) const {
    return jorvane::core::evaluate_requests(*this, trade, requests, provider);
  }

  // Counts over the life of the pricer and not per evaluation, so a test that checks it needs a
  // pricer of its own.
  mutable int value_runs = 0;
};

// Prices the plain trade on a provider built afresh from the inputs. A moved label thus reaches
// each object that uses it, which is what the finite differences need.
double value_of(const Inputs& in) {
  const TestProvider provider(in);
  return *TestPricer().evaluate(TestTrade{}, {Request::Value}, provider)->price;
}

// A repeated key would overwrite the earlier exposure here, so a check for duplicates has to look
// at the instrument keys themselves.
std::map<std::string, double> as_map(const SensitivityMap& m) {
  std::map<std::string, double> out;
  for (std::size_t i = 0; i < m.instrument_keys.size(); ++i) out[m.instrument_keys[i]] = m.exposure[i];
  return out;
}

// Every exposure is the central difference of the value in its label's
// input; a label on two objects moves both.
TEST(PricerFramework, SensitivitiesAreCentralDifferencesOfTheValue) {
  const TestProvider provider;
  const auto results = TestPricer().evaluate(TestTrade{}, {Request::Value, Request::Sensitivities}, provider);
  ASSERT_TRUE(results) << results.error().to_string();
  // At a value near 1.46 million neighbouring doubles are about 2.3e-10 apart, so this tolerance
  // allows only a few last bits of difference.
  EXPECT_NEAR(*results->price, value_of(kInputs), 1e-9);
  const auto exposures = as_map(*results->sensitivities);
  EXPECT_EQ(results->sensitivities->instrument_keys.size(), 5u);  // four inputs and SOFR's first factor, once each
  EXPECT_EQ(exposures.at("SOFR_0"), 0.0);  // the reference date's factor is outside the 1Y-2Y segment
  for (const auto& [label, x] : kInputs) {
    const double h = 1e-6;
    // Both copies start from the base inputs, so exactly one label differs in each revaluation.
    Inputs up = kInputs, down = kInputs;
    up[label] = x + h;
    down[label] = x - h;
    // For EUR/USD this is the EUR notional times its discount factor, 500,000 * 0.9524 or about
    // 476,200. For SOFR_1Y it includes the effect through both curves.
    const double fd = (value_of(up) - value_of(down)) / (2 * h);
    // The tolerance is relative for large exposures and falls back to an absolute 1e-6 when the
    // difference is below 1.
    EXPECT_NEAR(exposures.at(label), fd, 1e-6 * std::max(1.0, std::fabs(fd))) << label;
  }
}

// A second Sensitivities request serves the same map: no second sweep adds
// onto the first one's adjoints, and the value is computed once.
TEST(PricerFramework, RepeatedSensitivitiesGiveOneMap) {
  const TestProvider provider;
  const TestPricer pricer;
  const auto once = pricer.evaluate(TestTrade{}, {Request::Sensitivities}, provider);
  ASSERT_TRUE(once);
  // A second pricer, so that its counter starts at zero.
  const TestPricer counting;
  // Sensitivities come first on purpose: the state holds no value yet, and the handler has to
  // compute it.
  const auto twice = counting.evaluate(
      TestTrade{}, {Request::Sensitivities, Request::Value, Request::Sensitivities, Request::Sensitivities}, provider);
  ASSERT_TRUE(twice);
  // Compared exactly, since adjoints added up over several sweeps would give multiples of the
  // first map.
  EXPECT_EQ(*twice->sensitivities, *once->sensitivities);
  EXPECT_EQ(counting.value_runs, 2);  // the sensitivity half's own value, then the Value request
}

// Follows what the skeleton does with served, unserved, empty and absent requests, and uses the
// providers' call counters to show when market data is asked for.
TEST(PricerFramework, SkeletonAnswersOnlyWhatItServes) {
  const TestProvider provider;
  // Only Value: every other part stays absent.
  const auto value = TestPricer().evaluate(TestTrade{}, {Request::Value}, provider);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->identifier, "TEST-1");
  EXPECT_EQ(value->evaluation_date, kRef);
  EXPECT_FALSE(value->sensitivities || value->cashflows || value->fair_rate || value->z_spread);
  // Requests without a handler are skipped silently.
  const auto skipped = TestPricer().evaluate(TestTrade{}, {Request::ZSpread, Request::OAS, Request::Cashflows,
                                                           Request::FairRate, Request::YieldToMaturity}, provider);
  ASSERT_TRUE(skipped);
  EXPECT_FALSE(skipped->price || skipped->z_spread || skipped->oas || skipped->cashflows || skipped->fair_rate);
  // An empty list still asks the provider, whose failure is the result.
  const TestProvider down(kInputs, true);
  const auto empty = TestPricer().evaluate(TestTrade{}, {}, provider);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->price);
  // One call for each of the three evaluations above, even for those that had nothing to compute.
  EXPECT_EQ(provider.calls, 3);
  EXPECT_EQ(TestPricer().evaluate(TestTrade{}, {}, down).error().message(), "provider is down");
  // Without a request nothing is asked.
  const auto missing = TestPricer().evaluate(TestTrade{.states_request = false}, {Request::Value}, down);
  EXPECT_EQ(missing.error().kind(), ErrorKind::InvalidValue);
  EXPECT_EQ(missing.error().message(), "Missing market data request");
  // Still one: the evaluation without a market data request failed before asking, and the single
  // call belongs to the empty list.
  EXPECT_EQ(down.calls, 1);
}

// A NaN notional passes through the arithmetic without an error, so the handler itself succeeds
// and the evaluation has to reject the number.
TEST(PricerFramework, NonFiniteValueIsAnEvaluationError) {
  const TestProvider provider;
  TestTrade trade;
  trade.id = "NAN-BOND";
  trade.usd_notional = std::numeric_limits<double>::quiet_NaN();
  // The sensitivities request computes the value too, and its error must name that request and not
  // Value.
  for (const Request r : {Request::Value, Request::Sensitivities}) {
    const auto results = TestPricer().evaluate(trade, {r}, provider);
    ASSERT_FALSE(results);
    EXPECT_EQ(results.error().kind(), ErrorKind::Evaluation);
    const std::string& message = results.error().message();
    EXPECT_NE(message.find("NAN-BOND"), std::string::npos) << message;
    EXPECT_NE(message.find(std::string("Request ") + std::string(name(r))), std::string::npos) << message;
  }
  // The full text includes the prefix for the error kind, so a change of wording in either part
  // shows up here.
  EXPECT_EQ(TestPricer().evaluate(trade, {Request::Value}, provider).error().to_string(),
            "Evaluation error: Request Value for trade NAN-BOND gave a non-finite value: NaN");
}

// The parts of the tape that an evaluation must give back unchanged, in a form that can be
// compared as a whole.
struct TapeState {
  std::size_t length;
  std::size_t mark;
  bool recording;
  friend bool operator==(const TapeState&, const TapeState&) = default;
};

// Copies the numbers out of a snapshot, so the result still describes this moment after the tape
// has moved on.
TapeState tape_state() {
  const auto s = Holder::with_tape([](Tape& t) { return t.snapshot(); });
  return {s.length, s.mark, s.recording};
}

// Whatever the outcome, the tape keeps the caller's nodes, mark and flag.
TEST(PricerFramework, LeavesTheTapeAsItFoundIt) {
  const TestProvider provider;
  const TestProvider down(kInputs, true);
  TestTrade beyond;  // past the last pillar of curves that do not extrapolate: fails mid-recording
  // Day 1000 is beyond the last pillar at day 730, so the discount factor fails inside the
  // recording lambda.
  beyond.maturity = kRef + 1000;
  TestTrade nan;
  nan.usd_notional = std::numeric_limits<double>::quiet_NaN();
  // Holds references, so the trades and providers must be named objects that outlive the table.
  struct Case {
    const char* name;
    const TestTrade& trade;
    const TestProvider& provider;
    bool succeeds;
  };
  const TestTrade plain;
  const Case cases[] = {{"success", plain, provider, true},
                        {"provider failure", plain, down, false},
                        {"handler failure while recording", beyond, provider, false},
                        {"non-finite value", nan, provider, false}};
  // Both settings are needed: an evaluation that simply switched recording off, or on, at its end
  // would pass one of them.
  for (const bool recording : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (recording ? ", recording" : ", not recording"));
      Tape::start_recording_fwd();
      const Dual x(3.0);
      const Dual y = x * x;
      // Placed between y and z so that the caller's mark is neither at the start nor at the end of
      // the tape. An evaluation that moved it would be noticed.
      Tape::set_mark_fwd();
      const Dual z = y * 2.0;
      // Stopping keeps the nodes already recorded, so z can still be swept afterwards.
      if (!recording) Tape::stop_recording_fwd();
      const TapeState before = tape_state();
      const auto results = TestPricer().evaluate(c.trade, {Request::Value, Request::Sensitivities}, c.provider);
      EXPECT_EQ(results.has_value(), c.succeeds);
      EXPECT_EQ(tape_state(), before);
      // The caller's recording still sweeps: dz/dx = 4x.
      Tape::reset_mark_fwd();
      // The sweep ends at the mark, which is why the mark was reset first; left between y and z it
      // would keep the sweep from reaching x. With x = 3 the expected derivative is 12.
      ASSERT_TRUE(z.backward_to_mark());
      EXPECT_EQ(jorvane::ad::plain_value(*x.adjoint()), 12.0);
      Tape::stop_recording_fwd();
      // Each of the eight rounds has to start from an empty tape, or its nodes would pile up on
      // those of the round before.
      Tape::rewind_to_init_fwd();
    }
  }
}

// Goes through three stages: a state without market data, one with the test provider's data, and
// one whose data lacks the FX store. Each stage has its own error messages.
TEST(PricerState, LookupFailures) {
  const PricerState empty;
  const std::string unavailable = "MarketDataResponse not available.";
  EXPECT_EQ(empty.get_fixing(kSofr, kRef).error().message(), unavailable);
  EXPECT_EQ(empty.get_exchange_rate(Currency::EUR, Currency::USD).error().message(), unavailable);
  EXPECT_EQ(empty.get_discount_curve_element(kSofr).error().message(), unavailable);
  EXPECT_EQ(empty.get_dividend_curve_element(kSofr).error().message(), unavailable);
  EXPECT_EQ(empty.get_credit_curve_element(kSofr).error().message(), unavailable);
  EXPECT_EQ(empty.get_volatility_surface_element(kSofr).error().message(), unavailable);
  EXPECT_EQ(empty.get_fx_volatility_surface({Currency::EUR, Currency::USD}).error().message(), unavailable);
  PricerState().put_pillars_on_tape();  // nothing to do, no failure

  const TestProvider provider;
  // Gets the data through the pricer's own request, so the state holds what an evaluation would
  // see.
  MarketData data = *provider.handle_request(*TestPricer().market_data_request(TestTrade{}));
  const PricerState state(data);
  EXPECT_EQ(*state.get_fixing(kSofr, kRef - 1), kFixing);
  EXPECT_EQ(state.get_fixing(kSofr, kRef).error().message(), "Fixing for index SOFR on date 2024-06-03 not found.");
  EXPECT_EQ(state.get_fixing(kEstr, kRef - 1).error().message(), "Fixing for index ESTR on date 2024-06-02 not found.");
  // Only EUR to USD was stored; the opposite direction is its reciprocal, about 0.909.
  EXPECT_EQ(state.get_exchange_rate(Currency::USD, Currency::EUR)->value(), 1.0 / 1.1);
  EXPECT_EQ(state.get_discount_curve_element(MarketIndex::Kind::SONIA).error().message(), "Curve for index SONIA");
  EXPECT_EQ(state.get_dividend_curve_element(MarketIndex::equity("X")).error().message(), "Dividend curve for index EQ:X");
  EXPECT_EQ(state.get_credit_curve_element(MarketIndex::credit("C")).error().message(), "Credit curve for index CREDIT:C");
  EXPECT_EQ(state.get_volatility_surface_element(kSofr).error().message(), "Volatility surface for index SOFR");
  EXPECT_EQ(state.get_fx_volatility_surface({Currency::EUR, Currency::USD}).error().message(),
            "Volatility surface for FX pair EURUSD");
  // A response without an FX store is reported differently from a state without any response.
  data.fx_rates.reset();
  EXPECT_EQ(PricerState(data).get_exchange_rate(Currency::EUR, Currency::USD).error().message(), "FxStore not available.");
}

TEST(LegCashflowRows, OneRowPerCashflowInLegOrder) {
  using namespace jorvane::instruments;
  using jorvane::rates::Compounding;
  using jorvane::rates::InterestRate;
  // The period has 182 actual days, as 2024 is a leap year, but exactly half a year under 30/360.
  // Payment falls two days after the end, so the two dates can be told apart.
  const Date start(2024, 1, 15), end(2024, 7, 15), pay(2024, 7, 17);
  FloatingRateCoupon<double> floating(kSofr, start, end, pay, 1e6, 0.001);
  // Must be set before the coupon is copied into the list below, since the copy in the leg is the
  // one that is read.
  floating.set_fixing(0.04);
  std::vector<CashflowType<double>> flows{
      Disbursement{1e6, start},
      FixedRateCoupon<double>{InterestRate<double>(0.05, DayCounter::Thirty360, Compounding::Simple,
                                                   jorvane::time::Frequency::Annual),
                              1e6, start, end, pay},
      floating,
      OptionEmbeddedCoupon<double>{0.03, PayoffOps::rate(), MarketIndex::Kind::EURIBOR6m, 1e6, 0.0, start, end, pay},
      ConstantAmount{250.0, pay},
      Redemption{1e6, end}};
  // The leg's own number is 7 while the table is given position 2, so a mix-up of the two would
  // show.
  const Leg<double> leg(std::nullopt, flows, std::nullopt, std::nullopt, std::nullopt, 7, start, end,
                        jorvane::core::Side::PayShort, jorvane::core::AssetClass::InterestRate, Currency::EUR);
  CashflowsTable table;
  ASSERT_TRUE(add_leg_cashflow_rows(table, leg, 2));
  ASSERT_EQ(table.size(), 6u);
  EXPECT_EQ(table.type, (std::vector<std::string>{"Disbursement", "FixedRateCoupon", "FloatingRateCoupon",
                                                  "OptionEmbeddedCoupon", "ConstantAmount", "Redemption"}));
  EXPECT_EQ(table.amount[0], 1e6);  // as stored, not negated, and unsigned by the side
  EXPECT_NEAR(table.amount[1], 0.05 * 0.5 * 1e6, 1e-9);
  EXPECT_EQ(table.accrual_period[1], 0.5);  // the rate's own day counter
  // The spread is added to the fixing: 0.041 * 182 / 360 * 1,000,000 is about 20,727.78.
  EXPECT_NEAR(table.amount[2], (0.04 + 0.001) * 182.0 / 360.0 * 1e6, 1e-9);
  EXPECT_EQ(table.fixing[2], 0.04);
  EXPECT_EQ(table.accrual_period[3], 182.0 / 360.0);
  EXPECT_EQ(table.fixing[3], 0.03);
  // A plain amount accrues over no period, which the table shows as zero.
  EXPECT_EQ(table.accrual_period[4], 0.0);
  // A redemption is paid on its own date, not on the coupons' payment date.
  EXPECT_EQ(table.payment_date[5], end);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(table.leg_index[i], 2u);  // the leg's position, not its own number
    EXPECT_EQ(table.currency[i], Currency::EUR);
    EXPECT_FALSE(table.floorlet_strike[i] || table.caplet_strike[i]);
  }
  // A floating coupon without its fixing fails the table.
  const Leg<double> unfixed(std::nullopt, {FloatingRateCoupon<double>(kSofr, start, end, pay, 1e6, 0.0)}, std::nullopt,
                            std::nullopt, std::nullopt, 0, start, end, jorvane::core::Side::LongReceive,
                            jorvane::core::AssetClass::InterestRate, Currency::USD);
  CashflowsTable partial;
  EXPECT_EQ(add_leg_cashflow_rows(partial, unfixed, 0).error().message(), "Fixing not set");
  // A cashflow kind the table has no row for abandons the call.
  const Leg<double> option(std::nullopt, {OptionEmbeddedCashflow<double>{PayoffOps::rate(), kSofr, 1.0}}, std::nullopt,
                           std::nullopt, std::nullopt, 0, start, end, jorvane::core::Side::LongReceive,
                           jorvane::core::AssetClass::InterestRate, Currency::USD);
  EXPECT_THROW((void)add_leg_cashflow_rows(table, option, 0), jorvane::utils::Abandoned);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
