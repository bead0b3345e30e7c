// Blocks of paths valued lane by lane against the same run drawn path by
// path: every value on every path and date, the profiles, CVA and FVA, and
// every sensitivity, over claims of each lane formula with payoffs and
// scripts beside them (valued path by path in the same blocks), indices
// read on the base factor with curves of their own, claims paid in a
// simulated foreign currency and read on its factor, and netting sets with
// and without aggregators and margin, in either currency.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.hpp"
#include "parallel/workerpool.hpp"
#include "scripting/scriptengine.hpp"
#include "utils/cancellation.hpp"
#include "xva/aggregators/cva.hpp"
#include "xva/aggregators/fva.hpp"
#include "xva/claims/scriptedpayoffpayment.hpp"
#include "xva/engine/internalmodelsetup.hpp"
#include "xva/exposure/detail/exposureplan.hpp"
#include "xva/exposure/exposureevaluator.hpp"
#include "xva/preprocessing/preprocessorexecutor.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::xva::testing;
using core::Side;
using core::marketdatahandling::DateAnswers;
using core::marketdatahandling::DateRequests;
using core::marketdatahandling::DiscountRequest;
using core::marketdatahandling::ForwardRateRequest;
using core::marketdatahandling::FxRequest;
using core::marketdatahandling::LaneDates;
using core::marketdatahandling::LaneRequest;
using core::marketdatahandling::MadeBlock;
using core::marketdatahandling::MarketModel;
using core::marketdatahandling::PathBlock;
using core::marketdatahandling::PathBuffers;
using core::marketdatahandling::PathByPath;
using core::marketdatahandling::PathResponses;
using core::marketdatahandling::SimulationRequest;
using core::marketdatahandling::SimulationResponse;
using core::marketdatahandling::SpotRequest;
using jorvane::testing::kEstr;
using jorvane::testing::kSofr;
using time::Date;

constexpr double kNotional = 1e6;

// What a test makes of a model's blocks.
using BlockChange = std::function<MadeBlock(MadeBlock)>;

// A model whose lane road a test closes or changes: without a change it
// answers no block, so that every block goes path by path; with one, its
// blocks are the model's own as the change leaves them.
class ChangedModel final : public MarketModel {
 public:
  ChangedModel(MarketModel& model, BlockChange change) : m_(model), change_(std::move(change)) {}
  std::size_t n_paths() const override { return m_.n_paths(); }
  utils::Result<PathResponses> generate_path(std::size_t p) const override { return m_.generate_path(p); }
  utils::Result<void> generate_path_into(std::size_t p, PathResponses& out) const override {
    return m_.generate_path_into(p, out);
  }
  utils::Result<void> visit_path(std::size_t p, const DateRequests& r, PathBuffers& b, DateAnswers v) const override {
    return m_.visit_path(p, r, b, v);
  }
  utils::Result<void> visit_plain_path(std::size_t p, const DateRequests& r,
                                       core::marketdatahandling::PlainPathBuffers& b,
                                       core::marketdatahandling::PlainDateAnswers v) const override {
    return m_.visit_plain_path(p, r, b, v);
  }
  MadeBlock path_block(std::span<const LaneDates> answered) const override {
    if (!change_) return MarketModel::path_block(answered);
    return change_(m_.path_block(answered));
  }
  void keep_taped_layout() override { m_.keep_taped_layout(); }
  void set_evaluation_dates(std::vector<Date> dates) override { m_.set_evaluation_dates(std::move(dates)); }
  void set_requests(std::vector<SimulationRequest> requests) override { m_.set_requests(std::move(requests)); }
  void set_request_dates(std::vector<std::optional<Date>> dates) override { m_.set_request_dates(std::move(dates)); }
  bool uses_compact_dated_requests() const override { return m_.uses_compact_dated_requests(); }
  utils::Result<SimulationResponse> resolve_request(Date d, const SimulationRequest& r) const override {
    return m_.resolve_request(d, r);
  }
  utils::Result<ad::Dual> resolve_discount_request(Date d, const DiscountRequest& r) const override {
    return m_.resolve_discount_request(d, r);
  }
  utils::Result<ad::Dual> resolve_forward_rate_request(Date d, const ForwardRateRequest& r) const override {
    return m_.resolve_forward_rate_request(d, r);
  }
  utils::Result<ad::Dual> resolve_fx_request(Date d, const FxRequest& r) const override {
    return m_.resolve_fx_request(d, r);
  }
  utils::Result<ad::Dual> resolve_spot_request(Date d, const SpotRequest& r) const override {
    return m_.resolve_spot_request(d, r);
  }
  utils::Result<ad::Dual> resolve_path_dependent_request(Date d, const SimulationRequest& r) const override {
    return m_.resolve_path_dependent_request(d, r);
  }
  utils::Result<core::marketdatahandling::ForwardLaw> forward_law(Date d, const ForwardRateRequest& r) const override {
    return m_.forward_law(d, r);
  }

