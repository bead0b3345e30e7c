#include "xva/exposure/exposureevaluator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "ad/tape.hpp"
#include "xva/exposure/workingset.hpp"

namespace jorvane::xva {

using ad::Dual;
using core::marketdatahandling::MarketModel;
using core::marketdatahandling::PathResponses;
using utils::JVError;
using utils::Result;

namespace {

using Tape = ad::Tape<ad::Fwd2>;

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
  // A claim is live on the dates strictly before its payment: the number of
  // dates each claim is live on sizes every date's list before it is filled.
  const std::size_t n_dates = in.dates.size();
  std::vector<std::size_t> ending(n_dates + 1, 0);
  std::vector<std::size_t> live_dates;
  for (const auto& [name, claims] : in.claims) {
    for (const ContingentClaim& claim : claims) {
      const auto before = std::ranges::lower_bound(in.dates, claim.payment_date) - in.dates.begin();
      live_dates.push_back(static_cast<std::size_t>(before));
      ++ending[live_dates.back()];
    }
  }
  plan.live.resize(n_dates);
  std::size_t live = 0;
  for (std::size_t i = n_dates; i-- > 0;) {
    live += ending[i + 1];
    plan.live[i].reserve(live);
  }
  std::size_t k = 0;
  std::size_t c = 0;
  for (const auto& [name, claims] : in.claims) {
    for (const ContingentClaim& claim : claims) {
      for (std::size_t i = 0; i < live_dates[c]; ++i) plan.live[i].push_back({k, &claim});
      ++c;
    }
    ++k;
  }
  return plan;
}

// A swept adjoint, which must be a number: the sensitivity of the figures to
// `label` over the block's paths [a, b).
Result<double> adjoint_of(const Dual& x, std::string_view label, std::size_t a, std::size_t b) {
  const auto adjoint = JV_TRY(x.adjoint());
  const double value = ad::plain_value(adjoint);
  if (std::isfinite(value)) return value;
  return std::unexpected(JVError::evaluation(
      fmt::format("The sensitivity of the XVA figures to {} over paths {} to {} is not finite", label, a, b - 1)));
}

// A claim's value on path p at `date`, or the error that says where.
template <class V>
Result<V> checked_value(Result<V> value, const Plan& plan, const LiveClaim& live, time::Date date, std::size_t p) {
  const ContingentClaim& claim = *live.claim;
  const auto where = [&] {
    return fmt::format("trade '{}' in netting set '{}', its payment of {}, at {} on path {}", claim.trade_id,
                       plan.names[live.netting_set], claim.payment_date.to_string(), date.to_string(), p);
  };
  if (!value) return std::unexpected(std::move(value).error().context("valuing " + where()));
  double plain = 0.0;
  if constexpr (std::is_same_v<V, double>) {
    plain = *value;
  } else {
    plain = value->value();
  }
  if (!std::isfinite(plain)) {
    return std::unexpected(JVError::evaluation(fmt::format("The value of {} is not finite", where())));
  }
  return value;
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
  std::vector<Dual> exposures;  // reused across paths
  // Only the aggregators differentiate the deflated exposures; the
  // discounted profiles read their plain values.
  const bool aggregated = std::ranges::any_of(bundles, [](const auto& list) { return !list.empty(); });
  PathResponses rows;  // reused: a path's rows are large
  for (std::size_t p = a; p < b; ++p) {
    if (in.sensitivities) Tape::rewind_to_mark_fwd();
    if (auto generated = model.generate_path_into(p, rows); !generated) {
      return std::unexpected(std::move(generated).error().context(fmt::format("generating XVA path {}", p)));
    }
    if (rows.size() != n_dates) utils::abandon("path rows do not match the evaluation dates");
    if (in.sensitivities) {
      for (auto& row : totals) std::fill(row.begin(), row.end(), Dual::constant(0.0));
      for (std::size_t i = 0; i < n_dates; ++i) {
        for (const LiveClaim& live : plan.live[i]) {
          Dual& total = totals[live.netting_set][i];
          JV_CHECK(checked_value(live.claim->add_dualfwd_onto(total, dates[i], rows[i]), plan, live, dates[i], p));
        }
      }
    } else {
      for (auto& row : plain_totals) std::fill(row.begin(), row.end(), 0.0);
      for (std::size_t i = 0; i < n_dates; ++i) {
        for (const LiveClaim& live : plan.live[i]) {
          plain_totals[live.netting_set][i] +=
              JV_TRY(checked_value(live.claim->evaluate_value(dates[i], rows[i]), plan, live, dates[i], p));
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
        const Dual& then = *row[*in.numeraire_request].numeraire;
        if (i == 0) {
          deflators[i] = Dual::constant(1.0);
        } else {
          deflators[i] = aggregated ? Dual(today / then) : Dual::constant(today.value() / then.value());
        }
      }
    }
    std::optional<Dual> total;
    for (std::size_t k = 0; k < n_sets; ++k) {
      for (std::size_t i = 0; i < n_dates; ++i) plain[i] = totals[k][i].value();
      out.paths[k].push_back(plain);
      exposures.assign(totals[k].begin(), totals[k].end());
      if (plan.margins[k] != nullptr) {
        auto margined = plan.margins[k]->adjust_path(totals[k], rows, dates);
        if (!margined) {
          return std::unexpected(std::move(margined).error().context(
              fmt::format("netting set '{}' on path {}", plan.names[k], p)));
        }
        exposures = std::move(*margined);
      }
      NpvCube::Profiles& discounted = out.discounted[k];
      const bool taped = !bundles[k].empty();
      for (std::size_t i = 0; i < n_dates; ++i) {
        double v = exposures[i].value();
        if (in.numeraire_request && taped) {
          exposures[i] = exposures[i] * deflators[i];
          v = exposures[i].value();
        } else if (in.numeraire_request) {
          v *= deflators[i].value();
        }
        // A floor would hide it: max(NaN, 0) is 0.
        if (!std::isfinite(v)) {
          return std::unexpected(JVError::evaluation(fmt::format(
              "The exposure of netting set '{}' at {} on path {} is not finite", plan.names[k], dates[i].to_string(),
              p)));
        }
        if (v > 0.0) discounted.epe[i] += v;
        if (v < 0.0) discounted.ene[i] += v;
        discounted.ee[i] += v;
      }
      for (std::size_t j = 0; j < bundles[k].size(); ++j) {
        const Dual v = bundles[k][j].aggregator->aggregate_path(exposures, dates);
        if (!std::isfinite(v.value())) {
          return std::unexpected(JVError::evaluation(fmt::format("The {} of netting set '{}' on path {} is not finite",
                                                                 bundles[k][j].aggregator->name(), plan.names[k], p)));
        }
        out.aggregator_sums[k][j] += v.value();
        total = total ? Dual(*total + v) : v;
      }
    }
    if (in.sensitivities && total && total->has_node()) JV_CHECK(total->backward_to_mark());
  }
  if (!in.sensitivities) return out;
  Tape::propagate_mark_to_start_fwd();
  for (const auto& [label, x] : model_inputs) {
    if (x.has_node()) out.sensitivities.emplace_back(label, JV_TRY(adjoint_of(x, label, a, b)));
  }
  for (std::size_t k = 0; k < n_sets; ++k) {
    for (const AggregatorBundle& bundle : bundles[k]) {
      for (const auto& [label, x] : bundle.inputs) {
        if (!x.has_node()) continue;
        std::string named = fmt::format("{}.{}", plan.names[k], label);
        const double adjoint = JV_TRY(adjoint_of(x, named, a, b));
        out.sensitivities.emplace_back(std::move(named), adjoint);
      }
      for (const auto& [label, x] : bundle.market_inputs) {
        if (x.has_node()) out.sensitivities.emplace_back(label, JV_TRY(adjoint_of(x, label, a, b)));
      }
    }
  }
  return out;
}

// Sums of finite path values may still overflow: every figure, profile and
// sensitivity of the merged result must be a number.
Result<void> check_figures(const ExposureResult& result) {
  for (const XvaValue& v : *result.xva_values) {
    if (!std::isfinite(v.value)) {
      return std::unexpected(
          JVError::evaluation(fmt::format("The {} of netting set '{}' is not finite", v.measure, v.netting_set)));
    }
  }
  for (const NpvCube& cube : result.cubes) {
    const NpvCube::Profiles& p = *cube.discounted;
    for (std::size_t i = 0; i < cube.dates.size(); ++i) {
      if (std::isfinite(p.epe[i]) && std::isfinite(p.ene[i]) && std::isfinite(p.ee[i])) continue;
      return std::unexpected(
          JVError::evaluation(fmt::format("The discounted exposure of netting set '{}' at {} is not finite",
                                          cube.netting_set, cube.dates[i].to_string())));
    }
  }
  for (const auto& [label, value] : *result.sensitivities) {
    if (!std::isfinite(value)) {
      return std::unexpected(
          JVError::evaluation(fmt::format("The sensitivity of the XVA figures to {} is not finite", label)));
    }
  }
  return {};
}

}  // namespace

Result<ExposureResult> evaluate_with_margin(const ExposureInputs& in, const XvaModelSetup& setup,
                                            parallel::WorkerPool& pool) {
  if (in.dates.empty()) utils::abandon("exposure evaluation without dates");
  JV_CHECK(check_working_set(xva_working_set(in, setup, pool.size())));
  const Plan plan = plan_of(in);
  const std::size_t n_paths = setup.n_paths();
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
  ExposureResult result = reduce_chunk_results(std::move(chunks), plan.names, factory_names, in.dates);
  JV_CHECK(check_figures(result));
  return result;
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
