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
#include "core/marketdatahandling/simulationresponse.hpp"
#include "utils/budget.hpp"
#include "utils/saturating.hpp"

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
// A live claim of one date: its netting set's position and the claim.
constexpr std::uint64_t live_claim_bytes = sizeof(std::size_t) + sizeof(const ContingentClaim*);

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

}  // namespace

std::uint64_t XvaWorkingSet::total() const {
  return sum({claim_plans, block_results, cube, saturating_mul(per_worker, busy_workers)});
}

std::uint64_t text_bytes(std::string_view text) {
  // libstdc++ keeps up to 15 characters in the string itself.
  if (text.size() <= 15) return 0;
  return sum({text.size(), 1, allocation_bytes});
}

XvaWorkingSet xva_working_set(const ExposureInputs& in, const XvaModelSetup& setup, std::size_t workers) {
  const std::uint64_t n_dates = in.dates.size();
  const std::uint64_t n_sets = in.claims.size();
  const std::uint64_t n_paths = setup.n_paths();
  const std::uint64_t n_blocks = n_paths / xva_block_paths + (n_paths % xva_block_paths != 0 ? 1 : 0);
  std::uint64_t n_factories = 0;
  for (const auto& [name, claims] : in.claims) {
    if (const auto f = in.factories.find(name); f != in.factories.end()) n_factories += f->second.size();
  }
  XvaWorkingSet set;

  // A claim is live on the dates strictly before its payment.
  std::uint64_t live = 0;
  std::uint64_t n_claims = 0;
  for (const auto& [name, claims] : in.claims) {
    n_claims += claims.size();
    for (const ContingentClaim& claim : claims) {
      const auto before = std::ranges::lower_bound(in.dates, claim.payment_date) - in.dates.begin();
      live = saturating_add(live, static_cast<std::uint64_t>(before));
    }
  }
  // Each date's list is sized before it is filled, from how many dates each
  // claim is live on (a list grown by doubling) and how many end at each date.
  const std::uint64_t per_date_list = sizeof(std::vector<const ContingentClaim*>) + allocation_bytes;
  set.claim_plans = sum({saturating_mul(live, live_claim_bytes), saturating_mul(n_dates, per_date_list),
                         grown_list(n_claims, sizeof(std::size_t)), sized_list(n_dates + 1, sizeof(std::size_t))});

  const ModelFootprint model = setup.footprint(in.dates);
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

  // Each row, its place in its block's list and in the merged list (grown).
  const std::uint64_t row = sum({dated, sizeof(std::vector<double>), 2 * sizeof(std::vector<double>)});
  set.cube = saturating_mul(saturating_mul(n_sets, n_paths), row);

  const std::uint64_t responses =
      saturating_mul(n_dates, sized_list(in.n_requests, sizeof(core::marketdatahandling::SimulationResponse)));
  // The netting sets' totals in both number types, a path's exposures and
  // the numeraires' deflators; each aggregator's numbers by date.
  const std::uint64_t totals = sum({saturating_mul(n_sets, sized_list(n_dates, 2 * sizeof(ad::Dual))),
                                    sized_list(n_dates, sizeof(ad::Dual) + sizeof(double)),
                                    saturating_mul(n_factories, sized_list(n_dates, 2 * sizeof(ad::Dual)))});
  std::uint64_t tape = 0;
  if (in.sensitivities) {
    const std::uint64_t per_date = sum({nodes_per_date, saturating_mul(n_sets, nodes_per_set_date),
                                        saturating_mul(n_factories, nodes_per_aggregator_date)});
    const std::uint64_t nodes = sum({model.path_nodes, saturating_mul(nodes_per_claim_date, live),
                                     saturating_mul(per_date, n_dates)});
    set.tape_nodes = nodes;
    // The arena grows by whole blocks.
    tape = saturating_add(saturating_mul(nodes, bytes_per_node), Tape::block_size * sizeof(Tape::Node));
  }
  set.per_worker = sum({model.model_bytes, responses, totals, tape});
  set.busy_workers = std::min<std::uint64_t>(workers, n_blocks);
  return set;
}

utils::Result<void> check_working_set(const XvaWorkingSet& set) {
  if (utils::fits_memory_budget(set.total(), 1)) return {};
  return utils::check_memory(
      fmt::format("The XVA run's working set ({} bytes of claim plans, {} of the results of {} blocks of paths, {} "
                  "of value cube, {} on each of {} busy workers)",
                  set.claim_plans, set.block_results, set.blocks, set.cube, set.per_worker, set.busy_workers),
      set.total(), 1);
}

}  // namespace jorvane::xva
