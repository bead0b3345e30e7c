/*
 * Evaluates a natural cubic spline in two steps: a tridiagonal solve turns the pillars into second
 * derivatives (moments), and a query then combines the two pillar values and two moments of its
 * segment. `interpolate` checks its input and does both steps on each call, while a caller with
 * many queries can compute the moments once and pass them to `evaluate` with the same pillars. The
 * plain-grid pair follows the same algebra with the abscissas as ordinary doubles, so that only
 * pillar values and moments are Dual.
 */
#include "math/interpolation/cubicsplineinterpolator.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "math/interpolation/detail/pillars.hpp"

namespace jorvane::math {

namespace {

using utils::JVError;
using utils::Result;

// The plain-double spline fuses exactly the products-plus-sums below, which
// fixes its last bits; the Dual spline records every step as its own
// compound assignment instead.
template <ad::Scalar S>
S mul(const S& a, const S& b) {
  S r = a;
  r *= b;
  return r;
}

template <ad::Scalar S>
S sub(const S& a, const S& b) {
  S r = a;
  r -= b;
  return r;
}

// a * b + c
template <ad::Scalar S>
S fused_mul_add(const S& a, const S& b, const S& c) {
  if constexpr (std::is_same_v<S, double>) {
    return std::fma(a, b, c);
  } else {
    S r = mul(a, b);
    r += c;
    return r;
  }
}

// a * b - c
template <ad::Scalar S>
S fused_mul_sub(const S& a, const S& b, const S& c) {
  if constexpr (std::is_same_v<S, double>) {
    return std::fma(a, b, -c);
  } else {
    S r = mul(a, b);
    r -= c;
    return r;
  }
}

// c - a * b
template <ad::Scalar S>
S fused_neg_mul_add(const S& a, const S& b, const S& c) {
  if constexpr (std::is_same_v<S, double>) {
    return std::fma(a, -b, c);
  } else {
    S r = c;
    r -= mul(a, b);
    return r;
  }
}

// Has to run before the pillars are indexed: with fewer than two of them, n - 2 in spline_segment
// would wrap round or leave no segment end to read.
template <ad::Scalar S>
Result<void> check_spline_pillars(std::span<const S> xs, std::span<const S> ys) {
  if (xs.size() < 2) return std::unexpected(JVError::interpolation("Cubic spline requires at least 2 data points."));
  if (ys.size() != xs.size()) return std::unexpected(JVError::interpolation("x and y arrays must have the same length."));
  return {};
}

// Solves the tridiagonal system of the natural spline in its interior
// moments (Thomas algorithm, no pivoting); needs n >= 2 and equal lengths.
template <ad::Scalar S>
std::vector<S> compute_moments(std::span<const S> xs, std::span<const S> ys) {
  const std::size_t n = xs.size();
  std::vector<S> moments(n, S(0.0));
  // Two pillars have no interior moment to solve for, and the sweep below reads diag[0] and h[1],
  // which would not exist.
  if (n < 3) return moments;

  std::vector<S> h;
  h.reserve(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) h.push_back(sub(xs[i + 1], xs[i]));

  const S two(2.0);
  const S six(6.0);
  // Row t of the system (t = 1 .. n-2) sits at position t - 1; the sub- and
  // super-diagonals are h[t-1] and h[t].
  const std::size_t m = n - 2;
  std::vector<S> diag;
  std::vector<S> rhs;
  diag.reserve(m);
  rhs.reserve(m);
  // Row t reads h[t-1] M[t-1] + 2 (h[t-1] + h[t]) M[t] + h[t] M[t+1] = 6 (right slope - left
  // slope). For xs = 0, 1, 2 and ys = 0, 1, 0 the one row has diagonal 4 and right-hand side 6 (-1
  // - 1) = -12, so the middle moment is -3.
  for (std::size_t t = 1; t + 1 < n; ++t) {
    S d = h[t - 1];
    d += h[t];
    d *= two;
    diag.push_back(d);
    S right = sub(ys[t + 1], ys[t]);
    right /= h[t];
    S left = sub(ys[t], ys[t - 1]);
    left /= h[t - 1];
    right -= left;
    right *= six;
    rhs.push_back(right);
  }

  // The sweep overwrites each row once it is read: c_k in place of the
  // diagonal, g_k in place of the right-hand side.
  std::vector<S>& c = diag;
  std::vector<S>& g = rhs;
  S c0 = h[1];
  c0 /= diag[0];
  S g0 = rhs[0];
  g0 /= diag[0];
  c[0] = c0;
  g[0] = g0;
  // q is the pivot left after the row above is eliminated. With unit spacing c[0] = 1 / 4, so the
  // next pivot is 4 - 1 × 0.25 = 3.75. For strictly increasing abscissas c stays below 1 and q
  // above zero, which is why no pivoting is needed.
  for (std::size_t k = 1; k < m; ++k) {
    const S& sub_k = h[k];  // h[t-1] with t = k + 1
    const S& sup_k = h[k + 1];
    const S q = fused_neg_mul_add(sub_k, c[k - 1], diag[k]);
    S ck = sup_k;
    ck /= q;
    S gk = fused_neg_mul_add(sub_k, g[k - 1], rhs[k]);
    gk /= q;
    c[k] = ck;
    g[k] = gk;
  }

  // The last row's super-diagonal would multiply the end moment, which is zero, so its g is
  // already the solution.
  moments[m] = g[m - 1];
  // Runs downwards because each moment needs the one after it. The test decrements k, so the body
  // starts at k = m - 2 and is skipped when m = 1.
  for (std::size_t k = m - 1; k-- > 0;) {
    moments[k + 1] = fused_neg_mul_add(c[k], moments[k + 2], g[k]);
  }
  return moments;
}

// A query on pillar k uses the segment starting there, except on the last
// pillar; below the first pillar the first segment. Needs n >= 2.
template <class X>
std::size_t spline_segment(const X& x, std::span<const X> xs) {
  const std::size_t n = xs.size();
  const auto e = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
  // For xs = 0, 1, 2: x = 0.5 gives e = 1 and segment 0, x = 1 gives segment 1, and x = 2 gives 2,
  // which the min below brings back to 1. Queries outside land on the first or last segment in the
  // same way.
  const std::size_t i = (e < n && xs[e] == x) ? e : (e == 0 ? 0 : e - 1);
  return std::min(i, n - 2);
}

}  // namespace

template <ad::Scalar S>
Result<S> CubicSplineInterpolator::interpolate(const S& x, std::span<const S> xs, std::span<const S> ys,
                                               bool allow_extrapolation) {
  JV_CHECK(check_spline_pillars(xs, ys));
  // front() and back() need a non-empty span, so this test has to follow the pillar check.
  if (!allow_extrapolation && (x > xs.back() || x < xs.front())) {
    return std::unexpected(JVError::interpolation(detail::kOutsideRange));
  }
  // `evaluate` does not read the moments of two pillars, so an empty span will do.
  if (xs.size() == 2) return evaluate(x, xs, ys, {});
  const std::vector<S> moments = compute_moments(xs, ys);
  return evaluate(x, xs, ys, std::span<const S>(moments));
}

template <ad::Scalar S>
S CubicSplineInterpolator::evaluate(const S& x, std::span<const S> xs, std::span<const S> ys,
                                    std::span<const S> moments) {
  const std::size_t n = xs.size();
  if (n == 2) {
    S slope = sub(ys[1], ys[0]);
    slope /= sub(xs[1], xs[0]);
    return fused_mul_add(slope, sub(x, xs[0]), ys[0]);
  }

  const std::size_t i = spline_segment(x, xs);
  const S h = sub(xs[i + 1], xs[i]);
  // a and b are the weights of the left and right pillar and sum to one. With xs = 0, 1, 2, ys =
  // 0, 1, 0 and moments 0, -3, 0, x = 0.5 gives a = b = 0.5, a linear part of 0.5 and a moment
  // term of -0.375 × -3 = 1.125, so the value is 1.125 / 6 + 0.5 = 0.6875.
  S a = sub(xs[i + 1], x);
  a /= h;
  S b = sub(x, xs[i]);
  b /= h;
  const S linear = fused_mul_add(a, ys[i], mul(ys[i + 1], b));
  // a^3 - a is zero at a = 0 and a = 1, so at a pillar the moments drop out and the pillar's own
  // value remains.
  const S a3 = fused_mul_sub(mul(a, a), a, a);
  const S b3 = fused_mul_sub(mul(b, b), b, b);
  const S moment_term = fused_mul_add(a3, moments[i], mul(b3, moments[i + 1]));
  S value = mul(h, h);
  value *= moment_term;
  value /= S(6.0);
  value += linear;
  return value;
}

ad::Dual CubicSplineInterpolator::evaluate_on_plain_grid(double x, std::span<const double> xs,
                                                         std::span<const ad::Dual> ys,
                                                         std::span<const ad::Dual> moments) {
  if (xs.size() == 2) {
    const double w = (x - xs[0]) / (xs[1] - xs[0]);
    return ad::Dual::from((1.0 - w) * ys[0] + w * ys[1]);
  }
  const std::size_t i = spline_segment(x, xs);
  const double h = xs[i + 1] - xs[i];
  const double a = (xs[i + 1] - x) / h;
  const double b = (x - xs[i]) / h;
  // h^2 / 6 goes into each weight here, while `evaluate` applies it to the sum of the moment
  // terms; the rounding therefore differs and the two need not agree to the last bit.
  const double ca = (a * a * a - a) * h * h / 6.0;
  const double cb = (b * b * b - b) * h * h / 6.0;
  return ad::Dual::from(a * ys[i] + b * ys[i + 1] + ca * moments[i] + cb * moments[i + 1]);
}

std::vector<ad::Dual> CubicSplineInterpolator::compute_moments_on_plain_grid(std::span<const double> xs,
                                                                            std::span<const ad::Dual> ys) {
  const std::size_t n = xs.size();
  std::vector<ad::Dual> moments(n, ad::Dual::constant(0.0));
  if (n < 3) return moments;
  // The same sweep as compute_moments with the matrix in plain numbers: only
  // the right-hand side and its elimination depend on the pillar values.
  const std::size_t m = n - 2;
  std::vector<double> h(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) h[i] = xs[i + 1] - xs[i];
  std::vector<double> c(m);
  std::vector<double> q(m);
  std::vector<ad::Dual> g;
  g.reserve(m);
  for (std::size_t k = 0; k < m; ++k) {
    const double diag = 2.0 * (h[k] + h[k + 1]);
    // Index k is the row of pillar k + 1. The pivots are kept in q because the right-hand side is
    // divided by them below.
    q[k] = k == 0 ? diag : diag - h[k] * c[k - 1];
    c[k] = h[k + 1] / q[k];
    const std::size_t t = k + 1;
    // Not made a Dual of its own: it enters the Dual::from below together with its elimination, so
    // a row's forward step is one statement.
    const auto rhs = 6.0 * ((ys[t + 1] - ys[t]) / h[t] - (ys[t] - ys[t - 1]) / h[t - 1]);
    if (k == 0) {
      g.push_back(ad::Dual::from(rhs / q[0]));
    } else {
      g.push_back(ad::Dual::from((rhs - h[k] * g[k - 1]) / q[k]));
    }
  }
  moments[m] = g[m - 1];
  for (std::size_t k = m - 1; k-- > 0;) moments[k + 1] = ad::Dual::from(g[k] - c[k] * moments[k + 2]);
  return moments;
}

// Uses the same solver as `interpolate`, so `evaluate` on these moments gives the same result as a
// full `interpolate` call.
Result<std::vector<double>> CubicSplineInterpolator::compute_moments_f64(std::span<const double> xs,
                                                                        std::span<const double> ys) {
  JV_CHECK(check_spline_pillars(xs, ys));
  return compute_moments(xs, ys);
}

Result<std::vector<ad::Dual>> CubicSplineInterpolator::compute_moments_dual(std::span<const ad::Dual> xs,
                                                                           std::span<const ad::Dual> ys) {
  JV_CHECK(check_spline_pillars(xs, ys));
  return compute_moments(xs, ys);
}

#define JV_INSTANCES(S)                                                                                     \
  template S CubicSplineInterpolator::evaluate<S>(const S&, std::span<const S>, std::span<const S>,           \
                                                  std::span<const S>);                                        \
  template Result<S> CubicSplineInterpolator::interpolate<S>(const S&, std::span<const S>, std::span<const S>, bool);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
