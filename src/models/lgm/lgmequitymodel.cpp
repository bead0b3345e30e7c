/*
 * Advances an equity spot by one exponential step, so a positive spot stays positive unless the
 * exponential underflows. The overload taking a time looks up the rate model's quantities and
 * forwards; the next integrates the short rate, returning its error if that fails, and hands over
 * to the static formula.
 */
#include "models/lgm/lgmequitymodel.hpp"

#include <cmath>

namespace jorvane::models::lgm {

template <ad::Scalar T>
utils::Result<T> LgmEquityModel<T>::evolve_spot_log_euler(const T& spot, const T& x, double t, double dt,
                                                          double dw) const {
  return evolve_spot_log_euler(spot, x, rate_model_->model_time(t), dt, dw);
}

template <ad::Scalar T>
utils::Result<T> LgmEquityModel<T>::evolve_spot_log_euler(const T& spot, const T& x,
                                                          const typename LgmRateModel<T>::ModelTime& at, double dt,
                                                          double dw) const {
  const T rate = JV_TRY(rate_model_->short_rate_integral(x, at, dt));
  return evolve_spot_from(spot, rate, rho_, vol_, dividend_yield_, at, dt, dw);
}

template <ad::Scalar T>
T LgmEquityModel<T>::evolve_spot_from(const T& spot, const T& rate, const T& rho, const T& vol,
                                      const T& dividend_yield, const typename LgmRateModel<T>::ModelTime& at, double dt,
                                      double dw) {
  using std::exp;
  // Only this part is multiplied by dt, as rate is already an integral over the step. With rho 0,
  // vol 0.2 and yield 0.01 it is -0.03, or -0.0075 over a quarter.
  const T correction = rho * vol * at.alpha * at.h - dividend_yield - 0.5 * vol * vol;
  return T(spot * exp(rate + correction * dt + vol * dw));
}

#define JV_INSTANCES(S) template class LgmEquityModel<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models::lgm