 private:
  MarketModel& m_;
  BlockChange change_;
};

class ChangedSetup final : public XvaModelSetup {
 public:
  explicit ChangedSetup(const XvaModelSetup& setup, BlockChange change = {})
      : setup_(setup), change_(std::move(change)) {}
  std::size_t n_paths() const override { return setup_.n_paths(); }
  utils::Result<ChunkResult> with_model(std::span<const Date> dates, ChunkBody body) const override {
    return setup_.with_model(dates, [&](MarketModel& model, const LabelledInputs& inputs) {
      ChangedModel road(model, change_);
      return body(road, inputs);
    });
  }

 private:
  const XvaModelSetup& setup_;
  BlockChange change_;
};

// A model's block that fails from date `failing` on, as a block whose
// lanes meet a number that is not finite, or that answers the requests
// `undiscounted` without their discount part.
class AlteredBlock final : public PathBlock {
 public:
  AlteredBlock(std::unique_ptr<PathBlock> block, std::optional<std::size_t> failing,
               std::set<std::uint32_t> undiscounted)
      : block_(std::move(block)), failing_(failing), undiscounted_(std::move(undiscounted)) {}
  const LaneRequest& request(std::uint32_t r) const override {
    if (!undiscounted_.contains(r)) return block_->request(r);
    LaneRequest& changed = changed_.try_emplace(r, block_->request(r)).first->second;
    changed.discount.reset();
    return changed;
  }
  math::LaneTape& tape() override { return block_->tape(); }
  utils::Result<void> draw(std::size_t first, std::size_t n) override { return block_->draw(first, n); }
  std::size_t lanes() const override { return block_->lanes(); }
  utils::Result<void> answer(std::size_t k) override {
    if (failing_ && k >= *failing_) return std::unexpected(utils::JVError::evaluation("a lane is not finite"));
    return block_->answer(k);
  }
  math::Lane numeraire() const override { return block_->numeraire(); }
  math::Lane bond(std::uint32_t b) const override { return block_->bond(b); }
  std::optional<math::Lane> discount(std::uint32_t b) const override { return block_->discount(b); }
  std::optional<math::Lane> fx(const LaneRequest& request) override { return block_->fx(request); }
  void before_reverse(std::size_t k) override { block_->before_reverse(k); }
  void after_reverse(std::size_t k) override { block_->after_reverse(k); }

 private:
  std::unique_ptr<PathBlock> block_;
  std::optional<std::size_t> failing_;
  std::set<std::uint32_t> undiscounted_;
  mutable std::map<std::uint32_t, LaneRequest> changed_;
};

BlockChange altered(std::optional<std::size_t> failing, std::set<std::uint32_t> undiscounted = {}) {
  return [=](MadeBlock made) -> MadeBlock {
    if (!made) return made;
    return std::make_unique<AlteredBlock>(std::move(*made), failing, undiscounted);
  };
}

// SOFR with ESTR and EURIBOR 3M read on its factor (each with its own curve,
// EURIBOR driven by SOFR), a swap, coupons fixed in full and in part,
// coupons projected on the other indices and paid in USD; "B" a short swap.
struct Book {
  XvaEngine engine = usd_engine({0.030, 0.031, 0.033, 0.034, 0.035, 0.036, 0.036}, 0.011, 600, 0.04);
  std::map<std::string, NettingSet> sets;
  // Both sets' requests, laid out as one evaluation (see inputs_of).
  std::vector<SimulationRequest> requests;

