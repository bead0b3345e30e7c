// The lognormal spot model: geometric Brownian motion with a constant rate,
// an optional constant dividend (or foreign) rate and a time-dependent
// volatility; spot paths on a grid and the undiscounted Black price.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "ad/scalar.hpp"
#include "models/montecarloengine.hpp"
#include "utils/errors.hpp"

namespace jorvane::models::brownianmotion {

template <ad::Scalar T>
class BrownianMotion final : public PathGenerator<T> {
 public:
  // The volatility is owned and must be set.
  BrownianMotion(std::optional<T> dividend_rate, std::unique_ptr<TimeDependentVolatility<T>> volatility, T spot,
                 T rate);

  // The undiscounted Black call (is_call) or put; needs no model.
  [[nodiscard]] static utils::Result<ad::Dual> closed_form_price(const ad::Dual& forward, const ad::Dual& volatility,
                                                                 bool is_call, double strike, double time_to_expiry);

  // The spot at each time; times, draws and out of one length. Each step is
  // the exact lognormal transition over its interval, with that interval's
  // integrated variance.
  [[nodiscard]] utils::Result<void> generate(std::span<const double> times, std::span<const double> draws,
                                             std::span<T> out) const override;

  [[nodiscard]] const std::optional<T>& dividend_rate() const { return dividend_rate_; }
  [[nodiscard]] const TimeDependentVolatility<T>& volatility() const { return *volatility_; }
  [[nodiscard]] const T& spot() const { return spot_; }
  [[nodiscard]] const T& rate() const { return rate_; }

 private:
  std::optional<T> dividend_rate_;
  std::unique_ptr<TimeDependentVolatility<T>> volatility_;
  T spot_;
  T rate_;
};

#define JV_INSTANCES(S) extern template class BrownianMotion<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models::brownianmotion
