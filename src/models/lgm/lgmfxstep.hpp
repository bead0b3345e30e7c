// The exact step of the LGM market model's FX spots between two times of
// its grid, jointly with the rate factors, so that the joint law of rates
// and FX at a date does not depend on the grid.
//
// The spot S of a foreign currency is M N_d / N_f: the domestic numeraire
// N_d = exp(H_d x_d + H_d^2 zeta_d / 2) / P_d(0, t), the foreign one N_f
// of the curve the spot drifts on, and M = S N_f / N_d, the foreign
// numeraire in domestic money over the domestic numeraire, which is a
// martingale of the simulation's measure. Its log moves by the integral of
// v . dW - |v|^2 dt / 2 with the volatility vector v = sigma_fx e_fx +
// H_f alpha_f e_f - H_d alpha_d e_d, a Gaussian move with the rate factors'
// own. A step draws it from the path's normals with loadings on each rate
// factor's normal (its covariance with that factor's move over the factor's
// standard deviation) and a Cholesky factor of what remains among the FX
// factors; the foreign factor's drift under the domestic measure enters as
// its integral over the step. The integrals are Gauss-Legendre sums on
// pieces short against the mean reversion, between the times at which a
// sigma schedule steps, so their error is far below a double's.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "ad/dual.hpp"
#include "math/linalg.hpp"
#include "models/lgm/lgmratemodel.hpp"

namespace jorvane::models::lgm {

// One FX factor, as the market model lays it out.
struct FxStepModels {
  const LgmRateModel<ad::Dual>* domestic = nullptr;  // the base index's, at position 0
  // The rate factor that carries the currency's rates, and its position.
  const LgmRateModel<ad::Dual>* source = nullptr;
  std::size_t position = 0;
  const LgmRateModel<ad::Dual>* foreign = nullptr;  // the curve the spot drifts on
  ad::Dual fx_vol;
};

// One FX factor over every step of a grid, step k from times[k] to
// times[k + 1]: the integral of its source factor's drift, the mean of
// log M's move and its loadings on the step's normals, the rate factors'
// then the FX factors' up to its own (r + m + 1 numbers for FX factor m).
template <ad::Scalar S>
struct FxStepsOf {
  std::vector<S> drift;
  std::vector<S> mean;
  std::vector<S> loadings;  // per step, `width` numbers
  std::size_t width = 0;
};

// Per FX factor in layout order, over `times`; `factors` the rate models of
// the rate factors in position order, `correlation` the factors' in layout
// order. A step of no length moves nothing. The models are the market
// model's, in sensitivity numbers; in plain numbers the steps are their
// values, worked out off the tape.
template <ad::Scalar S>
[[nodiscard]] std::vector<FxStepsOf<S>> fx_steps(std::span<const double> times,
                                                 std::span<const LgmRateModel<ad::Dual>* const> factors,
                                                 std::span<const FxStepModels> fx, const math::Matrix& correlation);

// log N(t) of `model` at its state x, with its quantities and curve factor p
// at t: H x + H^2 zeta / 2 - log p.
template <ad::Scalar S>
[[nodiscard]] S log_numeraire(const S& x, const S& h, const S& zeta, const S& p);

#define JV_INSTANCES(S)                                                                                      \
  extern template std::vector<FxStepsOf<S>> fx_steps<S>(std::span<const double>,                             \
                                                        std::span<const LgmRateModel<ad::Dual>* const>,      \
                                                        std::span<const FxStepModels>, const math::Matrix&); \
  extern template S log_numeraire<S>(const S&, const S&, const S&, const S&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models::lgm