  Book() {
    engine.frequency = time::Frequency::Quarterly;
    LgmResolvedParams on_sofr = fixed_params(0.008, 0.02);
    on_sofr.driver = kSofr;
    engine.simulated.push_back(
        {kEstr, zero_snapshot("ESTR", {0.021, 0.022, 0.024, 0.025, 0.025, 0.026, 0.026}), on_sofr});
    LgmResolvedParams driven = fixed_params(0.009, 0.05);
    driven.driver = kSofr;
    engine.simulated.push_back({indices::MarketIndex::Kind::EURIBOR3m,
                                zero_snapshot("EURIBOR3M", {0.024, 0.025, 0.027, 0.028, 0.029, 0.03, 0.03}), driven});
    std::vector<ContingentClaim> claims = swap_claims(6, 0.032, true, kNotional);
    ContingentClaim fixed =
        floating_claim(years_after_eval(1), years_after_eval(2), Side::PayShort, 2 * kNotional, 0.001);
    fixed.fixing = 0.0305;
    claims.push_back(fixed);
    ContingentClaim compounded =
        floating_claim(years_after_eval(2), years_after_eval(3), Side::LongReceive, 3 * kNotional, 0.0005);
    compounded.compounded_fixing = std::pair{1.004, years_after_eval(2) - 40};
    claims.push_back(compounded);
    for (int k = 1; k <= 4; ++k) {
      ContingentClaim on_estr =
          floating_claim(years_after_eval(k - 1) + 30, years_after_eval(k) + 30, Side::LongReceive, kNotional, 0.002);
      on_estr.index = kEstr;
      claims.push_back(on_estr);
      ContingentClaim on_euribor =
          floating_claim(years_after_eval(k) + 10, years_after_eval(k) + 101, Side::PayShort, kNotional);
      on_euribor.index = indices::MarketIndex::Kind::EURIBOR3m;
      claims.push_back(on_euribor);
    }
    sets.emplace("A", NettingSet::with_csa_terms(std::move(claims), usd_csa(0.012, 0.35, 0.004)));
    sets.emplace("B", NettingSet::with_csa_terms(swap_claims(3, 0.029, false, 4 * kNotional), usd_csa()));
  }
  // An EUR FX factor beside, on EUR cash under the USD collateral; the
  // claims all read the base factor still.
  void add_eur_factor() {
    engine.simulated.push_back({jorvane::testing::kEurColl,
                                zero_snapshot("EC", {0.02, 0.021, 0.023, 0.024, 0.024, 0.025, 0.025}),
                                fixed_params(0.01, 0.03)});
    engine.fx_configs.push_back({currencies::Currency::EUR, 0.1, 0.3});
    engine.fx_spots[currencies::Currency::EUR] = 1.1;
  }
  // EUR on its own factor: ESTR carries it with dynamics of its own,
  // EURIBOR 3M and EUR cash under the USD collateral move on it. "A"'s
  // coupons on them are paid in USD; "C" holds coupons on both, fixed in
  // full and compounded in part, and fixed amounts, paid in EUR.
  void cross_currency() {
    using indices::MarketIndex;
    engine.simulated.erase(engine.simulated.begin() + 1, engine.simulated.end());
    engine.simulated.push_back(
        {kEstr, zero_snapshot("ESTR", {0.021, 0.022, 0.024, 0.025, 0.025, 0.026, 0.026}), fixed_params(0.008, 0.02)});
    LgmResolvedParams on_estr = fixed_params(0.009, 0.05);
    on_estr.driver = kEstr;
    engine.simulated.push_back({MarketIndex::Kind::EURIBOR3m,
                                zero_snapshot("EURIBOR3M", {0.024, 0.025, 0.027, 0.028, 0.029, 0.03, 0.03}), on_estr});
    LgmResolvedParams cash = fixed_params(0.008, 0.02);
    cash.driver = kEstr;
    engine.simulated.push_back(
        {jorvane::testing::kEurColl, zero_snapshot("EC", {0.02, 0.021, 0.023, 0.024, 0.024, 0.025, 0.025}), cash});
    engine.fx_configs.push_back({currencies::Currency::EUR, 0.1, 0.3});
    engine.fx_spots[currencies::Currency::EUR] = 1.1;
    std::vector<ContingentClaim> claims;
    for (int k = 1; k <= 5; ++k) {
      ContingentClaim coupon =
          floating_claim(years_after_eval(k - 1), years_after_eval(k), Side::PayShort, kNotional, 0.001);
      coupon.index = kEstr;
      coupon.payment_currency = currencies::Currency::EUR;
      claims.push_back(coupon);
      claims.push_back(
          fixed_claim(0.024, years_after_eval(k), Side::LongReceive, kNotional, currencies::Currency::EUR));
      ContingentClaim on_euribor =
          floating_claim(years_after_eval(k) + 10, years_after_eval(k) + 101, Side::LongReceive, 2 * kNotional);
      on_euribor.index = MarketIndex::Kind::EURIBOR3m;
      on_euribor.payment_currency = currencies::Currency::EUR;
      claims.push_back(on_euribor);
    }
    ContingentClaim fixed =
        floating_claim(years_after_eval(1), years_after_eval(2), Side::LongReceive, kNotional, 0.0005);
    fixed.index = kEstr;
    fixed.payment_currency = currencies::Currency::EUR;
    fixed.fixing = 0.0215;
    claims.push_back(fixed);
    ContingentClaim compounded =
        floating_claim(years_after_eval(2), years_after_eval(3), Side::PayShort, 3 * kNotional, 0.0005);
    compounded.index = kEstr;
    compounded.payment_currency = currencies::Currency::EUR;
    compounded.compounded_fixing = std::pair{1.003, years_after_eval(2) - 40};
    claims.push_back(compounded);
    CsaTerms csa = usd_csa(0.015, 0.4, 0.003);
    sets.emplace("C", NettingSet::with_csa_terms(std::move(claims), csa));
  }
  // "C" under variation margin in EUR, remunerated on ESTR.
  void margin_c() {
    CsaTerms& csa = *sets.at("C").csa_terms;
    csa.variation_margin = true;
    csa.collateral_currency = currencies::Currency::EUR;
    csa.collateral_index = kEstr;
    csa.counterparty_threshold = 15000.0;
    csa.own_threshold = 5000.0;
    csa.minimum_transfer_amount = 2000.0;
  }
  // Coupons of a payoff beside the lane claims, valued path by path: "A" a
  // SOFR coupon capped at 3.2%, "C" (where it is) an ESTR coupon floored at
  // 2.2% paid in EUR.
  void payoffs_beside() {
    using instruments::PayoffOps;
    ContingentClaim capped(
        strategy::OptionCoupon{PayoffOps::min(PayoffOps::rate(), PayoffOps::constant(0.032)), 0.001,
                               time::DayCounter::Actual360},
        "CAP", years_after_eval(3));
    capped.index = kSofr;
    capped.fixing_date = capped.accrual_start = years_after_eval(2);
    capped.accrual_end = years_after_eval(3);
    capped.side = Side::LongReceive;
    capped.notional = 2 * kNotional;
    sets.at("A").claims.push_back(capped);
    if (!sets.contains("C")) return;
    ContingentClaim floored(
        strategy::OptionCoupon{PayoffOps::max(PayoffOps::rate(), PayoffOps::constant(0.022)), 0.0,
                               time::DayCounter::Actual360},
        "FLOOR", years_after_eval(4));
    floored.index = kEstr;
    floored.payment_currency = currencies::Currency::EUR;
    floored.fixing_date = floored.accrual_start = years_after_eval(3);
    floored.accrual_end = years_after_eval(4);
    floored.side = Side::PayShort;
    floored.notional = kNotional;
    sets.at("C").claims.push_back(floored);
  }
  // A script's two payments beside "B"'s swap: 100 bonds to 6Y paid at 2Y,
  // and a coupon of the 3Y-4Y SOFR rate floored at 2.5%, paid at 4Y.
  void script_beside() {
    const std::string bond = "x = 0; x pays 100 * Df(\"" + years_after_eval(6).to_string() + "\");";
    const std::string floored = "x = 0; x pays max(RateIndex(\"SOFR\", \"" + years_after_eval(3).to_string() +
                                "\", \"" + years_after_eval(4).to_string() + "\"), 0.025);";
    const std::vector<scripting::CodedEvent> events{{bond, years_after_eval(2)}, {floored, years_after_eval(4)}};
    auto stream = scripting::EventStream::try_from(events);
    ASSERT_TRUE(stream) << stream.error().to_string();
    auto script = scripting::ScriptEngine::create(std::move(*stream), jorvane::testing::kEval,
                                                  currencies::Currency::USD, kSofr);
    ASSERT_TRUE(script) << script.error().to_string();
    const auto shared = std::make_shared<const scripting::ScriptEngine>(std::move(*script));
    for (std::size_t k = 0; k < 2; ++k) {
      ContingentClaim c(scripted_strategy(shared, k), "SCRIPTED", years_after_eval(k == 0 ? 2 : 4));
      c.notional = k == 0 ? kNotional / 100 : 5 * kNotional;
      c.side = k == 0 ? Side::LongReceive : Side::PayShort;
      sets.at("B").claims.push_back(c);
    }
  }
  // "B" under variation margin, remunerated on SOFR.
  void margin_b() {
    CsaTerms& csa = *sets.at("B").csa_terms;
    csa.variation_margin = true;
    csa.counterparty_threshold = 20000.0;
    csa.own_threshold = 10000.0;
    csa.minimum_transfer_amount = 5000.0;
  }
};

