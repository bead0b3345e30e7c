// What the exposure evaluation lays out once per run and fills once per
// block of paths, shared by its two roads: paths drawn one by one, and a
// block of paths valued lane by lane where the model and every claim allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/marketdatahandling/daterequests.hpp"
#include "core/marketdatahandling/marketmodel.hpp"
#include "core/marketdatahandling/pathblock.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"
#include "xva/claims/contingentclaim.hpp"
#include "xva/exposure/exposureevaluator.hpp"

namespace jorvane::xva::detail {

struct LaneGroups;

// A claim in netting-set order: its netting set's position, the claim and
// its answers in a date's row (its own and its script's; none when it has
// no response index, which its valuation reports), from its request on:
// kept here, so that a block reads the plan and not every claim.
struct PlannedClaim {
  std::size_t netting_set;
  const ContingentClaim* claim;
  std::uint32_t width;
  std::uint32_t live_dates;  // the dates before its payment, the first ones
  std::uint32_t request = 0;  // its response index, where width > 0
  std::uint32_t observing = kNotObserving;  // its place among the plan's `observing`
  static constexpr std::uint32_t kNotObserving = 0xFFFFFFFF;
};

// A claim that reads the market as of dates of its own: a script's
// observations, an option coupon's fixing. On a date before one it reads
// what the model gives as seen from the date; from it on, what the path
// gave on it, kept for the later dates.
struct Observing {
  static constexpr std::uint32_t kEveryDate = 0xFFFFFFFF;
  // Per answer after the claim's own (a script's), or for an option
  // coupon its own answer's forward: the position among the dates of the
  // date it is observed on, kEveryDate where it is read afresh on each.
  std::vector<std::uint32_t> on;
  std::uint32_t kept = 0;  // where its answers start among a path's kept ones
  // An option coupon's forward, whose law to its fixing the model gives.
  std::optional<core::marketdatahandling::ForwardRateRequest> forward;
};

// What paths drawn one by one read, laid out once per run. A date's row
// lists the requests of the claims live on it, claim by claim, then the
// requests the evaluation reads itself: the numeraire's, and for each
// netting set under variation margin its collateral FX rate and the
// remuneration discount to the next date. So a row grows with the claims
// live on its date, and the live claims are listed once per date, not every
// claim on every date.
struct PathRows {
  // What rows over `dates` dates hold, with `live` claim-dates live and
  // `answers` answers listed over all dates, and while they are laid out
  // each date's count and cursor.
  [[nodiscard]] static std::uint64_t bytes_for(std::uint64_t dates, std::uint64_t live, std::uint64_t answers);

  std::once_flag made;
  std::vector<std::size_t> live_starts;  // per date, its range of `live`
  std::vector<std::uint32_t> live;       // positions in the plan's claims
  core::marketdatahandling::DateRequests rows;
  std::vector<std::uint32_t> own;  // per date, the evaluation's own answers

  [[nodiscard]] std::span<const std::uint32_t> live_on(std::size_t i) const {
    return std::span(live).subspan(live_starts[i], live_starts[i + 1] - live_starts[i]);
  }
};

// What every block reads, laid out once per run.
struct Plan {
  // What a plan holds for `claims` claims in `sets` netting sets, `front`
  // requests it reads itself on every date, `margined` sets under
  // variation margin with `remunerations` remuneration requests between
  // them, and, for claims with lane formulas, `lane_requests` requests
  // whose dates it lists.
  struct Size {
    std::uint64_t claims = 0;
    std::uint64_t sets = 0;
    std::uint64_t front = 0;
    std::uint64_t margined = 0;
    std::uint64_t remunerations = 0;
    bool lanes = false;
    std::uint64_t lane_requests = 0;
  };
  [[nodiscard]] static std::uint64_t bytes_for(const Size& size);

