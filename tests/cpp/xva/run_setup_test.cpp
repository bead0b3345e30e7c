// What the run checks and builds before any path (refusals, requests for
// variation margin and numeraires), the per-block model's labelled inputs,
// the calibrated sigmas' chain to their quotes, and the reduction's rules
// for names, factories and profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "xva/aggregators/cva.hpp"
#include "xva/engine/internalmodelsetup.hpp"
#include "xva/exposure/exposureevaluator.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::xva::testing;
using core::Side;
using core::marketdatahandling::SimulationRequest;
using currencies::Currency;
using indices::MarketIndex;
using jorvane::testing::kEstr;
using jorvane::testing::kEval;
using jorvane::testing::kSofr;

// One row of the refusal table: `change` spoils a set-up that otherwise runs, and `message` is a
// fragment the error must contain, so a row can quote just the telling part, such as "got
// frequency NoFrequency".
struct Refusal {
  const char* what;
  std::function<void(XvaEngine&, std::map<std::string, NettingSet>&)> change;
  std::string message;
};

// Each row makes its change to a fresh engine and netting set and expects `run` to return an error
// rather than a result. A new check in the engine needs a row here whose change trips that check
// and no earlier one.
TEST(XvaRunSetup, RefusesBeforeAnyPathWhatThePathsCouldNotAnswer) {
  const std::vector<Refusal> cases = {
      {"no paths", [](XvaEngine& e, auto&) { e.n_paths = 0; }, "XVA run needs at least one path, got n_paths = 0"},
      // A grid of the evaluation date and the last payment alone has no exposure to integrate.
      {"frequency Once", [](XvaEngine& e, auto&) { e.frequency = time::Frequency::Once; },
       "XVA evaluation dates need a frequency with a tenor (Annual, Semiannual, EveryFourthMonth, Quarterly, "
       "Bimonthly, Monthly, EveryFourthWeek, Biweekly, Weekly or Daily), got frequency Once"},
      {"no frequency", [](XvaEngine& e, auto&) { e.frequency = time::Frequency::NoFrequency; },
       "got frequency NoFrequency"},
      {"other frequency", [](XvaEngine& e, auto&) { e.frequency = time::Frequency::OtherFrequency; },
       "got frequency OtherFrequency"},
      {"FX factor for the base currency",
       [](XvaEngine& e, auto&) {
         // The spot is supplied together with the config, so a missing spot cannot be the reason
         // for the refusal.
         e.fx_configs.push_back({Currency::USD, 0.1, 0.0});
         e.fx_spots[Currency::USD] = 1.0;
       },
       "FxModelConfig for USD is the XVA base currency"},
      {"negative threshold", [](XvaEngine&, auto& s) { s.at("S").csa_terms->own_threshold = -1.0; },
       "CSA own_threshold must be finite and non-negative"},
      {"projection index not simulated",
       [](XvaEngine&, auto& s) { s.at("S").claims[0].index = MarketIndex(MarketIndex::Kind::SONIA); },
       "Projection index SONIA of trade 'FLT' in netting set 'S' is not simulated in the XVA engine"},
      {"claim currency without FX factor",
       [](XvaEngine&, auto& s) {
         s.at("S").claims.push_back(fixed_claim(1.0, years_after_eval(2), Side::LongReceive, 1.0, Currency::EUR));
         s.at("S").claims.back().index.reset();
       },
       "Discount curve COLL:EUR/USD resolved by a CSA discount policy is not configured in the XVA engine"},
      {"claim currency without FX factor, curve simulated",
       [](XvaEngine& e, auto& s) {
         // Same EUR claim as in the row above, but its discount curve is now simulated. That gets
         // the run past the curve check, and the refusal comes from the missing FX config instead.
         e.simulated.push_back({MarketIndex::collateral(Currency::EUR, Currency::USD),
                                zero_snapshot("E", flat_zeros(0.02)), fixed_params(0.01, 0.03)});
         s.at("S").claims.push_back(fixed_claim(1.0, years_after_eval(2), Side::LongReceive, 1.0, Currency::EUR));
       },
       "Trade 'FIX' in netting set 'S' pays in EUR, which needs an FxModelConfig in the XVA engine (base "
       "currency USD)"},
      {"foreign curve without its factor",
       [](XvaEngine& e, auto& s) {
         // ESTR is simulated here, so the index itself is found. What is refused is a EUR curve
         // without an FxModelConfig for EUR.
         e.simulated.push_back({kEstr, zero_snapshot("ESTR", flat_zeros(0.02)), fixed_params(0.01, 0.03)});
         s.at("S").claims[0].index = kEstr;
       },
       "Curve ESTR of trade 'FLT' in netting set 'S' is a EUR curve, and EUR has no rate factor in the XVA engine: "
       "add an FxModelConfig for EUR (its factor moves the EUR curves)"},
      {"netting set without CSA",
       [](XvaEngine&, auto& s) {
         // Built member by member because the set must lack CSA terms. The valid set "S" stays
         // beside it, so one bad set is enough to refuse the whole run.
         s.emplace("T", NettingSet{{}, nullptr, std::nullopt});
       },
       "Netting set 'T' has no CSA terms; build it with NettingSet::with_csa_terms"},
      {"base curve not simulated", [](XvaEngine& e, auto&) { e.base_index = kEstr; },
       "System (base) discount curve ESTR not configured in the XVA engine"},
      {"remuneration curve not simulated",
       [](XvaEngine&, auto& s) {
         s.at("S").csa_terms->variation_margin = true;
         s.at("S").csa_terms->collateral_index = kEstr;
       },
       "Netting set 'S' requires simulated CSA remuneration curve ESTR"},
      {"collateral currency without FX factor",
       [](XvaEngine&, auto& s) {
         s.at("S").csa_terms->variation_margin = true;
         // Only the currency changes. The remuneration index stays the one `usd_csa` chose, so the
         // error is about the FX model and not about a curve.
         s.at("S").csa_terms->collateral_currency = Currency::EUR;
       },
       "Netting set 'S' requires an FX model for collateral currency EUR"},
      {"credit curve not bootstrapped",
       [](XvaEngine&, auto& s) { s.at("S").csa_terms->credit_index = MarketIndex::credit("X"); },
       "Netting set 'S' references credit curve CREDIT:X, but it was not bootstrapped in the pricing context"},
      {"funding curve not bootstrapped", [](XvaEngine&, auto& s) { s.at("S").csa_terms->funding_index = kEstr; },
       "Netting set 'S' references funding curve ESTR, but it was not bootstrapped in the pricing context"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    // Engine and sets are rebuilt for every row because `change` edits them in place; sharing them
    // would let one row's fault answer for the next.
    XvaEngine engine = usd_engine(flat_zeros(0.03, 6), 0.01, 16);
    auto sets = one_set("S", swap_claims(3, 0.03, true, 1.0), usd_csa());
    c.change(engine, sets);
    const auto result = engine.run(sets);
    // The assertion has to stop the test here, since `error()` may only be read when there is no
    // result.
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().to_string().find(c.message), std::string::npos) << result.error().to_string();
  }
}

