#include "models/lgm/lgmpathcontext.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ad/tape.hpp"
#include "models/lgm/detail/finiteness.hpp"
#include "models/lgm/lgmdraws.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "utils/budget.hpp"
#include "utils/saturating.hpp"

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
  return utils::saturating_add(utils::saturating_mul(step, n), i);
}

// The rate model and factor position that answer a request's index.
struct RateSource {
  const LgmRateModel<Dual>* model = nullptr;
  std::size_t position = 0;
};

template <ad::Scalar S>
using ModelTime = typename LgmRateModel<S>::ModelTime;
template <ad::Scalar S>
using BondTime = typename LgmRateModel<S>::BondTime;
template <ad::Scalar S>
using RateGrid = LgmMarketModel::RateGridOf<S>;
using PlainRequest = LgmMarketModel::PlainRequest;

// The road of plain numbers: the components' numbers are read as values,
// and what the sensitivity road works out from the rate models and curves
// at the grid's and the requests' times is read from the plain layout;
// each step is the same formula on the same values, so the answers come
// out the same.
template <class S>
constexpr bool kPlain = std::is_same_v<S, double>;

template <ad::Scalar S>
S on_road(const Dual& x) {
  if constexpr (kPlain<S>) {
    return x.value();
  } else {
    return x;
  }
}

// An answer as the responses hold it.
Dual as_answer(const Dual& x) { return x; }
Dual as_answer(double x) { return Dual::constant(x); }

// `what` (the model, then the quantity) at `date`, or the error that says
// it cannot be represented.
template <ad::Scalar S, class What>
Result<void> check_finite(const S& x, const What& what, Date date) {
  const detail::Finiteness f = detail::finiteness(x);
  if (f == detail::Finiteness::Finite) [[likely]] {
    return {};
  }
  return std::unexpected(
      JVError::evaluation(fmt::format("{} at {} {}", what(), date.to_string(), detail::finiteness_text(f))));
}

using PlainCurve = LgmMarketModel::PlainCurve;

// The bond time at grid point j.
template <ad::Scalar S>
Result<BondTime<S>> bond_time_of(const LgmRateModel<Dual>& model, const ModelTime<S>& at, const PlainCurve* curve,
                                 std::size_t j) {
  if constexpr (kPlain<S>) {
    return LgmRateModel<double>::bond_time_from(at, JV_TRY(curve->at[j]));
  } else {
    return model.bond_time(at);
  }
}

template <ad::Scalar S>
Result<S> discount_of(const LgmRateModel<Dual>& model, const S& x, const BondTime<S>& at, double big_t,
                      const PlainRequest& plain) {
  if constexpr (kPlain<S>) {
    return LgmRateModel<double>::P_discount_from(x, at, JV_TRY(plain.bond_p), plain.bond_h);
  } else {
    return model.P_discount(x, at, big_t);
  }
}

// The forward at t (`now`, grid point j) as LgmMarketModel::forward_rate
// answers it.
template <ad::Scalar S>
Result<S> forward_of(const LgmMarketModel& m, const LgmRateModel<Dual>& model, const S& x, const ModelTime<S>& now,
                     const core::marketdatahandling::ForwardRateRequest& request, const BondTime<S>* at,
                     const PlainCurve* curve, std::size_t j, const PlainRequest& plain) {
  if constexpr (kPlain<S>) {
    if (plain.instantaneous) {
      return LgmRateModel<double>::instantaneous_forward_from(x, JV_TRY(plain.p_start), plain.h_prime_start,
                                                              plain.h_start, now.zeta);
    }
    std::optional<BondTime<S>> own;
    if (at == nullptr) at = &own.emplace(JV_TRY(bond_time_of<S>(model, now, curve, j)));
    const double start = LgmRateModel<double>::P_discount_from(x, *at, JV_TRY(plain.p_start), plain.h_start);
    const double end = LgmRateModel<double>::P_discount_from(x, *at, JV_TRY(plain.p_end), plain.h_end);
    return LgmRateModel<double>::simple_forward(start, end, plain.accrual);
  } else {
    return m.forward_rate(model, x, now, request, at);
  }
}

