#include "models/lgm/lgmpathcontext.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ad/tape.hpp"
#include "models/lgm/detail/finiteness.hpp"
#include "models/lgm/detail/modelnumber.hpp"
#include "models/lgm/lgmdraws.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "utils/budget.hpp"
#include "utils/saturating.hpp"

namespace jorvane::models::lgm {

using ad::Dual;
using core::marketdatahandling::PathResponses;
using core::marketdatahandling::PathResponsesOf;
using core::marketdatahandling::PlainPathResponses;
using core::marketdatahandling::PlainResponse;
using core::marketdatahandling::SimulationRequest;
using core::marketdatahandling::SimulationResponse;
using core::marketdatahandling::SimulationResponseOf;
using currencies::Currency;
using indices::MarketIndex;
using time::Date;
using utils::JVError;
using utils::Result;

namespace {

std::uint64_t saturating_dimension(std::uint64_t step, std::uint64_t n, std::uint64_t i) {
  return utils::saturating_add(utils::saturating_mul(step, n), i);
}

template <ad::Scalar S>
using ModelTime = typename LgmRateModel<S>::ModelTime;
template <ad::Scalar S>
using BondTime = typename LgmRateModel<S>::BondTime;
template <ad::Scalar S>
using RateGrid = LgmMarketModel::RateGridOf<S>;
template <ad::Scalar S>
using Layout = LgmMarketModel::LayoutOf<S>;
template <ad::Scalar S>
using CurveNumbers = LgmMarketModel::CurveNumbersOf<S>;
template <ad::Scalar S>
using RequestNumbers = LgmMarketModel::RequestNumbersOf<S>;
using Route = LgmMarketModel::RequestRoute;

// Two roads: one reads the numbers the layout keeps for the grid's and the
// requests' times (plain off the tape, recorded with the layout on it);
// the generic one, on the tape only, works them out from the rate models
// and curves on every path. Each step is the same formula on the same
// values, so the answers come out the same.
template <class S>
constexpr bool kPlain = std::is_same_v<S, double>;

// An answer in R: in sensitivity responses a plain number is a constant of
// no tape, in plain ones a sensitivity number gives its value.
template <class R>
R as_answer(const Dual& x) {
  return detail::model_number<R>(x);
}
template <class R>
R as_answer(double x) {
  return ad::constant_of<R>(x);
}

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

// The bond time at grid point j.
template <ad::Scalar S>
Result<BondTime<S>> bond_time_of(const LgmRateModel<Dual>& model, const ModelTime<S>& at, const CurveNumbers<S>* curve,
                                 std::size_t j) {
  if (curve != nullptr) return LgmRateModel<S>::bond_time_from(at, JV_TRY(curve->at[j]));
  if constexpr (kPlain<S>) {
    utils::abandon("LgmPathContext: a plain path without its layout");
  } else {
    return model.bond_time(at);
  }
}

template <ad::Scalar S>
Result<S> discount_of(const LgmRateModel<Dual>& model, const S& x, const BondTime<S>& at, const Route& route,
                      const RequestNumbers<S>* numbers) {
  if (numbers != nullptr) return LgmRateModel<S>::P_discount_from(x, at, JV_TRY(numbers->bond_p), numbers->bond_h);
  if constexpr (kPlain<S>) {
    utils::abandon("LgmPathContext: a plain path without its layout");
  } else {
    return model.P_discount(x, at, route.bond_time);
  }
}

// The forward at t (`now`, grid point j) as LgmMarketModel::forward_rate
// answers it.
template <ad::Scalar S>
Result<S> forward_of(const LgmMarketModel& m, const LgmRateModel<Dual>& model, const S& x, const ModelTime<S>& now,
                     const core::marketdatahandling::ForwardRateRequest& request, const Route& route,
                     const BondTime<S>* at, const CurveNumbers<S>* curve, std::size_t j,
                     const RequestNumbers<S>* numbers) {
  if (numbers != nullptr) {
    if (route.instantaneous) {
      return LgmRateModel<S>::instantaneous_forward_from(x, JV_TRY(numbers->p_start), numbers->h_prime_start,
                                                         numbers->h_start, now.zeta);
    }
    std::optional<BondTime<S>> own;
    if (at == nullptr) at = &own.emplace(JV_TRY(bond_time_of<S>(model, now, curve, j)));
    const S start = LgmRateModel<S>::P_discount_from(x, *at, JV_TRY(numbers->p_start), numbers->h_start);
    const S end = LgmRateModel<S>::P_discount_from(x, *at, JV_TRY(numbers->p_end), numbers->h_end);
    return LgmRateModel<S>::simple_forward(start, end, route.accrual);
  }
  if constexpr (kPlain<S>) {
    utils::abandon("LgmPathContext: a plain path without its layout");
  } else {
    return m.forward_rate(model, x, now, request, at);
  }
}

// Over step k.
template <ad::Scalar S>
Result<S> short_rate_integral_of(const CurveNumbers<S>& curve, const S& x, const ModelTime<S>& at, std::size_t k,
                                 double dt) {
  return LgmRateModel<S>::short_rate_integral_from(x, at, JV_TRY(curve.at[k]), JV_TRY(curve.step_end[k]), dt);
}

template <ad::Scalar S>
Result<S> equity_step(const LgmEquityModel<Dual>& equity, const S& spot, const S& x, const ModelTime<S>& at,
                      const CurveNumbers<S>* curve, std::size_t k, double dt, double dw) {
  if (curve != nullptr) {
    const S rate = JV_TRY(short_rate_integral_of<S>(*curve, x, at, k, dt));
    return LgmEquityModel<S>::evolve_spot_from(spot, rate, detail::model_number<S>(equity.rho()),
                                               detail::model_number<S>(equity.vol()),
                                               detail::model_number<S>(equity.dividend_yield()), at, dt, dw);
  }
  if constexpr (kPlain<S>) {
    utils::abandon("LgmPathContext: a plain path without its layout");
  } else {
    return equity.evolve_spot_log_euler(spot, x, at, dt, dw);
  }
}

}  // namespace

// One path in S: the factors stepped over the grid, each date's live
// requests answered, then the spots filled once every date is drawn.
template <ad::Scalar S>
class LgmPathContext::Path {
 public:
  // The components, as LgmPathContext resolves them from the model.
  struct Components {
    std::vector<const LgmFxModel<Dual>*> fx_models;
    // Per FX factor, the rate model and position of its currency's factor;
    // a missing one fails only when a step moves the factors.
    std::vector<Result<std::pair<const LgmRateModel<Dual>*, std::size_t>>> fx_sources;
    std::vector<const LgmEquityModel<Dual>*> equity_models;
    // Per FX factor, its exact steps over the grid.
    std::vector<const FxStepsOf<S>*> fx_steps;
  };

