// What the lattice and Fourier engine tests share: an engine under the SOFR
// fixed-income policy, the event grid a bond is laid on, and the grid's
// closed-form references.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "models/hullwhite/hullwhite.hpp"
#include "pricers/callablebond_testing.hpp"
#include "pricers/fixedincome/bondevents.hpp"

namespace jorvane::pricers::fixedincome::testing {

template <class Engine>
Engine with_policy() {
  Engine pricer;
  pricer.set_discount_policy(std::make_unique<core::FixedIncomeDiscountPolicy>(
      core::FixedIncomeDiscountPolicy(true).with_risk_free_index(Currency::USD, kSofr)));
  return pricer;
}

template <class Engine>
utils::Result<core::EvaluationResults> evaluate_with(const SteppedCouponBondTrade<Dual>& trade,
                                                     std::vector<core::Request> requests,
                                                     const MarketDataProvider& provider) {
  return with_policy<Engine>().evaluate(trade, requests, provider);
}

template <class Engine>
double value_with(const SteppedCouponBondTrade<Dual>& trade, const MarketDataProvider& provider) {
  const auto out = evaluate_with<Engine>(trade, {core::Request::Value}, provider);
  if (!out) {
    ADD_FAILURE() << out.error().to_string();
    return NAN;
  }
  return *out->price;
}

inline TimeGridConfiguration per_year(std::uint64_t steps) { return {steps, 100'000, DayCounter::Actual365}; }

// The event grid the engines lay the bond on.
inline BondEventGrid<double> grid_of(const SteppedCouponBondTrade<Dual>& trade, std::uint64_t steps) {
  const auto flows = remaining_cashflows(trade.bond.leg(), kEval);
  const auto plain = plain_cashflows(*flows);
  auto grid = bond_event_grid<double>(trade.bond.units(), trade.bond.leg(), trade.bond.call_schedule(), plain, kEval,
                                      per_year(steps));
  if (!grid) ADD_FAILURE() << grid.error().to_string();
  return *grid;
}

inline double grid_discounted(const BondEventGrid<double>& grid,
                              const rates::InterestRatesTermStructure<double>& curve) {
  const double dt = grid.maturity / static_cast<double>(grid.steps);
  double sum = 0.0;
  for (std::size_t i = 1; i <= grid.steps; ++i) sum += grid.cashflows[i] * *curve.discount_factor_from_time(i * dt);
  return sum;
}

// The grid's straight value less the issuer's one European call on the
// remaining coupons at the grid's times, by Jamshidian's split into zero-bond
// options (calls by parity from the model's puts).
inline double straight_less_european_call(const BondEventGrid<double>& grid,
                                          const rates::InterestRatesTermStructure<double>& curve, double sigma,
                                          double alpha) {
  const double dt = grid.maturity / static_cast<double>(grid.steps);
  std::size_t j0 = 0;
  while (!grid.call_prices[j0]) ++j0;
  const double strike = *grid.call_prices[j0];
  const double t0 = j0 * dt;
  auto df = [&](double t) { return *curve.discount_factor_from_time(t); };
  const double v0 = sigma * sigma * (1.0 - std::exp(-2.0 * alpha * t0)) / (2.0 * alpha);
  auto zero_at = [&](double x, std::size_t i) {
    const double b = (1.0 - std::exp(-alpha * (i * dt - t0))) / alpha;
    return df(i * dt) / df(t0) * std::exp(-b * x - 0.5 * b * b * v0);
  };
  auto coupons_at = [&](double x) {
    double sum = 0.0;
    for (std::size_t i = j0 + 1; i <= grid.steps; ++i) sum += grid.cashflows[i] * zero_at(x, i);
    return sum;
  };
  double lo = -1.0, hi = 1.0;
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    (coupons_at(mid) > strike ? lo : hi) = mid;
  }
  const double x_star = 0.5 * (lo + hi);
  const models::hullwhite::HullWhite model(alpha, curve);
  double call = 0.0;
  for (std::size_t i = j0 + 1; i <= grid.steps; ++i) {
    if (grid.cashflows[i] == 0.0) continue;
    const double k = zero_at(x_star, i);
    call += grid.cashflows[i] * (*model.bond_put_price(curve, t0, i * dt, k, sigma) + df(i * dt) - k * df(t0));
  }
  return grid_discounted(grid, curve) - call;
}

}  // namespace jorvane::pricers::fixedincome::testing
