#include "xva/exposure/workingset.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ad/tape.hpp"
#include "ad/tapescope.hpp"
#include "core/marketdatahandling/simulationrequest.hpp"
#include "parallel/workerpool.hpp"
#include "time/schedule.hpp"
#include "utils/budget.hpp"
#include "utils/saturating.hpp"
#include "xva/exposure/detail/exposureplan.hpp"

namespace jorvane::xva {

using utils::grown_list_bytes;
using utils::list_bytes;
using utils::saturating_add;
using utils::saturating_mul;
using utils::sum_bytes;

namespace {

using Tape = ad::Tape<ad::Fwd2>;

// Nodes a path records beyond its answers, as measured with some room: per
// live claim and date its value and the netting set's running total; per
// date the deflator and per netting set and date its exposure, margin and
// discounting; per aggregator and date its step.
constexpr std::uint64_t nodes_per_claim_date = 6;
constexpr std::uint64_t nodes_per_date = 8;
constexpr std::uint64_t nodes_per_set_date = 24;
constexpr std::uint64_t nodes_per_aggregator_date = 8;

// What the plan holds per claim before its claims are made: its planned
// form, and the model's copy of its request in the engine's grown list.
std::uint64_t per_claim_plans(std::uint64_t claims) {
  return saturating_add(detail::Plan::bytes_for({.claims = claims}),
                        grown_list_bytes(claims, sizeof(core::marketdatahandling::SimulationRequest)));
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
  out.widest = std::min(out.widest, sum_bytes({xva_piece_answers - 1, out.width, out.own}));
  return out;
}

// The answers margin keeps of each date's row on a path: the evaluation's
// own, where a set is margined.
std::optional<std::uint64_t> kept_answers(const Rows& rows) {
  return rows.margined > 0 ? std::optional(rows.own) : std::nullopt;
}

}  // namespace

std::uint64_t XvaWorkingSet::shared() const { return sum_bytes({claim_plans, block_results, cube, held, claims}); }

std::uint64_t XvaWorkingSet::total() const {
  return saturating_add(shared(), saturating_mul(per_worker, busy_workers));
}

std::uint64_t held_claim_bytes(std::uint64_t count, std::uint64_t text) {
  return sum_bytes({saturating_mul(count, sizeof(ContingentClaim)), text, utils::allocation_bytes});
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
    set.cube = saturating_add(set.cube, NpvCube::bytes_for(paths, dates));
  }
  set.claims = held_claim_bytes(claims, text);
  set.claim_plans = per_claim_plans(claims);
  return set;
}

std::uint64_t kept_result_bytes(const XvaWorkingSet& set, std::uint64_t dates) {
  // Its cube, and the discounted and plain profiles with its dates.
  return sum_bytes({set.cube, saturating_mul(7, list_bytes(dates, sizeof(double))), sizeof(NpvCube)});
}

