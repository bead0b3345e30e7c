// The XVA run's working-set estimate: the busy workers are the blocks of
// paths up to the pool's size, the claim plans are counted from the claims'
// payment dates without being listed, the tape is estimated only while
// recording and covers what a path really records, and a run past the
// budget is refused before any path.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ad/tape.hpp"
#include "engine_fixture.hpp"
#include "parallel/workerpool.hpp"
#include "utils/budget.hpp"
#include "xva/engine/internalmodelsetup.hpp"
#include "xva/exposure/workingset.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::xva::testing;
using core::Side;
using core::marketdatahandling::SimulationRequest;
using time::Date;

constexpr double kNotional = 1e6;

// A set-up of `paths` paths whose model holds nothing.
class PathsOnly final : public XvaModelSetup {
 public:
  explicit PathsOnly(std::size_t paths) : paths_(paths) {}
  [[nodiscard]] std::size_t n_paths() const override { return paths_; }
  [[nodiscard]] utils::Result<ChunkResult> with_model(std::span<const Date>, ChunkBody) const override {
    return ChunkResult{};
  }

 private:
  std::size_t paths_;
};

std::vector<Date> annual_dates(int years) {
  std::vector<Date> dates;
  for (int k = 0; k <= years; ++k) dates.push_back(years_after_eval(k));
  return dates;
}

TEST(XvaWorkingSet, BusyWorkersAreTheBlocksOfPathsUpToThePoolSize) {
  ExposureInputs in;
  in.dates = annual_dates(2);
  const struct {
    std::size_t paths, workers;
    std::uint64_t blocks, busy;
  } cases[] = {
      {1, 8, 1, 1},   {255, 8, 1, 1},  {256, 8, 1, 1},  {257, 8, 2, 2}, {512, 8, 2, 2},
      {2048, 8, 8, 8}, {2048, 4, 8, 4}, {2049, 8, 9, 8}, {0, 8, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.paths << " paths on " << c.workers << " workers");
    const XvaWorkingSet set = xva_working_set(in, PathsOnly(c.paths), c.workers);
    EXPECT_EQ(set.blocks, c.blocks);
    EXPECT_EQ(set.busy_workers, c.busy);
  }
}

TEST(XvaWorkingSet, ClaimPlansAreCountedFromThePaymentDates) {
  const std::vector<Date> dates = annual_dates(3);  // today and three anniversaries
  // The plans of one netting set holding `claims`, each with its request.
  const auto plans = [&](std::vector<ContingentClaim> claims) {
    for (std::size_t c = 0; c < claims.size(); ++c) claims[c].response_index = c;
    ExposureInputs in;
    in.dates = dates;
    in.claims.emplace("A", claims);
    return xva_working_set(in, PathsOnly(1), 1).claim_plans;
  };
  const auto paid = [](Date d) { return fixed_claim(1.0, d, Side::LongReceive, kNotional); };
  // Live on the dates strictly before the payment: each live claim-date
  // takes its place in the date's list of live claims and its request's in
  // the date's row; paid today, a claim is live on none; paid between
  // dates, on as many as lie before; paid after the last date, on all four.
  const std::uint64_t per_live_date = 2 * sizeof(std::uint32_t);
  const std::uint64_t today = plans({paid(jorvane::testing::kEval), paid(jorvane::testing::kEval)});
  EXPECT_EQ(plans({paid(jorvane::testing::kEval), paid(years_after_eval(2))}), today + 2 * per_live_date);
  EXPECT_EQ(plans({paid(jorvane::testing::kEval), paid(years_after_eval(1) + 10)}), today + 2 * per_live_date);
  EXPECT_EQ(plans({paid(jorvane::testing::kEval), paid(years_after_eval(9))}), today + 4 * per_live_date);
  EXPECT_EQ(plans({paid(years_after_eval(9)), paid(years_after_eval(9))}), today + 8 * per_live_date);

  // Six nodes a live claim and date: its value and its netting set's total.
  const std::vector claims{paid(years_after_eval(2)), paid(years_after_eval(9))};  // the inputs hold a view
  ExposureInputs in;
  in.dates = dates;
  in.claims.emplace("A", claims);
  in.sensitivities = false;
  EXPECT_EQ(xva_working_set(in, PathsOnly(1), 1).tape_nodes, 0u);
  in.sensitivities = true;
  EXPECT_GE(xva_working_set(in, PathsOnly(1), 1).tape_nodes, 6u * (2 + 4));
}

