#include "models/hullwhite/hullwhite.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "math/normcdf.hpp"
#include "models/gaussianfactors.hpp"
#include "models/hullwhite/criticalrate.hpp"
#include "utils/json.hpp"

namespace jorvane::models::hullwhite {

using math::norm_cdf;
using models::b_factor;
using utils::JVError;
using utils::Result;

namespace {

// One day: the step of the forward-rate difference.
constexpr double kDay = 1.0 / 365.0;

// (1 - exp(-2 a t)) / (2 a): the variance of the factor per unit sigma
// squared; unlike the variance weight of (0, t], also defined for t <= 0.
double variance_factor(double a, double t) {
  if (std::fabs(a) < kNoMeanReversion) return t;
  return -std::expm1(-2.0 * a * t) / (2.0 * a);
}

// Instantaneous forward from a one-day difference of the two factors at u and u + d.
double forward_from(double p_u, double p_ud) { return std::log(p_ud / p_u) / -kDay; }

Result<double> instantaneous_forward(const HullWhite::Curve& curve, double u) {
  const double p_u = JV_TRY(curve.discount_factor_from_time(u));
  const double p_ud = JV_TRY(curve.discount_factor_from_time(u + kDay));
  return forward_from(p_u, p_ud);
}

// The factor's exact step over (start, end] under the piecewise-constant
// sigma: the conditional variance of x, and the increase of the drift
// integral over its new stretch, both summed over the schedule pieces.
struct StepMoments {
  double variance = 0.0;
  double drift = 0.0;
  // e^{-a dt} and B(dt) of the whole step.
  double decay = 1.0;
  double b = 0.0;
};

StepMoments step_moments(const HullWhiteTimeDependentVolatility& vol, double a, double start, double end) {
  const auto& schedule = vol.sigma_schedule;
  StepMoments m;
  std::size_t k = vol.index_at(start);
  double s = start;
  while (s < end) {
    const double piece_end = k + 1 < schedule.size() ? std::min(schedule[k + 1].first, end) : end;
    const double sigma2 = schedule[k].second * schedule[k].second;
    // A piece of width w ending m before the step's end adds
    //   int e^{-2a(end-u)} du = e^{-2am} B(w) (1 + e^{-aw}) / 2 to the variance,
    //   int e^{-a(end-u)} B(u, end) du = e^{-am} B(w) (B(m + w) + B(m)) / 2 to the drift,
    // with B(m + w) = B(m) + e^{-am} B(w).
    const double b_w = b_factor(a, piece_end - s);
    const double decay_w = std::exp(-a * (piece_end - s));
    double decay_m = 1.0;
    double b_m = 0.0;
    if (piece_end < end) {
      decay_m = std::exp(-a * (end - piece_end));
      b_m = b_factor(a, end - piece_end);
    }
    m.variance += sigma2 * decay_m * decay_m * b_w * (1.0 + decay_w) / 2.0;
    m.drift += sigma2 * decay_m * b_w * (2.0 * b_m + decay_m * b_w) / 2.0;
    if (s == start && piece_end == end) {
      m.decay = decay_w;
      m.b = b_w;
    }
    s = piece_end;
    while (k + 1 < schedule.size() && schedule[k + 1].first <= s) ++k;
  }
  if (m.b == 0.0 && end > start) {
    m.decay = std::exp(-a * (end - start));
    m.b = b_factor(a, end - start);
  }
  return m;
}

}  // namespace

HullWhite HullWhite::with_constant_volatility(double sigma) && {
  vol_func_ = HullWhiteTimeDependentVolatility{{{0.0, sigma}}, std::nullopt, std::nullopt};
  return std::move(*this);
}

void HullWhite::set_calibration(HullWhiteTimeDependentVolatility vol_func, HullWhiteCalibrationQuality quality) {
  vol_func_ = std::move(vol_func);
  calibration_quality_ = std::move(quality);
}

Result<double> HullWhite::bond_put_price(const Curve& curve, double t, double big_t, double strike,
                                         double sigma) const {
  const double p_t = JV_TRY(curve.discount_factor_from_time(t));
  const double p_big_t = JV_TRY(curve.discount_factor_from_time(big_t));
  // The bond price at expiry is positive: a put struck at or below zero is worthless.
  if (strike <= 0.0) return 0.0;
  const double sigma_p = sigma * b_factor(alpha_, big_t - t) * std::sqrt(variance_factor(alpha_, t));
  // No spread of the bond price at expiry: the put is its intrinsic value on the forward.
  if (sigma_p == 0.0) return std::max(strike * p_t - p_big_t, 0.0);
  const double h = (std::log(p_big_t / (strike * p_t)) + sigma_p * sigma_p / 2.0) / sigma_p;
  return strike * p_t * norm_cdf(sigma_p - h) - p_big_t * norm_cdf(-h);
}

Result<double> HullWhite::swaption_price(FixedLeg fixed_leg, const Curve& curve, double strike, double t0,
                                         double sigma) const {
  if (fixed_leg.empty()) return 0.0;
  const std::size_t n = fixed_leg.size();

  // The bond maturing at T_i is worth A_i exp(-B_i r) at t0 given the short
  // rate r; ln A_i is kept so that neither A_i nor the exponential can
  // underflow or overflow apart.
  const double p_t0 = JV_TRY(curve.discount_factor_from_time(t0));
  const double p_t0d = JV_TRY(curve.discount_factor_from_time(t0 + kDay));
  const double f_t0 = forward_from(p_t0, p_t0d);
  const double half_variance = sigma * sigma * variance_factor(alpha_, t0) / 2.0;
  struct Payment {
    double coupon;
    double b;
    double log_a;
  };
  std::vector<Payment> payments(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto [payment_time, accrual] = fixed_leg[i];
    const double b = b_factor(alpha_, payment_time - t0);
    const double p_ti = JV_TRY(curve.discount_factor_from_time(payment_time));
    payments[i] = {strike * accrual + (i + 1 == n ? 1.0 : 0.0), b,
                   std::log(p_ti / p_t0) + b * f_t0 - half_variance * b * b};
  }
  const auto bond_value = [&](double r) {
    double v = 0.0;
    for (const Payment& p : payments) v += p.coupon * std::exp(p.log_a - p.b * r);
    return v;
  };

  // The critical rate r* where the coupon bond is worth par.
  const auto unbracketed = [](UnbracketedCriticalRate end) {
    const std::string r = utils::json::debug_number(end.rate);
    return JVError::solver(
        end.lower_end
            ? "HullWhite: swaption critical rate not bracketed: the coupon bond stays below par down to r = " + r
            : "HullWhite: swaption critical rate not bracketed: the coupon bond stays above par up to r = " + r);
  };
  const double critical_rate = JV_TRY(find_critical_rate(bond_value, unbracketed));

  // Jamshidian: the option on the coupon bond is a sum of zero-bond puts
  // struck at the bond prices at r*.
  double price = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Payment& p = payments[i];
    const double bond_strike = std::exp(p.log_a - p.b * critical_rate);
    price += p.coupon * JV_TRY(bond_put_price(curve, t0, fixed_leg[i].first, bond_strike, sigma));
  }
  return price;
}