struct Roads {
  ExposureResult lanes;
  ExposureResult paths;
};

// The exposure inputs of the book's run, the netting sets `aggregated` with
// CVA and FVA, the others with their profiles alone. The book outlives them.
utils::Result<ExposureInputs> inputs_of(Book& book, bool sensitivities, const std::set<std::string>& aggregated) {
  book.engine.sensitivities = sensitivities;
  // The engine's own run prepares the claims, set by set; both sets are
  // then laid out as one evaluation on the dates of "A", the longer.
  auto run = book.engine.run(book.sets);
  if (!run) return std::unexpected(std::move(run).error());
  ExposureInputs in;
  in.dates = run->cubes.front().dates;
  in.sensitivities = sensitivities;
  PreprocessorExecutor executor;
  if (auto visited = executor.visit(book.sets); !visited) return std::unexpected(std::move(visited).error());
  std::vector<SimulationRequest>& requests = book.requests = executor.take_requests();
  const std::vector<double> ones(in.dates.size(), 1.0);
  for (const auto& [name, set] : book.sets) {
    in.claims.emplace(name, set.claims);
    if (set.csa_terms->variation_margin) {
      // As the engine lays it out: each date's remuneration to the next
      // after the claims' requests, the numeraire's last.
      VariationMarginSimulation margin;
      margin.csa = *set.csa_terms;
      if (margin.csa.collateral_currency != book.engine.base_currency) {
        margin.fx_conversion = true;
        margin.fx_request_index = requests.size();
        SimulationRequest fx;
        fx.fx = FxRequest{.date = std::nullopt, .base = margin.csa.collateral_currency, .quote = std::nullopt};
        requests.push_back(std::move(fx));
      }
      for (std::size_t i = 1; i < in.dates.size(); ++i) {
        margin.remuneration_request_indices.push_back(requests.size());
        SimulationRequest discount;
        discount.discount = DiscountRequest{margin.csa.collateral_index, in.dates[i]};
        requests.push_back(std::move(discount));
      }
      in.margins.emplace(name, std::move(margin));
    }
    if (!aggregated.contains(name)) continue;
    FactoryList list;
    list.push_back(std::make_unique<CvaFactory>(ones, set.csa_terms->credit_spread, set.csa_terms->recovery,
                                                book.engine.n_paths));
    list.push_back(std::make_unique<FvaFactory>(ones, set.csa_terms->funding_spread, book.engine.n_paths));
    in.factories.emplace(name, std::move(list));
  }
  in.numeraire_request = requests.size();
  requests.emplace_back();
  in.n_requests = requests.size();
  return in;
}

