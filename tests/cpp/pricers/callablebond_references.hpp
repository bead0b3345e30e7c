// What the lattice and Fourier engine tests share: an engine under the SOFR
// fixed-income policy, the event grid a bond is laid on, the grid's
// closed-form references, and the checks of an engine's sensitivities and
// memory budget.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ad/tape.hpp"
#include "models/hullwhite/hullwhite.hpp"
#include "pricers/callablebond_testing.hpp"
#include "pricers/fixedincome/backwardfourierevolutionbondpricer.hpp"
#include "pricers/fixedincome/bondevents.hpp"
#include "pricers/fixedincome/treebasedbondpricer.hpp"
#include "rates/yieldtermstructure/primalcurve.hpp"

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

// The callable part of an engine's model, and the Dual model an engine
// values with a given callable part.
inline CallableBondModel<double>& callable_of(TreeBasedBondPricer::Model& model) { return *model; }
inline CallableBondModel<double>& callable_of(BackwardFourierEvolutionBondPricer::Model& model) {
  return *model.callable;
}
inline TreeBasedBondPricer::ADModel dual_model(const TreeBasedBondPricer::Model&, CallableBondModel<Dual> callable) {
  return callable;
}
inline BackwardFourierEvolutionBondPricer::ADModel dual_model(const BackwardFourierEvolutionBondPricer::Model& model,
                                                              CallableBondModel<Dual> callable) {
  return {std::move(callable), model.grid};
}

// Curve pillars and the OAS through the valuation's map, sigma at the engine:
// each against a central difference of the plain valuation. The market is
// `provider_at(inputs)` on a grid of `steps` a year.
template <class Engine, class ProviderAt>
void expect_sensitivities_match_central_differences(ProviderAt provider_at, std::uint64_t steps) {
  const std::vector<CallScheduleEntry> calls{{Date(2028, 1, 15), Date(2033, 1, 15), 100.0}};
  const CallableSpec spec{.notional_percentages = {1.0, 1.0, 1.0, 1.0, 0.8}, .calls = calls};
  const double oas = 0.002;
  const auto trade = callable_trade(make_callable(spec), BondPricingAnchor::oas(oas));
  const auto out = evaluate_with<Engine>(trade, {core::Request::Value, core::Request::Sensitivities},
                                         provider_at(base_inputs()));
  ASSERT_TRUE(out) << out.error().to_string();
  const auto& map = *out->sensitivities;
  auto exposure = [&](const std::string& key) {
    for (std::size_t i = 0; i < map.instrument_keys.size(); ++i) {
      if (map.instrument_keys[i] == key) return map.exposure[i];
    }
    ADD_FAILURE() << "no " << key;
    return std::nan("");
  };
  // Relative, with a floor for the small exposures whose differences are
  // mostly rounding of a value near 1,000,000.
  auto check = [](double tape, double up, double down, double h) {
    const double fd = (up - down) / (2.0 * h);
    EXPECT_NEAR(tape, fd, 1e-6 * std::max(std::abs(fd), 100.0));
  };
  for (const auto& [label, years] : kSofrPillars) {
    SCOPED_TRACE(label);
    const double h = 1e-6;
    Inputs up = base_inputs(), down = base_inputs();
    up[label] += h;
    down[label] -= h;
    check(exposure(label), value_with<Engine>(trade, provider_at(up)), value_with<Engine>(trade, provider_at(down)),
          h);
  }
  {
    SCOPED_TRACE("OAS");
    const double h = 1e-7;
    const auto up = callable_trade(make_callable(spec), BondPricingAnchor::oas(oas + h));
    const auto down = callable_trade(make_callable(spec), BondPricingAnchor::oas(oas - h));
    check(exposure("CALLABLE.OAS"), value_with<Engine>(up, provider_at(base_inputs())),
          value_with<Engine>(down, provider_at(base_inputs())), h);
  }

  // Sigma: the Dual engine on a tape against the plain engine's difference;
  // the Dual value is the plain one.
  using Tape = ad::Tape<ad::Fwd2>;
  const CallableProvider provider = provider_at(base_inputs());
  const Engine pricer = with_policy<Engine>();
  auto prepared = pricer.prepare(trade, kSofr, provider);
  ASSERT_TRUE(prepared) << prepared.error().to_string();
  const auto flows = remaining_cashflows(trade.bond.leg(), kEval);
  ASSERT_TRUE(flows);
  const rates::PrimalCurve plain_curve(provider.curve());
  const std::vector<ResolvedCashflow<double>> plain_flows = plain_cashflows(*flows);
  const BondPricingInputs<double> plain{plain_curve, plain_flows, trade.bond.leg(), trade.bond.call_schedule(),
                                        100.0, kEval, DayCounter::Actual365};
  auto plain_at = [&](double sigma) {
    auto model = prepared->second;
    callable_of(model).parameters.sigma_schedule = {{0.0, sigma}};
    return *pricer.value(model, plain, oas);
  };
  // Small: every node near the exercise boundary is a kink in sigma.
  const double h = 1e-8;
  Tape::start_recording_fwd();
  const Dual sigma(0.01);
  const Dual spread(oas);
  const CallableBondModel<double>& callable = callable_of(prepared->second);
  const typename Engine::ADModel model = dual_model(
      prepared->second,
      CallableBondModel<Dual>{{callable.parameters.model, {{0.0, sigma}}, std::nullopt, 0.03, std::nullopt},
                              callable.time_grid});
  const BondPricingInputs<Dual> dual{provider.curve(), *flows, trade.bond.leg(), trade.bond.call_schedule(),
                                     100.0, kEval, DayCounter::Actual365};
  const std::size_t before = ad::TapeHolder<ad::Fwd2>::current()->len();
  const auto value = pricer.value(model, dual, spread);
  ASSERT_TRUE(value) << value.error().to_string();
  // A few statements per step and one for the valuation: none per lattice
  // node or grid point.
  EXPECT_LT(ad::TapeHolder<ad::Fwd2>::current()->len() - before, 20u * steps * 10u);
  ASSERT_TRUE(value->backward_to_mark());
  EXPECT_EQ(value->value(), plain_at(0.01));
  {
    SCOPED_TRACE("sigma");
    check(ad::plain_value(*sigma.adjoint()), plain_at(0.01 + h), plain_at(0.01 - h), h);
  }
  EXPECT_NEAR(ad::plain_value(*spread.adjoint()), exposure("CALLABLE.OAS"), 1e-9 * std::abs(exposure("CALLABLE.OAS")));
  Tape::stop_recording_fwd();
}

