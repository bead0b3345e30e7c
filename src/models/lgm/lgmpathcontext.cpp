#include "models/lgm/lgmpathcontext.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ad/tape.hpp"
#include "models/lgm/lgmdraws.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "utils/budget.hpp"

namespace jorvane::models::lgm {

using ad::Dual;
using core::marketdatahandling::PathResponses;
using core::marketdatahandling::SimulationRequest;
using core::marketdatahandling::SimulationResponse;
using currencies::Currency;
using indices::MarketIndex;
using time::Date;
using utils::JVError;
using utils::Result;

namespace {

constexpr double kNoStep = 1e-14;

std::uint64_t saturating_dimension(std::uint64_t step, std::uint64_t n, std::uint64_t i) {
  std::uint64_t product = 0;
  std::uint64_t sum = 0;
  if (__builtin_mul_overflow(step, n, &product) || __builtin_add_overflow(product, i, &sum)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return sum;
}

// The rate model and factor position that answer a request's index.
struct RateSource {
  const LgmRateModel<Dual>* model = nullptr;
  std::size_t position = 0;
};

}  // namespace

Result<PathResponses> LgmPathContext::generate_path(std::uint32_t sample, std::uint64_t block, double sign) const {
  PathResponses result;
  JV_CHECK(generate_path(sample, block, sign, result));
  return result;
}

Result<void> LgmPathContext::generate_path(std::uint32_t sample, std::uint64_t block, double sign,
                                           PathResponses& result) const {
  const LgmMarketModel& m = *model_;
  const std::span<const Date> dates = m.evaluation_dates();
  const std::span<const SimulationRequest> requests = m.requests();
  const std::vector<double>& times = m.times();
  const std::size_t n_dates = dates.size();
  if (times.size() != n_dates + 1) utils::abandon("LgmPathContext: the path layout was not rebuilt");
  const std::size_t n = m.n_factors();
  const std::size_t r = m.rate_indices().size();
  const std::size_t f = m.fx_currencies().size();
  const std::size_t e = m.equity_names().size();
  const LgmRateModel<Dual>* base = m.rate_model(m.base_index());
  if (base == nullptr) utils::abandon("LgmPathContext: no rate model for the base index");

  std::size_t n_responses = 0;
  for (std::size_t k = 0; k < n_dates; ++k) n_responses += m.request_layout(k).size();
  JV_CHECK(utils::check_memory("The responses of one LGM path", n_responses, sizeof(SimulationResponse)));

  const auto position_of = [&](const MarketIndex& index) -> std::optional<std::size_t> {
    const auto& list = m.rate_indices();
    const auto it = std::find(list.begin(), list.end(), index);
    if (it == list.end()) return std::nullopt;
    return static_cast<std::size_t>(it - list.begin());
  };
  const auto source_of = [&](const MarketIndex& index) {
    return RateSource{m.rate_model(index), position_of(m.factor_index(index)).value_or(0)};
  };

  // Each FX factor's rate model and position; a missing one fails only when
  // a step moves the factors.
  std::vector<const LgmFxModel<Dual>*> fx_models(f);
  std::vector<Result<RateSource>> fx_sources;
  fx_sources.reserve(f);
  for (std::size_t i = 0; i < f; ++i) {
    const Currency c = m.fx_currencies()[i];
    fx_models[i] = &m.fx_models_.at(c);
    const auto index = m.currency_indices_.find(c);
    if (index == m.currency_indices_.end()) {
      fx_sources.emplace_back(std::unexpected(JVError::not_found(fmt::format("Rate index for currency {}", c))));
      continue;
    }
    const auto j = position_of(index->second);
    if (!j) {
      fx_sources.emplace_back(std::unexpected(JVError::not_found(fmt::format("Rate position for {}", index->second))));
      continue;
    }
    fx_sources.emplace_back(RateSource{m.rate_model(index->second), *j});
    if (fx_sources.back()->model == nullptr) utils::abandon("LgmPathContext: no rate model for an FX factor");
  }
  std::vector<const LgmEquityModel<Dual>*> equity_models(e);
  for (std::size_t i = 0; i < e; ++i) equity_models[i] = &m.equity_models_.at(m.equity_names()[i]);

  std::vector<Dual> x(r, Dual::constant(0.0));
  std::vector<Dual> fx(f);
  for (std::size_t i = 0; i < f; ++i) fx[i] = fx_models[i]->spot();
  std::vector<Dual> equity(e);
  for (std::size_t i = 0; i < e; ++i) equity[i] = equity_models[i]->spot();
  std::vector<std::vector<Dual>> fx_at(n_dates);
  std::vector<std::vector<Dual>> equity_at(n_dates);

  const math::Matrix& l = m.cholesky();
  const math::Matrix& rho = m.correlation();
  std::vector<double> z(n);
  std::vector<double> dw(n);
  const Dual no_drift = Dual::constant(0.0);

  // One unit of `c` in the base currency as it stands now.
  const auto fx_value = [&](Currency c) -> Result<Dual> {
    if (c == m.base_currency()) return Dual::constant(1.0);
    const auto& list = m.fx_currencies();
    const auto it = std::find(list.begin(), list.end(), c);
    if (it == list.end()) return std::unexpected(JVError::not_found(fmt::format("FX rate for {} is not simulated", c)));
    return fx[static_cast<std::size_t>(it - list.begin())];
  };

  // The rate models' quantities on the grid: those kept with the layout
  // when the tape does not record, else this path's own.
  using RateGrid = LgmMarketModel::RateGrid;
  std::optional<std::vector<RateGrid>> own_grids;
  const bool keep = m.kept_rate_grids() && !ad::TapeHolder<ad::Fwd2>::recording();
  const std::vector<RateGrid>& grids = keep ? *m.kept_rate_grids() : own_grids.emplace(m.rate_grids());
  const auto grid_of = [&](const LgmRateModel<Dual>* model) -> const RateGrid* {
    for (const RateGrid& g : grids) {
      if (g.model == model) return &g;
    }
    return nullptr;
  };
  // A component may point at a rate model the market model does not store.
  const auto model_time = [&](const LgmRateModel<Dual>* model, std::size_t j) {
    const RateGrid* g = grid_of(model);
    return g != nullptr ? g->at[j] : model->model_time(times[j]);
  };
  const RateGrid& base_grid = *grid_of(base);

  std::vector<std::pair<const LgmRateModel<Dual>*, std::optional<LgmRateModel<Dual>::BondTime>>> bond_times;
  result.resize(n_dates);
  for (std::size_t k = 0; k < n_dates; ++k) {
    const double t_k = times[k];
    const double dt = times[k + 1] - t_k;
    // Drawn on every step, so that a factor's dimensions never depend on
    // earlier steps.
    for (std::size_t i = 0; i < n; ++i) {
      z[i] = sobol_normal(sample, saturating_dimension(k, n, i), block, m.seed(), sign);
    }
    const double root_dt = dt > 0.0 ? std::sqrt(dt) : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      double sum = 0.0;
      const std::size_t last = std::min({i + 1, l[i].size(), n});
      for (std::size_t j = 0; j < last; ++j) sum += l[i][j] * z[j];
      dw[i] = root_dt * sum;
    }
    if (dt > kNoStep) {
      x[0] = base->evolve_factor_with_variance(x[0], no_drift, base_grid.increments[k], dt, dw[0]);
      for (std::size_t i = 0; i < f; ++i) {
        const RateSource source = JV_TRY(fx_sources[i]);
        const RateGrid& source_grid = *grid_of(source.model);
        const double fx_vol = ad::value(fx_models[i]->fx_vol());
        const Dual gamma = source.model->gamma_under_domestic_measure(
            source_grid.at[k], base_grid.at[k], fx_vol, rho[source.position][r + i], rho[source.position][0]);
        x[source.position] = source.model->evolve_factor_with_variance(x[source.position], gamma,
                                                                       source_grid.increments[k], dt,
                                                                       dw[source.position]);
        fx[i] = JV_TRY(fx_models[i]->evolve_fx_spot_log_euler(fx[i], x[0], x[source.position],
                                                              model_time(&fx_models[i]->domestic(), k),
                                                              model_time(&fx_models[i]->foreign(), k), dt, dw[r + i]));
      }
      for (std::size_t i = 0; i < e; ++i) {
        equity[i] = JV_TRY(equity_models[i]->evolve_spot_log_euler(
            equity[i], x[0], model_time(&equity_models[i]->rate_model(), k), dt, dw[r + f + i]));
      }
    }
    fx_at[k] = fx;
    equity_at[k] = equity;

    const Date d = dates[k];
    const double t = times[k + 1];
    const std::span<const std::size_t> layout = m.request_layout(k);
    std::vector<SimulationResponse>& answers = result[k];
    answers.assign(layout.size(), SimulationResponse{});
    std::optional<Dual> numeraire;
    // The bond times of the date, per rate model, worked out on first use;
    // a failed one is left to the bond itself to report.
    bond_times.clear();
    const auto bond_time = [&](const LgmRateModel<Dual>* model) -> const LgmRateModel<Dual>::BondTime* {
      for (const auto& [owner, at] : bond_times) {
        if (owner == model) return at ? &*at : nullptr;
      }
      auto at = model->bond_time(model_time(model, k + 1));
      bond_times.emplace_back(model, at ? std::optional(std::move(*at)) : std::nullopt);
      return bond_times.back().second ? &*bond_times.back().second : nullptr;
    };
    for (std::size_t a = 0; a < layout.size(); ++a) {
      const SimulationRequest& request = requests[layout[a]];
      if (request.request_date && *request.request_date <= d) continue;  // expired: left empty
      SimulationResponse& answer = answers[a];
      if (request.forward_rate) {
        const RateSource source = source_of(request.forward_rate->index);
        if (source.model != nullptr) {
          answer.forward_rate = JV_TRY(
              m.forward_rate(*source.model, x[source.position], t, *request.forward_rate, bond_time(source.model)));
        }
      }
      if (request.fx) {
        const Dual value = JV_TRY(fx_value(request.fx->base));
        const std::optional<Currency> quote = request.fx->quote;
        if (!quote || *quote == m.base_currency()) {
          answer.fx = value;
        } else if (*quote == request.fx->base) {
          answer.fx = Dual::constant(1.0);
        } else {
          const Dual in_quote = JV_TRY(fx_value(*quote));
          answer.fx = Dual(value / in_quote);
        }
      }
      if (request.discount) {
        const RateSource source = source_of(request.discount->index);
        if (source.model != nullptr) {
          const double big_t = m.year_fraction(request.discount->date);
          if (big_t > t) {
            // A curve that fails leaves the part absent.
            const auto* at = bond_time(source.model);
            auto p = at != nullptr ? source.model->P_discount(x[source.position], *at, big_t)
                                   : utils::Result<Dual>(std::unexpected(JVError::not_found("no bond time")));
            if (p) answer.discount = std::move(*p);
          } else {
            answer.discount = Dual::constant(1.0);
          }
        }
      }
      if (!numeraire) {
        // The base model's bond time serves its bonds too; a failed one
        // reports its error here.
        const auto* at = bond_time(base);
        if (at == nullptr) return std::unexpected(base->bond_time(base_grid.at[k + 1]).error());
        numeraire = base->numeraire(x[0], *at);
      }
      answer.numeraire = *numeraire;
    }
  }