enum class Currencies { Usd, BesideEur, CrossCurrency };

// What a test makes of the lane road's blocks, from the run's inputs.
using ChangeOf = std::function<BlockChange(const ExposureInputs&)>;

// The book's run by both roads, the lane road's blocks as `change` leaves
// them.
Roads both_roads(bool sensitivities, const std::set<std::string>& aggregated, bool margined,
                 Currencies currencies = Currencies::Usd, bool payoffs = false, const ChangeOf& change = {}) {
  Book book;
  if (currencies == Currencies::BesideEur) book.add_eur_factor();
  if (currencies == Currencies::CrossCurrency) book.cross_currency();
  if (payoffs) {
    book.payoffs_beside();
    book.script_beside();
  }
  if (margined) book.margin_b();
  if (margined && currencies == Currencies::CrossCurrency) book.margin_c();
  const auto prepared = inputs_of(book, sensitivities, aggregated);
  EXPECT_TRUE(prepared) << prepared.error().to_string();
  if (!prepared) return {};
  const ExposureInputs& in = *prepared;
  auto pool = parallel::WorkerPool::create(3);
  EXPECT_TRUE(pool);
  const InternalModelSetup setup(book.engine, book.requests);
  // Lane by lane indeed: every claim has a formula and the model answers
  // every request so.
  EXPECT_TRUE(detail::lane_claims(in));
  const auto answered = setup.with_model(in.dates, [&](MarketModel& model, const LabelledInputs&) {
    const std::vector<core::marketdatahandling::LaneDates> every_date(
        in.n_requests, {0, static_cast<std::uint32_t>(in.dates.size())});
    EXPECT_TRUE(model.path_block(every_date).has_value());
    return utils::Result<ChunkResult>(ChunkResult{});
  });
  EXPECT_TRUE(answered);
  auto lanes = change ? evaluate_with_margin(in, ChangedSetup(setup, change(in)), **pool)
                      : evaluate_with_margin(in, setup, **pool);
  auto paths = evaluate_with_margin(in, ChangedSetup(setup), **pool);
  EXPECT_TRUE(lanes && paths) << (lanes ? paths : lanes).error().to_string();
  if (!lanes || !paths) return {};
  return {std::move(*lanes), std::move(*paths)};
}

