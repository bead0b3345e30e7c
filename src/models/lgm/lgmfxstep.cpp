#include "models/lgm/lgmfxstep.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "models/lgm/detail/modelnumber.hpp"
#include "utils/errors.hpp"

namespace jorvane::models::lgm {

using ad::Dual;

namespace {

// Gauss-Legendre on [-1, 1], eight points: the positive half.
constexpr std::array<double, 4> kGaussNodes = {0.18343464249564980494, 0.52553240991632898582,
                                               0.79666647741362673959, 0.96028985649753623168};
constexpr std::array<double, 4> kGaussWeights = {0.36268378337836198297, 0.31370664587788728734,
                                                 0.22238103445337447054, 0.10122853629037625915};
// A piece's length times four lambdas (the fastest exponential among the
// integrands, alpha^2 H^2 of two models) at most this: the eight points'
// error is then below 1e-14 of the integral.
constexpr double kPieceReach = 1.0;
// What is left of an FX factor's variance beside its rate factors' below
// this share of it is rounding.
constexpr double kResidualShare = 1e-13;
// A step shorter than this moves no factor (as the path's kNoStep).
constexpr double kShortestStep = 1e-14;

template <ad::Scalar S>
S zero() {
  return ad::constant_of<S>(0.0);
}

// The quadrature points (time, weight) of [t, u], split where any of the
// models' sigma schedules steps.
std::vector<std::pair<double, double>> quadrature(double t, double u,
                                                  std::span<const LgmRateModel<Dual>* const> models) {
  std::vector<double> cuts{t, u};
  double lambda = 0.0;
  for (const LgmRateModel<Dual>* model : models) {
    lambda = std::max(lambda, std::fabs(model->lambda().value()));
    const auto& schedule = model->sigma_schedule();
    for (std::size_t i = 1; i < schedule.size(); ++i) {
      if (schedule[i].first > t && schedule[i].first < u) cuts.push_back(schedule[i].first);
    }
  }
  std::ranges::sort(cuts);
  std::vector<std::pair<double, double>> points;
  for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
    const double a = cuts[c];
    const double b = cuts[c + 1];
    if (!(b > a)) continue;
    const double reach = 4.0 * lambda * (b - a);
    const auto n = static_cast<std::size_t>(std::clamp(std::ceil(reach / kPieceReach), 1.0, 4096.0));
    const double length = (b - a) / static_cast<double>(n);
    for (std::size_t s = 0; s < n; ++s) {
      const double lo = a + length * static_cast<double>(s);
      const double hi = s + 1 == n ? b : lo + length;
      const double mid = 0.5 * (lo + hi);
      const double half = 0.5 * (hi - lo);
      for (std::size_t q = 0; q < kGaussNodes.size(); ++q) {
        points.emplace_back(mid - half * kGaussNodes[q], half * kGaussWeights[q]);
        points.emplace_back(mid + half * kGaussNodes[q], half * kGaussWeights[q]);
      }
    }
  }
  return points;
}

// One FX factor's volatility vector at a time: (position, loading) pairs.
template <ad::Scalar S>
struct Volatility {
  std::array<std::pair<std::size_t, S>, 3> parts;
  std::size_t n = 0;
  void add(std::size_t position, S value) {
    for (std::size_t i = 0; i < n; ++i) {
      if (parts[i].first == position) {
        parts[i].second = S(parts[i].second + value);
        return;
      }
    }
    parts[n++] = {position, std::move(value)};
  }
};

// What every step reads: the rate factors' models in position order, the
// FX factors', the factors' correlation, and every model whose sigma
// schedule may cut a step.
struct FxStepFactors {
  std::span<const LgmRateModel<Dual>* const> rates;
  std::span<const FxStepModels> fx;
  const math::Matrix& correlation;
  std::vector<const LgmRateModel<Dual>*> models;