  Path(const LgmMarketModel& m, const std::vector<RateGrid<S>>& grids, const Layout<S>* layout, Components components)
      : m_(m),
        grids_(grids),
        layout_(layout),
        c_(std::move(components)),
        dates_(m.evaluation_dates()),
        times_(m.times()),
        routes_(m.routes()),
        n_(m.n_factors()),
        r_(m.rate_indices().size()),
        f_(m.fx_currencies().size()),
        e_(m.equity_names().size()),
        base_(m.rate_model(m.base_index())) {
    if (times_.size() != dates_.size() + 1 || routes_.size() != m.requests().size() ||
        m.expiries().size() != routes_.size()) {
      utils::abandon("LgmPathContext: the path layout was not rebuilt");
    }
    if (base_ == nullptr) utils::abandon("LgmPathContext: no rate model for the base index");
    base_grid_ = grid_of(base_);
    factor_models_.resize(r_);
    for (std::size_t j = 0; j < r_; ++j) {
      factor_models_[j] = m.rate_model(m.rate_indices()[j]);
      if (factor_models_[j] == nullptr) utils::abandon("LgmPathContext: no rate model for a rate factor");
    }
    x_.assign(r_, ad::constant_of<S>(0.0));
    fx_.resize(f_);
    log_martingale_.resize(f_);
    for (std::size_t i = 0; i < f_; ++i) {
      using std::log;
      fx_[i] = detail::model_number<S>(c_.fx_models[i]->spot());
      log_martingale_[i] = S(log(fx_[i]));
    }
    equity_.resize(e_);
    for (std::size_t i = 0; i < e_; ++i) equity_[i] = detail::model_number<S>(c_.equity_models[i]->spot());
    fx_at_.resize(dates_.size() * f_);
    equity_at_.resize(dates_.size() * e_);
    z_.resize(n_);
    dw_.resize(n_);
    if constexpr (kPlain<S>) {
      bonds_.resize(m.n_bonds());
      bond_dates_.assign(m.n_bonds(), 0);
    }
  }