// Runs the same swap under USD and then EUR collateral and checks the request list by position.
// The order matters because answers are read back by index: claims first, then what the margin
// needs, then the numeraire.
TEST(XvaRunSetup, AddsMarginAndNumeraireRequestsAfterTheClaims) {
  for (const bool other_currency : {false, true}) {
    SCOPED_TRACE(other_currency);
    XvaEngine engine = usd_engine(flat_zeros(0.03, 6), 0.01, 16);
    // ESTR, the curve it drives and the EUR factor are present in both passes. The USD pass
    // therefore also shows that a configured FX factor adds no request of its own when the
    // collateral is in the base currency.
    engine.simulated.push_back({kEstr, zero_snapshot("ESTR", flat_zeros(0.02, 6)), fixed_params(0.01, 0.03)});
    // The curve the EUR FX factor drifts on: EUR cash under the base USD collateral.
    LgmResolvedParams eur_cash = fixed_params(0.01, 0.03);
    // A driven curve takes its moves from the factor of the curve named here, so it adds no
    // separate source of randomness.
    eur_cash.driver = kEstr;
    engine.simulated.push_back({jorvane::testing::kEurColl, zero_snapshot("EC", flat_zeros(0.021, 6)), eur_cash});
    engine.fx_configs.push_back({Currency::EUR, 0.1, 0.0});
    engine.fx_spots[Currency::EUR] = 1.1;
    CsaTerms csa = usd_csa();
    csa.variation_margin = true;
    if (other_currency) {
      csa.collateral_currency = Currency::EUR;
      csa.collateral_index = kEstr;
      // USD cash under EUR collateral, on the SOFR factor.
      LgmResolvedParams derived = fixed_params(0.01, 0.03);
      derived.driver = kSofr;
      // With EUR collateral the USD claims are discounted on this curve instead of the base one,
      // so it has to be simulated as well.
      engine.simulated.push_back({MarketIndex::collateral(Currency::USD, Currency::EUR),
                                  zero_snapshot("UC", flat_zeros(0.031, 6)), derived});
    }
    auto sets = one_set("S", swap_claims(3, 0.03, true, 1.0), csa);
    const auto result = engine.run(sets);
    ASSERT_TRUE(result) << result.error().to_string();
    const std::size_t dates = result->cubes[0].dates.size();
    // The evaluation date and the three yearly payment dates of the swap.
    ASSERT_EQ(dates, 4u);
    // The requests the run laid out for the set.
    auto prepared = engine.prepare(sets);
    // `prepare` gives access to the request list that `run` keeps to itself. Comparing its dates
    // with the cube's ties the two calls together.
    ASSERT_TRUE(prepared) << prepared.error().to_string();
    ASSERT_EQ(prepared->size(), 1u);
    EXPECT_EQ(prepared->front().inputs.dates, result->cubes[0].dates);
    const std::vector<SimulationRequest>& requests = prepared->front().requests;
    // Claims, the FX request when the collateral is foreign, one remuneration
    // discount per date after the first, then the undated numeraire request.
    const std::size_t fx = other_currency ? 1 : 0;
    // The three-year swap gives six claims, three per leg. With four dates the total is 6 + 0 + 3
    // + 1 = 10 for USD collateral and 6 + 1 + 3 + 1 = 11 for EUR.
    ASSERT_EQ(requests.size(), 6 + fx + (dates - 1) + 1);
    if (other_currency) {
      EXPECT_EQ(requests[6].fx->base, Currency::EUR);
    }
    // Starts at 1 because no collateral has earned interest at the evaluation date. With EUR
    // collateral, dates 1 to 3 sit at positions 7 to 9 and the numeraire at 10.
    for (std::size_t i = 1; i < dates; ++i) {
      const auto& r = requests[6 + fx + i - 1];
      ASSERT_TRUE(r.discount);
      EXPECT_EQ(r.discount->index, csa.collateral_index);
      EXPECT_EQ(r.discount->date, result->cubes[0].dates[i]);
      EXPECT_FALSE(r.request_date);
    }
    const auto& numeraire = requests.back();
    // An entirely empty request stands for the numeraire alone, so every optional part has to be
    // unset.
    EXPECT_FALSE(numeraire.discount || numeraire.forward_rate || numeraire.fx || numeraire.spot ||
                 numeraire.request_date);
  }
}