TEST(XvaWorkingSet, ValuesOnlyHoldNoTape) {
  ExposureInputs in;
  in.dates = annual_dates(5);
  const std::vector<ContingentClaim> claims = swap_claims(5, 0.03, true, kNotional);
  in.claims.emplace("S", claims);
  const XvaWorkingSet recorded = xva_working_set(in, PathsOnly(300), 8);
  in.sensitivities = false;
  const XvaWorkingSet plain = xva_working_set(in, PathsOnly(300), 8);
  EXPECT_GT(recorded.tape_nodes, 0u);
  EXPECT_EQ(plain.tape_nodes, 0u);
  EXPECT_LT(plain.per_worker, recorded.per_worker);
  EXPECT_EQ(plain.cube, recorded.cube);
  EXPECT_EQ(plain.total(),
            plain.claim_plans + plain.block_results + plain.cube + 2 * plain.per_worker + plain.claims);
}

// A book sized from its trades before any claim is prepared holds no less
// than the same set's claims do once prepared, with the plans' part for each
// claim and a cube at least as wide as the set's.
TEST(XvaWorkingSet, ABookSizedFromItsTradesBoundsItsPreparedClaims) {
  ExposureInputs in;
  in.dates = annual_dates(5);
  // The inputs view the claims: they live here.
  const std::vector<ContingentClaim> claims = swap_claims(5, 0.03, true, kNotional);
  in.claims.emplace("S", claims);
  const std::uint64_t n_claims = claims.size();
  const XvaWorkingSet prepared = xva_working_set(in, PathsOnly(300), 1);
  const BookSet trades{.trades = 1, .most_claims = n_claims, .text = 0, .last_maturity = in.dates.back()};
  const XvaWorkingSet book = book_working_set({&trades, 1}, in.dates.front(), time::Frequency::Annual, 300);
  EXPECT_EQ(book.trades, 1u);
  EXPECT_EQ(book.claims, prepared.claims);
  EXPECT_GE(book.cube, prepared.cube);
  EXPECT_GT(book.claim_plans, 0u);
  EXPECT_EQ(book.total(), book.claims + book.claim_plans + book.cube);
  // Past the budget, the refusal names the trades and the lever of its largest part.
  const BookSet many{.trades = 40'000'000, .most_claims = 40'000'000ull * n_claims, .text = 0,
                     .last_maturity = in.dates.back()};
  const auto refused = check_working_set(book_working_set({&many, 1}, in.dates.front(), time::Frequency::Annual, 300));
  ASSERT_FALSE(refused);
  const std::string text = refused.error().to_string();
  EXPECT_NE(text.find(" of the claims of 40000000 trades, "), std::string::npos) << text;
  EXPECT_EQ(text.find("blocks of paths"), std::string::npos) << text;
  EXPECT_NE(text.find("use fewer trades"), std::string::npos) << text;
}

// The most nodes the pool's worker has held on its tape.
std::size_t worker_tape_nodes(parallel::WorkerPool& pool) {
  std::size_t nodes = 0;
  const auto ran = pool.run(1, [&](std::size_t) {
    if (const auto* tape = ad::TapeHolder<ad::Fwd2>::current()) nodes = tape->peak_len();
  });
  EXPECT_TRUE(ran);
  return nodes;
}

