// The FX rate of one foreign currency in the LGM market model: a lognormal
// spot whose drift is the difference of the two currencies' short rates.
#pragma once

#include <utility>

#include "ad/scalar.hpp"
#include "models/lgm/lgmratemodel.hpp"
#include "utils/errors.hpp"

namespace jorvane::models::lgm {

template <ad::Scalar T>
class LgmFxModel {
 public:
  // The rate models are not owned and must outlive the component; spot is
  // the value of one unit of the foreign currency in the domestic one.
  LgmFxModel(const LgmRateModel<T>& domestic, const LgmRateModel<T>& foreign, T fx_vol, T spot, T rho)
      : domestic_(&domestic),
        foreign_(&foreign),
        fx_vol_(std::move(fx_vol)),
        spot_(std::move(spot)),
        rho_(std::move(rho)) {}

  [[nodiscard]] const LgmRateModel<T>& domestic() const { return *domestic_; }
  [[nodiscard]] const LgmRateModel<T>& foreign() const { return *foreign_; }
  [[nodiscard]] const T& fx_vol() const { return fx_vol_; }
  [[nodiscard]] const T& spot() const { return spot_; }
  [[nodiscard]] const T& rho() const { return rho_; }

  // The spot at t + dt from the spot at t and the two rate factors there;
  // dw is the FX draw already scaled by sqrt(dt). The curves' parts of the
  // rates enter through their exact integrals over the step, so that without
  // volatilities the spot follows S P_f / P_d. The domestic curve is read
  // first.
  [[nodiscard]] utils::Result<T> evolve_fx_spot_log_euler(const T& spot, const T& x_d, const T& x_f, double t,
                                                          double dt, double dw) const;

 private:
  const LgmRateModel<T>* domestic_;
  const LgmRateModel<T>* foreign_;
  T fx_vol_;
  T spot_;
  T rho_;
};

#define JV_INSTANCES(S) extern template class LgmFxModel<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models::lgm
