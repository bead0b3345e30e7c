/*
 * Prices European options on a forward, once in plain doubles and once in Dual numbers that carry
 * the sensitivities to forward and volatility. The Black functions pass through shared input
 * checks, then d1 and d2, then weight forward and strike by the normal distribution function. Zero
 * volatility is an error in the plain form, while the Dual form replaces the formula by its limit.
 * Bachelier shares only the finiteness check, because it admits negative forwards and strikes.
 */
#include "models/blackformula.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "math/normcdf.hpp"
#include "utils/json.hpp"

namespace jorvane::models {

using ad::Dual;
using math::norm_cdf;
using utils::JVError;
using utils::Result;

namespace {

constexpr double kInvSqrtTwoPi = 0.3989422804014327;

Result<void> refuse(std::string_view message) { return std::unexpected(JVError::invalid_value(std::string(message))); }

// A NaN or infinite input would only come out as a NaN price.
Result<void> check_finite(double x, std::string_view name) {
  if (std::isfinite(x)) return {};
  return std::unexpected(
      JVError::invalid_value(fmt::format("{} must be finite, got {}", name, utils::json::debug_number(x))));
}

Result<void> check_finite_inputs(double forward, double sigma, double strike, double time_to_expiry) {
  JV_CHECK(check_finite(forward, "forward"));
  JV_CHECK(check_finite(strike, "strike"));
  JV_CHECK(check_finite(sigma, "volatility"));
  return check_finite(time_to_expiry, "time to expiry");
}

// Takes sigma before strike, unlike d1_d2; all four are doubles, so a swapped call still compiles.
// The sign of sigma is left to the caller, since zero is an error for one form and a limit for the
// other.
Result<void> check_black_inputs(double forward, double sigma, double strike, double time_to_expiry) {
  // Must come first: a NaN compares false with zero and would pass both tests below.
  JV_CHECK(check_finite_inputs(forward, sigma, strike, time_to_expiry));
  if (strike <= 0.0) return refuse("strike must be positive");
  if (time_to_expiry <= 0.0) return refuse("time to expiry must be positive");
  return {};
}

// The log of a negative forward is not a number.
Result<void> check_forward(double forward) {
  // A forward of 0 is allowed: its log is -infinity, d1 and d2 follow, and the plain call comes
  // out as 0.
  if (forward < 0.0) return refuse("forward must not be negative");
  return {};
}

// The Black terms as sigma goes to zero from above.
double zero_vol_limit_of_d(double forward, double strike) {
  // log(F / K) / s grows without bound as s shrinks, with the sign of F - K; at F = K only the
  // vanishing s / 2 remains.
  if (forward > strike) return std::numeric_limits<double>::infinity();
  if (forward < strike) return -std::numeric_limits<double>::infinity();
  return 0.0;
}

// The intrinsic value with the delta and vega of the limit from above, so
// that sensitivities still flow to forward and volatility.
Dual zero_vol_price(const Dual& forward, const Dual& sigma, double strike, double time_to_expiry, bool call) {
  const double f = forward.value();
  const double call_delta = f > strike ? 1.0 : (f < strike ? 0.0 : 0.5);
  // Put-call parity shifts the delta by -1. For F = 90 and K = 100 the put has delta -1 and price
  // -90 + 100 = 10.
  const double delta = call ? call_delta : call_delta - 1.0;
  const double vega = f == strike ? f * std::sqrt(time_to_expiry) * kInvSqrtTwoPi : 0.0;
  // Sigma's value is zero here, so the middle term adds nothing to the price and only carries the
  // vega. At F = K = 100 and T = 0.25 that vega is 100 x 0.5 x 0.3989, about 19.95.
  Dual price = forward * delta + sigma * vega - strike * delta;
  return price;
}

}  // namespace

Result<std::pair<double, double>> d1_d2(double forward, double strike, double sigma, double time_to_expiry) {
  JV_CHECK(check_black_inputs(forward, sigma, strike, time_to_expiry));
  if (sigma <= 0.0) return std::unexpected(JVError::invalid_value("volatility must be positive"));
  JV_CHECK(check_forward(forward));
  const double root_t = std::sqrt(time_to_expiry);
  const double s = sigma * root_t;
  // This is log(F / K) / s + s / 2. With F = K = 100, sigma = 0.2 and T = 1, d1 is 0.1 and d2 is
  // -0.1, which makes the call about 7.97.
  const double d1 = std::fma(0.5 * sigma, root_t, std::log(forward / strike) / s);
  const double d2 = std::fma(-sigma, root_t, d1);
  return std::pair{d1, d2};
}

Result<double> black_call(double forward, double strike, double sigma, double time_to_expiry) {
  const auto [d1, d2] = JV_TRY(d1_d2(forward, strike, sigma, time_to_expiry));
  return std::fma(forward, norm_cdf(d1), -(strike * norm_cdf(d2)));
}

Result<double> bachelier_call(double forward, double strike, double sigma, double time_to_expiry) {
  JV_CHECK(check_finite_inputs(forward, sigma, strike, time_to_expiry));
  if (time_to_expiry <= 0.0) return std::unexpected(JVError::invalid_value("time to expiry must be positive"));
  if (sigma <= 0.0) return std::unexpected(JVError::invalid_value("volatility must be positive"));
  const double s = sigma * std::sqrt(time_to_expiry);
  const double moneyness = forward - strike;
  const double d = moneyness / s;
  const double density = std::exp(-0.5 * d * d) * kInvSqrtTwoPi;
  // At the money the first term vanishes and s times the density remains: sigma = 0.01 and T = 1
  // give about 0.00399.
  return std::fma(moneyness, norm_cdf(d), s * density);
}

Result<std::pair<Dual, Dual>> d1_d2_ad(const Dual& forward, const Dual& sigma, double strike, double time_to_expiry) {
  using std::log;
  using std::sqrt;
  JV_CHECK(check_black_inputs(forward.value(), sigma.value(), strike, time_to_expiry));
  JV_CHECK(check_forward(forward.value()));
  if (sigma.value() == 0.0) {
    const double d = zero_vol_limit_of_d(forward.value(), strike);
    // Constants carry no derivatives, so a price built from these terms would lose its vega at F =
    // K; both pricing functions therefore branch to zero_vol_price.
    return std::pair{Dual::constant(d), Dual::constant(d)};
  }
  const Dual s = sigma * std::sqrt(time_to_expiry);
  Dual d1 = log(forward / strike) / s + 0.5 * s;
  Dual d2 = d1 - s;
  return std::pair{std::move(d1), std::move(d2)};
}

Result<Dual> black_call_ad(const Dual& forward, const Dual& sigma, double strike, double time_to_expiry) {
  const auto [d1, d2] = JV_TRY(d1_d2_ad(forward, sigma, strike, time_to_expiry));
  // Tested only after d1_d2_ad, whose input checks the limit price relies on.
  if (sigma.value() == 0.0) return zero_vol_price(forward, sigma, strike, time_to_expiry, true);
  Dual price = forward * norm_cdf(d1) - strike * norm_cdf(d2);
  return price;
}

Result<Dual> black_put_ad(const Dual& forward, const Dual& sigma, double strike, double time_to_expiry) {
  const auto [d1, d2] = JV_TRY(d1_d2_ad(forward, sigma, strike, time_to_expiry));
  if (sigma.value() == 0.0) return zero_vol_price(forward, sigma, strike, time_to_expiry, false);
  const Dual minus_d1 = -d1;
  const Dual minus_d2 = -d2;
  // Built from the negated terms rather than by parity from the call, which would subtract nearly
  // equal numbers when the put is far out of the money.
  Dual price = strike * norm_cdf(minus_d2) - forward * norm_cdf(minus_d1);
  return price;
}

}  // namespace jorvane::models