  std::vector<std::string> names;
  std::vector<const FactoryList*> factories;  // null: none
  std::vector<const VariationMarginSimulation*> margins;  // null: none
  // The margins that read the rows, their request positions moved to the
  // evaluation's own part of each date's row.
  std::vector<VariationMarginSimulation> margins_on_rows;
  std::vector<PlannedClaim> claims;
  std::vector<Observing> observing;
  std::size_t n_kept = 0;  // the answers a path keeps for them
  // The requests the evaluation reads itself on every date (the numeraire's,
  // then each margined set's FX rate), and each margined set's own.
  std::vector<std::uint32_t> front;
  std::vector<const VariationMarginSimulation*> margined;
  bool margin_reads_rows = false;
  // Each claim's lane formula, none for a claim valued path by path beside
  // the lanes (a payoff or a script); empty where no claim has one, and
  // every block takes the path-by-path road.
  std::vector<std::optional<LaneClaim>> lanes;
  bool off_lanes = false;  // whether a claim has none
  // With them, per request, the dates on which a block answers it: a lane
  // claim's live dates, every date for the numeraire's and a margined set's
  // collateral FX rate, for its remuneration the date before the one it
  // grows the balance to.
  std::vector<core::marketdatahandling::LaneDates> lane_dates;
  // The claims grouped by the bonds a block reads (see lanevaluation.cpp),
  // worked out by the first block and kept for the others, whose models
  // number their bonds alike.
  std::shared_ptr<LaneGroups> lane_groups;
  // Laid out with the plan where no block goes lane by lane, else by the
  // first block that goes path by path.
  std::shared_ptr<PathRows> path_rows = std::make_shared<PathRows>();
  // The rows of the claims without a lane formula alone, for the blocks
  // that value the others lane by lane.
  std::shared_ptr<PathRows> off_lane_rows = std::make_shared<PathRows>();
};

// The plan's rows, laid out on first need: of every claim, and of the
// claims valued path by path beside the lanes.
[[nodiscard]] const PathRows& path_rows(const ExposureInputs& in, const Plan& plan);
[[nodiscard]] const PathRows& off_lane_rows(const ExposureInputs& in, const Plan& plan);

// Each claim's lane formula in netting-set order, none for a claim that
// is not one answer of a closed form; none at all where no claim has one,
// and every block goes path by path.
using LaneForms = std::vector<std::optional<LaneClaim>>;
[[nodiscard]] std::optional<LaneForms> lane_claims(const ExposureInputs& in);

// What `lane_groups` starts from, for a plan with lane formulas.
[[nodiscard]] std::shared_ptr<LaneGroups> no_lane_groups_yet();

// What the lane groups of `claims` claims hold, at most one group per
// claim, worked out once for every block.
[[nodiscard]] std::uint64_t lane_group_bytes(std::uint64_t claims);
// What a block valued lane by lane holds beside its model's block: over
// `dates` dates for `sets` netting sets, `margined` of them under variation
// margin, each date's own `kept` answers where margin reads the rows.
[[nodiscard]] std::uint64_t lane_block_bytes(std::uint64_t sets, std::uint64_t dates, std::uint64_t margined,
                                             std::optional<std::uint64_t> kept, bool sensitivities);

// Paths drawn one at a time on a model, the claims of `rows` valued on
// each in R: per netting set and date their sum, on the tape (above its
// mark, which the caller rewinds to) in sensitivity numbers, else in plain
// numbers from plain answers; unless `claims_only`, also each date's
// deflator N(0) / N(t) (on the tape where `aggregated`) and what margin
// reads of the rows.
template <class R>
class PathValuer {
 public:
  using Response = core::marketdatahandling::SimulationResponseOf<R>;

  PathValuer(const ExposureInputs& in, const Plan& plan, const PathRows& rows,
             const core::marketdatahandling::MarketModel& model, bool aggregated, bool claims_only);
  // What one holds over `dates` dates for `sets` netting sets: a date's
  // answers, grown to the widest piece's `widest`, and where margin reads
  // the rows, each date's own `kept` answers.
  [[nodiscard]] static std::uint64_t bytes_for(std::uint64_t sets, std::uint64_t dates, std::uint64_t widest,
                                               std::optional<std::uint64_t> kept);
  // Path p's figures into the lists below, or the error that names its
  // claim, date and path.
  [[nodiscard]] utils::Result<void> value(std::size_t p);

  std::vector<std::vector<R>> totals;
  std::vector<R> deflators;
  core::marketdatahandling::PathResponsesOf<R> kept;

 private:
  utils::Result<void> value_date(std::size_t p, std::size_t i, std::span<const Response> row);
  // An observing claim's answers on date i, its own at `at` of `row`: kept
  // where it observes on date i, read from what was kept where it observed
  // before; with an option coupon's law while its fixing is ahead.
  utils::Result<std::span<const Response>> observed_answers(const PlannedClaim& live, std::size_t i,
                                                            std::span<const Response> row, std::size_t at,
                                                            std::optional<core::marketdatahandling::ForwardLaw>& law);

