#include "models/lgm/lgmfxstep.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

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

Dual zero() { return Dual::constant(0.0); }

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
struct Volatility {
  std::array<std::pair<std::size_t, Dual>, 3> parts;
  std::size_t n = 0;
  void add(std::size_t position, Dual value) {
    for (std::size_t i = 0; i < n; ++i) {
      if (parts[i].first == position) {
        parts[i].second = Dual(parts[i].second + value);
        return;
      }
    }
    parts[n++] = {position, std::move(value)};
  }
};

}  // namespace

template <ad::Scalar S>
S log_numeraire(const S& x, const S& h, const S& zeta, const S& p) {
  using std::log;
  return S(h * x + 0.5 * h * h * zeta - log(p));
}

std::vector<FxStepsOf<Dual>> fx_steps(std::span<const double> times, std::span<const LgmRateModel<Dual>* const> factors,
                                      std::span<const FxStepModels> fx, const math::Matrix& correlation) {
  const std::size_t r = factors.size();
  const std::size_t f = fx.size();
  const std::size_t n_steps = times.empty() ? 0 : times.size() - 1;
  if (correlation.size() < r + f) utils::abandon("FX steps: a correlation smaller than the factors");
  // The rate factors move independently of each other, so that a factor's
  // normal drives it alone; only the FX factors take several.
  for (std::size_t i = 0; i < r; ++i) {
    for (std::size_t j = 0; j < r; ++j) {
      if (i != j && correlation[i][j] != 0.0) utils::abandon("FX steps: correlated rate factors");
    }
  }
  std::vector<FxStepsOf<Dual>> out(f);
  for (FxStepsOf<Dual>& steps : out) {
    steps.width = r + f;
    steps.drift.reserve(n_steps);
    steps.mean.reserve(n_steps);
    steps.loadings.reserve(n_steps * steps.width);
  }
  std::vector<const LgmRateModel<Dual>*> models(factors.begin(), factors.end());
  for (const FxStepModels& m : fx) {
    models.push_back(m.domestic);
    models.push_back(m.source);
    models.push_back(m.foreign);
  }
  const auto rho = [&](std::size_t i, std::size_t j) { return correlation[i][j]; };

  for (std::size_t k = 0; k < n_steps; ++k) {
    const double t = times[k];
    const double u = times[k + 1];
    if (!(u - t > kShortestStep)) {
      for (FxStepsOf<Dual>& steps : out) {
        steps.drift.push_back(zero());
        steps.mean.push_back(zero());
        steps.loadings.insert(steps.loadings.end(), steps.width, zero());
      }
      continue;
    }
    // The integrals over the step: each FX factor's covariance with each
    // rate factor's move and with the other FX factors', and its source's
    // drift.
    std::vector<Dual> with_rates(f * r, zero());
    std::vector<Dual> with_fx(f * f, zero());
    std::vector<Dual> drift(f, zero());
    std::vector<Volatility> v(f);
    std::vector<std::optional<Dual>> alpha(r);
    for (const auto& [s, w] : quadrature(t, u, models)) {
      std::ranges::fill(alpha, std::nullopt);
      const auto alpha_of = [&](std::size_t i) -> const Dual& {
        if (!alpha[i]) alpha[i] = factors[i]->alpha(s);
        return *alpha[i];
      };
      for (std::size_t m = 0; m < f; ++m) {
        const FxStepModels& c = fx[m];
        const Dual alpha_d = c.domestic->alpha(s);
        const Dual h_d = c.domestic->H(s);
        const Dual alpha_s = c.source->alpha(s);
        v[m] = Volatility{};
        v[m].add(0, Dual(-h_d * alpha_d));
        v[m].add(c.position, Dual(c.foreign->H(s) * alpha_s));
        v[m].add(r + m, c.fx_vol);
        // The source's drift under the domestic measure, as the path's
        // Euler step reads it at a time.
        const std::size_t p = c.position;
        const double fx_vol = c.fx_vol.value();
        drift[m] = Dual(drift[m] + w * (rho(p, 0) * alpha_s * alpha_d * h_d - alpha_s * alpha_s * c.source->H(s) -
                                        rho(p, r + m) * fx_vol * alpha_s));
      }
      for (std::size_t m = 0; m < f; ++m) {
        for (std::size_t i = 0; i < r; ++i) {
          Dual sum = zero();
          bool any = false;
          for (std::size_t a = 0; a < v[m].n; ++a) {
            const double c = rho(i, v[m].parts[a].first);
            if (c == 0.0) continue;
            sum = any ? Dual(sum + c * v[m].parts[a].second) : Dual(c * v[m].parts[a].second);
            any = true;
          }
          if (!any) continue;
          with_rates[m * r + i] = Dual(with_rates[m * r + i] + w * alpha_of(i) * sum);
        }
        for (std::size_t n = 0; n <= m; ++n) {
          Dual sum = zero();
          bool any = false;
          for (std::size_t a = 0; a < v[m].n; ++a) {
            for (std::size_t b = 0; b < v[n].n; ++b) {
              const double c = rho(v[m].parts[a].first, v[n].parts[b].first);
              if (c == 0.0) continue;
              sum = any ? Dual(sum + c * v[m].parts[a].second * v[n].parts[b].second)
                        : Dual(c * v[m].parts[a].second * v[n].parts[b].second);
              any = true;
            }
          }
          if (any) with_fx[m * f + n] = Dual(with_fx[m * f + n] + w * sum);
        }
      }
    }
    // Each rate factor's move is its standard deviation times its normal.
    std::vector<std::optional<Dual>> deviation(r);
    for (std::size_t i = 0; i < r; ++i) {
      using std::sqrt;
      const Dual variance = factors[i]->zeta_increment(t, u);
      if (variance.value() > 0.0) deviation[i] = sqrt(variance);
    }
    std::vector<Dual> loadings(f * (r + f), zero());
    const auto loading = [&](std::size_t m, std::size_t j) -> Dual& { return loadings[m * (r + f) + j]; };
    for (std::size_t m = 0; m < f; ++m) {
      for (std::size_t i = 0; i < r; ++i) {
        const Dual& c = with_rates[m * r + i];
        if (deviation[i] && c.value() != 0.0) loading(m, i) = Dual(c / *deviation[i]);
      }
    }
    // What the rate factors leave of the FX factors' covariance, factored.
    for (std::size_t m = 0; m < f; ++m) {
      for (std::size_t n = 0; n <= m; ++n) {
        Dual rest = with_fx[m * f + n];
        for (std::size_t i = 0; i < r; ++i) {
          if (loading(m, i).value() != 0.0 && loading(n, i).value() != 0.0) {
            rest = Dual(rest - loading(m, i) * loading(n, i));
          }
        }
        for (std::size_t q = 0; q < n; ++q) {
          if (loading(m, r + q).value() != 0.0 && loading(n, r + q).value() != 0.0) {
            rest = Dual(rest - loading(m, r + q) * loading(n, r + q));
          }
        }
        if (n == m) {
          using std::sqrt;
          if (rest.value() > kResidualShare * with_fx[m * f + m].value()) loading(m, r + m) = sqrt(rest);
        } else if (loading(n, r + n).value() > 0.0) {
          loading(m, r + n) = Dual(rest / loading(n, r + n));
        }
      }
    }
    for (std::size_t m = 0; m < f; ++m) {
      FxStepsOf<Dual>& steps = out[m];
      steps.drift.push_back(drift[m]);
      steps.mean.push_back(Dual(-0.5 * with_fx[m * f + m]));
      for (std::size_t j = 0; j < r + f; ++j) steps.loadings.push_back(loading(m, j));
    }
  }
  return out;
}

#define JV_INSTANCES(S) template S log_numeraire<S>(const S&, const S&, const S&, const S&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models::lgm