// Every value, profile, figure and sensitivity of the lane road is the
// path-by-path road's: to 1e-13 of the notional, the sensitivities to 1e-11
// of the largest.
void expect_roads_agree(const Roads& r, std::size_t n_sets, bool sensitivities) {
  ASSERT_EQ(r.lanes.cubes.size(), n_sets);
  ASSERT_EQ(r.paths.cubes.size(), n_sets);
  const auto near = [](double lane, double path, double scale) { return std::fabs(lane - path) <= 1e-13 * scale; };
  for (std::size_t k = 0; k < n_sets; ++k) {
    const NpvCube& lane = r.lanes.cubes[k];
    const NpvCube& path = r.paths.cubes[k];
    ASSERT_EQ(lane.values.size(), 600u);
    ASSERT_EQ(lane.values.size(), path.values.size());
    for (std::size_t p = 0; p < lane.values.size(); ++p) {
      ASSERT_EQ(lane.values[p].size(), path.values[p].size());
      for (std::size_t i = 0; i < lane.values[p].size(); ++i) {
        ASSERT_TRUE(near(lane.values[p][i], path.values[p][i], kNotional))
            << lane.netting_set << " path " << p << " date " << i << ": " << lane.values[p][i] << " against "
            << path.values[p][i];
      }
    }
    for (std::size_t i = 0; i < lane.dates.size(); ++i) {
      EXPECT_TRUE(near(lane.discounted->epe[i], path.discounted->epe[i], kNotional));
      EXPECT_TRUE(near(lane.discounted->ene[i], path.discounted->ene[i], kNotional));
      EXPECT_TRUE(near(lane.discounted->ee[i], path.discounted->ee[i], kNotional));
    }
  }
  ASSERT_EQ(r.lanes.xva_values->size(), r.paths.xva_values->size());
  for (std::size_t j = 0; j < r.lanes.xva_values->size(); ++j) {
    const XvaValue& lane = (*r.lanes.xva_values)[j];
    const XvaValue& path = (*r.paths.xva_values)[j];
    EXPECT_EQ(lane.netting_set + lane.measure, path.netting_set + path.measure);
    EXPECT_TRUE(near(lane.value, path.value, kNotional)) << lane.netting_set << " " << lane.measure;
  }
  ASSERT_TRUE(r.lanes.sensitivities && r.paths.sensitivities);
  ASSERT_EQ(r.lanes.sensitivities->size(), r.paths.sensitivities->size());
  double largest = 0.0;
  for (const auto& [label, value] : *r.paths.sensitivities) largest = std::max(largest, std::fabs(value));
  if (sensitivities) {
    EXPECT_GT(largest, 0.0);
  }
  // Both sorted by label.
  for (std::size_t j = 0; j < r.paths.sensitivities->size(); ++j) {
    const auto& [label, value] = (*r.paths.sensitivities)[j];
    EXPECT_EQ((*r.lanes.sensitivities)[j].first, label);
    EXPECT_NEAR((*r.lanes.sensitivities)[j].second, value, 1e-11 * largest) << label;
  }
}