  template <class R>
  Result<void> run(std::uint32_t sample, std::uint64_t block, double sign, const Target<R>& target) {
    SobolNormals normals(sample, block, m_.seed(), sign);
    if (target.rows == nullptr) {
      const auto& requests = *target.requests;
      for (std::size_t k = 0; k < dates_.size(); ++k) {
        JV_CHECK(step(normals, k));
        bond_times_.clear();
        numeraire_.reset();
        for (std::size_t j = requests.first_piece(k); j < requests.end_piece(k); ++j) {
          JV_CHECK(answer_listed(k, requests.piece(j), *target.answers));
          JV_CHECK((*target.visit)(k, *target.answers));
        }
      }
      return {};
    }
    PathResponsesOf<R>& result = *target.rows;
    result.resize(dates_.size());
    for (std::size_t k = 0; k < dates_.size(); ++k) {
      JV_CHECK(step(normals, k));
      JV_CHECK(answer_date(k, result[k]));
    }
    fill_spots(result);
    return {};
  }

 private:
  using ModelTimeRead = std::conditional_t<kPlain<S>, const ModelTime<S>&, ModelTime<S>>;
  // A spot request answered on one date: its date, its place in the row
  // and its route.
  struct SpotAnswer {
    std::size_t date;
    std::size_t place;
    const Route* route;
  };

  const RateGrid<S>* grid_of(const LgmRateModel<Dual>* model) const {
    for (const RateGrid<S>& g : grids_) {
      if (g.model == model) return &g;
    }
    return nullptr;
  }
  // A component may point at a rate model the market model does not store;
  // the layout is kept only when none does.
  ModelTimeRead model_time(const LgmRateModel<Dual>* model, std::size_t j) const {
    const RateGrid<S>* g = grid_of(model);
    if (g != nullptr) return g->at[j];
    if constexpr (kPlain<S>) {
      utils::abandon("LgmPathContext: a plain layout without a component's rate model");
    } else {
      return model->model_time(times_[j]);
    }
  }
  // The curve numbers of a grid's model on the layout's road; none on the
  // generic one.
  const CurveNumbers<S>* curve_of(const LgmRateModel<Dual>* model) const {
    if (layout_ == nullptr) return nullptr;
    return &layout_->curves[static_cast<std::size_t>(grid_of(model) - grids_.data())];
  }
  // A stored model's quantities at grid point j, and on the step to it,
  // must be numbers before a path reads them.
  Result<void> representable(const LgmRateModel<Dual>* model, std::size_t j) const {
    const RateGrid<S>* g = grid_of(model);
    if (g == nullptr || j < g->finite_to) [[likely]] {
      return {};
    }
    return std::unexpected(JVError::evaluation(
        fmt::format("LGM model of {}: {} at {} {}", *g->index, g->unrepresentable,
                    (j == 0 ? m_.reference_date() : dates_[j - 1]).to_string(),
                    detail::finiteness_text(g->sensitivity ? detail::Finiteness::Sensitivity
                                                           : detail::Finiteness::Value))));
  }
  // The state of `model` at grid point j from the factor at `position`:
  // the factor's own, or, read by another model, moved from the factor's
  // horizon shift to the model's.
  S state_of(const LgmRateModel<Dual>* model, std::size_t position, std::size_t j) const {
    const LgmRateModel<Dual>* factor = factor_models_[position];
    if (model == factor) return x_[position];
    return S(x_[position] + (model_time(model, j).state_shift - model_time(factor, j).state_shift));
  }
  const FxStepsOf<S>& fx_steps(std::size_t i) const {
    if (i >= c_.fx_steps.size() || c_.fx_steps[i] == nullptr) {
      utils::abandon("LgmPathContext: an FX factor without its steps");
    }
    return *c_.fx_steps[i];
  }
  // The curve factor of `model` at grid point j.
  Result<S> curve_factor(const LgmRateModel<Dual>* model, std::size_t j) const {
    if (const CurveNumbers<S>* curve = curve_of(model)) return curve->at[j];
    if constexpr (kPlain<S>) {
      utils::abandon("LgmPathContext: a plain path without its layout");
    } else {
      return model->curve().discount_factor_from_time(times_[j]);
    }
  }
  // One unit of `c` (a position among the FX currencies; none: the base
  // currency) in the base currency as it stands now.
  S fx_value(const std::optional<std::size_t>& c) const { return c ? fx_[*c] : ad::constant_of<S>(1.0); }

