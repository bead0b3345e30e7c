#include "pricers/fixedincome/backwardfourierevolutionbondpricer.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ad/tape.hpp"
#include "pricers/callablebond_references.hpp"
#include "pricers/fixedincome/treebasedbondpricer.hpp"
#include "rates/yieldtermstructure/primalcurve.hpp"

namespace jorvane::pricers::fixedincome::testing {
namespace {

using core::EvaluationResults;
using core::FourierGridConfiguration;
using core::Request;
using utils::Result;

PricerConfiguration fourier_configuration(double sigma, TimeGridConfiguration time_grid = {},
                                          FourierGridConfiguration grid = {}) {
  PricerConfiguration c = tree_configuration(sigma, 0.03, time_grid);
  c.pricer = PricerImplementation{PricerImplementation::BackwardFourierEvolution{time_grid, grid}};
  return c;
}

CallableProvider provider_for(double sigma, std::uint64_t steps, std::uint64_t points = 1024,
                              const Inputs& in = base_inputs()) {
  return CallableProvider({fourier_configuration(sigma, per_year(steps), {points, 10.0})}, in);
}

template <class Engine = BackwardFourierEvolutionBondPricer>
Result<EvaluationResults> evaluate(const SteppedCouponBondTrade<Dual>& trade, std::vector<Request> requests,
                                   const CallableProvider& provider) {
  return evaluate_with<Engine>(trade, std::move(requests), provider);
}

template <class Engine = BackwardFourierEvolutionBondPricer>
double value_of(const SteppedCouponBondTrade<Dual>& trade, const CallableProvider& provider) {
  return value_with<Engine>(trade, provider);
}

// Calls that have all passed leave the discounted grid cashflows, up to the
// linear re-sample's bias, which falls as the grid refines.
TEST(BackwardFourierEvolutionBondPricer, PassedCallsLeaveTheDiscountedGridCashflows) {
  const auto trade = callable_trade(make_callable({.start = Date(2024, 1, 15),
                                                   .calls = {{Date(2024, 6, 14), Date(2024, 12, 16), 100.0}}}),
                                    BondPricingAnchor::oas(0.0));
  const CallableProvider base = provider_for(0.01, 48);
  const rates::PrimalCurve curve(base.curve());
  const double expected = grid_discounted(grid_of(trade, 48), curve);
  std::vector<double> bias;
  for (std::uint64_t points : {256, 1024, 4096}) {
    SCOPED_TRACE(points);
    bias.push_back(value_of(trade, provider_for(0.01, 48, points)) - expected);
  }
  EXPECT_GT(bias[1], 0.0);
  EXPECT_LT(bias[1], 600.0);  // 0.06 per 100 of 1,000,000
  EXPECT_LT(std::abs(bias[2]), std::abs(bias[1]));
  EXPECT_LT(std::abs(bias[1]), std::abs(bias[0]));
  // A bond without calls is plain discounting, its cashflows at their dates.
  const auto straight = callable_trade(make_callable({.start = Date(2024, 1, 15)}), BondPricingAnchor::z_spread(0.0));
  EXPECT_NEAR(value_of(straight, base), value_of<TreeBasedBondPricer>(straight, base), 1e-9);
}

TEST(BackwardFourierEvolutionBondPricer, OneCallDateMatchesTheClosedForm) {
  const auto trade =
      callable_trade(make_callable({.calls = {{Date(2030, 1, 15), std::nullopt, 100.0}}}), BondPricingAnchor::oas(0.0));
  const CallableProvider provider({fourier_configuration(0.01)});  // the default grids
  const rates::PrimalCurve curve(provider.curve());
  const double expected = straight_less_european_call(grid_of(trade, TimeGridConfiguration{}.steps_per_year), curve,
                                                      0.01, 0.03);
  EXPECT_NEAR(value_of(trade, provider), expected, 50.0);  // 0.005 per 100
}

// Lattice, Fourier and closed form converge together on a Bermudan.
TEST(BackwardFourierEvolutionBondPricer, BermudanMatchesTheLattice) {
  const auto trade = callable_trade(
      make_callable({.maturity = Date(2040, 1, 15), .calls = {{Date(2028, 1, 15), Date(2039, 1, 15), 100.0}}}),
      BondPricingAnchor::oas(0.001));
  for (std::uint64_t steps : {24, 48}) {
    SCOPED_TRACE(steps);
    const CallableProvider fourier = provider_for(0.01, steps);
    const CallableProvider lattice({tree_configuration(0.01, 0.03, per_year(steps))});
    EXPECT_NEAR(value_of(trade, fourier), value_of<TreeBasedBondPricer>(trade, lattice), 100.0);  // 0.01 per 100
  }
}

TEST(BackwardFourierEvolutionBondPricer, ConfigurationAndGridErrors) {
  const auto trade =
      callable_trade(make_callable({.calls = {{Date(2030, 1, 15), std::nullopt, 100.0}}}), BondPricingAnchor::oas(0.0));
  const CallableProvider tree({tree_configuration(0.01, 0.03, per_year(12))});
  const auto wrong = evaluate(trade, {Request::Value}, tree);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(),
            "BackwardFourierEvolutionBondPricer requires a BackwardFourierEvolution context configuration, got "
            "TreeBased { time_grid: TimeGridConfiguration { steps_per_year: 12, max_steps: 100000, day_counter: "
            "Actual365 } }");
  // Settings the context would refuse reach value only through a hand-made model.
  const BackwardFourierEvolutionBondPricer pricer = with_policy<BackwardFourierEvolutionBondPricer>();
  const CallableProvider provider = provider_for(0.01, 12);
  auto prepared = pricer.prepare(trade, kSofr, provider);
  ASSERT_TRUE(prepared) << prepared.error().to_string();
  const auto flows = remaining_cashflows(trade.bond.leg(), kEval);
  const rates::PrimalCurve curve(provider.curve());
  const std::vector<ResolvedCashflow<double>> plain_flows = plain_cashflows(*flows);
  const BondPricingInputs<double> inputs{curve, plain_flows, trade.bond.leg(), trade.bond.call_schedule(),
                                         100.0, kEval, DayCounter::Actual365};
  for (std::uint64_t points : {1000u, 4u}) {
    auto model = prepared->second;
    model.grid.points = points;
    const auto refused = pricer.value(model, inputs, 0.0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Fourier grid points must be a power of two and at least 8");
  }
}

TEST(BackwardFourierEvolutionBondPricer, SensitivitiesMatchCentralDifferences) {
  const std::vector<CallScheduleEntry> calls{{Date(2028, 1, 15), Date(2033, 1, 15), 100.0}};
  const CallableSpec spec{.notional_percentages = {1.0, 1.0, 1.0, 1.0, 0.8}, .calls = calls};
  const double oas = 0.002;
  const auto trade = callable_trade(make_callable(spec), BondPricingAnchor::oas(oas));
  const std::uint64_t steps = 24, points = 256;
  const auto out = evaluate(trade, {Request::Value, Request::Sensitivities}, provider_for(0.01, steps, points));
  ASSERT_TRUE(out) << out.error().to_string();
  const auto& map = *out->sensitivities;
  auto exposure = [&](const std::string& key) {
    for (std::size_t i = 0; i < map.instrument_keys.size(); ++i) {
      if (map.instrument_keys[i] == key) return map.exposure[i];
    }
    ADD_FAILURE() << "no " << key;
    return std::nan("");
  };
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
    check(exposure(label), value_of(trade, provider_for(0.01, steps, points, up)),
          value_of(trade, provider_for(0.01, steps, points, down)), h);
  }
  {
    SCOPED_TRACE("OAS");
    const double h = 1e-7;
    const auto up = callable_trade(make_callable(spec), BondPricingAnchor::oas(oas + h));
    const auto down = callable_trade(make_callable(spec), BondPricingAnchor::oas(oas - h));
    check(exposure("CALLABLE.OAS"), value_of(up, provider_for(0.01, steps, points)),
          value_of(down, provider_for(0.01, steps, points)), h);
  }

