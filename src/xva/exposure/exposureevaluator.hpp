// The simulation loop of the XVA engine: every claim of every netting set
// valued on every path and date, summed per netting set, margined, deflated
// by the path's numeraire and fed to the CVA and FVA aggregators, with the
// sensitivities of all figures to every labelled input.
//
// Paths run in fixed blocks of `xva_block_paths` on the worker pool, each on
// a fresh tape with its own market model; the blocks' results are combined
// in block order, so every figure is the same bit for bit on any number of
// threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/marketdatahandling/marketmodel.hpp"
#include "parallel/workerpool.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"
#include "utils/function_ref.hpp"
#include "xva/aggregators/pfeaggregator.hpp"
#include "xva/claims/contingentclaim.hpp"
#include "xva/exposure/exposureresult.hpp"
#include "models/lgm/labelledinputs.hpp"
#include "xva/exposure/variationmarginsimulation.hpp"

namespace jorvane::xva {

using models::lgm::LabelledInputs;

inline constexpr std::size_t xva_block_paths = 256;
// A date's answers come in pieces of about this many, cut between claims,
// each valued while it is still in cache.
inline constexpr std::size_t xva_piece_answers = 256;

// One block of paths.
struct ChunkResult {
  // What one holds for `sets` netting sets over `dates` dates, with
  // `aggregators` aggregators and `labels` labelled inputs whose texts take
  // `label_bytes`, beside its paths' rows.
  [[nodiscard]] static std::uint64_t bytes_for(std::uint64_t sets, std::uint64_t dates, std::uint64_t aggregators,
                                               std::uint64_t labels, std::uint64_t label_bytes);

  // Per netting set (names ascending), per path of the block, per date:
  // the summed claim values before variation margin.
  std::vector<std::vector<std::vector<double>>> paths;
  // Per netting set, per aggregator: the sum of the block's path values.
  std::vector<std::vector<double>> aggregator_sums;
  // Per netting set, per date: the sums over the block's paths of the
  // discounted exposures' positive part, negative part and themselves.
  std::vector<NpvCube::Profiles> discounted;
  // The adjoints of the labelled inputs, in gathering order.
  std::vector<std::pair<std::string, double>> sensitivities;
  // Why the block went path by path; none: lane by lane.
  std::optional<core::marketdatahandling::PathByPath> path_by_path;
};

// A block's work on its model, which it may have record on the tape what
// its paths share.
using ChunkBody =
    utils::FunctionRef<utils::Result<ChunkResult>(core::marketdatahandling::MarketModel&, const LabelledInputs&)>;

// What one block's market model holds, the tape nodes one path's answers
// record, and the labelled inputs it hands the block, for the run's
// working-set estimate.
struct ModelFootprint {
  std::uint64_t model_bytes = 0;  // the model over the run's dates and requests
  // On the tape while one path is generated: the layout's numbers, recorded
  // once per block, and the path's own.
  std::uint64_t path_nodes = 0;
  std::uint64_t labels = 0;       // each a sensitivity every block reports
  std::uint64_t label_bytes = 0;  // their texts' heap
  // A whole path's rows, for a model that draws one before it answers a
  // date (its requests ask spots, known only once every date is drawn).
  std::uint64_t whole_path_bytes = 0;
  // What a block valued path by path reads of every request, beside the
  // model.
  std::uint64_t layout_bytes = 0;
  // What the set-up holds for the whole evaluation, read by every block's
  // model: its list of requests and their routes.
  std::uint64_t run_bytes = 0;
  // Where the model answers a block of paths lane by lane (see PathBlock):
  // what the block holds, what the blocks share, the tape nodes of its
  // numbers, recorded once per block, and the sensitivity numbers they
  // hand their adjoints to. None: path by path.
  struct Lanes {
    std::uint64_t bytes = 0;
    std::uint64_t shared = 0;
    std::uint64_t nodes = 0;
    std::uint64_t inputs = 0;
  };
  std::optional<Lanes> lanes;
};

// Builds one block's market model on the calling thread's tape.
class XvaModelSetup {
 public:
  virtual ~XvaModelSetup() = default;
  [[nodiscard]] virtual std::size_t n_paths() const = 0;
  // Over the evaluation `dates`, with the number of dates on which the
  // evaluation asks each request (by position; a request past the list by
  // its request date); nothing by default.
  [[nodiscard]] virtual ModelFootprint footprint(std::span<const time::Date> dates,
                                                 std::span<const std::uint64_t> answered) const {
    (void)dates;
    (void)answered;
    return {};
  }
  // The model over `dates` with the labelled tape inputs it created, handed
  // to `body`; gives the body's result or the set-up's own failure.
  [[nodiscard]] virtual utils::Result<ChunkResult> with_model(std::span<const time::Date> dates,
                                                              ChunkBody body) const = 0;
};

using FactoryList = std::vector<std::unique_ptr<PfeAggregatorFactory>>;

struct ExposureInputs {
  std::vector<time::Date> dates;  // ascending, the first the valuation date
  std::map<std::string, std::span<const ContingentClaim>> claims;
  std::map<std::string, FactoryList> factories;  // a netting set missing here has no aggregators
  std::map<std::string, VariationMarginSimulation> margins;  // nor here variation margin
  // The request whose answer carries each date's numeraire; the aggregators
  // see exposures divided by it and multiplied by today's. None: the
  // exposures as they are.
  std::optional<std::size_t> numeraire_request;
  bool sensitivities = true;  // record on the tape and sweep back
  std::size_t n_requests = 0;  // the model's requests
};

// A claim's answers in a date's row of the evaluation: its own and its
// script's after it; none without a response index.
[[nodiscard]] std::uint32_t row_width(const ContingentClaim& claim);

// Fails with the first failing block's error (in block order), and before
// anything is laid out when the run's working set (see workingset.hpp)
// would pass the memory budget on one worker; runs on as many of the
// pool's workers as the budget holds.
[[nodiscard]] utils::Result<ExposureResult> evaluate_with_margin(const ExposureInputs& inputs,
                                                                 const XvaModelSetup& setup,
                                                                 parallel::WorkerPool& pool);
// The same on at most `workers` of the pool's, for a caller that has
// checked the working set itself with what it holds besides (as the XVA run
// does for every set before any is valued).
[[nodiscard]] utils::Result<ExposureResult> evaluate_sized(const ExposureInputs& inputs, const XvaModelSetup& setup,
                                                           parallel::WorkerPool& pool, std::size_t workers);

// The blocks' results merged in block order.
[[nodiscard]] ExposureResult reduce_chunk_results(std::vector<ChunkResult> chunks,
                                                  std::span<const std::string> names,
                                                  std::span<const std::vector<std::string>> factory_names,
                                                  std::span<const time::Date> dates);

}  // namespace jorvane::xva