  // The bond of `model` at date k, on the factor at `position`, maturing
  // at time t; 1 for a time on or before the date.
  Result<S> bond_at(const LgmRateModel<Dual>* model, std::size_t position, std::size_t k, double t) {
    if (!(t > times_[k + 1])) return ad::constant_of<S>(1.0);
    JV_CHECK(representable(model, k + 1));
    const BondTime<S>* at = bond_time(model, k);
    if (at == nullptr) {
      return std::unexpected(bond_time_of<S>(*model, model_time(model, k + 1), curve_of(model), k + 1).error());
    }
    const S p = detail::model_number<S>(JV_TRY(model->curve().discount_factor_from_time(t)));
    const S h = detail::model_number<S>(model->H(t));
    return LgmRateModel<S>::P_discount_from(state_of(model, position, k + 1), *at, p, h);
  }
  // What a spot of `c` (as fx_value) forward to time t is over the spot at
  // date k: P_f(d, t) / P_d(d, t), the bonds of the curve its spot drifts on
  // and of the domestic one; 1 from t on.
  Result<S> fx_carry(const std::optional<std::size_t>& c, std::size_t k, double t) {
    if (!c || !(t > times_[k + 1])) return ad::constant_of<S>(1.0);
    const LgmFxModel<Dual>& fx = *c_.fx_models[*c];
    const auto [source, position] = JV_TRY(c_.fx_sources[*c]);
    const S foreign = JV_TRY(bond_at(&fx.foreign(), position, k, t));
    const S domestic = JV_TRY(bond_at(&fx.domestic(), 0, k, t));
    return S(foreign / domestic);
  }
  // The rate of `c` as the route reads it at date k: the spot, carried to
  // the observation where the route observes a later one.
  Result<S> fx_seen(const std::optional<std::size_t>& c, std::size_t k, const Route& route) {
    if (!route.observed) return fx_value(c);
    return S(fx_value(c) * JV_TRY(fx_carry(c, k, *route.observed)));
  }
  // The same of equity spot e, which drifts at its currency's short rate
  // less its dividend yield q: exp(-q (t - d)) / P(d, t).
  Result<S> equity_carry(std::size_t e, std::size_t k, double t) {
    if (!(t > times_[k + 1])) return ad::constant_of<S>(1.0);
    const LgmEquityModel<Dual>& equity = *c_.equity_models[e];
    const S p = JV_TRY(bond_at(&equity.rate_model(), 0, k, t));
    using std::exp;
    return S(exp(-detail::model_number<S>(equity.dividend_yield()) * (t - times_[k + 1])) / p);
  }

  // The factors from grid point k to k + 1, with the spots of date k.
  Result<void> step(SobolNormals& normals, std::size_t k) {
    const double t_k = times_[k];
    const double dt = times_[k + 1] - t_k;
    // Drawn on every step, so that a factor's dimensions never depend on
    // earlier steps.
    for (std::size_t i = 0; i < n_; ++i) z_[i] = normals(saturating_dimension(k, n_, i));
    const double root_dt = dt > 0.0 ? std::sqrt(dt) : 0.0;
    const math::Matrix& l = m_.cholesky();
    for (std::size_t i = 0; i < n_; ++i) {
      double sum = 0.0;
      const std::size_t last = std::min({i + 1, l[i].size(), n_});
      for (std::size_t j = 0; j < last; ++j) sum += l[i][j] * z_[j];
      dw_[i] = root_dt * sum;
    }
    if (dt > kNoStep) {
      const S no_drift = ad::constant_of<S>(0.0);
      JV_CHECK(representable(base_, k + 1));
      x_[0] = LgmRateModel<S>::evolve_factor_with_variance(x_[0], no_drift, base_grid_->increments[k], dt, dw_[0]);
      // Every FX factor's source first, then the spots: a spot reads the
      // factors at the step's end. A currency without a source names itself
      // before any factor moves.
      for (const auto& source : c_.fx_sources) {
        if (!source) return std::unexpected(source.error());
      }
      for (std::size_t i = 0; i < f_; ++i) {
        const auto [source, position] = JV_TRY(c_.fx_sources[i]);
        JV_CHECK(representable(source, k + 1));
        const RateGrid<S>& source_grid = *grid_of(source);
        x_[position] = LgmRateModel<S>::evolve_factor_over(x_[position], fx_steps(i).drift[k],
                                                           source_grid.increments[k], dt, dw_[position]);
      }
      for (std::size_t i = 0; i < f_; ++i) {
        const auto [source, position] = JV_TRY(c_.fx_sources[i]);
        const LgmFxModel<Dual>& fx = *c_.fx_models[i];
        const LgmRateModel<Dual>* domestic = &fx.domestic();
        const LgmRateModel<Dual>* foreign = &fx.foreign();
        JV_CHECK(representable(domestic, k + 1));
        JV_CHECK(representable(foreign, k + 1));
        const FxStepsOf<S>& steps = fx_steps(i);
        S move = steps.mean[k];
        const S* loadings = &steps.loadings[k * steps.width];
        for (std::size_t j = 0; j < steps.width; ++j) {
          if (ad::value(loadings[j]) != 0.0) move = S(move + loadings[j] * z_[j]);
        }
        log_martingale_[i] = S(log_martingale_[i] + move);
        const ModelTimeRead d = model_time(domestic, k + 1);
        const ModelTimeRead f = model_time(foreign, k + 1);
        const S n_d =
            log_numeraire<S>(state_of(domestic, 0, k + 1), d.h, d.zeta, JV_TRY(curve_factor(domestic, k + 1)));
        const S n_f =
            log_numeraire<S>(state_of(foreign, position, k + 1), f.h, f.zeta, JV_TRY(curve_factor(foreign, k + 1)));
        using std::exp;
        fx_[i] = S(exp(log_martingale_[i] + n_d - n_f));
        JV_CHECK(check_finite(
            fx_[i], [&] { return fmt::format("LGM FX model of {}: the FX rate", m_.fx_currencies()[i]); },
            dates_[k]));
      }
      for (std::size_t i = 0; i < e_; ++i) {
        const LgmRateModel<Dual>* rate_model = &c_.equity_models[i]->rate_model();
        JV_CHECK(representable(rate_model, k + 1));
        equity_[i] = JV_TRY(equity_step<S>(*c_.equity_models[i], equity_[i], state_of(rate_model, 0, k),
                                           model_time(rate_model, k), curve_of(rate_model), k, dt,
                                           dw_[r_ + f_ + i]));
        JV_CHECK(check_finite(
            equity_[i], [&] { return fmt::format("LGM equity model of {}: the spot", m_.equity_names()[i]); },
            dates_[k]));
      }
    }
    std::copy(fx_.begin(), fx_.end(), fx_at_.begin() + static_cast<std::ptrdiff_t>(k * f_));
    std::copy(equity_.begin(), equity_.end(), equity_at_.begin() + static_cast<std::ptrdiff_t>(k * e_));
    return {};
  }

