/*
 * Prices callable bonds with the backward Fourier engine and checks the values against independent
 * figures: discounted cashflows, a closed form for one call date, and the lattice engine. Small
 * helpers turn a volatility, a step count and a point count into a configuration and a provider,
 * and the valuation helpers take the engine as a template argument, so one trade and provider can
 * go through either engine. The later tests cover refusals: a configuration for another engine,
 * unusable point counts, and grids over the memory budget. Sensitivities are compared with central
 * differences.
 */
#include "pricers/fixedincome/backwardfourierevolutionbondpricer.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pricers/callablebond_references.hpp"
#include "pricers/fixedincome/treebasedbondpricer.hpp"
#include "rates/yieldtermstructure/primalcurve.hpp"

namespace jorvane::pricers::fixedincome::testing {
namespace {
namespace JORVANE_THIS_FILE {

using core::EvaluationResults;
using core::FourierGridConfiguration;
using core::Request;
using utils::Result;

// Starts from the lattice configuration and replaces only the pricer choice, so a Fourier and a
// lattice run at the same sigma share every other setting. The 0.03 fixed here is the same figure
// the lattice comparison and the closed form below are given; change them together.
PricerConfiguration fourier_configuration(double sigma, TimeGridConfiguration time_grid = {},
                                          FourierGridConfiguration grid = {}) {
  PricerConfiguration c = tree_configuration(sigma, 0.03, time_grid);
  c.pricer = PricerImplementation{PricerImplementation::BackwardFourierEvolution{time_grid, grid}};
  return c;
}

// Steps are per year and points are the Fourier grid's size. Passing other inputs reprices on
// changed market data with the same grids, which the sensitivity test relies on.
CallableProvider provider_for(double sigma, std::uint64_t steps, std::uint64_t points = 1024,
                              const Inputs& in = base_inputs()) {
  return CallableProvider({fourier_configuration(sigma, per_year(steps), {points, 10.0})}, in);
}

// The engine defaults to the Fourier one; naming another runs the same trade and requests through
// it.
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
  // Uses the same 48 steps a year as the providers below, so both sides share the time grid and
  // the difference left is down to the Fourier grid.
  const double expected = grid_discounted(grid_of(trade, 48), curve);
  std::vector<double> bias;
  for (std::uint64_t points : {256, 1024, 4096}) {
    SCOPED_TRACE(points);
    bias.push_back(value_of(trade, provider_for(0.01, 48, points)) - expected);
  }
  // Entries 0, 1 and 2 belong to 256, 1024 and 4096 points. Only the middle one has its sign and
  // size checked; the others need only shrink in absolute value as the points grow fourfold.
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
  // The closed form takes its steps per year from a default time grid, the same default the
  // provider was built with, so both sides see the same call and cashflow times.
  const double expected = straight_less_european_call(grid_of(trade, TimeGridConfiguration{}.steps_per_year), curve,
                                                      0.01, 0.03);
  EXPECT_NEAR(value_of(trade, provider), expected, 50.0);  // 0.005 per 100
}

// Lattice, Fourier and closed form converge together on a Bermudan.
TEST(BackwardFourierEvolutionBondPricer, BermudanMatchesTheLattice) {
  const auto trade = callable_trade(
      make_callable({.maturity = Date(2040, 1, 15), .calls = {{Date(2028, 1, 15), Date(2039, 1, 15), 100.0}}}),
      BondPricingAnchor::oas(0.001));
  // Both engines get the same step count in each round, and the tolerance must hold at the coarser
  // 24 as well as at 48.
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
  // The whole printed configuration is matched, so a new or renamed time grid field changes this
  // text too.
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
  // One count for each half of the rule: 1000 is large enough but no power of two, while 4 is a
  // power of two but below 8.
  for (std::uint64_t points : {1000u, 4u}) {
    auto model = prepared->second;
    model.grid.points = points;
    const auto refused = pricer.value(model, inputs, 0.0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Fourier grid points must be a power of two and at least 8");
  }
  // A grid whose memory no valuation could afford is refused by the plain
  // valuation, before it allocates or rolls back anything. (Under the default
  // budget the adjoint's memory binds before the work bound does.)
  struct Case {
    std::uint64_t points;
    std::uint64_t steps_per_year;
    std::uint64_t max_steps;
    const char* expected;
  };
  // At eight bytes a number, 2^62 points need 2^65 bytes, which wraps to zero in 64 bits, so the
  // first case also guards the size arithmetic. The third lifts the step limit entirely, leaving
  // memory as the reason for refusal. The last expects the step count in the text: about ten years
  // at 100,000 steps a year gives 1000548, well under its limit of 10,000,000.
  for (const Case& c : {
           Case{std::uint64_t{1} << 62, 12, 100'000, "over the memory budget"},
           Case{std::uint64_t{1} << 26, 12, 100'000, "over the memory budget"},
           Case{std::uint64_t{1} << 16, 100'000, std::numeric_limits<std::uint64_t>::max(), "over the memory budget"},
           Case{std::uint64_t{1} << 12, 100'000, 10'000'000, "over 1000548 time steps"},
       }) {
    SCOPED_TRACE(c.points);
    auto model = prepared->second;
    model.grid.points = c.points;
    model.callable->time_grid.steps_per_year = c.steps_per_year;
    model.callable->time_grid.max_steps = c.max_steps;
    // The inputs are plain doubles, yet the refusal expected below speaks of a value and its
    // sensitivities: the estimate counts the adjoint even when only a value is asked for.
    const auto refused = pricer.value(model, inputs, 0.0);
    ASSERT_FALSE(refused);
    const std::string message = refused.error().message();
    EXPECT_NE(message.find(fmt::format("Backward Fourier evolution of a value and its sensitivities on {} grid points",
                                       c.points)),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
  }
}

TEST(BackwardFourierEvolutionBondPricer, SensitivitiesMatchCentralDifferences) {
  // The provider is rebuilt from whatever inputs it is handed, with the grids held fixed, so
  // differences come from the inputs alone. The trailing 24 repeats the provider's steps per year;
  // keep the two equal.
  expect_sensitivities_match_central_differences<BackwardFourierEvolutionBondPricer>(
      [](const Inputs& in) { return provider_for(0.01, 24, 256, in); }, 24);
}

// A 30Y bond on the default grids values with sensitivities inside the
// budget; one whose adjoint would not fit is refused before recording.
TEST(BackwardFourierEvolutionBondPricer, MemoryBudget) {
  const CallableProvider standard({fourier_configuration(0.01)});
  // 2^20 is the 1048576 points in the message, and 30 years at 100,000 steps a year give its
  // 3001918 steps. The limit of 4,000,000 sits above that, so the step limit does not refuse
  // first.
  const CallableProvider huge({fourier_configuration(0.01, TimeGridConfiguration{100'000, 4'000'000}, {1u << 20, 10.0})});
  utils::Result<Dual> refused;
  dual_value_over_budget<BackwardFourierEvolutionBondPricer>(standard, huge, refused);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("Backward Fourier evolution of a value and its sensitivities on 1048576 "
                                          "grid points over 3001918 time steps would take an estimated"),
            std::string::npos)
      << refused.error().message();
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::pricers::fixedincome::testing
