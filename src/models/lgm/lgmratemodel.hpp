// The one-factor linear Gaussian Markov (LGM) model of one rate index: the
// index's discount curve at a future time t as a function of one Gaussian
// state x(t), x(0) = 0, dx = alpha(t) dW, under the measure of its numeraire.
// Written once over both number types; sensitivities flow from lambda, the
// sigmas, the curve and the state.
//
// A horizon T* shifts H(t) to H(t) - H(T*). Every price stays the same:
// the shifted numeraire exp(H x + H^2 zeta / 2) / P(0, t) is P(t, T*) /
// P(0, t) through the T*-forward measure, under which the shifted state,
// the unshifted one plus H(T*) zeta(t), is again driftless with variance
// zeta(t). The unshifted numeraire's log-variance H^2 zeta grows like
// sigma^2 exp(2 lambda t) / (2 lambda^3); the shifted one's stays below
// sigma^2 / (2 lambda^3) and is 0 at T*, so that long horizons and large
// mean reversion stay representable.
#pragma once

#include <concepts>
#include <span>
#include <utility>
#include <vector>

#include "ad/scalar.hpp"
#include "core/marketdatahandling/constructedelementstore.hpp"
#include "models/modelconfiguration/modelconfiguration.hpp"
#include "quotes/quotelevel.hpp"
#include "quotes/quotestore.hpp"
#include "rates/interestratestermstructure.hpp"
#include "utils/errors.hpp"
#include "volatility/modelcalibration.hpp"

namespace jorvane::models::lgm {

template <ad::Scalar T>
class LgmRateModel {
 public:
  using Curve = rates::InterestRatesTermStructure<T>;
  // (time from the reference date, sigma); the first sigma also holds before
  // its time, the last one after.
  using SigmaSchedule = std::vector<std::pair<double, T>>;

  // Refuses an empty schedule and times that do not strictly increase; any
  // lambda and sigma pass. The curve must outlive the model.
  [[nodiscard]] static utils::Result<LgmRateModel> new_piecewise(T lambda, SigmaSchedule schedule, const Curve& curve);
  // An Lgm configuration: a fixed sigma as the one-entry schedule, or the
  // schedule of a Hull-White calibration with alpha = lambda.
  [[nodiscard]] static utils::Result<LgmRateModel> from_configuration(
      const ModelConfiguration& configuration, const Curve& curve,
      const core::marketdatahandling::ConstructedElementStore& store, const quotes::QuoteSelector& quotes,
      quotes::Level level)
    requires std::same_as<T, double>;
  [[nodiscard]] static utils::Result<LgmRateModel> calibrated(
      const Curve& curve, const volatility::ModelCalibrationConfiguration& configuration,
      const core::marketdatahandling::ConstructedElementStore& store, const quotes::QuoteSelector& quotes,
      quotes::Level level, double lambda)
    requires std::same_as<T, double>;

  [[nodiscard]] const T& lambda() const { return lambda_; }
  [[nodiscard]] const SigmaSchedule& sigma_schedule() const { return sigma_schedule_; }
  [[nodiscard]] const Curve& curve() const { return *curve_; }
  // T*; 0 leaves H unshifted.
  [[nodiscard]] double horizon() const { return horizon_; }
  [[nodiscard]] LgmRateModel with_horizon(double horizon) const;

  // The schedule's sigma at t.
  [[nodiscard]] const T& sigma(double t) const;
  // H(t) = (1 - exp(-lambda t)) / lambda - H(T*), as exp(-lambda t)
  // (exp(-lambda (T* - t)) - 1) / lambda, and its derivative exp(-lambda t).
  [[nodiscard]] T H(double t) const;
  [[nodiscard]] T H_prime(double t) const;
  // alpha(t) = sigma(t) exp(lambda t).
  [[nodiscard]] T alpha(double t) const;
  // The variance of x(t): the integral of alpha squared over [0, t].
  [[nodiscard]] T zeta(double t) const;
  // The integral of alpha squared over [from, to] (0 unless from < to;
  // times before 0 count from 0): the variance x gains over a step.
  [[nodiscard]] T zeta_increment(double from, double to) const;
  // What the shift adds to the state at t, H(T*) zeta(t): the model's x is
  // the unshifted x plus this.
  [[nodiscard]] T state_shift(double t) const;
  // What the model's own parameters give at one time t, nothing of the
  // curve: a simulation works it out once per time of its grid, not once
  // per path.
  struct ModelTime {
    double t = 0.0;
    T h;
    T h_prime;
    T zeta;
    T alpha;
    T state_shift;
  };
  [[nodiscard]] ModelTime model_time(double t) const;
  // The same with zeta(t) given, as a grid sums it from its steps.
  [[nodiscard]] ModelTime model_time(double t, T zeta_t) const;

