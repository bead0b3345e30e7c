#include "models/lgm/lgmfxmodel.hpp"

#include <cmath>

namespace jorvane::models::lgm {

template <ad::Scalar T>
utils::Result<T> LgmFxModel<T>::evolve_fx_spot_log_euler(const T& spot, const T& x_d, const T& x_f, double t, double dt,
                                                         double dw) const {
  return evolve_fx_spot_log_euler(spot, x_d, x_f, domestic_->model_time(t), foreign_->model_time(t), dt, dw);
}

template <ad::Scalar T>
utils::Result<T> LgmFxModel<T>::evolve_fx_spot_log_euler(const T& spot, const T& x_d, const T& x_f,
                                                         const typename LgmRateModel<T>::ModelTime& domestic_at,
                                                         const typename LgmRateModel<T>::ModelTime& foreign_at,
                                                         double dt, double dw) const {
  const T domestic_rate = JV_TRY(domestic_->short_rate_integral(x_d, domestic_at, dt));
  const T foreign_rate = JV_TRY(foreign_->short_rate_integral(x_f, foreign_at, dt));
  return evolve_fx_spot_from(spot, domestic_rate, foreign_rate, rho_, fx_vol_, domestic_at, dt, dw);
}

template <ad::Scalar T>
T LgmFxModel<T>::evolve_fx_spot_from(const T& spot, const T& domestic_rate, const T& foreign_rate, const T& rho,
                                     const T& fx_vol, const typename LgmRateModel<T>::ModelTime& domestic_at,
                                     double dt, double dw) {
  using std::exp;
  const T correction = rho * fx_vol * domestic_at.alpha * domestic_at.h - 0.5 * fx_vol * fx_vol;
  return T(spot * exp(domestic_rate - foreign_rate + correction * dt + fx_vol * dw));
}

#define JV_INSTANCES(S) template class LgmFxModel<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models::lgm
