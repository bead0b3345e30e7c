/*
 * Moves the FX spot over one step in log space, from the two LGM rate models' short-rate integrals
 * and a scaled draw, so that the step multiplies the spot and keeps its sign.
 */
#include "models/lgm/lgmfxmodel.hpp"

#include <cmath>

namespace jorvane::models::lgm {

template <ad::Scalar T>
utils::Result<T> LgmFxModel<T>::evolve_fx_spot_log_euler(const T& spot, const T& x_d, const T& x_f, double t, double dt,
                                                         double dw) const {
  const typename LgmRateModel<T>::ModelTime domestic_at = domestic_->model_time(t);
  const typename LgmRateModel<T>::ModelTime foreign_at = foreign_->model_time(t);
  const T domestic_rate = JV_TRY(domestic_->short_rate_integral(x_d, domestic_at, dt));
  const T foreign_rate = JV_TRY(foreign_->short_rate_integral(x_f, foreign_at, dt));
  using std::exp;
  // Frozen at its value at t for the whole step: with rho_ 0 and fx_vol_ 0.2 it is -0.02 a year.
  const T correction = rho_ * fx_vol_ * domestic_at.alpha * domestic_at.h - 0.5 * fx_vol_ * fx_vol_;
  return T(spot * exp(domestic_rate - foreign_rate + correction * dt + fx_vol_ * dw));
}

#define JV_INSTANCES(S) template class LgmFxModel<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models::lgm
