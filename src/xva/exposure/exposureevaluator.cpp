#include "xva/exposure/exposureevaluator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "ad/tape.hpp"
#include "utils/budget.hpp"
#include "utils/saturating.hpp"

namespace jorvane::xva {

using ad::Dual;
using core::marketdatahandling::MarketModel;
using core::marketdatahandling::PathResponses;
using utils::JVError;
using utils::Result;
using utils::saturating_add;
using utils::saturating_mul;

namespace {

using Tape = ad::Tape<ad::Fwd2>;

constexpr std::uint64_t bytes_per_node = sizeof(Tape::Node) + sizeof(Tape::Node*);
// Nodes one live claim leaves on a path's tape at one date: its answers
// (forward, bond, FX), its value and the running total.
constexpr std::uint64_t nodes_per_claim_date = 12;
constexpr std::uint64_t nodes_per_date = 16;

// A live claim of one date: its netting set's position and the claim.
struct LiveClaim {
  std::size_t netting_set;
  const ContingentClaim* claim;
};

struct Plan {
  std::vector<std::string> names;
  std::vector<const FactoryList*> factories;  // null: none
  std::vector<const VariationMarginSimulation*> margins;  // null: none
  std::vector<std::vector<LiveClaim>> live;  // per date
};

Plan plan_of(const ExposureInputs& in) {
  Plan plan;
  for (const auto& [name, claims] : in.claims) {
    plan.names.push_back(name);
    const auto f = in.factories.find(name);
    plan.factories.push_back(f != in.factories.end() ? &f->second : nullptr);
    const auto m = in.margins.find(name);
    plan.margins.push_back(m != in.margins.end() ? &m->second : nullptr);
  }
  plan.live.resize(in.dates.size());
  for (std::size_t i = 0; i < in.dates.size(); ++i) {
    std::size_t k = 0;
    for (const auto& [name, claims] : in.claims) {
      for (const ContingentClaim& claim : claims) {
        if (claim.payment_date > in.dates[i]) plan.live[i].push_back({k, &claim});
      }
      ++k;
    }
  }
  return plan;
}

// The cube, and on every busy worker one path's answers and, while
// recording, its tape.
Result<void> check_budget(const ExposureInputs& in, const Plan& plan, std::size_t n_paths, std::size_t workers) {
  const std::uint64_t dates = in.dates.size();
  const std::uint64_t row = dates * sizeof(double) + sizeof(std::vector<double>);
  const std::uint64_t cube = saturating_mul(saturating_mul(plan.names.size(), n_paths), row);
  std::uint64_t path = saturating_mul(dates * in.n_requests, sizeof(core::marketdatahandling::SimulationResponse));
  if (in.sensitivities) {
    std::uint64_t nodes = nodes_per_date * dates;
    for (const auto& live : plan.live) nodes += nodes_per_claim_date * live.size();
    path = saturating_add(path, saturating_mul(nodes, bytes_per_node));
  }
  const std::uint64_t busy = std::min<std::uint64_t>(workers, n_paths / xva_block_paths + 1);
  const std::uint64_t paths = saturating_mul(path, busy);
  return utils::check_memory(
      fmt::format("The XVA value cube ({} bytes) with the per-worker path tapes ({} bytes)", cube, paths),
      saturating_add(cube, paths), 1);
}

Result<double> adjoint_of(const Dual& x) {
  const auto adjoint = JV_TRY(x.adjoint());
  return ad::plain_value(adjoint);
}

// One block of paths [a, b) on the model the set-up built for it.
Result<ChunkResult> run_block(const ExposureInputs& in, const Plan& plan, const MarketModel& model,
                              const LabelledInputs& model_inputs, std::size_t a, std::size_t b) {
  const std::size_t n_sets = plan.names.size();
  const std::size_t n_dates = in.dates.size();
  const std::span<const time::Date> dates = in.dates;

  std::vector<std::vector<AggregatorBundle>> bundles(n_sets);
  ChunkResult out;
  out.paths.resize(n_sets);
  out.aggregator_sums.resize(n_sets);
  const std::vector<double> zeros(n_dates, 0.0);
  out.discounted.assign(n_sets, NpvCube::Profiles{zeros, zeros, zeros});
  for (std::size_t k = 0; k < n_sets; ++k) {
    if (plan.factories[k] == nullptr) continue;
    for (const auto& factory : *plan.factories[k]) {
      bundles[k].push_back(factory->create_aggregator(dates.front(), dates));
    }
    out.aggregator_sums[k].assign(bundles[k].size(), 0.0);
    out.paths[k].reserve(b - a);
  }
  if (in.sensitivities) Tape::set_mark_fwd();

  std::vector<std::vector<Dual>> totals(n_sets, std::vector<Dual>(n_dates));
  // Without sensitivities the claims are summed in plain numbers, the same
  // sums as the values of the sensitivity numbers.
  std::vector<std::vector<double>> plain_totals(in.sensitivities ? 0 : n_sets, std::vector<double>(n_dates));
  std::vector<Dual> deflators(n_dates);
  std::vector<double> plain(n_dates);
  PathResponses rows;  // reused: a path's rows are large
  for (std::size_t p = a; p < b; ++p) {
    if (in.sensitivities) Tape::rewind_to_mark_fwd();
    JV_CHECK(model.generate_path_into(p, rows));
    if (rows.size() != n_dates) utils::abandon("path rows do not match the evaluation dates");
    if (in.sensitivities) {
      for (auto& row : totals) std::fill(row.begin(), row.end(), Dual::constant(0.0));
      for (std::size_t i = 0; i < n_dates; ++i) {
        for (const LiveClaim& live : plan.live[i]) {
          const Dual value = JV_TRY(live.claim->evaluate_dualfwd(dates[i], rows[i]));
          totals[live.netting_set][i] = totals[live.netting_set][i] + value;
        }
      }
    } else {
      for (auto& row : plain_totals) std::fill(row.begin(), row.end(), 0.0);
      for (std::size_t i = 0; i < n_dates; ++i) {
        for (const LiveClaim& live : plan.live[i]) {
          plain_totals[live.netting_set][i] += JV_TRY(live.claim->evaluate_value(dates[i], rows[i]));
        }
      }
      for (std::size_t k = 0; k < n_sets; ++k) {
        for (std::size_t i = 0; i < n_dates; ++i) totals[k][i] = Dual::constant(plain_totals[k][i]);
      }
    }
    // N(0) / N(t) of each date on this path.
    if (in.numeraire_request) {
      for (std::size_t i = 0; i < n_dates; ++i) {
        const auto& row = rows[i];
        if (*in.numeraire_request >= row.size() || !row[*in.numeraire_request].numeraire) {
          return std::unexpected(JVError::evaluation(fmt::format("Missing numeraire at {}", dates[i].to_string())));
        }
        const Dual& today = *rows[0][*in.numeraire_request].numeraire;
        deflators[i] = i == 0 ? Dual::constant(1.0) : Dual(today / *row[*in.numeraire_request].numeraire);
      }
    }
    std::optional<Dual> total;
    for (std::size_t k = 0; k < n_sets; ++k) {
      for (std::size_t i = 0; i < n_dates; ++i) plain[i] = totals[k][i].value();
      out.paths[k].push_back(plain);
      std::vector<Dual> exposures =
          plan.margins[k] != nullptr ? JV_TRY(plan.margins[k]->adjust_path(totals[k], rows)) : totals[k];
      NpvCube::Profiles& discounted = out.discounted[k];
      for (std::size_t i = 0; i < n_dates; ++i) {
        if (in.numeraire_request) exposures[i] = exposures[i] * deflators[i];
        const double v = exposures[i].value();
        if (v > 0.0) discounted.epe[i] += v;
        if (v < 0.0) discounted.ene[i] += v;
        discounted.ee[i] += v;
      }
      for (std::size_t j = 0; j < bundles[k].size(); ++j) {
        const Dual v = bundles[k][j].aggregator->aggregate_path(exposures, dates);
        out.aggregator_sums[k][j] += v.value();
        total = total ? Dual(*total + v) : v;
      }
    }
    if (in.sensitivities && total && total->has_node()) JV_CHECK(total->backward_to_mark());
  }
  if (!in.sensitivities) return out;
  Tape::propagate_mark_to_start_fwd();
  for (const auto& [label, x] : model_inputs) {
    if (x.has_node()) out.sensitivities.emplace_back(label, JV_TRY(adjoint_of(x)));
  }
  for (std::size_t k = 0; k < n_sets; ++k) {
    for (const AggregatorBundle& bundle : bundles[k]) {
      for (const auto& [label, x] : bundle.inputs) {
        if (!x.has_node()) continue;
        out.sensitivities.emplace_back(fmt::format("{}.{}", plan.names[k], label), JV_TRY(adjoint_of(x)));
      }
      for (const auto& [label, x] : bundle.market_inputs) {
        if (x.has_node()) out.sensitivities.emplace_back(label, JV_TRY(adjoint_of(x)));
      }
    }
  }
  return out;
}

}  // namespace

Result<ExposureResult> evaluate_with_margin(const ExposureInputs& in, const XvaModelSetup& setup,
                                            parallel::WorkerPool& pool) {
  if (in.dates.empty()) utils::abandon("exposure evaluation without dates");
  const Plan plan = plan_of(in);
  const std::size_t n_paths = setup.n_paths();
  JV_CHECK(check_budget(in, plan, n_paths, pool.size()));
  auto chunks = JV_TRY(parallel::parallel_blocks(
      pool, n_paths, xva_block_paths, [&](std::size_t, std::size_t a, std::size_t b) -> Result<ChunkResult> {
        if (in.sensitivities) Tape::start_recording_fwd();
        return setup.with_model(in.dates, [&](const MarketModel& model, const LabelledInputs& inputs) {
          return run_block(in, plan, model, inputs, a, b);
        });
      }));
  std::vector<std::vector<std::string>> factory_names;
  for (const FactoryList* list : plan.factories) {
    auto& names = factory_names.emplace_back();
    if (list == nullptr) continue;
    for (const auto& factory : *list) names.emplace_back(factory->name());
  }
  return reduce_chunk_results(std::move(chunks), plan.names, factory_names, in.dates);
}

ExposureResult reduce_chunk_results(std::vector<ChunkResult> chunks, std::span<const std::string> names,
                                    std::span<const std::vector<std::string>> factory_names,
                                    std::span<const time::Date> dates) {
  const std::size_t n_sets = names.size();
  std::vector<std::vector<double>> totals(n_sets);
  for (std::size_t k = 0; k < n_sets; ++k) totals[k].assign(factory_names[k].size(), 0.0);
  std::map<std::string, double> sensitivities;
  ExposureResult result;
  const std::vector<double> zeros(dates.size(), 0.0);
  for (std::size_t k = 0; k < n_sets; ++k) {
    result.cubes.push_back(
        NpvCube{names[k], {dates.begin(), dates.end()}, {}, NpvCube::Profiles{zeros, zeros, zeros}});
  }
  for (ChunkResult& chunk : chunks) {
    for (std::size_t k = 0; k < n_sets && k < chunk.discounted.size(); ++k) {
      NpvCube::Profiles& sums = *result.cubes[k].discounted;
      const NpvCube::Profiles& part = chunk.discounted[k];
      for (std::size_t i = 0; i < zeros.size() && i < part.ee.size(); ++i) {
        sums.epe[i] += part.epe[i];
        sums.ene[i] += part.ene[i];
        sums.ee[i] += part.ee[i];
      }
    }
    for (std::size_t k = 0; k < n_sets && k < chunk.aggregator_sums.size(); ++k) {
      for (std::size_t j = 0; j < totals[k].size() && j < chunk.aggregator_sums[k].size(); ++j) {
        totals[k][j] += chunk.aggregator_sums[k][j];
      }
    }
    for (auto& [label, value] : chunk.sensitivities) sensitivities[std::move(label)] += value;
    for (std::size_t k = 0; k < n_sets && k < chunk.paths.size(); ++k) {
      auto& rows = result.cubes[k].values;
      for (auto& row : chunk.paths[k]) rows.push_back(std::move(row));
    }
  }
  // Means over the paths, by the factor the aggregators divide by.
  for (NpvCube& cube : result.cubes) {
    if (cube.values.empty()) continue;
    const double inv_paths = detail::inverse_paths(cube.values.size());
    for (auto* list : {&cube.discounted->epe, &cube.discounted->ene, &cube.discounted->ee}) {
      for (double& v : *list) v *= inv_paths;
    }
  }
  auto& values = result.xva_values.emplace();
  for (std::size_t k = 0; k < n_sets; ++k) {
    for (std::size_t j = 0; j < totals[k].size(); ++j) values.push_back({names[k], factory_names[k][j], totals[k][j]});
  }
  result.sensitivities.emplace(sensitivities.begin(), sensitivities.end());
  return result;
}

}  // namespace jorvane::xva