// Runs the same set without and then with variation margin. Margin must show up in the CVA figure
// but not in the cube, which keeps the uncollateralised values.
TEST(XvaRunSetup, CubesHoldTheValuesBeforeVariationMargin) {
  std::optional<ExposureResult> plain;
  for (const bool margined : {false, true}) {
    XvaEngine engine = usd_engine(flat_zeros(0.03, 6), 0.01, 64);
    CsaTerms csa = usd_csa();
    csa.variation_margin = margined;
    // Small beside the notional of 1e6, so most of a large exposure is collateralised.
    csa.counterparty_threshold = 1000.0;
    auto sets = one_set("S", swap_claims(5, 0.025, true, 1e6), csa);
    auto result = engine.run(sets);
    ASSERT_TRUE(result) << result.error().to_string();
    // The first pass, without margin, only stores the reference for the second.
    if (!plain) {
      plain = std::move(*result);
      continue;
    }
    // Compared bit for bit: the extra margin requests may change neither the paths drawn nor the
    // claim values on them.
    EXPECT_EQ(result->cubes[0].values, plain->cubes[0].values);
    // Collateral above the threshold leaves far less exposure to default.
    EXPECT_LT(figure(*result, "S", "CVA"), 0.5 * figure(*plain, "S", "CVA"));
  }
}