  // The bond times of date k, per rate model, worked out on first use; a
  // failed one is left to the bond itself to report.
  const BondTime<S>* bond_time(const LgmRateModel<Dual>* model, std::size_t k) {
    for (const auto& [owner, at] : bond_times_) {
      if (owner == model) return at ? &*at : nullptr;
    }
    auto at = bond_time_of<S>(*model, model_time(model, k + 1), curve_of(model), k + 1);
    bond_times_.emplace_back(model, at ? std::optional(std::move(*at)) : std::nullopt);
    return bond_times_.back().second ? &*bond_times_.back().second : nullptr;
  }

  // The requests of date k that have not expired. An expired one is left
  // as it is in a row of the layout's length: empty, as a path of this
  // model leaves it.
  template <class R>
  Result<void> answer_date(std::size_t k, std::vector<SimulationResponseOf<R>>& answers) {
    const Date d = dates_[k];
    const std::span<const std::size_t> layout = m_.request_layout(k);
    const std::span<const SimulationRequest> requests = m_.requests();
    const std::span<const std::optional<Date>> expiries = m_.expiries();
    if (answers.size() != layout.size()) answers.assign(layout.size(), SimulationResponseOf<R>{});
    bond_times_.clear();
    numeraire_.reset();
    for (std::size_t a = 0; a < layout.size(); ++a) {
      const std::optional<Date>& expires = expiries[layout[a]];
      if (expires && *expires <= d) continue;
      const Route& route = routes_[layout[a]];
      SimulationResponseOf<R>& answer = answers[a];
      JV_CHECK(answer_request(k, requests[layout[a]], route,
                              layout_ != nullptr ? &layout_->requests[layout[a]] : nullptr, answer));
      if ((route.spot_fx || route.spot_equity) && !route.observed) spots_.push_back({k, a, &route});
    }
    return {};
  }

  // The requests `listed` for date k, in that order; a slot of `answers`
  // may have held another request before, so every part of each answer is
  // written or cleared.
  template <class R>
  Result<void> answer_listed(std::size_t k, std::span<const std::uint32_t> listed,
                             std::vector<SimulationResponseOf<R>>& answers) {
    const std::span<const SimulationRequest> requests = m_.requests();
    answers.resize(listed.size());
    for (std::size_t a = 0; a < listed.size(); ++a) {
      const std::size_t r = listed[a];
      if (r >= requests.size()) {
        return std::unexpected(
            JVError::evaluation(fmt::format("missing response {} at {}", r, dates_[k].to_string())));
      }
      JV_CHECK(answer_request(k, requests[r], routes_[r], layout_ != nullptr ? &layout_->requests[r] : nullptr,
                              answers[a]));
    }
    return {};
  }