// A case of the roads' table: what the run computes and what the book holds.
struct RoadsCase {
  const char* name;
  bool sensitivities;
  std::set<std::string> aggregated;
  bool margined = false;
  Currencies currencies = Currencies::Usd;
  bool payoffs = false;
};

void expect_every_figure_of_both_roads(std::span<const RoadsCase> cases) {
  for (const RoadsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Roads r = both_roads(c.sensitivities, c.aggregated, c.margined, c.currencies, c.payoffs);
    const std::size_t n_sets = c.currencies == Currencies::CrossCurrency ? 3 : 2;
    expect_roads_agree(r, n_sets, c.sensitivities);
    for (std::size_t k = 0; k < r.lanes.cubes.size() && k < r.paths.cubes.size(); ++k) {
      EXPECT_EQ(r.lanes.cubes[k].path_by_path, std::nullopt) << r.lanes.cubes[k].netting_set;
      EXPECT_EQ(r.paths.cubes[k].path_by_path, PathByPath::NoBlocks) << r.paths.cubes[k].netting_set;
    }
  }
}

TEST(XvaLanes, EveryFigureIsThePathByPathRoads) {
  const RoadsCase cases[] = {
      {"values", false, {"A", "B"}},
      {"sensitivities", true, {"A", "B"}},
      {"sensitivities, one set without aggregators", true, {"A"}},
      {"values, one set under variation margin", false, {"A", "B"}, true},
      {"sensitivities, one set under variation margin", true, {"A", "B"}, true},
      {"values beside an FX factor", false, {"A", "B"}, false, Currencies::BesideEur},
      {"sensitivities beside an FX factor, one set under variation margin", true, {"A", "B"}, true,
       Currencies::BesideEur},
      {"values, payoffs beside", false, {"A", "B"}, false, Currencies::Usd, true},
      {"sensitivities, payoffs beside, one set under variation margin", true, {"A", "B"}, true, Currencies::Usd,
       true},
  };
  expect_every_figure_of_both_roads(cases);
}

// Apart from the single-currency cases, so that the two halves of the table
// run side by side.
TEST(XvaLanesAcrossCurrencies, EveryFigureIsThePathByPathRoads) {
  const RoadsCase cases[] = {
      {"values across currencies", false, {"A", "B", "C"}, false, Currencies::CrossCurrency},
      {"sensitivities across currencies, margin in either", true, {"A", "C"}, true, Currencies::CrossCurrency},
      {"values across currencies, margin in either", false, {"A", "B", "C"}, true, Currencies::CrossCurrency},
      {"sensitivities across currencies, payoffs beside, margin in either", true, {"A", "B", "C"}, true,
       Currencies::CrossCurrency, true},
      {"values across currencies, payoffs beside, margin in either", false, {"A", "C"}, true,
       Currencies::CrossCurrency, true},
  };
  expect_every_figure_of_both_roads(cases);
}