TEST(XvaRunSetup, NettingSetsWithoutClaimsRunAYear) {
  XvaEngine engine = usd_engine(flat_zeros(0.03, 3), 0.01, 16);
  auto sets = one_set("S", {}, usd_csa());
  const auto result = engine.run(sets);
  ASSERT_TRUE(result) << result.error().to_string();
  // Without a claim there is no last payment to end the grid, so it ends twelve months after the
  // evaluation date.
  EXPECT_EQ(result->cubes[0].dates.back(), kEval + (time::Period{12, time::TimeUnit::Months}));
  EXPECT_EQ(figure(*result, "S", "CVA"), 0.0);
}

// The labels of the block's model inputs, in order.
std::vector<std::string> model_labels(const XvaEngine& engine, std::string* failure = nullptr) {
  // Starts one block with no requests and records the labels handed to its body, valuing nothing.
  // If the model cannot be built the body does not run, the list stays empty and the reason goes
  // to `failure` when the caller passes one.
  std::vector<std::string> labels;
  const std::vector<SimulationRequest> requests;
  const InternalModelSetup setup(engine, requests);
  const std::vector<time::Date> dates{kEval, years_after_eval(1)};
  const auto r = setup.with_model(dates, [&](const core::marketdatahandling::MarketModel&, const LabelledInputs& in)
                                             -> utils::Result<ChunkResult> {
    for (const auto& [label, x] : in) labels.push_back(label);
    return ChunkResult{};
  });
  if (!r && failure != nullptr) *failure = r.error().to_string();
  return labels;
}

TEST(InternalModelSetup, LabelsCurvePillarsCalibrationQuotesAndFxInputs) {
  XvaEngine engine = usd_engine(flat_zeros(0.03, 2), 0.01, 16);
  engine.simulated[0].params.sigma_schedule = {{0.0, 0.01}, {1.0, 0.011}, {2.0, 0.012}};
  engine.simulated[0].params.vol_pillars = std::vector<VolPillar>{{"CAP_1Y", 0.2}, {"CAP_2Y", 0.21}, {"CAP_3Y", 0.22}};
  // Row i holds the derivatives of sigma i to quotes 0 up to i, hence i + 1 entries. A sigma does
  // not depend on quotes of later pillars.
  engine.simulated[0].params.dsigma_dquote = {{0.05}, {-0.01, 0.05}, {0.0, -0.01, 0.05}};
  // The sigmas have no labels of their own. They are reached through the quotes they were
  // calibrated to.
  EXPECT_EQ(model_labels(engine), (std::vector<std::string>{"SOFR.1Y", "SOFR.2Y", "CAP_1Y", "CAP_2Y", "CAP_3Y"}));

  // EUR claims are discounted on EUR cash under USD collateral: the FX
  // factor drifts on that curve, not on another EUR curve.
  engine.simulated.push_back({kEstr, zero_snapshot("ESTR", flat_zeros(0.02, 2)), fixed_params(0.008, 0.02)});
  engine.fx_configs.push_back({Currency::EUR, 0.1, 0.2});
  engine.fx_spots[Currency::EUR] = 1.1;
  std::string failure;
  model_labels(engine, &failure);
  EXPECT_EQ(failure,
            "Not found error: The FX factor of EUR drifts on COLL:EUR/USD, the curve EUR claims are discounted on "
            "under the USD collateral, which the XVA engine does not simulate; add an LgmModelConfig (and bootstrap "
            "the curve) for COLL:EUR/USD");
  // The set has no EUR claim, or any claim, and `run` still refuses with the same text: the FX
  // factor itself needs the curve.
  auto sets = one_set("S", {}, usd_csa());
  const auto refused = engine.run(sets);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), failure);

  LgmResolvedParams derived = fixed_params(0.5, 0.5);  // the driver's own dynamics hold
  derived.driver = kSofr;
  engine.simulated.push_back(
      {MarketIndex::collateral(Currency::EUR, Currency::USD), zero_snapshot("EC", flat_zeros(0.02, 2)), derived});
  // Order is part of the contract: the pillars of all curves in the order simulated, then the
  // calibration quotes, then the FX spot and its volatility. The driven curve EC has pillar labels
  // but adds none for its dynamics.
  EXPECT_EQ(model_labels(engine), (std::vector<std::string>{"SOFR.1Y", "SOFR.2Y", "ESTR.1Y", "ESTR.2Y", "EC.1Y",
                                                            "EC.2Y", "CAP_1Y", "CAP_2Y", "CAP_3Y", "EUR/USD",
                                                            "FX.EUR.vol"}));
}