  // Spots read the date of their observation, known only once every date
  // has been drawn.
  for (std::size_t k = 0; k < n_dates; ++k) {
    const std::span<const std::size_t> layout = m.request_layout(k);
    for (std::size_t a = 0; a < layout.size(); ++a) {
      const SimulationRequest& request = requests[layout[a]];
      if (!request.spot || (request.request_date && *request.request_date <= dates[k])) continue;
      std::size_t h = k;
      for (std::size_t j = n_dates; j-- > 0;) {
        if (dates[j] <= request.spot->date) {
          h = j;
          break;
        }
      }
      const MarketIndex& index = request.spot->index;
      if (const auto c = m.spot_currencies_.find(index); c != m.spot_currencies_.end()) {
        const auto& list = m.fx_currencies();
        if (const auto it = std::find(list.begin(), list.end(), c->second); it != list.end()) {
          result[k][a].spot = fx_at[h][static_cast<std::size_t>(it - list.begin())];
        }
      } else if (index.kind() == MarketIndex::Kind::Equity) {
        const auto& list = m.equity_names();
        if (const auto it = std::find(list.begin(), list.end(), index.text()); it != list.end()) {
          result[k][a].spot = equity_at[h][static_cast<std::size_t>(it - list.begin())];
        }
      }
    }
  }
  return {};
}

}  // namespace jorvane::models::lgm