// Over step k.
Result<double> short_rate_integral_of(const PlainCurve& curve, double x, const ModelTime<double>& at, std::size_t k,
                                      double dt) {
  return LgmRateModel<double>::short_rate_integral_from(x, at, JV_TRY(curve.at[k]), JV_TRY(curve.step_end[k]), dt);
}

// The FX spot over step k.
template <ad::Scalar S>
Result<S> fx_step(const LgmFxModel<Dual>& fx, const S& spot, const S& x_d, const S& x_f, const ModelTime<S>& domestic_at,
                  const ModelTime<S>& foreign_at, const PlainCurve* domestic, const PlainCurve* foreign,
                  std::size_t k, double dt, double dw) {
  if constexpr (kPlain<S>) {
    const double domestic_rate = JV_TRY(short_rate_integral_of(*domestic, x_d, domestic_at, k, dt));
    const double foreign_rate = JV_TRY(short_rate_integral_of(*foreign, x_f, foreign_at, k, dt));
    return LgmFxModel<double>::evolve_fx_spot_from(spot, domestic_rate, foreign_rate, fx.rho().value(),
                                                   fx.fx_vol().value(), domestic_at, dt, dw);
  } else {
    return fx.evolve_fx_spot_log_euler(spot, x_d, x_f, domestic_at, foreign_at, dt, dw);
  }
}

template <ad::Scalar S>
Result<S> equity_step(const LgmEquityModel<Dual>& equity, const S& spot, const S& x, const ModelTime<S>& at,
                      const PlainCurve* curve, std::size_t k, double dt, double dw) {
  if constexpr (kPlain<S>) {
    const double rate = JV_TRY(short_rate_integral_of(*curve, x, at, k, dt));
    return LgmEquityModel<double>::evolve_spot_from(spot, rate, equity.rho().value(), equity.vol().value(),
                                                    equity.dividend_yield().value(), at, dt, dw);
  } else {
    return equity.evolve_spot_log_euler(spot, x, at, dt, dw);
  }
}

}  // namespace

Result<PathResponses> LgmPathContext::generate_path(std::uint32_t sample, std::uint64_t block, double sign) const {
  PathResponses result;
  JV_CHECK(generate_path(sample, block, sign, result));
  return result;
}

Result<void> LgmPathContext::generate_path(std::uint32_t sample, std::uint64_t block, double sign,
                                           PathResponses& result) const {
  const LgmMarketModel& m = *model_;
  // The rate models' quantities on the grid: those kept with the layout
  // when the tape does not record, else this path's own.
  if (!ad::TapeHolder<ad::Fwd2>::recording()) {
    if (m.plain_layout()) return draw<double>(m.plain_layout()->grids, sample, block, sign, result);
    if (m.kept_rate_grids()) return draw<Dual>(*m.kept_rate_grids(), sample, block, sign, result);
  }
  return draw<Dual>(m.rate_grids(), sample, block, sign, result);
}