// A payer swap with calibrated sigmas chained to three quotes.
struct VolRun {
  std::vector<double> quotes = {0.2, 0.21, 0.22};
  // Rows of derivatives of each sigma to the quotes up to its own. Here each quote moves just its
  // own sigma, one for one.
  std::vector<std::vector<double>> rows = {{1.0}, {0.0, 1.0}, {0.0, 0.0, 1.0}};
  std::vector<double> sigmas = {0.01, 0.011, 0.012};
};

// Runs the swap with the given sigmas, quotes and rows. Quotes and rows enter only as the chain
// for the derivatives, so a bumped run has to move the sigmas itself.
ExposureResult vol_run(const VolRun& v, bool sensitivities) {
  XvaEngine engine = usd_engine(flat_zeros(0.03, 6), 0.01, 256);
  engine.sensitivities = sensitivities;
  auto& params = engine.simulated[0].params;
  params.sigma_schedule = {{0.0, v.sigmas[0]}, {1.0, v.sigmas[1]}, {2.0, v.sigmas[2]}};
  // The pillars are optional, so a vector has to exist before quotes can be appended.
  params.vol_pillars.emplace();
  for (std::size_t j = 0; j < 3; ++j) params.vol_pillars->push_back({"Q" + std::to_string(j), v.quotes[j]});
  params.dsigma_dquote = v.rows;
  auto sets = one_set("S", swap_claims(5, 0.03, true, 1e6), usd_csa());
  return *engine.run(sets);
}

// The sensitivities are those of all figures together.
double xva_total(const ExposureResult& r) { return figure(r, "S", "CVA") + figure(r, "S", "FVA"); }

// Compares the reported derivative to each quote with a central difference over two full runs, in
// which the sigmas are moved by hand the way the rows say.
TEST(InternalModelSetup, CalibratedSigmasMoveWithTheirQuotesByTheLowerTriangularRows) {
  const VolRun base;
  const ExposureResult r = vol_run(base, true);
  const std::map<std::string, double> reported(r.sensitivities->begin(), r.sensitivities->end());
  for (std::size_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    // What a recalibration after moving quote j by h gives: sigma_i moves
    // by row_i[j] h for the sigmas at and after it.
    constexpr double h = 1e-6;
    VolRun up = base, down = base;
    // Starting at j is also what keeps `rows[i][j]` in range, since row i ends at entry i. For j =
    // 2 only sigma 2 moves, by 1.0 * 1e-6.
    for (std::size_t i = j; i < 3; ++i) {
      up.sigmas[i] += base.rows[i][j] * h;
      down.sigmas[i] -= base.rows[i][j] * h;
    }
    const double fd = (xva_total(vol_run(up, false)) - xva_total(vol_run(down, false))) / (2 * h);
    ASSERT_TRUE(reported.contains("Q" + std::to_string(j)));
    EXPECT_NEAR(reported.at("Q" + std::to_string(j)), fd, 1e-6 * std::abs(fd) + 1e-6);
    // Without this, a quote cut off from the figures would pass as zero against zero.
    EXPECT_NE(fd, 0.0);
  }
}