std::uint64_t text_bytes(std::string_view text) {
  // libstdc++ keeps up to 15 characters in the string itself.
  if (text.size() <= 15) return 0;
  return sum_bytes({text.size(), 1, utils::allocation_bytes});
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

  // The claims themselves, which the inputs read in place, and what the run
  // lays out of them once: the plan, its rows and what the model set-up
  // holds for every block.
  const Rows rows = rows_of(in);
  set.claims = held_claim_bytes(rows.claims, rows.text);
  detail::Plan::Size plan{.claims = rows.claims, .sets = n_sets, .front = rows.own, .margined = rows.margined};
  for (const auto& [name, margin] : in.margins) {
    if (!margin.csa.variation_margin || !in.claims.contains(name)) continue;
    plan.remunerations = saturating_add(plan.remunerations, margin.remuneration_request_indices.size());
  }
  const ModelFootprint model = setup.footprint(in.dates, rows.answered);
  set.claim_plans = model.run_bytes;

  // The blocks' results, kept until they are merged, and the value cube.
  const Labels aggregators = aggregator_labels(in);
  set.blocks = n_blocks;
  set.block_results = saturating_add(
      parallel::parallel_blocks_bytes<ChunkResult>(n_blocks),
      saturating_mul(n_blocks, ChunkResult::bytes_for(n_sets, n_dates, n_factories,
                                                      saturating_add(model.labels, aggregators.count),
                                                      saturating_add(model.label_bytes, aggregators.bytes))));
  set.cube = saturating_mul(n_sets, NpvCube::bytes_for(n_paths, n_dates));

  set.busy_workers = std::min<std::uint64_t>(workers, n_blocks);
  // Path by path, the claims `path_rows` lists: the layout's numbers of
  // every request and a whole path where the model draws one, the path's
  // numbers and answers in sensitivity numbers with sensitivities, else in
  // plain numbers, the block's own, and while recording, the path's tape.
  const std::uint64_t state = detail::BlockState::bytes_for(n_dates, n_factories, in.sensitivities);
  struct PathPart {
    std::uint64_t bytes = 0;
    std::uint64_t tape_nodes = 0;
    std::uint64_t tape_bytes = 0;
  };
  const auto path_part = [&](const Rows& path_rows, const ModelFootprint& path_model) {
    PathPart out;
    const std::uint64_t valuer =
        in.sensitivities
            ? detail::PathValuer<ad::Dual>::bytes_for(n_sets, n_dates, path_rows.widest, kept_answers(path_rows))
            : detail::PathValuer<double>::bytes_for(n_sets, n_dates, path_rows.widest, kept_answers(path_rows));
    if (in.sensitivities) {
      const std::uint64_t per_date = sum_bytes({nodes_per_date, saturating_mul(n_sets, nodes_per_set_date),
                                                saturating_mul(n_factories, nodes_per_aggregator_date)});
      out.tape_nodes = sum_bytes({path_model.path_nodes, saturating_mul(nodes_per_claim_date, path_rows.live),
                                  saturating_mul(per_date, n_dates)});
      out.tape_bytes = Tape::bytes_for(out.tape_nodes);
    }
    out.bytes = sum_bytes({path_model.layout_bytes, path_model.whole_path_bytes, valuer, out.tape_bytes});
    return out;
  };

  // Lane by lane where the model answers the lane claims' requests so.
  const Rows lane_rows = lanes != nullptr ? rows_of(in, lanes, Listed::Lanes) : Rows{};
  const std::optional<ModelFootprint::Lanes> lane_block =
      lanes != nullptr ? setup.footprint(in.dates, lane_rows.answered).lanes : std::nullopt;
  if (lane_block) {
    // Held once: the claims' formulas and the requests' dates in the plan,
    // the groups the first block makes of them for every block, and the
    // block's shape.
    plan.lanes = true;
    plan.lane_requests = in.n_requests;
    set.claim_plans = sum_bytes({set.claim_plans, detail::Plan::bytes_for(plan),
                                 detail::lane_group_bytes(lane_rows.claims), lane_block->shared});
    // With sensitivities, the thread's tape: the block's numbers, one
    // statement that hands them their adjoints (its parents and partials
    // listed first), and a path's figures.
    std::uint64_t tape = 0;
    if (in.sensitivities) {
      const std::uint64_t per_date = sum_bytes({2 * n_sets + 1, saturating_mul(rows.margined, nodes_per_set_date),
                                                saturating_mul(n_factories, nodes_per_aggregator_date + 1)});
      set.tape_nodes = sum_bytes({lane_block->nodes, saturating_mul(per_date, n_dates), 1});
      tape = saturating_add(Tape::bytes_for(set.tape_nodes, lane_block->inputs),
                            grown_list_bytes(lane_block->inputs, sizeof(ad::Dual) + sizeof(double)));
    }
    // The claims without a formula, path by path beside the lanes, from
    // rows of their own.
    PathPart off_lanes;
    if (lane_rows.claims < rows.claims) {
      const Rows off_rows = rows_of(in, lanes, Listed::OffLanes);
      set.claim_plans =
          saturating_add(set.claim_plans, detail::PathRows::bytes_for(n_dates, off_rows.live, off_rows.answers));
      off_lanes = path_part(off_rows, setup.footprint(in.dates, off_rows.answered));
    }
    set.tape_nodes = saturating_add(set.tape_nodes, off_lanes.tape_nodes);
    set.tape_bytes = saturating_add(tape, off_lanes.tape_bytes);
    // Each worker's model, its block, what the evaluation holds beside it,
    // the thread's tape and the claims off the lanes.
    set.per_worker =
        sum_bytes({model.model_bytes, lane_block->bytes,
                   detail::lane_block_bytes(n_sets, n_dates, rows.margined, kept_answers(rows), in.sensitivities),
                   state, tape, off_lanes.bytes});
    return set;
  }

  set.claim_plans = sum_bytes(
      {set.claim_plans, detail::Plan::bytes_for(plan), detail::PathRows::bytes_for(n_dates, rows.live, rows.answers)});
  const PathPart paths = path_part(rows, model);
  set.tape_nodes = paths.tape_nodes;
  set.tape_bytes = paths.tape_bytes;
  set.per_worker = sum_bytes({model.model_bytes, state, paths.bytes});
  return set;
}