  // A bond of date k, worked out once for all its answers where the path
  // is plain; a failed one is worked out, and fails, wherever it is read.
  template <class F>
  Result<S> shared_bond(std::uint32_t bond, std::size_t k, F work_out) {
    if constexpr (kPlain<S>) {
      if (bond_dates_[bond] == k + 1) return bonds_[bond];
      const S value = JV_TRY(work_out());
      bonds_[bond] = value;
      bond_dates_[bond] = k + 1;
      return value;
    } else {
      return work_out();
    }
  }

  // The forward of date k: from the date's shared bonds where the path is
  // plain and its period has two ends, the same formula as forward_of's.
  Result<S> forward_at(std::size_t k, const LgmRateModel<Dual>& model, const SimulationRequest& request,
                       const Route& route, const RequestNumbers<S>* numbers) {
    const S x = state_of(&model, route.forward_position, k + 1);
    const BondTime<S>* at = bond_time(&model, k);
    if constexpr (kPlain<S>) {
      if (numbers != nullptr && !route.instantaneous && at != nullptr) {
        const S start = JV_TRY(shared_bond(route.start_bond, k, [&]() -> Result<S> {
          return LgmRateModel<S>::P_discount_from(x, *at, JV_TRY(numbers->p_start), numbers->h_start);
        }));
        const S end = JV_TRY(shared_bond(route.end_bond, k, [&]() -> Result<S> {
          return LgmRateModel<S>::P_discount_from(x, *at, JV_TRY(numbers->p_end), numbers->h_end);
        }));
        return LgmRateModel<S>::simple_forward(start, end, route.accrual);
      }
    }
    return forward_of<S>(m_, model, x, model_time(&model, k + 1), *request.forward_rate, route, at, curve_of(&model),
                         k + 1, numbers);
  }

  template <class R>
  Result<void> answer_request(std::size_t k, const SimulationRequest& request, const Route& route,
                              const RequestNumbers<S>* numbers, SimulationResponseOf<R>& answer) {
    const Date d = dates_[k];
    // Each part is written or cleared once: the row is reused across paths.
    if (route.forward_model == LgmMarketModel::kNoRouteModel) answer.forward_rate.reset();
    if (!route.fx) answer.fx.reset();
    if (route.discount_model == LgmMarketModel::kNoRouteModel) answer.discount.reset();
    answer.spot.reset();
    answer.path_dependent.reset();
    if (const LgmRateModel<Dual>* model = m_.route_model(route.forward_model)) {
      JV_CHECK(representable(model, k + 1));
      const S forward = JV_TRY(forward_at(k, *model, request, route, numbers));
      JV_CHECK(check_finite(
          forward,
          [&] {
            return fmt::format("LGM model of {}: the forward rate from {} to {}", request.forward_rate->index,
                               request.forward_rate->start_date().to_string(),
                               request.forward_rate->end_date().to_string());
          },
          d));
      answer.forward_rate = as_answer<R>(forward);
    }
    if (route.fx) {
      if (route.fx_missing) {
        return std::unexpected(
            JVError::not_found(fmt::format("FX rate for {} is not simulated", *route.fx_missing)));
      }
      const S value = JV_TRY(fx_seen(route.fx_base, k, route));
      if (route.fx_in_itself) {
        answer.fx = ad::constant_of<R>(1.0);
      } else if (!request.fx->quote || *request.fx->quote == m_.base_currency()) {
        answer.fx = as_answer<R>(value);
      } else {
        const S quote = JV_TRY(fx_seen(route.fx_quote, k, route));
        answer.fx = as_answer<R>(S(value / quote));
      }
    }
    if (const LgmRateModel<Dual>* model = m_.route_model(route.discount_model)) {
      if (route.bond_time > times_[k + 1]) {
        JV_CHECK(representable(model, k + 1));
        // A curve that fails leaves the part absent.
        const auto* at = bond_time(model, k);
        auto p = at != nullptr ? shared_bond(route.discount_bond, k,
                                             [&] {
                                               return discount_of<S>(*model,
                                                                     state_of(model, route.discount_position, k + 1),
                                                                     *at, route, numbers);
                                             })
                               : utils::Result<S>(std::unexpected(JVError::not_found("no bond time")));
        // Observed after the date: the bond forward to the observation.
        if (p && route.observed && *route.observed > times_[k + 1]) {
          if (route.bond_time > *route.observed) {
            p = S(*p / JV_TRY(bond_at(model, route.discount_position, k, *route.observed)));
          } else {
            p = ad::constant_of<S>(1.0);
          }
        }
        if (p) {
          JV_CHECK(check_finite(
              *p,
              [&] {
                return fmt::format("LGM model of {}: the discount factor to {}", request.discount->index,
                                   request.discount->date.to_string());
              },
              d));
          answer.discount = as_answer<R>(*p);
        } else {
          answer.discount.reset();
        }
      } else {
        answer.discount = ad::constant_of<R>(1.0);
      }
    }
    if (!numeraire_) {
      JV_CHECK(representable(base_, k + 1));
      // The base model's bond time serves its bonds too; a failed one
      // reports its error here.
      const auto* at = bond_time(base_, k);
      if (at == nullptr) {
        return std::unexpected(bond_time_of<S>(*base_, base_grid_->at[k + 1], curve_of(base_), k + 1).error());
      }
      numeraire_ = LgmRateModel<S>::numeraire(x_[0], *at);
      JV_CHECK(check_finite(
          *numeraire_, [&] { return fmt::format("LGM model of {}: the numeraire", m_.base_index()); }, d));
    }
    answer.numeraire = as_answer<R>(*numeraire_);
    if (route.observed) JV_CHECK(answer_observed_spot(k, route, answer));
    return {};
  }