// A block body's stand-in model set-up: hands a model that gives one row
// per date of constant answers.
class ConstantModel final : public core::marketdatahandling::MarketModel {
 public:
  // Both sizes are fixed here, so the setters below ignore what they are given. The single-request
  // resolvers return errors: a body must live on the rows of `generate_path`.
  explicit ConstantModel(std::size_t dates, std::size_t requests) : dates_(dates), requests_(requests) {}
  std::size_t n_paths() const override { return 3; }
  utils::Result<core::marketdatahandling::PathResponses> generate_path(std::size_t path) const override {
    core::marketdatahandling::SimulationResponse r;
    r.numeraire = ad::Dual::constant(1.0);
    // Differs by path, 1, 2 and 3, so that a value stored under the wrong path shows up.
    r.discount = ad::Dual::constant(1.0 + static_cast<double>(path));
    return core::marketdatahandling::PathResponses(dates_, std::vector(requests_, r));
  }
  void set_evaluation_dates(std::vector<time::Date>) override {}
  void set_requests(std::vector<core::marketdatahandling::SimulationRequest>) override {}
  void set_request_dates(std::vector<std::optional<time::Date>>) override {}
  bool uses_compact_dated_requests() const override { return false; }
  utils::Result<core::marketdatahandling::SimulationResponse> resolve_request(
      time::Date, const core::marketdatahandling::SimulationRequest&) const override {
    return std::unexpected(utils::JVError::not_implemented("resolve"));
  }
  utils::Result<ad::Dual> resolve_discount_request(time::Date,
                                                   const core::marketdatahandling::DiscountRequest&) const override {
    return std::unexpected(utils::JVError::not_implemented("resolve"));
  }
  utils::Result<ad::Dual> resolve_forward_rate_request(
      time::Date, const core::marketdatahandling::ForwardRateRequest&) const override {
    return std::unexpected(utils::JVError::not_implemented("resolve"));
  }
  utils::Result<ad::Dual> resolve_fx_request(time::Date, const core::marketdatahandling::FxRequest&) const override {
    return std::unexpected(utils::JVError::not_implemented("resolve"));
  }
  utils::Result<ad::Dual> resolve_spot_request(time::Date,
                                               const core::marketdatahandling::SpotRequest&) const override {
    return std::unexpected(utils::JVError::not_implemented("resolve"));
  }
  utils::Result<ad::Dual> resolve_path_dependent_request(
      time::Date, const core::marketdatahandling::SimulationRequest&) const override {
    return std::unexpected(utils::JVError::not_implemented("resolve"));
  }

 private:
  std::size_t dates_, requests_;
};

// Builds a fresh model per call, sized to the dates of that call, and passes no labelled inputs.
// Any sensitivity in a result then comes from the aggregators. The path count has to agree with
// the model's.
class ConstantSetup final : public XvaModelSetup {
 public:
  explicit ConstantSetup(std::size_t requests) : requests_(requests) {}
  std::size_t n_paths() const override { return 3; }
  utils::Result<ChunkResult> with_model(std::span<const time::Date> dates, ChunkBody body) const override {
    ConstantModel model(dates.size(), requests_);
    return body(model, {});
  }

 private:
  std::size_t requests_;
};

TEST(ExposureEvaluation, OrdersNamesByBytesAndSkipsAggregationWithoutFactories) {
  std::vector<ContingentClaim> b{fixed_claim(2.0, kEval + 20, Side::LongReceive, 1.0)};
  std::vector<ContingentClaim> a{fixed_claim(1.0, kEval + 10, Side::PayShort, 1.0)};
  // Both claims read the one answer that `ConstantSetup(1)` provides per date.
  b[0].response_index = 0;
  a[0].response_index = 0;
  ExposureInputs in;
  in.dates = {kEval, kEval + 10, kEval + 20};
  in.claims.emplace("a", a);
  in.claims.emplace("B", b);
  FactoryList factories;
  factories.push_back(std::make_unique<CvaFactory>(std::vector<double>(3, 1.0), 0.01, 0.4, 3));
  // Set "a" gets no factory, so it must still have a cube but no figure.
  in.factories.emplace("B", std::move(factories));
  auto pool = parallel::WorkerPool::create(2);
  const auto r = evaluate_with_margin(in, ConstantSetup(1), **pool);
  ASSERT_TRUE(r) << r.error().to_string();
  ASSERT_EQ(r->cubes.size(), 2u);
  // Upper case sorts before lower case by byte value, so "B" comes ahead of "a".
  EXPECT_EQ(r->cubes[0].netting_set, "B");
  EXPECT_EQ(r->cubes[1].netting_set, "a");
  // A claim paying on an evaluation date is alive only before it; the
  // discount answer of path p is 1 + p.
  EXPECT_EQ(r->cubes[0].values, (std::vector<std::vector<double>>{{2, 2, 0}, {4, 4, 0}, {6, 6, 0}}));
  EXPECT_EQ(r->cubes[1].values, (std::vector<std::vector<double>>{{-1, 0, 0}, {-2, 0, 0}, {-3, 0, 0}}));
  ASSERT_EQ(r->xva_values->size(), 1u);
  EXPECT_EQ((*r->xva_values)[0].netting_set, "B");
  EXPECT_EQ((*r->xva_values)[0].measure, "CVA");
  // `rfind` at position 0 is a prefix test: both sensitivities belong to "B".
  for (const auto& [label, value] : *r->sensitivities) EXPECT_EQ(label.rfind("B.", 0), 0u) << label;
  EXPECT_EQ(r->sensitivities->size(), 2u);
}