utils::Result<std::uint64_t> check_working_set(const XvaWorkingSet& set, std::string_view netting_set) {
  const std::uint64_t budget = JV_TRY(utils::memory_budget());
  const std::uint64_t fit = utils::workers_within(budget, set.shared(), set.per_worker, set.busy_workers);
  const bool sized = set.blocks > 0;
  if (sized ? fit > 0 || set.busy_workers == 0 : set.shared() <= budget) return fit;
  using utils::memory_text;
  const std::string held =
      set.held > 0 ? fmt::format(", {} of the results of the netting sets valued before it", memory_text(set.held))
                   : "";
  const std::string of = netting_set.empty() ? "" : fmt::format(" for netting set '{}'", netting_set);
  const std::string claims = set.trades > 0
                                 ? fmt::format("{} of the claims of {} trades", memory_text(set.claims), set.trades)
                                 : fmt::format("{} of claims", memory_text(set.claims));
  const std::string tape =
      set.tape_bytes > 0 ? fmt::format(", of which {} of path tape", memory_text(set.tape_bytes)) : "";
  // A book sized from its trades knows nothing yet of its blocks and workers.
  const std::string parts =
      sized ? fmt::format(
                  "{} of claim plans, {}, {} of the results of {} blocks of paths, {} of value cube, {} on "
                  "each busy worker{}",
                  memory_text(set.claim_plans), claims, memory_text(set.block_results), set.blocks,
                  memory_text(set.cube), memory_text(set.per_worker), tape)
            : fmt::format("{} of claim plans, {}, {} of value cube", memory_text(set.claim_plans), claims,
                          memory_text(set.cube));
  // What a caller can change, the largest part's own lever first.
  const std::uint64_t worker = sized ? set.per_worker : 0;
  std::string first;
  if (set.claims >= std::max({worker, set.claim_plans, set.block_results, set.cube, set.held})) {
    first = "use fewer trades, or value the netting sets in separate runs";
  } else if (set.held >= std::max({worker, set.claim_plans, set.block_results, set.cube})) {
    first = "run the netting sets in separate runs";
  } else if (std::max(worker, set.claim_plans) >= std::max(set.block_results, set.cube)) {
    first = "use fewer trades or coarser exposure dates (the config's frequency)";
  } else {
    first = "use fewer paths (the config's n_paths)";
  }
  // A set refused on its blocks is refused on the one worker it would need.
  const std::uint64_t needed = sized ? saturating_add(set.shared(), set.per_worker) : set.shared();
  return std::unexpected(utils::JVError::resource_exhausted(fmt::format(
      "The XVA run's working set ({}{}){} would take an estimated {}{}, over the memory budget of {} ({}); {}; else "
      "raise {} (bytes)",
      parts, held, of, memory_text(needed), sized ? " on one worker" : "", memory_text(budget),
      utils::memory_budget_variable, first, utils::memory_budget_variable)));
}

}  // namespace jorvane::xva
