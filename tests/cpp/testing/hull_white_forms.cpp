/*
 * Evaluates Hull-White prices directly from today's curve, the mean reversion and the stepped
 * sigma. The factor loading b and the variance v feed both the bond formula and the bond option,
 * and the swaption is a weighted sum of those bond options once a root search has found their
 * strikes.
 */
#include "testing/hull_white_forms.hpp"

#include <algorithm>
#include <cmath>

namespace jorvane::testing {

double HullWhiteForms::b(double t, double big_t) const {
  const double tau = big_t - t;
  // As lambda goes to 0 the quotient tends to tau, which replaces 0/0; expm1 keeps digits when
  // lambda * tau is small.
  return std::fabs(lambda) < 1e-9 ? tau : -std::expm1(-lambda * tau) / lambda;
}

// Integrates sigma squared times exp(-2 lambda (t - u)) over u from 0 to t, step by step. With
// lambda 0, sigmas 0.01 from 0 and 0.02 from 2, t = 3 gives 0.0001 * 2 + 0.0004 * 1 = 0.0006.
double HullWhiteForms::v(double t) const {
  double sum = 0.0;
  for (std::size_t i = 0; i < sigmas.size(); ++i) {
    const double lo = i == 0 ? 0.0 : sigmas[i].first;
    const double hi = std::min(i + 1 < sigmas.size() ? sigmas[i + 1].first : t, t);
    // Steps that start at or after t add nothing.
    if (!(lo < hi)) continue;
    const double s = sigmas[i].second;
    sum += std::fabs(lambda) < 1e-9
               ? s * s * (hi - lo)
               : s * s * std::exp(-2.0 * lambda * (t - hi)) * -std::expm1(-2.0 * lambda * (hi - lo)) / (2.0 * lambda);
  }
  return sum;
}

double HullWhiteForms::bond(double t, double big_t, double y) const {
  const double bb = b(t, big_t);
  return p(big_t) / p(t) * std::exp(-bb * y - 0.5 * bb * bb * v(t));
}

double HullWhiteForms::bond_option(double t, double big_t, double strike, bool call) const {
  // The standard deviation of ln P(t, T), not an annualised volatility.
  const double vol = b(t, big_t) * std::sqrt(v(t));
  const double d1 = std::log(p(big_t) / (strike * p(t))) / vol + 0.5 * vol;
  const auto n = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  return call ? p(big_t) * n(d1) - strike * p(t) * n(d1 - vol) : strike * p(t) * n(vol - d1) - p(big_t) * n(-d1);
}

double HullWhiteForms::swaption(double t, const std::vector<std::pair<double, double>>& flows, bool receiver) const {
  const auto sum = [&](double y) {
    double s = 0.0;
    for (const auto& [big_t, c] : flows) s += c * bond(t, big_t, y);
    return s - 1.0;
  };
  // The sum falls as y rises: bracket its root, then halve.
  double lo = -1.0, hi = 1.0;
  while (sum(lo) < 0.0) lo *= 2.0;
  while (sum(hi) > 0.0) hi *= 2.0;
  // Keeps sum(lo) >= 0 >= sum(hi); 200 halvings run past double precision.
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (sum(mid) > 0.0 ? lo : hi) = mid;
  }
  const double y = 0.5 * (lo + hi);
  double value = 0.0;
  // All bonds fall together as y rises, so the option on the sum splits into options struck at
  // each bond's value at the root; a receiver takes calls.
  for (const auto& [big_t, c] : flows) value += c * bond_option(t, big_t, bond(t, big_t, y), receiver);
  return value;
}

}  // namespace jorvane::testing