  [[nodiscard]] std::size_t r() const { return rates.size(); }
  [[nodiscard]] std::size_t f() const { return fx.size(); }
  [[nodiscard]] double rho(std::size_t i, std::size_t j) const { return correlation[i][j]; }
};

// The rate factors move independently of each other, so that a factor's
// normal drives it alone; only the FX factors take several.
void check_fx_step_correlation(const FxStepFactors& in) {
  if (in.correlation.size() < in.r() + in.f()) utils::abandon("FX steps: a correlation smaller than the factors");
  for (std::size_t i = 0; i < in.r(); ++i) {
    for (std::size_t j = 0; j < in.r(); ++j) {
      if (i != j && in.rho(i, j) != 0.0) utils::abandon("FX steps: correlated rate factors");
    }
  }
}

// The integrals over one step: each FX factor's covariance with each rate
// factor's move (m r + i) and with the FX factors' up to its own (m f + n,
// n <= m), and its source's drift.
template <ad::Scalar S>
struct StepIntegrals {
  std::vector<S> with_rates;
  std::vector<S> with_fx;
  std::vector<S> drift;
};

// Each FX factor's volatility vector at time s, and its source's drift under
// the domestic measure, as the path's Euler step reads it at a time, added
// to `drift` with weight w.
template <ad::Scalar S>
void add_volatilities(const FxStepFactors& in, double s, double w, std::vector<Volatility<S>>& v,
                      std::vector<S>& drift) {
  const std::size_t r = in.r();
  for (std::size_t m = 0; m < in.f(); ++m) {
    const FxStepModels& c = in.fx[m];
    const S alpha_d = detail::model_number<S>(c.domestic->alpha(s));
    const S h_d = detail::model_number<S>(c.domestic->H(s));
    const S alpha_s = detail::model_number<S>(c.source->alpha(s));
    v[m] = Volatility<S>{};
    v[m].add(0, S(-h_d * alpha_d));
    v[m].add(c.position, S(detail::model_number<S>(c.foreign->H(s)) * alpha_s));
    v[m].add(r + m, detail::model_number<S>(c.fx_vol));
    const std::size_t p = c.position;
    const double fx_vol = c.fx_vol.value();
    const S h_s = detail::model_number<S>(c.source->H(s));
    drift[m] = S(drift[m] + w * (in.rho(p, 0) * alpha_s * alpha_d * h_d - alpha_s * alpha_s * h_s -
                                 in.rho(p, r + m) * fx_vol * alpha_s));
  }
}

// sum + term, or the term alone as the first.
template <ad::Scalar S, class Term>
void add_term(std::optional<S>& sum, const Term& term) {
  sum = sum ? S(*sum + term) : S(term);
}

// The covariances at time s with weight w: with the rate factors' moves,
// whose alpha `alpha_of` gives, and among the FX factors; the pairs of
// parts whose correlation is 0 left out.
template <ad::Scalar S, class AlphaOf>
void add_covariances(const FxStepFactors& in, double w, const std::vector<Volatility<S>>& v, AlphaOf&& alpha_of,
                     StepIntegrals<S>& sums) {
  const std::size_t r = in.r();
  const std::size_t f = in.f();
  for (std::size_t m = 0; m < f; ++m) {
    const Volatility<S>& vm = v[m];
    for (std::size_t i = 0; i < r; ++i) {
      std::optional<S> sum;
      for (std::size_t a = 0; a < vm.n; ++a) {
        const double c = in.rho(i, vm.parts[a].first);
        if (c != 0.0) add_term(sum, c * vm.parts[a].second);
      }
      if (sum) sums.with_rates[m * r + i] = S(sums.with_rates[m * r + i] + w * alpha_of(i) * *sum);
    }
    for (std::size_t n = 0; n <= m; ++n) {
      std::optional<S> sum;
      for (std::size_t a = 0; a < vm.n; ++a) {
        for (std::size_t b = 0; b < v[n].n; ++b) {
          const double c = in.rho(vm.parts[a].first, v[n].parts[b].first);
          if (c != 0.0) add_term(sum, c * vm.parts[a].second * v[n].parts[b].second);
        }
      }
      if (sum) sums.with_fx[m * f + n] = S(sums.with_fx[m * f + n] + w * *sum);
    }
  }
}

// The integrals over [t, u], Gauss-Legendre sums at the quadrature points.
template <ad::Scalar S>
StepIntegrals<S> step_integrals(const FxStepFactors& in, double t, double u) {
  const std::size_t r = in.r();
  const std::size_t f = in.f();
  StepIntegrals<S> sums{std::vector<S>(f * r, zero<S>()), std::vector<S>(f * f, zero<S>()),
                        std::vector<S>(f, zero<S>())};
  std::vector<Volatility<S>> v(f);
  std::vector<std::optional<S>> alpha(r);
  for (const auto& [s, w] : quadrature(t, u, in.models)) {
    std::ranges::fill(alpha, std::nullopt);
    const auto alpha_of = [&, s = s](std::size_t i) -> const S& {
      if (!alpha[i]) alpha[i] = detail::model_number<S>(in.rates[i]->alpha(s));
      return *alpha[i];
    };
    add_volatilities<S>(in, s, w, v, sums.drift);
    add_covariances<S>(in, w, v, alpha_of, sums);
  }
  return sums;
}

// Each FX factor's loadings (f rows of r + f) with those on the rate
// factors' normals filled: its covariance with a factor's move over the
// move's standard deviation, none for a factor that does not move.
template <ad::Scalar S>
std::vector<S> rate_loadings(const FxStepFactors& in, const StepIntegrals<S>& sums, double t, double u) {
  using std::sqrt;
  const std::size_t r = in.r();
  const std::size_t f = in.f();
  std::vector<std::optional<S>> deviation(r);
  for (std::size_t i = 0; i < r; ++i) {
    const S variance = detail::model_number<S>(in.rates[i]->zeta_increment(t, u));
    if (ad::value(variance) > 0.0) deviation[i] = sqrt(variance);
  }
  std::vector<S> loadings(f * (r + f), zero<S>());
  for (std::size_t m = 0; m < f; ++m) {
    for (std::size_t i = 0; i < r; ++i) {
      const S& c = sums.with_rates[m * r + i];
      if (deviation[i] && ad::value(c) != 0.0) loadings[m * (r + f) + i] = S(c / *deviation[i]);
    }
  }
  return loadings;
}

// The loadings among the FX factors: a Cholesky factor of what the rate
// factors leave of their covariance.
template <ad::Scalar S>
void add_fx_loadings(std::size_t r, std::size_t f, const StepIntegrals<S>& sums, std::vector<S>& loadings) {
  const auto loading = [&](std::size_t m, std::size_t j) -> S& { return loadings[m * (r + f) + j]; };
  math::MatrixOf<S> rest(f);
  std::vector<double> floors(f);
  for (std::size_t m = 0; m < f; ++m) {
    for (std::size_t n = 0; n <= m; ++n) {
      S left = sums.with_fx[m * f + n];
      for (std::size_t i = 0; i < r; ++i) {
        if (ad::value(loading(m, i)) != 0.0 && ad::value(loading(n, i)) != 0.0) {
          left = S(left - loading(m, i) * loading(n, i));
        }
      }
      rest[m].push_back(std::move(left));
    }
    floors[m] = kResidualShare * ad::value(sums.with_fx[m * f + m]);
  }
  // Every row holds its diagonal: the factorisation cannot fail.
  const math::MatrixOf<S> factor = *math::cholesky<S>(rest, floors);
  for (std::size_t m = 0; m < f; ++m) {
    for (std::size_t n = 0; n <= m; ++n) loading(m, r + n) = factor[m][n];
  }
}

template <ad::Scalar S>
void append_step(std::vector<FxStepsOf<S>>& out, const StepIntegrals<S>& sums, const std::vector<S>& loadings) {
  const std::size_t f = out.size();
  for (std::size_t m = 0; m < f; ++m) {
    FxStepsOf<S>& steps = out[m];
    steps.drift.push_back(sums.drift[m]);
    steps.mean.push_back(S(-0.5 * sums.with_fx[m * f + m]));
    const auto row = loadings.begin() + static_cast<std::ptrdiff_t>(m * steps.width);
    steps.loadings.insert(steps.loadings.end(), row, row + static_cast<std::ptrdiff_t>(steps.width));
  }
}

template <ad::Scalar S>
void append_still_step(std::vector<FxStepsOf<S>>& out) {
  for (FxStepsOf<S>& steps : out) {
    steps.drift.push_back(zero<S>());
    steps.mean.push_back(zero<S>());
    steps.loadings.insert(steps.loadings.end(), steps.width, zero<S>());
  }
}

}  // namespace

