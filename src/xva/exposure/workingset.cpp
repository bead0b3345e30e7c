#include "xva/exposure/workingset.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ad/tape.hpp"
#include "ad/tapescope.hpp"
#include "core/marketdatahandling/simulationrequest.hpp"
#include "core/marketdatahandling/simulationresponse.hpp"
#include "time/schedule.hpp"
#include "utils/budget.hpp"
#include "utils/saturating.hpp"
#include "xva/exposure/detail/exposureplan.hpp"

namespace jorvane::xva {

using utils::saturating_add;
using utils::saturating_mul;

namespace {

using Tape = ad::Tape<ad::Fwd2>;

// A node in its arena block and its place in the tape's list, which grows
// by doubling (the old list and the new one twice its size held at once).
constexpr std::uint64_t bytes_per_node = sizeof(Tape::Node) + 3 * sizeof(Tape::Node*);
// Nodes a path records beyond its answers, as measured with some room: per
// live claim and date its value and the netting set's running total; per
// date the deflator and per netting set and date its exposure, margin and
// discounting; per aggregator and date its step.
constexpr std::uint64_t nodes_per_claim_date = 6;
constexpr std::uint64_t nodes_per_date = 8;
constexpr std::uint64_t nodes_per_set_date = 24;
constexpr std::uint64_t nodes_per_aggregator_date = 8;
// What the allocator adds to every block it hands out.
constexpr std::uint64_t allocation_bytes = 16;
// A claim as the evaluation plans it: its netting set, the claim and its
// width in a row.
constexpr std::uint64_t planned_claim_bytes = 2 * sizeof(std::size_t) + sizeof(const ContingentClaim*);

std::uint64_t sum(std::initializer_list<std::uint64_t> parts) {
  std::uint64_t out = 0;
  for (const std::uint64_t part : parts) out = saturating_add(out, part);
  return out;
}

// A list of `count` items of `each` bytes, grown by doubling: up to twice
// the items, and the allocation.
std::uint64_t grown_list(std::uint64_t count, std::uint64_t each) {
  return saturating_add(saturating_mul(saturating_mul(count, 2), each), allocation_bytes);
}

// A list sized once.
std::uint64_t sized_list(std::uint64_t count, std::uint64_t each) {
  return saturating_add(saturating_mul(count, each), allocation_bytes);
}

// One netting set's row of the value cube on each path: its values by
// date, its place in its block's list and in the merged list (grown).
std::uint64_t cube_row(std::uint64_t dates) {
  return sum({sized_list(dates, sizeof(double)), sizeof(std::vector<double>), 2 * sizeof(std::vector<double>)});
}

// What the plan holds per claim whatever its dates: its planned form, its
// place, and the model's copy of its request in the engine's grown list.
std::uint64_t per_claim_plans(std::uint64_t claims) {
  return sum({sized_list(claims, planned_claim_bytes), sized_list(claims, sizeof(std::size_t)),
              saturating_mul(saturating_mul(claims, 2), sizeof(core::marketdatahandling::SimulationRequest))});
}

// The labelled inputs each block reports for the netting sets'
// aggregators, as the evaluation names them.
struct Labels {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};

Labels aggregator_labels(const ExposureInputs& in) {
  Labels out;
  // The aggregators' numbers off the tape, dropped with the bundles.
  const ad::TapeScope scope;
  Tape::stop_recording_fwd();
  for (const auto& [name, claims] : in.claims) {
    const auto f = in.factories.find(name);
    if (f == in.factories.end()) continue;
    for (const auto& factory : f->second) {
      const AggregatorBundle bundle = factory->create_aggregator(in.dates.front(), in.dates);
      for (const auto& [label, x] : bundle.inputs) {
        ++out.count;
        out.bytes = saturating_add(out.bytes, text_bytes(fmt::format("{}.{}", name, label)));
      }
      for (const auto& [label, x] : bundle.market_inputs) {
        ++out.count;
        out.bytes = saturating_add(out.bytes, text_bytes(label));
      }
    }
  }
  return out;
}

// The rows the evaluation lays out, from the claims' payment dates and
// the margins, without listing them: the claim-dates live, the answers
// listed over all dates, the widest date's, those the evaluation reads
// itself on each date, and per request the dates it is asked on.
struct Rows {
  std::uint64_t claims = 0;
  std::uint64_t live = 0;
  std::uint64_t answers = 0;
  std::uint64_t widest = 0;  // the widest piece of a date
  std::uint64_t width = 0;   // the widest claim's
  std::uint64_t own = 0;     // the most on one date
  std::uint64_t margined = 0;
  std::uint64_t text = 0;  // the claims' trade identifiers' heap
  std::vector<std::uint64_t> answered;
};

// Which claims a road's rows list: every one, those with a lane formula, or
// those valued path by path beside the lanes.
enum class Listed { All, Lanes, OffLanes };

Rows rows_of(const ExposureInputs& in, const detail::LaneForms* lanes = nullptr, Listed listed = Listed::All) {
  Rows out;
  std::size_t place = 0;
  const auto counted = [&] {
    const bool lane = lanes != nullptr && (*lanes)[place++].has_value();
    return listed == Listed::All || (listed == Listed::Lanes) == lane;
  };
  const std::size_t n_dates = in.dates.size();
  out.answered.assign(in.n_requests, 0);
  const auto ask = [&](std::size_t request, std::uint64_t dates) {
    if (request < out.answered.size()) out.answered[request] = saturating_add(out.answered[request], dates);
  };
  // Per date, the answers of the claims whose last live date it is.
  std::vector<std::uint64_t> ending(n_dates, 0);
  for (const auto& [name, claims] : in.claims) {
    for (const ContingentClaim& claim : claims) {
      if (!counted()) continue;
      ++out.claims;
      out.text = saturating_add(out.text, text_bytes(claim.trade_id));
      const auto before =
          static_cast<std::uint64_t>(std::ranges::lower_bound(in.dates, claim.payment_date) - in.dates.begin());
      const std::uint32_t width = row_width(claim);
      out.width = std::max<std::uint64_t>(out.width, width);
      out.live = saturating_add(out.live, before);
      out.answers = saturating_add(out.answers, saturating_mul(before, width));
      if (before > 0) ending[before - 1] = saturating_add(ending[before - 1], width);
      for (std::uint32_t j = 0; j < width; ++j) ask(*claim.response_index + j, before);
    }
  }
  std::uint64_t front = 0;
  if (in.numeraire_request) {
    ++front;
    ask(*in.numeraire_request, n_dates);
  }
  std::vector<std::uint64_t> remunerated(n_dates, 0);
  for (const auto& [name, claims] : in.claims) {
    const auto m = in.margins.find(name);
    if (m == in.margins.end() || !m->second.csa.variation_margin) continue;
    ++out.margined;
    if (m->second.fx_conversion) {
      ++front;
      ask(m->second.fx_request_index, n_dates);
    }
    const auto& remuneration = m->second.remuneration_request_indices;
    for (std::size_t i = 0; i < n_dates && i < remuneration.size(); ++i) {
      ++remunerated[i];
      ask(remuneration[i], 1);
    }
  }
  std::uint64_t claim_answers = 0;
  for (std::size_t i = n_dates; i-- > 0;) {
    claim_answers = saturating_add(claim_answers, ending[i]);
    const std::uint64_t own = front + remunerated[i];
    out.answers = saturating_add(out.answers, own);
    out.own = std::max(out.own, own);
    out.widest = std::max(out.widest, saturating_add(claim_answers, own));
  }
  // A piece ends after the claim that brings it to its size; the
  // evaluation's own answers may follow in it.
  out.widest = std::min(out.widest, sum({xva_piece_answers - 1, out.width, out.own}));
  return out;
}

// What margin keeps of each date's row on a path, in answers of `answer`
// bytes: a list grown to the evaluation's own answers of a date.
std::uint64_t kept_rows(const Rows& rows, std::uint64_t n_dates, std::uint64_t answer) {
  return rows.margined > 0 ? saturating_mul(n_dates, grown_list(rows.own, answer)) : 0;
}

}  // namespace

std::uint64_t XvaWorkingSet::total() const {
  return sum({claim_plans, block_results, cube, saturating_mul(per_worker, busy_workers), held, claims});
}

std::uint64_t held_claim_bytes(std::uint64_t count, std::uint64_t text) {
  return sum({saturating_mul(count, sizeof(ContingentClaim)), text, allocation_bytes});
}

XvaWorkingSet book_working_set(std::span<const BookSet> sets, time::Date evaluation, time::Frequency frequency,
                               std::uint64_t paths) {
  XvaWorkingSet set;
  std::uint64_t claims = 0;
  std::uint64_t text = 0;
  for (const BookSet& book : sets) {
    set.trades = saturating_add(set.trades, book.trades);
    claims = saturating_add(claims, book.most_claims);
    text = saturating_add(text, book.text);
    // A set without trades, or paid out by the evaluation date, is not simulated.
    if (!book.last_maturity || *book.last_maturity <= evaluation) continue;
    const std::uint64_t dates = time::most_schedule_dates(evaluation, *book.last_maturity, frequency);
    set.cube = saturating_add(set.cube, saturating_mul(paths, cube_row(dates)));
  }
  set.claims = held_claim_bytes(claims, text);
  set.claim_plans = per_claim_plans(claims);
  return set;
}

std::uint64_t kept_result_bytes(const XvaWorkingSet& set, std::uint64_t dates) {
  // Its cube, and the discounted and plain profiles with its dates.
  return sum({set.cube, saturating_mul(7, sized_list(dates, sizeof(double))), sizeof(NpvCube)});
}

std::uint64_t text_bytes(std::string_view text) {
  // libstdc++ keeps up to 15 characters in the string itself.
  if (text.size() <= 15) return 0;
  return sum({text.size(), 1, allocation_bytes});
}

XvaWorkingSet xva_working_set(const ExposureInputs& in, const XvaModelSetup& setup, std::size_t workers) {
  const std::optional<detail::LaneForms> lanes = detail::lane_claims(in);
  return xva_working_set(in, setup, workers, lanes ? &*lanes : nullptr);
}

XvaWorkingSet xva_working_set(const ExposureInputs& in, const XvaModelSetup& setup, std::size_t workers,
                              const detail::LaneForms* lanes) {
  const std::uint64_t n_dates = in.dates.size();
  const std::uint64_t n_sets = in.claims.size();
  const std::uint64_t n_paths = setup.n_paths();
  const std::uint64_t n_blocks = n_paths / xva_block_paths + (n_paths % xva_block_paths != 0 ? 1 : 0);
  std::uint64_t n_factories = 0;
  for (const auto& [name, claims] : in.claims) {
    if (const auto f = in.factories.find(name); f != in.factories.end()) n_factories += f->second.size();
  }
  XvaWorkingSet set;

  // The plan: each claim, the dates each is live on, the per-date counts,
  // ranges and cursors, each date's live claims and the listed requests
  // (32 bits each, every list sized once), and the margins moved onto the
  // rows with their remuneration lists.
  const Rows rows = rows_of(in);
  // The claims themselves, which the inputs read in place.
  set.claims = held_claim_bytes(rows.claims, rows.text);
  const std::uint64_t per_date = sized_list(n_dates, sizeof(std::size_t));
  std::uint64_t margins = 0;
  for (const auto& [name, margin] : in.margins) {
    if (!margin.csa.variation_margin || !in.claims.contains(name)) continue;
    margins = sum({margins, sizeof(VariationMarginSimulation),
                   sized_list(margin.remuneration_request_indices.size(), sizeof(std::size_t))});
  }
  set.claim_plans = sum({sized_list(rows.claims, planned_claim_bytes), sized_list(rows.claims, sizeof(std::size_t)),
                         saturating_mul(per_date, 4), saturating_mul(sized_list(n_dates + 1, sizeof(std::size_t)), 2),
                         sized_list(rows.live, sizeof(std::uint32_t)), sized_list(rows.answers, sizeof(std::uint32_t)),
                         sized_list(n_dates + 1, sizeof(std::size_t)), sized_list(n_dates, sizeof(std::uint32_t)),
                         sized_list(n_dates + rows.answers / xva_piece_answers + 1, sizeof(std::size_t)),
                         margins, sized_list(rows.own, sizeof(std::uint32_t)),
                         sized_list(rows.margined, sizeof(const VariationMarginSimulation*))});

  const ModelFootprint model = setup.footprint(in.dates, rows.answered);
  set.claim_plans = saturating_add(set.claim_plans, model.run_bytes);
  const Labels aggregators = aggregator_labels(in);
  const std::uint64_t dated = sized_list(n_dates, sizeof(double));
  const std::uint64_t block = sum({
      // Its outcome, what it threw and, once all are in, its moved result.
      sizeof(std::optional<utils::Result<ChunkResult>>),
      sizeof(std::exception_ptr),
      sizeof(ChunkResult),
      sized_list(n_sets, sizeof(std::vector<std::vector<double>>)),
      sized_list(n_sets, sizeof(std::vector<double>)),
      saturating_mul(n_factories, sizeof(double) + allocation_bytes),
      sized_list(n_sets, sizeof(NpvCube::Profiles)),
      saturating_mul(saturating_mul(n_sets, 3), dated),
      grown_list(saturating_add(model.labels, aggregators.count), sizeof(std::pair<std::string, double>)),
      model.label_bytes,
      aggregators.bytes,
  });
  set.blocks = n_blocks;
  set.block_results = saturating_mul(n_blocks, block);

  set.cube = saturating_mul(saturating_mul(n_sets, n_paths), cube_row(n_dates));

  set.busy_workers = std::min<std::uint64_t>(workers, n_blocks);
  // A worker that runs several blocks in turn builds a model for each in
  // what the allocator kept of the last one's, which its holes do not
  // always fit: a quarter more, as measured.
  const std::uint64_t turns = n_blocks > set.busy_workers ? model.model_bytes / 4 : 0;
  // Path by path, the claims `path_rows` lists: one date's answers (a list
  // grown to the widest), what margin keeps of every date's and a whole
  // path where the model draws one, in sensitivity numbers with
  // sensitivities, else in plain numbers; the netting sets' totals and the
  // deflators in that number type, a path's plain exposures and, with
  // sensitivities, the same on the tape; each aggregator's numbers by date;
  // and while recording, the path's tape.
  const std::uint64_t path_answer = in.sensitivities ? sizeof(core::marketdatahandling::SimulationResponse)
                                                     : sizeof(core::marketdatahandling::PlainResponse);
  const std::uint64_t path_number = in.sensitivities ? sizeof(ad::Dual) : sizeof(double);
  struct PathPart {
    std::uint64_t bytes = 0;
    std::uint64_t tape_nodes = 0;
    std::uint64_t tape_bytes = 0;
  };
  const auto path_part = [&](const Rows& path_rows, const ModelFootprint& path_model) {
    PathPart out;
    const std::uint64_t responses = sum({grown_list(path_rows.widest, path_answer), path_model.whole_path_bytes,
                                         kept_rows(path_rows, n_dates, path_answer)});
    const std::uint64_t exposure = in.sensitivities ? sizeof(ad::Dual) + sizeof(double) : sizeof(double);
    const std::uint64_t totals = sum({saturating_mul(n_sets, sized_list(n_dates, path_number)),
                                      sized_list(n_dates, path_number), grown_list(n_dates, exposure),
                                      saturating_mul(n_factories, sized_list(n_dates, 2 * sizeof(ad::Dual)))});
    if (in.sensitivities) {
      const std::uint64_t per_date = sum({nodes_per_date, saturating_mul(n_sets, nodes_per_set_date),
                                          saturating_mul(n_factories, nodes_per_aggregator_date)});
      out.tape_nodes = sum({path_model.path_nodes, saturating_mul(nodes_per_claim_date, path_rows.live),
                            saturating_mul(per_date, n_dates)});
      // The arena grows by whole blocks.
      out.tape_bytes =
          saturating_add(saturating_mul(out.tape_nodes, bytes_per_node), Tape::block_size * sizeof(Tape::Node));
    }
    out.bytes = sum({responses, totals, out.tape_bytes});
    return out;
  };

  // Lane by lane where the model answers the lane claims' requests so.
  const Rows lane_rows = lanes != nullptr ? rows_of(in, lanes, Listed::Lanes) : Rows{};
  const std::optional<ModelFootprint::Lanes> lane_block =
      lanes != nullptr ? setup.footprint(in.dates, lane_rows.answered).lanes : std::nullopt;
  if (lane_block) {
    // The block, each netting set's totals on every date and lane with
    // their adjoints, the deflators and each margined set's remuneration
    // and FX rate likewise, and per path its values, margin and exposures
    // on the tape under the aggregators. The claims' formulas, and their
    // groups with what each claim read.
    // The plan's groups, and a block's own where its bonds are numbered otherwise.
    const std::uint64_t groups = detail::lane_group_bytes(lane_rows.claims);
    set.claim_plans = sum({set.claim_plans, sized_list(rows.claims, sizeof(std::optional<LaneClaim>)), groups});
    const std::uint64_t lane = core::marketdatahandling::block_lanes * sizeof(double);
    const std::uint64_t dated_lanes = saturating_mul(n_dates, lane);
    const std::uint64_t copies = in.sensitivities ? 2 : 1;
    const std::uint64_t arrays = sum(
        {saturating_mul(saturating_mul(n_sets, dated_lanes), copies), saturating_mul(dated_lanes, copies),
         saturating_mul(saturating_mul(saturating_mul(rows.margined, dated_lanes), copies), 2), 3 * lane,
         saturating_mul(dated, 2), saturating_mul(saturating_add(n_sets, 1), sized_list(n_dates, 3 * sizeof(ad::Dual))),
         kept_rows(rows, n_dates, sizeof(core::marketdatahandling::SimulationResponse))});
    std::uint64_t tape = 0;
    if (in.sensitivities) {
      const std::uint64_t per_date = sum({2 * n_sets + 1, saturating_mul(rows.margined, nodes_per_set_date),
                                          saturating_mul(n_factories, nodes_per_aggregator_date + 1)});
      set.tape_nodes = sum({lane_block->nodes, saturating_mul(per_date, n_dates), 1});
      // The block's one statement keeps a parent and its partial per number.
      const std::uint64_t statement = saturating_mul(lane_block->nodes, sizeof(Tape::Node*) + sizeof(ad::Fwd2));
      tape = sum({saturating_mul(set.tape_nodes, bytes_per_node), Tape::block_size * sizeof(Tape::Node), statement});
    }
    // The claims without a formula, path by path beside the lanes.
    PathPart off_lanes;
    if (lane_rows.claims < rows.claims) {
      const Rows off_rows = rows_of(in, lanes, Listed::OffLanes);
      off_lanes = path_part(off_rows, setup.footprint(in.dates, off_rows.answered));
    }
    set.tape_nodes = saturating_add(set.tape_nodes, off_lanes.tape_nodes);
    set.tape_bytes = saturating_add(tape, off_lanes.tape_bytes);
    set.per_worker = sum({model.model_bytes, turns, lane_block->bytes, groups, arrays, tape, off_lanes.bytes});
    return set;
  }

  const PathPart paths = path_part(rows, model);
  set.tape_nodes = paths.tape_nodes;
  set.tape_bytes = paths.tape_bytes;
  set.per_worker = sum({model.model_bytes, turns, paths.bytes});
  return set;
}

utils::Result<void> check_working_set(const XvaWorkingSet& set, std::string_view netting_set) {
  if (utils::fits_memory_budget(set.total(), 1)) return {};
  const std::string held =
      set.held > 0 ? fmt::format(", {} of the results of the netting sets valued before it", set.held) : "";
  const std::string of = netting_set.empty() ? "" : fmt::format(" for netting set '{}'", netting_set);
  const std::string claims =
      set.trades > 0 ? fmt::format("{} of the claims of {} trades", set.claims, set.trades)
                     : fmt::format("{} of claims", set.claims);
  // A book sized from its trades knows nothing yet of its blocks and workers.
  const std::string parts =
      set.blocks == 0
          ? fmt::format("{} bytes of claim plans, {}, {} of value cube", set.claim_plans, claims, set.cube)
          : fmt::format("{} bytes of claim plans, {}, {} of the results of {} blocks of paths, {} of value cube, {} "
                        "on each of {} busy workers",
                        set.claim_plans, claims, set.block_results, set.blocks, set.cube, set.per_worker,
                        set.busy_workers);
  // What a caller can change, the largest part's own lever first.
  const std::uint64_t workers = saturating_mul(set.per_worker, set.busy_workers);
  std::string first;
  if (set.claims >= std::max({workers, set.claim_plans, set.block_results, set.cube, set.held})) {
    first = "use fewer trades, or value the netting sets in separate runs";
  } else if (set.held >= std::max({workers, set.claim_plans, set.block_results, set.cube})) {
    first = "run the netting sets in separate runs";
  } else if (workers >= std::max({set.claim_plans, set.block_results, set.cube})) {
    first = set.tape_bytes * 2 > set.per_worker
                ? fmt::format("each busy worker records a path tape of {} bytes: set JORVANE_NUM_THREADS lower "
                              "before the first run, or use fewer trades or coarser exposure dates",
                              set.tape_bytes)
                : "set JORVANE_NUM_THREADS lower before the first run, or use fewer trades or coarser exposure dates";
  } else if (set.claim_plans >= std::max(set.block_results, set.cube)) {
    first = "use fewer trades or coarser exposure dates (the config's frequency)";
  } else {
    first = "use fewer paths (the config's n_paths)";
  }
  return utils::check_memory_advising(fmt::format("The XVA run's working set ({}{}){}", parts, held, of), set.total(),
                                      1, fmt::format("{}; else raise JORVANE_MEMORY_BUDGET (bytes)", first));
}

}  // namespace jorvane::xva