template <ad::Scalar S>
Result<void> LgmPathContext::draw(const std::vector<LgmMarketModel::RateGridOf<S>>& grids, std::uint32_t sample,
                                  std::uint64_t block, double sign, PathResponses& result) const {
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
  // The plain road's requests; the sensitivity road works them out.
  std::span<const PlainRequest> plain_requests;
  if constexpr (kPlain<S>) plain_requests = m.plain_layout()->requests;
  const PlainRequest no_plain_request;
  const auto plain_request = [&](std::size_t i) -> const PlainRequest& {
    return kPlain<S> ? plain_requests[i] : no_plain_request;
  };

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

  std::vector<S> x(r, ad::constant_of<S>(0.0));
  std::vector<S> fx(f);
  for (std::size_t i = 0; i < f; ++i) fx[i] = on_road<S>(fx_models[i]->spot());
  std::vector<S> equity(e);
  for (std::size_t i = 0; i < e; ++i) equity[i] = on_road<S>(equity_models[i]->spot());
  // The spots of every date, date by date.
  std::vector<S> fx_at(n_dates * f);
  std::vector<S> equity_at(n_dates * e);

  const math::Matrix& l = m.cholesky();
  const math::Matrix& rho = m.correlation();
  std::vector<double> z(n);
  std::vector<double> dw(n);
  const S no_drift = ad::constant_of<S>(0.0);

  // One unit of `c` in the base currency as it stands now.
  const auto fx_value = [&](Currency c) -> Result<S> {
    if (c == m.base_currency()) return ad::constant_of<S>(1.0);
    const auto& list = m.fx_currencies();
    const auto it = std::find(list.begin(), list.end(), c);
    if (it == list.end()) return std::unexpected(JVError::not_found(fmt::format("FX rate for {} is not simulated", c)));
    return fx[static_cast<std::size_t>(it - list.begin())];
  };

  const auto grid_of = [&](const LgmRateModel<Dual>* model) -> const RateGrid<S>* {
    for (const RateGrid<S>& g : grids) {
      if (g.model == model) return &g;
    }
    return nullptr;
  };
  // A component may point at a rate model the market model does not store;
  // the plain layout is kept only when none does.
  using ModelTimeRead = std::conditional_t<kPlain<S>, const ModelTime<S>&, ModelTime<S>>;
  const auto model_time = [&](const LgmRateModel<Dual>* model, std::size_t j) -> ModelTimeRead {
    const RateGrid<S>* g = grid_of(model);
    if (g != nullptr) return g->at[j];
    if constexpr (kPlain<S>) {
      utils::abandon("LgmPathContext: a plain layout without a component's rate model");
    } else {
      return model->model_time(times[j]);
    }
  };
  const RateGrid<S>& base_grid = *grid_of(base);
  // A stored model's quantities at grid point j, and on the step to it,
  // must be numbers before a path reads them.
  const auto representable = [&](const LgmRateModel<Dual>* model, std::size_t j) -> Result<void> {
    const RateGrid<S>* g = grid_of(model);
    if (g == nullptr || j < g->finite_to) [[likely]] {
      return {};
    }
    return std::unexpected(JVError::evaluation(
        fmt::format("LGM model of {}: {} at {} {}", *g->index, g->unrepresentable,
                    (j == 0 ? m.reference_date() : dates[j - 1]).to_string(),
                    detail::finiteness_text(g->sensitivity ? detail::Finiteness::Sensitivity
                                                           : detail::Finiteness::Value))));
  };
  // The model of each factor, whose shifted state the factor carries.
  std::vector<const LgmRateModel<Dual>*> factor_models(r);
  for (std::size_t j = 0; j < r; ++j) {
    factor_models[j] = m.rate_model(m.rate_indices()[j]);
    if (factor_models[j] == nullptr) utils::abandon("LgmPathContext: no rate model for a rate factor");
  }
  // The state of `model` at grid point j from the factor at `position`:
  // the factor's own, or, read by another model, moved from the factor's
  // horizon shift to the model's.
  const auto state_of = [&](const LgmRateModel<Dual>* model, std::size_t position, std::size_t j) -> S {
    const LgmRateModel<Dual>* factor = factor_models[position];
    if (model == factor) return x[position];
    return S(x[position] + (model_time(model, j).state_shift - model_time(factor, j).state_shift));
  };
  // The curve of a grid's model on the plain road; none on the other.
  const auto curve_of = [&](const LgmRateModel<Dual>* model) -> const PlainCurve* {
    if constexpr (kPlain<S>) {
      return &m.plain_layout()->curves[static_cast<std::size_t>(grid_of(model) - grids.data())];
    } else {
      return nullptr;
    }
  };

  std::vector<std::pair<const LgmRateModel<Dual>*, std::optional<BondTime<S>>>> bond_times;
  SobolNormals normals(sample, block, m.seed(), sign);
  result.resize(n_dates);
  for (std::size_t k = 0; k < n_dates; ++k) {
    const double t_k = times[k];
    const double dt = times[k + 1] - t_k;
    // Drawn on every step, so that a factor's dimensions never depend on
    // earlier steps.
    for (std::size_t i = 0; i < n; ++i) {
      z[i] = normals(saturating_dimension(k, n, i));
    }
    const double root_dt = dt > 0.0 ? std::sqrt(dt) : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      double sum = 0.0;
      const std::size_t last = std::min({i + 1, l[i].size(), n});
      for (std::size_t j = 0; j < last; ++j) sum += l[i][j] * z[j];
      dw[i] = root_dt * sum;
    }
    if (dt > kNoStep) {
      JV_CHECK(representable(base, k + 1));
      x[0] = LgmRateModel<S>::evolve_factor_with_variance(x[0], no_drift, base_grid.increments[k], dt, dw[0]);
      for (std::size_t i = 0; i < f; ++i) {
        const RateSource source = JV_TRY(fx_sources[i]);
        JV_CHECK(representable(source.model, k + 1));
        const RateGrid<S>& source_grid = *grid_of(source.model);
        const double fx_vol = ad::value(fx_models[i]->fx_vol());
        const S gamma = LgmRateModel<S>::gamma_under_domestic_measure(
            source_grid.at[k], base_grid.at[k], fx_vol, rho[source.position][r + i], rho[source.position][0]);
        x[source.position] = LgmRateModel<S>::evolve_factor_with_variance(x[source.position], gamma,
                                                                          source_grid.increments[k], dt,
                                                                          dw[source.position]);
        const LgmRateModel<Dual>* domestic = &fx_models[i]->domestic();
        const LgmRateModel<Dual>* foreign = &fx_models[i]->foreign();
        JV_CHECK(representable(domestic, k + 1));
        JV_CHECK(representable(foreign, k + 1));
        fx[i] = JV_TRY(fx_step<S>(*fx_models[i], fx[i], state_of(domestic, 0, k),
                                  state_of(foreign, source.position, k), model_time(domestic, k),
                                  model_time(foreign, k), curve_of(domestic), curve_of(foreign), k, dt, dw[r + i]));
        JV_CHECK(check_finite(
            fx[i], [&] { return fmt::format("LGM FX model of {}: the FX rate", m.fx_currencies()[i]); }, dates[k]));
      }
      for (std::size_t i = 0; i < e; ++i) {
        const LgmRateModel<Dual>* rate_model = &equity_models[i]->rate_model();
        JV_CHECK(representable(rate_model, k + 1));
        equity[i] = JV_TRY(equity_step<S>(*equity_models[i], equity[i], state_of(rate_model, 0, k),
                                          model_time(rate_model, k), curve_of(rate_model), k, dt, dw[r + f + i]));
        JV_CHECK(check_finite(
            equity[i], [&] { return fmt::format("LGM equity model of {}: the spot", m.equity_names()[i]); }, dates[k]));
      }
    }
    std::copy(fx.begin(), fx.end(), fx_at.begin() + static_cast<std::ptrdiff_t>(k * f));
    std::copy(equity.begin(), equity.end(), equity_at.begin() + static_cast<std::ptrdiff_t>(k * e));

    const Date d = dates[k];
    const double t = times[k + 1];
    const std::span<const std::size_t> layout = m.request_layout(k);
    std::vector<SimulationResponse>& answers = result[k];
    answers.assign(layout.size(), SimulationResponse{});
    std::optional<S> numeraire;
    // The bond times of the date, per rate model, worked out on first use;
    // a failed one is left to the bond itself to report.
    bond_times.clear();
    const auto bond_time = [&](const LgmRateModel<Dual>* model) -> const BondTime<S>* {
      for (const auto& [owner, at] : bond_times) {
        if (owner == model) return at ? &*at : nullptr;
      }
      auto at = bond_time_of<S>(*model, model_time(model, k + 1), curve_of(model), k + 1);
      bond_times.emplace_back(model, at ? std::optional(std::move(*at)) : std::nullopt);
      return bond_times.back().second ? &*bond_times.back().second : nullptr;
    };
    for (std::size_t a = 0; a < layout.size(); ++a) {
      const SimulationRequest& request = requests[layout[a]];
      if (request.request_date && *request.request_date <= d) continue;  // expired: left empty
      SimulationResponse& answer = answers[a];
      const PlainRequest& plain = plain_request(layout[a]);
      if (request.forward_rate) {
        const RateSource source = kPlain<S> ? RateSource{plain.forward_model, plain.forward_position}
                                            : source_of(request.forward_rate->index);
        if (source.model != nullptr) {
          JV_CHECK(representable(source.model, k + 1));
          const S forward = JV_TRY(forward_of<S>(m, *source.model, state_of(source.model, source.position, k + 1),
                                                 model_time(source.model, k + 1), *request.forward_rate,
                                                 bond_time(source.model), curve_of(source.model), k + 1, plain));
          JV_CHECK(check_finite(
              forward,
              [&] {
                return fmt::format("LGM model of {}: the forward rate from {} to {}", request.forward_rate->index,
                                   request.forward_rate->start_date().to_string(),
                                   request.forward_rate->end_date().to_string());
              },
              d));
          answer.forward_rate = as_answer(forward);
        }
      }
      if (request.fx) {
        const S value = JV_TRY(fx_value(request.fx->base));
        const std::optional<Currency> quote = request.fx->quote;
        if (!quote || *quote == m.base_currency()) {
          answer.fx = as_answer(value);
        } else if (*quote == request.fx->base) {
          answer.fx = Dual::constant(1.0);
        } else {
          const S in_quote = JV_TRY(fx_value(*quote));
          answer.fx = as_answer(S(value / in_quote));
        }
      }
      if (request.discount) {
        const RateSource source = kPlain<S> ? RateSource{plain.discount_model, plain.discount_position}
                                            : source_of(request.discount->index);
        if (source.model != nullptr) {
          const double big_t = kPlain<S> ? plain.bond_time : m.year_fraction(request.discount->date);
          if (big_t > t) {
            JV_CHECK(representable(source.model, k + 1));
            // A curve that fails leaves the part absent.
            const auto* at = bond_time(source.model);
            auto p = at != nullptr ? discount_of<S>(*source.model, state_of(source.model, source.position, k + 1),
                                                    *at, big_t, plain)
                                   : utils::Result<S>(std::unexpected(JVError::not_found("no bond time")));
            if (p) {
              JV_CHECK(check_finite(
                  *p,
                  [&] {
                    return fmt::format("LGM model of {}: the discount factor to {}", request.discount->index,
                                       request.discount->date.to_string());
                  },
                  d));
              answer.discount = as_answer(*p);
            }
          } else {
            answer.discount = Dual::constant(1.0);
          }
        }
      }
      if (!numeraire) {
        JV_CHECK(representable(base, k + 1));
        // The base model's bond time serves its bonds too; a failed one
        // reports its error here.
        const auto* at = bond_time(base);
        if (at == nullptr) {
          return std::unexpected(bond_time_of<S>(*base, base_grid.at[k + 1], curve_of(base), k + 1).error());
        }
        numeraire = LgmRateModel<S>::numeraire(x[0], *at);
        JV_CHECK(check_finite(
            *numeraire, [&] { return fmt::format("LGM model of {}: the numeraire", m.base_index()); }, d));
      }
      answer.numeraire = as_answer(*numeraire);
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
          result[k][a].spot = as_answer(fx_at[h * f + static_cast<std::size_t>(it - list.begin())]);
        }
      } else if (index.kind() == MarketIndex::Kind::Equity) {
        const auto& list = m.equity_names();
        if (const auto it = std::find(list.begin(), list.end(), index.text()); it != list.end()) {
          result[k][a].spot = as_answer(equity_at[h * e + static_cast<std::size_t>(it - list.begin())]);
        }
      }
    }
  }
  return {};
}

template Result<void> LgmPathContext::draw<double>(const std::vector<LgmMarketModel::RateGridOf<double>>&,
                                                   std::uint32_t, std::uint64_t, double, PathResponses&) const;
template Result<void> LgmPathContext::draw<Dual>(const std::vector<LgmMarketModel::RateGridOf<Dual>>&, std::uint32_t,
                                                 std::uint64_t, double, PathResponses&) const;

}  // namespace jorvane::models::lgm