// A 30Y bond on the standard market values with sensitivities inside the
// budget; on the huge one the Dual valuation is refused before it records
// anything, its error left in `refused`.
template <class Engine>
void dual_value_over_budget(const CallableProvider& standard, const CallableProvider& huge,
                            utils::Result<Dual>& refused) {
  const auto trade = callable_trade(
      make_callable({.maturity = Date(2055, 1, 15), .calls = {{Date(2030, 1, 15), Date(2054, 1, 15), 100.0}}}),
      BondPricingAnchor::oas(0.001));
  const auto ok = evaluate_with<Engine>(trade, {core::Request::Value, core::Request::Sensitivities}, standard);
  ASSERT_TRUE(ok) << ok.error().to_string();

  using Tape = ad::Tape<ad::Fwd2>;
  const Engine pricer = with_policy<Engine>();
  auto prepared = pricer.prepare(trade, kSofr, huge);
  ASSERT_TRUE(prepared) << prepared.error().to_string();
  const auto flows = remaining_cashflows(trade.bond.leg(), kEval);
  ASSERT_TRUE(flows);
  Tape::start_recording_fwd();
  const auto model = pricer.ad_model(prepared->second, prepared->first);
  ASSERT_TRUE(model);
  const BondPricingInputs<Dual> dual{huge.curve(), *flows, trade.bond.leg(), trade.bond.call_schedule(),
                                     100.0, kEval, DayCounter::Actual365};
  const Dual spread(0.001);
  const std::size_t before = ad::TapeHolder<ad::Fwd2>::current()->len();
  refused = pricer.value(*model, dual, spread);
  EXPECT_EQ(ad::TapeHolder<ad::Fwd2>::current()->len(), before);
  Tape::stop_recording_fwd();
}

}  // namespace jorvane::pricers::fixedincome::testing