Result<void> HullWhite::generate(std::span<const double> times, std::span<const double> draws,
                                 std::span<double> out) const {
  if (!vol_func_) return std::unexpected(JVError::invalid_value("HullWhite: vol_func not set (calibrate first)"));
  if (vol_func_->sigma_schedule.empty()) {
    return std::unexpected(JVError::invalid_value("HullWhite: the sigma schedule is empty"));
  }
  if (draws.size() < times.size() || out.size() < times.size()) {
    return std::unexpected(JVError::invalid_value(
        fmt::format("HullWhite: {} times need as many draws and outputs, got {} draws and {} outputs", times.size(),
                    draws.size(), out.size())));
  }
  double previous = 0.0;
  for (double t : times) {
    if (!(std::isfinite(t) && t >= previous)) {
      return std::unexpected(
          JVError::invalid_value("HullWhite: times must be finite, non-negative and non-decreasing"));
    }
    previous = t;
  }

  // r(t) = x(t) + f(0, t) + D(t) with D(t) = int_0^t sigma(u)^2 e^{-a(t-u)} B(u, t) du,
  // the drift that makes discounted bonds martingales. The factor x is
  // Ornstein-Uhlenbeck; it and D are carried exactly from step to step, with
  // v(t) = int_0^t sigma(u)^2 e^{-2a(t-u)} du feeding D's recursion.
  const double a = alpha_;
  double x = 0.0;
  double v = 0.0;
  double drift = 0.0;
  previous = 0.0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double t = times[i];
    const StepMoments m = step_moments(*vol_func_, a, previous, t);
    drift = m.decay * drift + m.decay * m.b * v + m.drift;
    v = m.decay * m.decay * v + m.variance;
    x = m.decay * x + std::sqrt(m.variance) * draws[i];
    const double forward = JV_TRY(instantaneous_forward(*curve_, t));
    out[i] = forward + drift + x;
    previous = t;
  }
  return {};
}

}  // namespace jorvane::models::hullwhite