  // An observed spot, on its own date: forward to the observation before it.
  template <class R>
  Result<void> answer_observed_spot(std::size_t k, const Route& route, SimulationResponseOf<R>& answer) {
    if (route.spot_fx) {
      answer.spot = as_answer<R>(JV_TRY(fx_seen(route.spot_fx, k, route)));
    } else if (route.spot_equity) {
      answer.spot =
          as_answer<R>(S(equity_[*route.spot_equity] * JV_TRY(equity_carry(*route.spot_equity, k, *route.observed))));
    }
    return {};
  }

  // Spots read the date of their observation, known only once every date
  // has been drawn.
  template <class R>
  void fill_spots(PathResponsesOf<R>& result) const {
    for (const SpotAnswer& s : spots_) {
      const std::size_t h = s.route->spot_at.value_or(s.date);
      result[s.date][s.place].spot = s.route->spot_fx ? as_answer<R>(fx_at_[h * f_ + *s.route->spot_fx])
                                                      : as_answer<R>(equity_at_[h * e_ + *s.route->spot_equity]);
    }
  }

  const LgmMarketModel& m_;
  const std::vector<RateGrid<S>>& grids_;
  const Layout<S>* layout_;
  Components c_;
  std::span<const Date> dates_;
  const std::vector<double>& times_;
  std::span<const Route> routes_;
  std::size_t n_, r_, f_, e_;
  const LgmRateModel<Dual>* base_;
  const RateGrid<S>* base_grid_ = nullptr;
  std::vector<const LgmRateModel<Dual>*> factor_models_;
  std::vector<S> x_, fx_, equity_;
  // Per FX factor, log of its spot times its foreign numeraire over the
  // domestic one: the part of the spot that moves as a martingale.
  std::vector<S> log_martingale_;
  // The spots of every date, date by date.
  std::vector<S> fx_at_, equity_at_;
  std::vector<double> z_, dw_;
  std::vector<std::pair<const LgmRateModel<Dual>*, std::optional<BondTime<S>>>> bond_times_;
  std::optional<S> numeraire_;
  std::vector<SpotAnswer> spots_;
  // Plain paths: each bond of the layout as last worked out, and the grid
  // point (date + 1) it was worked out at, 0 for none.
  std::vector<S> bonds_;
  std::vector<std::size_t> bond_dates_;
};

Result<PathResponses> LgmPathContext::generate_path(std::uint32_t sample, std::uint64_t block, double sign) const {
  PathResponses result;
  JV_CHECK(generate_path(sample, block, sign, result));
  return result;
}

Result<void> LgmPathContext::generate_path(std::uint32_t sample, std::uint64_t block, double sign,
                                           PathResponses& result) const {
  return generate(sample, block, sign, Target<Dual>{.rows = &result});
}

Result<void> LgmPathContext::generate_path(std::uint32_t sample, std::uint64_t block, double sign,
                                           PlainPathResponses& result) const {
  return generate(sample, block, sign, Target<double>{.rows = &result});
}

Result<void> LgmPathContext::visit_path(std::uint32_t sample, std::uint64_t block, double sign,
                                        const core::marketdatahandling::DateRequests& requests,
                                        std::vector<SimulationResponse>& answers,
                                        core::marketdatahandling::DateAnswers visit) const {
  return visit_listed(sample, block, sign, requests, answers, visit);
}

Result<void> LgmPathContext::visit_path(std::uint32_t sample, std::uint64_t block, double sign,
                                        const core::marketdatahandling::DateRequests& requests,
                                        std::vector<PlainResponse>& answers,
                                        core::marketdatahandling::PlainDateAnswers visit) const {
  return visit_listed(sample, block, sign, requests, answers, visit);
}

template <class R>
Result<void> LgmPathContext::visit_listed(std::uint32_t sample, std::uint64_t block, double sign,
                                          const core::marketdatahandling::DateRequests& requests,
                                          std::vector<SimulationResponseOf<R>>& answers,
                                          const core::marketdatahandling::DateAnswersOf<R>& visit) const {
  if (requests.n_dates() != model_->evaluation_dates().size()) {
    utils::abandon("LgmPathContext: listed requests do not match the evaluation dates");
  }
  return generate(sample, block, sign, Target<R>{.requests = &requests, .answers = &answers, .visit = &visit});
}

template <class R>
Result<void> LgmPathContext::generate(std::uint32_t sample, std::uint64_t block, double sign,
                                      const Target<R>& target) const {
  const LgmMarketModel& m = *model_;
  // The numbers kept with the layout when the tape does not record, or
  // those recorded with it below the tape's mark; else this path's own.
  if (!ad::TapeHolder<ad::Fwd2>::recording()) {
    if (m.plain_layout()) return draw<double>(m.plain_layout()->grids, &*m.plain_layout(), sample, block, sign, target);
    if (m.kept_rate_grids()) return draw<Dual>(*m.kept_rate_grids(), nullptr, sample, block, sign, target);
  } else if (const auto* taped = m.taped_layout()) {
    return draw<Dual>(taped->grids, taped, sample, block, sign, target);
  }
  return draw<Dual>(m.rate_grids(), nullptr, sample, block, sign, target);
}

template <ad::Scalar S, class R>
Result<void> LgmPathContext::draw(const std::vector<LgmMarketModel::RateGridOf<S>>& grids,
                                  const LgmMarketModel::LayoutOf<S>* layout, std::uint32_t sample, std::uint64_t block,
                                  double sign, const Target<R>& target) const {
  const LgmMarketModel& m = *model_;
  if (target.rows != nullptr) {
    std::size_t n_responses = 0;
    for (std::size_t k = 0; k < m.evaluation_dates().size(); ++k) n_responses += m.request_layout(k).size();
    JV_CHECK(utils::check_memory("The responses of one LGM path", n_responses, sizeof(SimulationResponseOf<R>)));
  }

  typename Path<S>::Components c;
  const std::size_t f = m.fx_currencies().size();
  c.fx_models.resize(f);
  c.fx_sources.reserve(f);
  const auto& rates = m.rate_indices();
  for (std::size_t i = 0; i < f; ++i) {
    const Currency currency = m.fx_currencies()[i];
    c.fx_models[i] = &m.fx_models_.at(currency);
    const auto index = m.currency_indices_.find(currency);
    if (index == m.currency_indices_.end()) {
      c.fx_sources.emplace_back(
          std::unexpected(JVError::not_found(fmt::format("Rate index for currency {}", currency))));
      continue;
    }
    const auto it = std::find(rates.begin(), rates.end(), index->second);
    if (it == rates.end()) {
      c.fx_sources.emplace_back(
          std::unexpected(JVError::not_found(fmt::format("Rate position for {}", index->second))));
      continue;
    }
    const LgmRateModel<Dual>* source = m.rate_model(index->second);
    if (source == nullptr) utils::abandon("LgmPathContext: no rate model for an FX factor");
    c.fx_sources.emplace_back(std::pair{source, static_cast<std::size_t>(it - rates.begin())});
  }
  for (const std::string& name : m.equity_names()) c.equity_models.push_back(&m.equity_models_.at(name));
  // The FX factors' steps from the layout; a path without it works out its own.
  std::vector<FxStepsOf<S>> own;
  if (f > 0) {
    if (layout != nullptr && layout->fx.size() == f) {
      for (const FxStepsOf<S>& steps : layout->fx) c.fx_steps.push_back(&steps);
    } else if constexpr (!kPlain<S>) {
      own = m.fx_step_grids();
      if (own.size() == f) {
        for (const FxStepsOf<S>& steps : own) c.fx_steps.push_back(&steps);
      }
    }
  }
  return Path<S>(m, grids, layout, std::move(c)).run(sample, block, sign, target);
}

}  // namespace jorvane::models::lgm