  // Sigma: the Dual engine on a tape against the plain engine's difference.
  using Tape = ad::Tape<ad::Fwd2>;
  const CallableProvider provider = provider_for(0.01, steps, points);
  const BackwardFourierEvolutionBondPricer pricer = with_policy<BackwardFourierEvolutionBondPricer>();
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
    model.callable->parameters.sigma_schedule = {{0.0, sigma}};
    return *pricer.value(model, plain, oas);
  };
  const double h = 1e-8;
  Tape::start_recording_fwd();
  const Dual sigma(0.01);
  const Dual spread(oas);
  const auto& callable = *prepared->second.callable;
  const BackwardFourierEvolutionBondPricer::ADModel model{
      CallableBondModel<Dual>{{callable.parameters.model, {{0.0, sigma}}, std::nullopt, 0.03, std::nullopt},
                              callable.time_grid},
      prepared->second.grid};
  const BondPricingInputs<Dual> dual{provider.curve(), *flows, trade.bond.leg(), trade.bond.call_schedule(),
                                     100.0, kEval, DayCounter::Actual365};
  const std::size_t before = ad::TapeHolder<ad::Fwd2>::current()->len();
  const auto value = pricer.value(model, dual, spread);
  ASSERT_TRUE(value) << value.error().to_string();
  // A few statements per step and one for the rollback: none per grid point.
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

// A 30Y bond on the default grids values with sensitivities inside the
// budget; one whose adjoint would not fit is refused before recording.
TEST(BackwardFourierEvolutionBondPricer, MemoryBudget) {
  const auto trade = callable_trade(
      make_callable({.maturity = Date(2055, 1, 15), .calls = {{Date(2030, 1, 15), Date(2054, 1, 15), 100.0}}}),
      BondPricingAnchor::oas(0.001));
  const CallableProvider standard({fourier_configuration(0.01)});
  const auto ok = evaluate(trade, {Request::Value, Request::Sensitivities}, standard);
  ASSERT_TRUE(ok) << ok.error().to_string();

  using Tape = ad::Tape<ad::Fwd2>;
  const CallableProvider huge({fourier_configuration(0.01, TimeGridConfiguration{100'000, 4'000'000}, {1u << 20, 10.0})});
  const BackwardFourierEvolutionBondPricer pricer = with_policy<BackwardFourierEvolutionBondPricer>();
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
  const auto refused = pricer.value(*model, dual, spread);
  EXPECT_EQ(ad::TapeHolder<ad::Fwd2>::current()->len(), before);
  Tape::stop_recording_fwd();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("Backward Fourier evolution sensitivities would take an estimated"),
            std::string::npos)
      << refused.error().message();
}

}  // namespace
}  // namespace jorvane::pricers::fixedincome::testing
