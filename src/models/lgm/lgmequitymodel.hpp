// The spot of one equity in the LGM market model: lognormal, drifting at
// the short rate of its currency less its dividend yield.
#pragma once

#include <utility>

#include "ad/scalar.hpp"
#include "models/lgm/lgmratemodel.hpp"
#include "utils/errors.hpp"

namespace jorvane::models::lgm {

template <ad::Scalar T>
class LgmEquityModel {
 public:
  // The rate model is not owned and must outlive the component.
  LgmEquityModel(const LgmRateModel<T>& rate_model, T vol, T spot, T dividend_yield, T rho)
      : rate_model_(&rate_model),
        vol_(std::move(vol)),
        spot_(std::move(spot)),
        dividend_yield_(std::move(dividend_yield)),
        rho_(std::move(rho)) {}

  [[nodiscard]] const LgmRateModel<T>& rate_model() const { return *rate_model_; }
  [[nodiscard]] const T& vol() const { return vol_; }
  [[nodiscard]] const T& spot() const { return spot_; }
  [[nodiscard]] const T& dividend_yield() const { return dividend_yield_; }
  [[nodiscard]] const T& rho() const { return rho_; }

  // The spot at t + dt from the spot and the rate factor at t; dw is the
  // equity draw already scaled by sqrt(dt). The curve's part of the rate
  // enters through its exact integral over the step.
  [[nodiscard]] utils::Result<T> evolve_spot_log_euler(const T& spot, const T& x, double t, double dt, double dw) const;
  // The same from the rate model's quantities at t.
  [[nodiscard]] utils::Result<T> evolve_spot_log_euler(const T& spot, const T& x,
                                                       const typename LgmRateModel<T>::ModelTime& at, double dt,
                                                       double dw) const;
  // The step's formula from the short-rate integral over it and the
  // component's parameters.
  [[nodiscard]] static T evolve_spot_from(const T& spot, const T& rate, const T& rho, const T& vol,
                                          const T& dividend_yield, const typename LgmRateModel<T>::ModelTime& at,
                                          double dt, double dw);

 private:
  const LgmRateModel<T>* rate_model_;
  T vol_;
  T spot_;
  T dividend_yield_;
  T rho_;
};

#define JV_INSTANCES(S) extern template class LgmEquityModel<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models::lgm
