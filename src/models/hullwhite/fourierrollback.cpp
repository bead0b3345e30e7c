/*
 * Values a bond by stepping a grid of values back in time: transform, multiply by a Gaussian's
 * spectrum, transform back, re-sample, discount, cap, add the cash flow. When partials are asked
 * for, the backward loop keeps each step's spectrum and re-sampled values, and a second loop takes
 * the steps in the opposite order, carrying one adjoint vector and reading what was kept. The two
 * templates turn variances and discount factors into a half-width and drifts of the kind the
 * rollback takes as inputs.
 */
#include "models/hullwhite/fourierrollback.hpp"

#include <bit>
#include <cmath>

#include "ad/dual.hpp"
#include "math/complex.hpp"
#include "math/fft.hpp"
#include "utils/cancellation.hpp"

namespace jorvane::pricers::fixedincome::detail {

using math::Complex;
using utils::JVError;
using utils::Result;

namespace {

// Where the re-sample of grid point j reads: (1 - weight) at lo, weight at hi.
struct Sample {
  std::size_t lo = 0;
  std::size_t hi = 0;
  double weight = 0.0;
};

// The same clamps as interpolate_uniform, on the points a x_j.
std::vector<Sample> resample_weights(std::size_t n, double decay, double half_width, double dx) {
  // With n = 8, half_width = 4, dx = 1 and decay = 0.5, point j = 1 is x = -3, so u = 2.5 and it
  // reads half of node 2 and half of node 3. Points left of the grid keep the default, full weight
  // on node 0. Below the last node floor(u) is at most n - 2, which keeps hi in range.
  std::vector<Sample> out(n);
  const double last = static_cast<double>(n - 1);
  for (std::size_t j = 0; j < n; ++j) {
    const double xj = static_cast<double>(j) * dx - half_width;
    const double u = (decay * xj + half_width) / dx;
    Sample& s = out[j];
    if (u <= 0.0) continue;
    if (u >= last) {
      s.lo = s.hi = n - 1;
      continue;
    }
    const double i = std::floor(u);
    s.lo = static_cast<std::size_t>(i);
    s.hi = s.lo + 1;
    s.weight = u - i;
  }
  return out;
}

// The twiddles of both directions, made once for all steps' transforms.
struct Transforms {
  math::FftTwiddles forward;
  math::FftTwiddles inverse;
};

// buf <- the transform of v; then the multiplied inverse into w.
Result<void> forward(const Transforms& f, std::span<Complex<double>> buf, std::span<const double> v) {
  for (std::size_t m = 0; m < v.size(); ++m) buf[m] = {v[m], 0.0};
  return math::fft_core<double>(buf, f.forward);
}

Result<void> multiply_back(const Transforms& f, std::span<Complex<double>> buf, std::span<const double> multiplier,
                           std::span<double> w) {
  // The multiplier is real and equal at k and -k, so the inverse is real up to rounding and only
  // re is read back. buf is overwritten.
  const std::size_t n = buf.size();
  for (std::size_t m = 0; m < n; ++m) {
    buf[m].re *= multiplier[m];
    buf[m].im *= multiplier[m];
  }
  JV_CHECK(math::fft_core<double>(buf, f.inverse));
  const double scale = 1.0 / static_cast<double>(n);
  for (std::size_t m = 0; m < n; ++m) w[m] = buf[m].re * scale;
  return {};
}

}  // namespace

Result<FourierRollback> fourier_rollback(const FourierRollbackInputs& in, bool with_gradient) {
  const std::size_t n = in.variances.size();
  const std::size_t points = in.points;
  const double h = in.half_width;
  // The grid runs from -h to h - dx, which puts x = 0 at index points / 2: with 8 points and h =
  // 4, dx is 1 and x[4] = 0.
  const double dx = (2.0 / static_cast<double>(points)) * h;
  const std::vector<Sample> samples = resample_weights(points, in.decay, h, dx);
  if (points > 1 && !std::has_single_bit(points)) {
    return std::unexpected(JVError::invalid_value("FFT length must be a power of two"));
  }
  const Transforms transforms{points > 1 ? math::fft_twiddles(points, true) : math::FftTwiddles{},
                              points > 1 ? math::fft_twiddles(points, false) : math::FftTwiddles{}};

  std::vector<double> k2(points);
  for (std::size_t m = 0; m < points; ++m) {
    const double k = two_pi * fourier_frequency_index(m, points) / (static_cast<double>(points) * dx);
    k2[m] = k * k;
  }
  std::vector<double> x(points);
  for (std::size_t j = 0; j < points; ++j) x[j] = static_cast<double>(j) * dx - h;

  auto multipliers = [&](double variance, std::vector<double>& out) {
    for (std::size_t m = 0; m < points; ++m) out[m] = std::exp(-0.5 * variance * k2[m]);
  };
  auto discounts = [&](std::size_t i, std::vector<double>& out) {
    for (std::size_t j = 0; j < points; ++j) out[j] = std::exp(-(x[j] + in.drifts[i] + in.spread) * in.dt);
  };
  // The cap acts where the call price is a number strictly below the continuation.
  auto capped = [&](std::size_t i, double y) {
    const std::optional<double>& k = in.call_prices[i];
    return k.has_value() && *k < y;
  };

  std::vector<double> v(points, in.cashflows[n]);
  std::vector<double> w(points);
  std::vector<double> mult(points);
  std::vector<double> disc(points);
  std::vector<Complex<double>> buf(points);
  // Kept for the adjoint: each step's transformed input and re-sampled output.
  std::vector<Complex<double>> spectra;
  std::vector<double> resampled;
  if (with_gradient) {
    spectra.resize(n * points);
    resampled.resize(n * points);
  }

  // The convolution comes before the re-sample: the expected value seen from x_j is the smoothed
  // curve read at decay * x_j.
  for (std::size_t step = n; step-- > 0;) {
    JV_CHECK(utils::poll_cancellation());
    JV_CHECK(forward(transforms, buf, v));
    // Copied before multiply_back, which overwrites buf.
    if (with_gradient) std::copy(buf.begin(), buf.end(), spectra.begin() + static_cast<std::ptrdiff_t>(step * points));
    multipliers(in.variances[step], mult);
    JV_CHECK(multiply_back(transforms, buf, mult, w));
    discounts(step, disc);
    for (std::size_t j = 0; j < points; ++j) {
      const Sample& s = samples[j];
      const double r = (1.0 - s.weight) * w[s.lo] + s.weight * w[s.hi];
      // Taken before discount and cap, so that the reverse loop can repeat the cap's decision on
      // the same product.
      if (with_gradient) resampled[step * points + j] = r;
      double y = r * disc[j];
      if (capped(step, y)) y = *in.call_prices[step];
      v[j] = y + in.cashflows[step];
    }
  }
  FourierRollback out;
  out.value = v[points / 2];
  if (!with_gradient) return out;

  FourierRollbackGradient g;
  g.variances.assign(n, 0.0);
  g.drifts.assign(n, 0.0);
  g.cashflows.assign(n + 1, 0.0);
  std::vector<double> bar(points, 0.0);  // adjoint of the values after the step
  bar[points / 2] = 1.0;
  std::vector<double> rbar(points);
  std::vector<double> wbar(points);
  const double inv_n = 1.0 / static_cast<double>(points);
  for (std::size_t step = 0; step < n; ++step) {
    JV_CHECK(utils::poll_cancellation());
    discounts(step, disc);
    double fbar = 0.0;
    double gsum = 0.0;
    double ghsum = 0.0;
    std::fill(wbar.begin(), wbar.end(), 0.0);
    for (std::size_t j = 0; j < points; ++j) {
      fbar += bar[j];
      const double r = resampled[step * points + j];
      // A capped node no longer depends on the continuation; its cash flow, added after the cap,
      // still counts through fbar.
      const double ybar = capped(step, r * disc[j]) ? 0.0 : bar[j];
      const double gj = ybar * r * disc[j];
      gsum += gj;
      // x_j = (2 j / points - 1) h, so its slope in h is 0.5 for j = 6 of 8. The re-sample weights
      // add no term: numerator and dx in u both scale with h, which cancels.
      ghsum += gj * (2.0 * static_cast<double>(j) * inv_n - 1.0);
      const double rb = ybar * disc[j];
      const Sample& s = samples[j];
      wbar[s.lo] += (1.0 - s.weight) * rb;
      wbar[s.hi] += s.weight * rb;
    }
    g.cashflows[step] = fbar;
    g.drifts[step] = -in.dt * gsum;
    g.spread += -in.dt * gsum;
    g.half_width += -in.dt * ghsum;

    // The convolution is symmetric: its adjoint is itself. The multiplier's
    // partials pair the step's input spectrum with the adjoint's.
    JV_CHECK(forward(transforms, buf, wbar));
    const double variance = in.variances[step];
    multipliers(variance, mult);
    const Complex<double>* spec = spectra.data() + step * points;
    double vbar = 0.0;
    double hbar = 0.0;
    for (std::size_t m = 0; m < points; ++m) {
      // By Parseval, the sum of w times its adjoint equals the real product of their spectra
      // summed over the bins, over n. mult[m] appears because the derivative of an exponential
      // repeats it; k2 falls as 1 / h^2, which gives variance * k2 / h for the half-width.
      const double dm = (spec[m].re * buf[m].re + spec[m].im * buf[m].im) * inv_n * mult[m];
      vbar += dm * (-0.5 * k2[m]);
      hbar += dm * (variance * k2[m] / h);
    }
    g.variances[step] = vbar;
    g.half_width += hbar;
    // Leaves in bar the adjoint of the values one step later; it follows the loop above, which
    // still needs buf.
    JV_CHECK(multiply_back(transforms, buf, mult, bar));
  }
  double terminal = 0.0;
  for (double b : bar) terminal += b;
  g.cashflows[n] = terminal;
  out.gradient = std::move(g);
  return out;
}

// For variances 4 and 4, decay 0.5 and 5 deviations, c goes from 4 to 0.25 * 4 + 4 = 5; the
// state's 5 sqrt(5) = 11.18 loses to the step's 6 sqrt(4) = 12.
template <ad::Scalar S>
S fourier_half_width(std::span<const S> variances, double decay, double standard_deviations) {
  using std::sqrt;
  // The largest state and step variances, compared on plain values.
  // A NaN operand of a comparison yields the other operand. S{} is a zero
  // that never reaches the tape.
  auto keep_larger = [](std::optional<S>& best, const S& candidate) {
    if (std::isnan(ad::value(candidate))) return;
    if (!best || ad::value(candidate) > ad::value(*best)) best = candidate;
  };
  std::optional<S> widest_state;
  std::optional<S> widest_step;
  S c = S{};
  for (const S& v : variances) {
    c = decay * decay * c + v;
    keep_larger(widest_state, c);
    keep_larger(widest_step, v);
  }
  std::optional<S> h;
  if (widest_state) keep_larger(h, S(standard_deviations * sqrt(*widest_state)));
  if (widest_step) keep_larger(h, S(6.0 * sqrt(*widest_step)));
  constexpr double floor = 0.0001;
  // h is empty when there are no variances or each candidate was NaN.
  if (!h || ad::value(*h) < floor) {
    if constexpr (std::is_same_v<S, double>) {
      return floor;
    } else {
      return ad::Dual::constant(floor);
    }
  }
  return *h;
}

// The summed rates are Gaussian, so the unit's price is exp(A / 2 - dt (phi_0 + ... + phi_i)). g
// is therefore dt times the sum of the drifts, and phi_i its increment over dt. At i = 0, A is
// zero: a factor of 0.98 with dt = 0.5 gives 0.0404.
template <ad::Scalar S>
Result<std::vector<S>> fourier_drifts(std::span<const S> variances, double decay, double dt,
                                      std::span<const S> discount_factors) {
  using std::log;
  const std::size_t n = variances.size();
  std::vector<S> phi;
  phi.reserve(n);
  // A: variance of dt (x_0 + ... + x_i); B: its covariance with x_{i+1}.
  S a_sum = S{};
  S b_cov = S{};
  S c = S{};
  S g_prev = S{};
  for (std::size_t i = 0; i < n; ++i) {
    const S& p = discount_factors[i];
    // A NaN fails here too: the comparison is made on the plain value.
    if (!(ad::value(p) > 0.0)) {
      return std::unexpected(JVError::invalid_value("Backward Fourier evolution requires positive discount factors"));
    }
    // These updates read the moments from before the step, so c changes last: variances[i] first
    // matters at i + 1, and the last variance does not affect the drifts.
    const S a_next = a_sum + 2.0 * dt * b_cov + dt * dt * c;
    const S b_next = decay * (b_cov + dt * c);
    const S g = 0.5 * a_next - log(p);
    phi.push_back(S((g - g_prev) / dt));
    g_prev = g;
    a_sum = a_next;
    b_cov = b_next;
    c = decay * decay * c + variances[i];
  }
  return phi;
}

#define JV_INSTANCES(S)                                                                          \
  template S fourier_half_width<S>(std::span<const S>, double, double);                          \
  template Result<std::vector<S>> fourier_drifts<S>(std::span<const S>, double, double, std::span<const S>);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::pricers::fixedincome::detail