  // exp(H x + H^2 zeta / 2) / P(0, t).
  [[nodiscard]] utils::Result<T> numeraire(const T& x, double t) const;
  // The price at t of the unit zero bond paying at big_t, given x(t) = x.
  [[nodiscard]] utils::Result<T> P_discount(const T& x, double t, double big_t) const;
  // What every bond seen at one time t shares, worked out once for the
  // many bonds of a simulation date.
  struct BondTime {
    double t = 0.0;
    T p_t;
    T h_t;
    T zeta_t;
  };
  [[nodiscard]] utils::Result<BondTime> bond_time(double t) const;
  [[nodiscard]] utils::Result<BondTime> bond_time(const ModelTime& at) const;
  // P_discount(x, at.t, big_t), from the shared part.
  [[nodiscard]] utils::Result<T> P_discount(const T& x, const BondTime& at, double big_t) const;
  // numeraire(x, at.t), from the shared part.
  [[nodiscard]] static T numeraire(const T& x, const BondTime& at);
  // The forward at t for big_t: the curve's instantaneous forward at big_t
  // plus H'(big_t) (x + H(big_t) zeta(t)); the short rate when t = big_t.
  [[nodiscard]] utils::Result<T> instantaneous_forward_rate(const T& x, double t, double big_t) const;
  // The integral of the short rate over [t, t + dt] with the state held at
  // x: the curve's part exactly, ln(P(0, t) / P(0, t + dt)), the state's part
  // over the step's length.
  [[nodiscard]] utils::Result<T> short_rate_integral(const T& x, double t, double dt) const;
  [[nodiscard]] utils::Result<T> short_rate_integral(const T& x, const ModelTime& at, double dt) const;
  // The curve's instantaneous forward at t, from the log-derivative of its
  // discount factors.
  [[nodiscard]] utils::Result<T> curve_forward(double t) const;

  // The formulas of the operations above from the curve's discount factors
  // and the model's quantities they read, so that a path can read those once
  // per layout and evaluate the formulas in either number type.
  [[nodiscard]] static BondTime bond_time_from(const ModelTime& at, T p_t);
  // p_big_t and h_big_t: the curve's factor and H at big_t.
  [[nodiscard]] static T P_discount_from(const T& x, const BondTime& at, const T& p_big_t, const T& h_big_t);
  // f, h_prime and h at big_t; zeta_t at t.
  [[nodiscard]] static T instantaneous_forward_from(const T& x, const T& f, const T& h_prime, const T& h,
                                                    const T& zeta_t);
  // p_t and p_end: the curve's factors at at.t and at.t + dt.
  [[nodiscard]] static T short_rate_integral_from(const T& x, const ModelTime& at, const T& p_t, const T& p_end,
                                                  double dt);
  // The simple rate over a period of `accrual` from the bonds at its ends.
  [[nodiscard]] static T simple_forward(const T& p_start, const T& p_end, double accrual);

  // The drift of this (foreign) factor under the domestic measure.
  [[nodiscard]] T gamma_under_domestic_measure(const LgmRateModel& domestic, double t, double fx_vol, double rho_fx,
                                               double rho_domestic) const;
  // The same from this model's and the domestic model's quantities at t.
  [[nodiscard]] static T gamma_under_domestic_measure(const ModelTime& own, const ModelTime& domestic, double fx_vol,
                                                      double rho_fx, double rho_domestic);
  // One Euler step, the draw dw (already scaled by sqrt(dt)) scaled by the
  // step's root-mean-square alpha, so that x keeps the variance zeta(t) on
  // any grid.
  [[nodiscard]] T evolve_factor_euler(const T& x, const T& drift, double t, double dt, double dw) const;
  // The step of positive length dt whose variance zeta(t + dt) - zeta(t)
  // is `increment`.
  [[nodiscard]] static T evolve_factor_with_variance(const T& x, const T& drift, const T& increment, double dt,
                                                     double dw);
  // The same with the drift's integral over the step given.
  [[nodiscard]] static T evolve_factor_over(const T& x, const T& drift_integral, const T& increment, double dt,
                                            double dw);

  // The short rate at each time along one path from one standard normal
  // draw per time; the entries before a failure stay written.
  [[nodiscard]] utils::Result<void> generate(std::span<const double> times, std::span<const double> draws,
                                             std::span<double> scenario) const
    requires std::same_as<T, double>;

 private:
  LgmRateModel(T lambda, SigmaSchedule schedule, const Curve& curve)
      : sigma_schedule_(std::move(schedule)), curve_(&curve), lambda_(std::move(lambda)) {}

  SigmaSchedule sigma_schedule_;
  const Curve* curve_;
  T lambda_;
  double horizon_ = 0.0;
};

#define JV_INSTANCES(S) extern template class LgmRateModel<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models::lgm
