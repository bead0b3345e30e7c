/*
 * Turns standard normal draws into spot levels on a time grid, and forwards closed-form prices to
 * the Black formulas. Path generation validates lengths and the whole grid before writing, then
 * carries a running spot from one time to the next, taking each interval's variance from the owned
 * volatility. An error from the volatility midway leaves the earlier entries of the output already
 * written.
 */
#include "models/brownianmotion/brownianmotionmodel.hpp"

#include <cmath>
#include <type_traits>
#include <utility>

#include "models/blackformula.hpp"

namespace jorvane::models::brownianmotion {

using utils::JVError;
using utils::Result;

template <ad::Scalar T>
BrownianMotion<T>::BrownianMotion(std::optional<T> dividend_rate,
                                  std::unique_ptr<TimeDependentVolatility<T>> volatility, T spot, T rate)
    : dividend_rate_(std::move(dividend_rate)),
      volatility_(std::move(volatility)),
      spot_(std::move(spot)),
      rate_(std::move(rate)) {
  // generate and volatility() dereference the pointer without a test, so null must stop here.
  if (!volatility_) utils::abandon("BrownianMotion: no volatility given");
}

template <ad::Scalar T>
Result<ad::Dual> BrownianMotion<T>::closed_form_price(const ad::Dual& forward, const ad::Dual& volatility, bool is_call,
                                                      double strike, double time_to_expiry) {
  return is_call ? black_call_ad(forward, volatility, strike, time_to_expiry)
                 : black_put_ad(forward, volatility, strike, time_to_expiry);
}

template <ad::Scalar T>
Result<void> BrownianMotion<T>::generate(std::span<const double> times, std::span<const double> draws,
                                         std::span<T> out) const {
  using std::exp;
  using std::sqrt;
  if (times.size() != draws.size() || times.size() != out.size()) {
    return std::unexpected(JVError::invalid_value("times, draws, and scenario must have the same length"));
  }
  // A time going back would give a negative variance and a NaN path.
  double previous = 0.0;
  for (double t : times) {
    // The negated form also rejects NaN. Equal neighbouring times are allowed and give a step of
    // length zero.
    if (!(std::isfinite(t) && t >= previous)) {
      return std::unexpected(JVError::invalid_value("times must be finite, non-negative and non-decreasing"));
    }
    previous = t;
  }

  const T mu = dividend_rate_ ? T(rate_ - *dividend_rate_) : rate_;
  T spot = spot_;
  previous = 0.0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double dt = times[i] - previous;
    const T variance = JV_TRY(volatility_->integrated_variance(previous, times[i]));
    T log_step = [&]() -> T {
      if constexpr (std::is_same_v<T, double>) {
        // Taking off half the variance keeps the expected growth at exp(mu dt). With mu = 0.03, dt
        // = 1 and variance 0.04 this is 0.01; a draw of 1 adds 0.2, moving a spot of 100 to about
        // 123.4.
        return std::fma(mu, dt, -0.5 * variance);
      } else {
        T r = mu * dt - 0.5 * variance;
        return r;
      }
    }();
    // A zero variance adds nothing; its square root has no derivative.
    if (ad::value(variance) > 0.0) log_step += sqrt(variance) * draws[i];
    spot *= exp(log_step);
    out[i] = spot;
    previous = times[i];
  }
  return {};
}

#define JV_INSTANCES(S) template class BrownianMotion<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models::brownianmotion
