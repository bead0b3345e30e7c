// Hull-White closed forms written out for the tests that check simulated
// prices against them: zero bonds as functions of the factor, zero-bond
// options and swaptions (Jamshidian), with a piecewise-constant sigma.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace jorvane::testing {

// dr = (theta(t) - lambda r) dt + sigma(t) dW on today's curve P(0, t):
// under the t-forward measure ln P(t, T) is normal with mean
// ln(P(0, T) / P(0, t)) - B^2 v / 2 and variance B^2 v, B = B(t, T) and v
// the variance of the factor at t, every bond driven by the one normal.
struct HullWhiteForms {
  double lambda = 0.0;
  std::vector<std::pair<double, double>> sigmas;  // (start, sigma), the first from 0
  std::function<double(double)> p;               // P(0, t)

  [[nodiscard]] double b(double t, double big_t) const;
  [[nodiscard]] double v(double t) const;
  // P(t, T) when the normal of the t-forward measure is y.
  [[nodiscard]] double bond(double t, double big_t, double y) const;
  [[nodiscard]] double bond_option(double t, double big_t, double strike, bool call) const;
  // max(sum c_k P(t, T_k) - 1, 0) for a receiver, max(1 - sum, 0) for a
  // payer: the options on the bonds struck where the sum is 1.
  [[nodiscard]] double swaption(double t, const std::vector<std::pair<double, double>>& flows, bool receiver) const;
};

}  // namespace jorvane::testing