  const ExposureInputs& in_;
  const Plan& plan_;
  const PathRows& rows_;
  const core::marketdatahandling::MarketModel& model_;
  bool aggregated_;
  bool claims_only_;
  // Reused from path to path.
  std::conditional_t<std::is_same_v<R, ad::Dual>, core::marketdatahandling::PathBuffers,
                     core::marketdatahandling::PlainPathBuffers>
      buffers_;
  R today_{};
  std::vector<Response> kept_answers_;  // the observing claims', by `Observing::kept`
  std::vector<Response> observed_;      // one claim's answers on a date
  // Where the visit stands: the dates seen, the date and its next claim.
  std::size_t visited_ = 0;
  std::size_t date_ = 0;
  std::size_t next_ = 0;
};

extern template class PathValuer<ad::Dual>;
extern template class PathValuer<double>;

// What a block of paths fills on either road: each netting set's
// aggregators, made on the block's tape, and the block's result.
struct BlockState {
  // What it holds beside its result over `dates` dates, with `aggregators`
  // aggregators.
  [[nodiscard]] static std::uint64_t bytes_for(std::uint64_t dates, std::uint64_t aggregators, bool sensitivities);

  std::vector<std::vector<AggregatorBundle>> bundles;
  ChunkResult out;
  // Whether any netting set has aggregators, the only readers of the
  // exposures' sensitivities.
  bool aggregated = false;
  // A path's exposures, and deflated in plain numbers, reused from path to
  // path.
  std::vector<ad::Dual> exposures;
  std::vector<double> plain_exposures;
};

// Netting set k's figures on path p from its values on every date: its
// row of the cube, its exposures after margin (which reads `kept`) and
// deflated by `deflators` (empty: as they are), the discounted profiles, and
// each aggregator's figure, added onto `total`. Both roads end a path so.
[[nodiscard]] utils::Result<void> add_path_figures(const ExposureInputs& in, const Plan& plan, BlockState& state,
                                                   std::size_t k, std::size_t p, std::span<const ad::Dual> values,
                                                   const core::marketdatahandling::PathResponses& kept,
                                                   std::span<const ad::Dual> deflators,
                                                   std::optional<ad::Dual>& total);

// Whether netting set k's figures go in plain numbers: without margin in a
// run without sensitivities.
[[nodiscard]] inline bool plain_path_figures(const ExposureInputs& in, const Plan& plan, std::size_t k) {
  return !in.sensitivities && plan.margins[k] == nullptr;
}

// The same figures of any set in a run without sensitivities, from plain
// numbers: its values on every date, its margin reading the plain `kept`
// (none for a set without margin) as add_path_figures reads its rows, and
// the deflators (empty: as they are, else 1 on the first date).
[[nodiscard]] utils::Result<void> add_plain_path_figures(const ExposureInputs& in, const Plan& plan, BlockState& state,
                                                         std::size_t k, std::size_t p, std::span<const double> values,
                                                         const core::marketdatahandling::PlainPathResponses& kept,
                                                         std::span<const double> deflators);

// The messages of figures that are not finite.
[[nodiscard]] utils::JVError exposure_not_finite(const std::string& netting_set, time::Date date, std::size_t path);
[[nodiscard]] utils::JVError aggregate_not_finite(std::string_view aggregator, const std::string& netting_set,
                                                  std::size_t path);

// Values paths [a, b) of the block's model lane by lane into `state`, each
// figure the path-by-path road's to 1e-13 of the notional, recording above
// the tape's mark where the run has sensitivities and sweeping down to it;
// the claims without a lane formula path by path on `model`, each path's
// sums added to the lanes' before its margin. Where a number of the block
// is not finite, or margin reads a discount the block does not answer,
// why, with `state` and the adjoints below the mark as they were: the
// path-by-path road then values the block and names what fails.
[[nodiscard]] utils::Result<std::optional<core::marketdatahandling::PathByPath>> value_by_lanes(
    const ExposureInputs& in, const Plan& plan, const core::marketdatahandling::MarketModel& model,
    core::marketdatahandling::PathBlock& block, BlockState& state, std::size_t a, std::size_t b);

}  // namespace jorvane::xva::detail