TEST(XvaWorkingSet, TheTapeEstimateCoversWhatAPathRecords) {
  // Fixed and floating claims, a netting set under variation margin on
  // monthly dates: every kind of node a path records, on a fresh worker.
  const struct {
    const char* name;
    time::Frequency frequency;
    bool margin;
  } cases[] = {{"quarterly", time::Frequency::Quarterly, false},
               {"monthly with margin", time::Frequency::Monthly, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = parallel::WorkerPool::create(1);
    ASSERT_TRUE(pool);
    XvaEngine engine = usd_engine(flat_zeros(0.03, 12), 0.01, 3);
    engine.frequency = c.frequency;
    CsaTerms csa = usd_csa();
    csa.variation_margin = c.margin;
    auto sets = one_set("S", swap_claims(c.margin ? 7 : 10, 0.03, !c.margin, kNotional), csa);
    const auto result = engine.run(sets, pool->get());
    ASSERT_TRUE(result) << result.error().to_string();

    // The run's inputs as the engine laid them out: its dates, claims and
    // requests (the numeraire's the last).
    const auto prepared = engine.prepare(sets);
    ASSERT_TRUE(prepared) << prepared.error().to_string();
    const std::vector<SimulationRequest>& requests = prepared->front().requests;
    ExposureInputs in;
    in.dates = result->cubes.front().dates;
    for (const auto& [name, set] : sets) in.claims.emplace(name, set.claims);
    in.n_requests = requests.size();
    in.numeraire_request = requests.size() - 1;
    if (c.margin) {
      // The margined set's remuneration, one a date after the first.
      VariationMarginSimulation margin;
      margin.csa = csa;
      margin.remuneration_request_indices.assign(in.dates.size() - 1, 0);
      in.margins.emplace("S", std::move(margin));
    }
    const XvaWorkingSet estimate = xva_working_set(in, InternalModelSetup(engine, requests), 1);

    const std::size_t block = ad::Tape<ad::Fwd2>::block_size;
    const std::size_t nodes = worker_tape_nodes(**pool);
    ASSERT_GT(nodes, 0u);
    // The tape's arena grows by whole blocks.
    EXPECT_LE((nodes - 1) / block * block, estimate.tape_nodes);
    // And the estimate is an estimate, not a blanket refusal.
    EXPECT_LT(estimate.tape_nodes, 3 * nodes);
  }
}

TEST(XvaWorkingSet, ARunPastTheBudgetIsRefusedBeforeAnyPathNamingEachPart) {
  for (const std::uint64_t paths : {std::uint64_t{1} << 36, std::uint64_t{1} << 30}) {
    SCOPED_TRACE(paths);
    XvaEngine engine = usd_engine(flat_zeros(0.03, 6), 0.01, paths);
    auto sets = one_set("S", swap_claims(5, 0.03, true, kNotional), usd_csa());
    const auto result = engine.run(sets);
    ASSERT_FALSE(result);
    // Told apart from bad input by its kind, not its text.
    EXPECT_EQ(result.error().innermost_kind(), utils::ErrorKind::ResourceExhausted);
    const std::string text = result.error().to_string();
    EXPECT_NE(text.find("The XVA run's working set ("), std::string::npos) << text;
    EXPECT_NE(text.find(" of claim plans, "), std::string::npos) << text;
    EXPECT_NE(text.find(fmt::format(" of the results of {} blocks of paths, ", paths / 256)), std::string::npos)
        << text;
    EXPECT_NE(text.find(" GB on one worker, over the memory budget of"), std::string::npos) << text;
    // The set it sizes, and what a caller can change.
    EXPECT_NE(text.find("for netting set 'S'"), std::string::npos) << text;
    EXPECT_NE(text.find("n_paths"), std::string::npos) << text;
    EXPECT_NE(text.find("raise JORVANE_MEMORY_BUDGET"), std::string::npos) << text;
  }
}

// A set whose busy workers do not all fit beside what the run holds once
// runs on as many as fit; it is refused only where one does not.
TEST(XvaWorkingSet, ASetRunsOnTheWorkersTheBudgetHolds) {
  const std::uint64_t budget = *utils::memory_budget();
  const struct {
    std::uint64_t shared, per_worker, busy;
    std::optional<std::uint64_t> fit;  // none: refused
  } cases[] = {
      {budget / 4, budget / 16, 8, 8},
      {budget / 4, budget / 8, 8, 6},
      {budget / 2, budget / 3, 16, 1},
      {budget - 1, 1, 16, 1},
      {budget / 2, budget / 2 + 1, 16, std::nullopt},
      {budget + 1, 1, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.shared << " + " << c.busy << " x " << c.per_worker);
    XvaWorkingSet set;
    set.blocks = 64;
    set.claim_plans = c.shared;
    set.per_worker = c.per_worker;
    set.busy_workers = c.busy;
    const auto fit = check_working_set(set, "S");
    if (c.fit) {
      ASSERT_TRUE(fit) << fit.error().to_string();
      EXPECT_EQ(*fit, *c.fit);
      continue;
    }
    ASSERT_FALSE(fit);
    EXPECT_EQ(fit.error().kind(), utils::ErrorKind::ResourceExhausted);
    EXPECT_NE(fit.error().message().find(" on each busy worker) for netting set 'S' would take an estimated "),
              std::string::npos)
        << fit.error().message();
  }
}

// The run keeps each set's cube while it values the next: two sets, each
// within the budget alone, are refused together before any path, at the
// second, with the first's results named.
TEST(XvaWorkingSet, TheSetsValuedBeforeCountTowardsALatersPeak) {
  XvaEngine engine = usd_engine(flat_zeros(0.03, 6), 0.01, std::uint64_t{1} << 23);
  auto sets = one_set("A", swap_claims(5, 0.03, true, kNotional), usd_csa());
  sets.emplace("B", NettingSet::with_csa_terms(swap_claims(5, 0.031, false, kNotional), usd_csa()));
  const auto result = engine.run(sets);
  ASSERT_FALSE(result);
  const std::string text = result.error().to_string();
  EXPECT_NE(text.find("of the results of the netting sets valued before it) for netting set 'B'"), std::string::npos)
      << text;
  EXPECT_NE(text.find("run the netting sets in separate runs"), std::string::npos) << text;
}

// The estimate sizes the lanes of a set in either currency: an EUR FX
// factor and its rates add to what a block holds, whichever currency the
// claims are paid in.
TEST(XvaWorkingSet, TheLanesAreSizedForEveryFactor) {
  const auto lanes_of = [](bool fx_factor, bool in_eur) -> std::optional<ModelFootprint::Lanes> {
    XvaEngine engine = usd_engine(flat_zeros(0.03, 6), 0.01, 16);
    if (fx_factor) {
      engine.simulated.push_back(
          {jorvane::testing::kEurColl, zero_snapshot("EC", flat_zeros(0.021, 6)), fixed_params(0.01, 0.03)});
      engine.fx_configs.push_back({currencies::Currency::EUR, 0.1, 0.0});
      engine.fx_spots[currencies::Currency::EUR] = 1.1;
    }
    std::vector<ContingentClaim> claims = swap_claims(3, 0.03, true, kNotional);
    if (in_eur) {
      claims.push_back(fixed_claim(0.02, years_after_eval(2), Side::LongReceive, kNotional, currencies::Currency::EUR));
    }
    auto sets = one_set("S", std::move(claims), usd_csa());
    const auto result = engine.run(sets);
    EXPECT_TRUE(result) << result.error().to_string();
    const auto prepared = engine.prepare(sets);
    EXPECT_TRUE(prepared) << prepared.error().to_string();
    if (!result || !prepared) return std::nullopt;
    return InternalModelSetup(engine, prepared->front().requests).footprint(result->cubes.front().dates, {}).lanes;
  };
  const auto usd = lanes_of(false, false);
  const auto beside = lanes_of(true, false);
  const auto in_eur = lanes_of(true, true);
  ASSERT_TRUE(usd && beside && in_eur);
  EXPECT_GT(beside->bytes, usd->bytes);
  EXPECT_GE(in_eur->bytes, beside->bytes);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