template <ad::Scalar S>
S log_numeraire(const S& x, const S& h, const S& zeta, const S& p) {
  using std::log;
  return S(h * x + 0.5 * h * h * zeta - log(p));
}

template <ad::Scalar S>
std::vector<FxStepsOf<S>> fx_steps(std::span<const double> times, std::span<const LgmRateModel<Dual>* const> factors,
                                   std::span<const FxStepModels> fx, const math::Matrix& correlation) {
  FxStepFactors in{factors, fx, correlation, {factors.begin(), factors.end()}};
  check_fx_step_correlation(in);
  for (const FxStepModels& m : fx) in.models.insert(in.models.end(), {m.domestic, m.source, m.foreign});
  const std::size_t n_steps = times.empty() ? 0 : times.size() - 1;
  std::vector<FxStepsOf<S>> out(in.f());
  for (FxStepsOf<S>& steps : out) {
    steps.width = in.r() + in.f();
    steps.drift.reserve(n_steps);
    steps.mean.reserve(n_steps);
    steps.loadings.reserve(n_steps * steps.width);
  }
  for (std::size_t k = 0; k < n_steps; ++k) {
    const double t = times[k];
    const double u = times[k + 1];
    if (!(u - t > kShortestStep)) {
      append_still_step(out);
      continue;
    }
    const StepIntegrals<S> sums = step_integrals<S>(in, t, u);
    std::vector<S> loadings = rate_loadings(in, sums, t, u);
    add_fx_loadings(in.r(), in.f(), sums, loadings);
    append_step(out, sums, loadings);
  }
  return out;
}

#define JV_INSTANCES(S)                                                                                               \
  template std::vector<FxStepsOf<S>> fx_steps<S>(std::span<const double>, std::span<const LgmRateModel<Dual>* const>, \
                                                 std::span<const FxStepModels>, const math::Matrix&);                 \
  template S log_numeraire<S>(const S&, const S&, const S&, const S&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models::lgm