// A block that leaves the lanes, its lanes meeting a number that is not
// finite or margin reading a discount the block does not answer, is valued
// again path by path, and its cube says why.
TEST(XvaLanes, ABlockThatLeavesTheLanesSaysWhyOnItsCube) {
  const ChangeOf not_finite = [](const ExposureInputs&) { return altered(3); };
  const ChangeOf undiscounted = [](const ExposureInputs& in) {
    const std::vector<std::size_t>& r = in.margins.at("B").remuneration_request_indices;
    return altered(std::nullopt, std::set<std::uint32_t>(r.begin(), r.end()));
  };
  const struct {
    const char* name;
    bool sensitivities;
    ChangeOf change;
    PathByPath why;
  } cases[] = {
      {"a number not finite on the fourth date, values", false, not_finite, PathByPath::LaneNotFinite},
      {"a number not finite on the fourth date, sensitivities", true, not_finite, PathByPath::LaneNotFinite},
      {"a remuneration the block does not discount", true, undiscounted, PathByPath::DiscountNotAnswered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Roads r = both_roads(c.sensitivities, {"A", "B"}, true, Currencies::Usd, false, c.change);
    expect_roads_agree(r, 2, c.sensitivities);
    for (const NpvCube& cube : r.lanes.cubes) EXPECT_EQ(cube.path_by_path, c.why) << cube.netting_set;
  }
}

// A run without sensitivities sums its figures in plain numbers: the values
// of the run with them, bit for bit, on either road.
TEST(XvaLanes, ValuesAloneAreTheValuesOfTheRunWithSensitivities) {
  for (const bool margined : {false, true}) {
    SCOPED_TRACE(margined ? "one set under variation margin" : "without margin");
    const Roads values = both_roads(false, {"A", "B"}, margined);
    const Roads taped = both_roads(true, {"A", "B"}, margined);
    const std::pair<const ExposureResult*, const ExposureResult*> pairs[] = {{&values.lanes, &taped.lanes},
                                                                             {&values.paths, &taped.paths}};
    for (const auto& [plain, with] : pairs) {
      ASSERT_EQ(plain->cubes.size(), with->cubes.size());
      for (std::size_t k = 0; k < plain->cubes.size(); ++k) {
        EXPECT_EQ(plain->cubes[k].values, with->cubes[k].values);
        EXPECT_EQ(plain->cubes[k].discounted->epe, with->cubes[k].discounted->epe);
        EXPECT_EQ(plain->cubes[k].discounted->ene, with->cubes[k].discounted->ene);
        EXPECT_EQ(plain->cubes[k].discounted->ee, with->cubes[k].discounted->ee);
      }
      ASSERT_EQ(plain->xva_values->size(), with->xva_values->size());
      for (std::size_t j = 0; j < plain->xva_values->size(); ++j) {
        const XvaValue& a = (*plain->xva_values)[j];
        EXPECT_EQ(a.value, (*with->xva_values)[j].value) << a.netting_set << " " << a.measure;
      }
    }
  }
}

// The host's check as the Python module's behaves: it says stop only on the
// thread that called in, which then stops the workers' pieces.
std::atomic<bool> stop_wanted{false};
std::thread::id calling_thread;
bool caller_check() { return std::this_thread::get_id() == calling_thread && stop_wanted.load(); }

// Asks to stop on the first path it sees, and waits there until the caller
// has passed that on; then counts the paths the block still values.
class StoppingAggregator final : public PfeAggregator {
 public:
  explicit StoppingAggregator(std::atomic<int>& after) : after_(after) {}
  std::string_view name() const override { return "Stop"; }
  ad::Dual aggregate_path(std::span<const ad::Dual>, std::span<const Date>) const override {
    see();
    return ad::Dual::constant(0.0);
  }
  double aggregate_values(std::span<const double>, std::span<const Date>) const override {
    see();
    return 0.0;
  }

 private:
  void see() const {
    if (stop_wanted.exchange(true)) {
      ++after_;
      return;
    }
    // Several of the caller's polls.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::atomic<int>& after_;
};

class StoppingFactory final : public PfeAggregatorFactory {
 public:
  explicit StoppingFactory(std::atomic<int>& after) : after_(after) {}
  std::string_view name() const override { return "Stop"; }
  AggregatorBundle create_aggregator(Date, std::span<const Date>) const override {
    return {{}, {}, std::make_unique<StoppingAggregator>(after_)};
  }

 private:
  std::atomic<int>& after_;
};

// A block valued lane by lane polls once a path on its way through each
// path's margin and aggregators, whose work grows with the sets and dates:
// a stop asked on one path ends the block there, not after all its paths.
TEST(XvaLanes, AStopEndsTheBlockAtTheNextPath) {
  calling_thread = std::this_thread::get_id();
  utils::set_cancellation_check(&caller_check);
  for (const bool sensitivities : {false, true}) {
    SCOPED_TRACE(sensitivities ? "sensitivities" : "values");
    stop_wanted = false;
    std::atomic<int> after{0};
    Book book;
    book.margin_b();
    auto in = inputs_of(book, sensitivities, {"A", "B"});
    ASSERT_TRUE(in) << in.error().to_string();
    ASSERT_TRUE(detail::lane_claims(*in));
    in->factories.at("A").push_back(std::make_unique<StoppingFactory>(after));
    auto pool = parallel::WorkerPool::create(1);
    ASSERT_TRUE(pool);
    const InternalModelSetup setup(book.engine, book.requests);
    const auto run = evaluate_with_margin(*in, setup, **pool);
    utils::clear_cancellation();
    ASSERT_FALSE(run);
    EXPECT_NE(run.error().to_string().find("valuation interrupted"), std::string::npos) << run.error().to_string();
    // The next path's poll sees it (one block of the book's 600 paths is 256).
    EXPECT_LE(after.load(), 1);
  }
  utils::set_cancellation_check(nullptr);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