TEST(ExposureEvaluation, RefusesARunThatWouldPassTheMemoryBudget) {
  ExposureInputs in;
  in.dates = {kEval, kEval + 10};
  std::vector<ContingentClaim> claims{fixed_claim(1.0, kEval + 20, Side::LongReceive, 1.0)};
  claims[0].response_index = 0;
  in.claims.emplace("S", claims);
  class HugeSetup final : public XvaModelSetup {
   public:
    // 2^40 paths on two dates are 2^41 doubles, or 16 TiB for the cube alone. The estimate has to
    // be made from the counts, before anything is allocated.
    std::size_t n_paths() const override { return std::size_t{1} << 40; }
    utils::Result<ChunkResult> with_model(std::span<const time::Date>, ChunkBody) const override {
      // Stops the test program if a block is started, so the refusal must come first.
      utils::abandon("no block may start");
    }
  };
  auto pool = parallel::WorkerPool::create(1);
  const auto r = evaluate_with_margin(in, HugeSetup(), **pool);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().to_string().find("The XVA run's working set ("), std::string::npos) << r.error().to_string();
  EXPECT_NE(r.error().to_string().find(" of value cube, "), std::string::npos);
}

// A date wider than a piece comes in several, cut between claims: every
// claim is valued once on each date it is live, and the numeraire after
// the last of them is read.
TEST(ExposureEvaluation, WideDatesComeInPiecesEachClaimValuedOnce) {
  // Two full pieces and 37 claims over, so the cut falls more than once and the last piece is
  // uneven.
  constexpr std::size_t n = 2 * xva_piece_answers + 37;
  std::vector<ContingentClaim> claims;
  double amounts = 0.0;
  for (std::size_t c = 0; c < n; ++c) {
    // Amounts 1, 2, 3 and so on, so that leaving out or repeating a claim changes the sum. Whole
    // numbers of this size add without rounding in a double, which permits the exact comparison
    // below.
    claims.push_back(fixed_claim(static_cast<double>(c + 1), kEval + 20, Side::LongReceive, 1.0));
    claims.back().response_index = c;
    amounts += static_cast<double>(c + 1);
  }
  ExposureInputs in;
  in.dates = {kEval, kEval + 10, kEval + 20};
  in.claims.emplace("W", claims);
  // Sits right after the n claim answers, at index n, which makes n + 1 requests in all.
  in.numeraire_request = n;
  in.n_requests = n + 1;
  in.sensitivities = false;
  auto pool = parallel::WorkerPool::create(2);
  const auto r = evaluate_with_margin(in, ConstantSetup(n + 1), **pool);
  ASSERT_TRUE(r) << r.error().to_string();
  // The discount answer of path p is 1 + p.
  for (std::size_t p = 0; p < 3; ++p) {
    const double v = amounts * (1.0 + static_cast<double>(p));
    // Both earlier dates hold the full sum. On the last date every claim has just paid, so nothing
    // is left.
    EXPECT_EQ(r->cubes[0].values[p], (std::vector<double>{v, v, 0.0})) << "path " << p;
  }
}

TEST(NpvCube, ProfilesAreThePathMeansOfThePartsAndTheValue) {
  // Rows are paths and columns are dates. On the second date the values are -2 and 4: the positive
  // part averages (0 + 4) / 2 = 2, the negative part (-2 + 0) / 2 = -1, and the value itself 1,
  // their sum.
  const NpvCube cube{"S", {kEval, kEval + 1}, {{1.0, -2.0}, {3.0, 4.0}}, std::nullopt, {}, {}};
  const auto p = cube.exposure_profiles();
  EXPECT_EQ(p.epe, (std::vector<double>{2.0, 2.0}));
  EXPECT_EQ(p.ene, (std::vector<double>{0.0, -1.0}));
  EXPECT_EQ(p.ee, (std::vector<double>{2.0, 1.0}));
  // With no paths the mean is reported as zero for each date, not as zero divided by zero.
  const NpvCube empty{"S", {kEval}, {}, std::nullopt, {}, {}};
  EXPECT_EQ(empty.ee(), (std::vector<double>{0.0}));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
