/*
 * Checks a callable-bond pricer built on a Hull-White trinomial lattice from two sides. Whole
 * trades go through a provider holding curve, model and grid settings, and are held against a
 * closed form, a hand-written recursion or bumped revaluations. Lower down, the lattice functions
 * are driven directly: transitions are built from per-step variances, then a value or a gradient
 * is rolled back over them with discount factors, cashflows, call prices and a spread. Trade
 * values are amounts on a notional of 1,000,000, so an error of 100 means 0.01 per 100.
 */
#include "pricers/fixedincome/treebasedbondpricer.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/hullwhite/hullwhite.hpp"
#include "models/hullwhite/hullwhitelattice.hpp"
#include "pricers/callablebond_references.hpp"
#include "rates/yieldtermstructure/primalcurve.hpp"
#include "volatility/volatilitybuilder.hpp"

namespace jorvane::pricers::fixedincome::testing {
namespace {
namespace JORVANE_THIS_FILE {

using core::EvaluationResults;
using core::Request;
using utils::Result;

// Keeps the Result instead of unwrapping it, so refusal tests can read the error kind and message.
Result<EvaluationResults> evaluate(const SteppedCouponBondTrade<Dual>& trade, std::vector<Request> requests,
                                   const MarketDataProvider& provider) {
  return evaluate_with<TreeBasedBondPricer>(trade, std::move(requests), provider);
}

double value_of(const SteppedCouponBondTrade<Dual>& trade, const CallableProvider& provider) {
  return value_with<TreeBasedBondPricer>(trade, provider);
}

// Mean reversion is fixed at 0.03 here, so tests vary only sigma, the grid density, the curve
// inputs and the day counter. `steps` counts steps per year, not steps to maturity: 12 is a
// monthly grid.
CallableProvider provider_for(double sigma, std::uint64_t steps, const Inputs& in = base_inputs(),
                              DayCounter dc = DayCounter::Actual365) {
  return CallableProvider({tree_configuration(sigma, 0.03, per_year(steps))}, in, dc);
}

// The empty second date makes this a call on one day instead of a window, which leaves a single
// exercise decision.
const CallScheduleEntry kCall2030{Date(2030, 1, 15), std::nullopt, 100.0};

// With one exercise date the holder has a straight bond less a European call, which has a closed
// form under this model, so the reference does not depend on the lattice. Each grid is four times
// finer than the one before.
TEST(TreeBasedBondPricer, OneCallDateMatchesJamshidianAndConverges) {
  const auto trade = callable_trade(make_callable({.calls = {kCall2030}}), BondPricingAnchor::oas(0.0));
  std::vector<double> errors;
  for (std::uint64_t steps : {12, 48, 192}) {
    SCOPED_TRACE(steps);
    const CallableProvider provider = provider_for(0.01, steps);
    const rates::PrimalCurve curve(provider.curve());
    // The closed form is given the grid for the same step count, so `expected` is worked out again
    // for each refinement.
    const double expected = straight_less_european_call(grid_of(trade, steps), curve, 0.01, 0.03);
    const double lattice = value_of(trade, provider);
    errors.push_back(std::abs(lattice - expected));
    if (steps == 48) {
      EXPECT_LT(errors.back(), 50.0);  // 0.005 per 100 of 1,000,000
    }
  }
  // Only the coarsest and finest errors are compared, since lattice errors need not shrink
  // steadily from grid to grid. The last bound, 20 on 1,000,000, is 0.002 per 100.
  EXPECT_LT(errors[2], errors[0]);
  EXPECT_LT(errors[2], 20.0);
}

// With sigma zero a single rate path is left, so a plain loop over discount factors can reproduce
// the pricer. The bond combines a call window, a later one-day call below par, a falling notional
// and a nonzero spread, so their interplay is tested too.
TEST(TreeBasedBondPricer, ZeroSigmaIsTheCappedDiscountRecursion) {
  const std::vector<CallScheduleEntry> calls{{Date(2027, 1, 15), Date(2028, 1, 15), 101.0},
                                             {Date(2031, 1, 15), std::nullopt, 99.0}};
  const auto trade =
      callable_trade(make_callable({.notional_percentages = {1.0, 1.0, 1.0, 0.7}, .calls = calls}),
                     BondPricingAnchor::oas(0.004));
  const CallableProvider provider = provider_for(0.0, 12);
  const rates::PrimalCurve curve(provider.curve());
  const BondEventGrid<double> grid = grid_of(trade, 12);
  const double dt = grid.maturity / static_cast<double>(grid.steps);
  // Step 0 is answered as 1 without asking the curve; later steps read it at time i * dt.
  auto df = [&](std::size_t i) { return i == 0 ? 1.0 : *curve.discount_factor_from_time(i * dt); };
  double v = grid.cashflows[grid.steps];
  // The condition decrements before the body runs, so i goes from steps - 1 down to 0 and the
  // unsigned index does not wrap inside the loop. The last cashflow is already in v.
  for (std::size_t i = grid.steps; i-- > 0;) {
    // The ratio is the forward discount factor over one step, and the spread compounds
    // continuously on top. On a monthly step the spread factor is exp(-0.004 / 12), about 0.99967.
    v = v * df(i + 1) / df(i) * std::exp(-0.004 * dt);
    // The cap comes before the step's cashflow, so a coupon due on a call date is paid on top of
    // the call price. With v = 102, a call price of 101 and a coupon of 3 the result is 104;
    // capping afterwards would give 101 and lose the coupon.
    if (grid.call_prices[i]) v = std::min(v, *grid.call_prices[i]);
    v += grid.cashflows[i];
  }
  EXPECT_NEAR(value_of(trade, provider), v, 1e-9 * v);
}

TEST(TreeBasedBondPricer, LatticeBranching) {
  const double dt = 0.25;
  // Variances are per step, not per year: 1e-4 times 0.25 gives 2.5e-5 on each of the six steps.
  const std::vector<double> variances(6, 1e-4 * dt);
  const auto lattice = detail::lattice_transitions(variances, 0.1, dt);
  ASSERT_TRUE(lattice) << lattice.error().to_string();
  // Node 0 expects 0: the standard 1/6, 2/3, 1/6 up to the rounding of the normalisation.
  const auto& p0 = lattice->layers[0].probabilities[0];
  EXPECT_NEAR(p0[0], 1.0 / 6.0, 1e-15);
  EXPECT_NEAR(p0[1], 2.0 / 3.0, 1e-15);
  EXPECT_NEAR(p0[2], 1.0 / 6.0, 1e-15);
  // From the single root a three-way branch reaches positions -1, 0 and 1, so the second layer
  // starts at -1 and holds three nodes.
  EXPECT_EQ(lattice->layers[1].lo, -1);
  EXPECT_EQ(lattice->layers[1].reachable.size(), 3u);
  // Stopping one short of the end keeps i + 1 valid and leaves out the last layer, which has no
  // later layer to branch into.
  for (std::size_t i = 0; i + 1 < lattice->layers.size(); ++i) {
    // A trinomial step adds at most one node on either side, so widths grow no faster than 1, 3,
    // 5. Mean reversion can keep a layer narrower, hence a bound and not an equality.
    EXPECT_LE(lattice->layers[i + 1].reachable.size(), lattice->layers[i].reachable.size() + 2);
    for (std::size_t x = 0; x < lattice->layers[i].reachable.size(); ++x) {
      const auto& p = lattice->layers[i].probabilities[x];
      EXPECT_NEAR(p[0] + p[1] + p[2], 1.0, 1e-15);
      // Needed besides the sum: weights such as -0.1, 0.6 and 0.5 also add up to one but are no
      // distribution.
      for (double q : p) EXPECT_GE(q, 0.0);
    }
  }
  // The count takes only the variances, the mean reversion and dt, so it can be asked for before a
  // lattice is built. It has to agree exactly with the nodes of the built one.
  EXPECT_EQ(*detail::lattice_node_count(variances, 0.1, dt), [&] {
    std::size_t n = 0;
    for (const auto& layer : lattice->layers) n += layer.reachable.size();
    return n;
  }());

  // Zero variance on all steps means nothing to branch on, so the lattice is flagged deterministic
  // and keeps one node per layer.
  const auto flat = detail::lattice_transitions(std::vector<double>(4, 0.0), 0.1, dt);
  ASSERT_TRUE(flat);
  EXPECT_TRUE(flat->deterministic);
  for (const auto& layer : flat->layers) EXPECT_EQ(layer.reachable.size(), 1u);

  // A zero step among positive ones is neither the deterministic nor the stochastic case and has
  // to be refused.
  const auto mixed = detail::lattice_transitions(std::vector<double>{0.0, 1e-5, 1e-5}, 0.1, dt);
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().message(), "Hull-White tree requires positive variance on each stochastic interval");
}

// The hand-written reverse pass against central differences of the plain
// lattice, in every input, on a lattice whose variances change by step.
TEST(TreeBasedBondPricer, LatticeGradientMatchesCentralDifferences) {
  const double dt = 0.5;
  const std::vector<double> variances{1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4};
  // Six discount factors go with the six steps, the factor of 1 at time zero being left out, while
  // flows and calls have seven entries, one for each grid point from 0 to 6.
  const std::vector<double> dfs{0.98, 0.955, 0.93, 0.9, 0.875, 0.85};
  const std::vector<double> flows{0.0, 3.0, 3.0, 3.0, 3.0, 3.0, 103.0};
  const std::vector<std::optional<double>> calls{std::nullopt, std::nullopt, 101.0, 101.0, 100.5, 100.0, std::nullopt};
  const double spread = 0.003;
  // The transitions are rebuilt inside the function because variances shape the lattice itself, so
  // a bumped variance must pass through the branching as well. Both results are dereferenced
  // unchecked, so bumps have to stay within valid inputs.
  auto value = [&](std::vector<double> v, std::vector<double> p, std::vector<double> c, double s) {
    const auto lattice = detail::lattice_transitions(v, 0.05, dt);
    return *detail::lattice_value(*lattice, {p, c, calls, s});
  };
  const auto lattice = detail::lattice_transitions(variances, 0.05, dt);
  ASSERT_TRUE(lattice);
  const auto result = detail::lattice_value_and_gradient(*lattice, {dfs, flows, calls, spread});
  ASSERT_TRUE(result);
  const auto& [root, g] = *result;
  // Exact equality on purpose: the pass that prepares the gradient must give the plain valuation's
  // number, not one close to it.
  EXPECT_EQ(root, value(variances, dfs, flows, spread));
  // The error of a central difference falls with h squared, but too small an h loses digits to
  // cancellation, so the step follows the size of the input: 1e-9 on a variance of 1e-4, 1e-7 on a
  // discount factor. The call cap has a kink, so agreement also needs no node to cross its call
  // price within the bump.
  auto fd = [](auto f, double x, double h) { return (f(x + h) - f(x - h)) / (2.0 * h); };
  for (std::size_t i = 0; i < variances.size(); ++i) {
    SCOPED_TRACE(i);
    const double dv = fd([&](double x) { auto v = variances; v[i] = x; return value(v, dfs, flows, spread); },
                         variances[i], 1e-9);
    // The absolute term covers derivatives near zero, where a purely relative bound would ask for
    // more digits than the difference quotient has.
    EXPECT_NEAR(g.variances[i], dv, 1e-5 * std::abs(dv) + 1e-3);
    const double dp = fd([&](double x) { auto p = dfs; p[i] = x; return value(variances, p, flows, spread); },
                         dfs[i], 1e-7);
    EXPECT_NEAR(g.discount_factors[i], dp, 1e-6 * std::abs(dp));
  }
  // Cashflows need their own loop because there are seven of them against six steps.
  for (std::size_t i = 0; i < flows.size(); ++i) {
    const double dc = fd([&](double x) { auto c = flows; c[i] = x; return value(variances, dfs, c, spread); },
                         flows[i], 1e-6);
    EXPECT_NEAR(g.cashflows[i], dc, 1e-6 * std::abs(dc) + 1e-9);
  }
  const double ds = fd([&](double x) { return value(variances, dfs, flows, x); }, spread, 1e-7);
  EXPECT_NEAR(g.spread, ds, 1e-6 * std::abs(ds));
}

TEST(TreeBasedBondPricer, RefusesDiscountFactorsThatAreNotPositive) {
  const std::vector<double> variances(3, 1e-4);
  const auto lattice = detail::lattice_transitions(variances, 0.05, 0.5);
  ASSERT_TRUE(lattice);
  const std::vector<double> flows{0.0, 1.0, 1.0, 101.0};
  const std::vector<std::optional<double>> calls(4);
  // NaN is listed because it compares false with everything: a check written as "refuse if <= 0"
  // would let it through.
  for (double bad : {0.0, -0.5, std::nan("")}) {
    SCOPED_TRACE(bad);
    // The bad factor sits in the middle, so looking at the first or last entry alone would not
    // find it.
    const std::vector<double> dfs{0.99, bad, 0.97};
    const auto out = detail::lattice_value(*lattice, {dfs, flows, calls, 0.0});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), utils::ErrorKind::InvalidValue);
    EXPECT_EQ(out.error().message(), "Bond lattice requires positive discount factors");
  }
}

// Calls that have all passed leave the bond straight: the lattice gives the
// straight engine's value, and a step-0 call caps it.
TEST(TreeBasedBondPricer, PassedCallsAndCallsOnSettlement) {
  // The straight value of the bond without calls goes through plain discounting.
  const auto straight = callable_trade(make_callable({}), BondPricingAnchor::z_spread(0.001));
  // The same 0.001 is quoted as a Z-spread here and as an OAS below. Without a live call both only
  // shift the discounting, which makes the values comparable.
  const double expected = value_of(straight, provider_for(0.01, 48));

  // The start date lies in January 2024 so that call windows already closed at valuation still
  // fall within the bond's life.
  auto bond_with = [](std::vector<CallScheduleEntry> calls) {
    return callable_trade(make_callable({.start = Date(2024, 1, 15), .calls = std::move(calls)}),
                          BondPricingAnchor::oas(0.001));
  };
  // This window closes on 16 December 2024 and leaves no exercise to come. The bound of 20 below
  // is 0.002 per 100, a little above the effect of placing dates on the grid.
  const double passed =
      value_of(bond_with({{Date(2024, 6, 14), Date(2024, 12, 16), 100.0}}), provider_for(0.01, 48));
  // Dates sit up to half a step from the grid: about 0.0016 per 100 here.
  EXPECT_NEAR(passed, expected, 20.0);

  // A window over settlement caps the value at its price.
  const double capped = value_of(bond_with({{Date(2024, 12, 16), Date(2025, 2, 14), 100.0}}), provider_for(0.01, 48));
  // Only an upper bound: a call at 100 on 1,000,000 lets the value be at most 1,000,000, and 1e-9
  // allows for rounding.
  EXPECT_LE(capped, 1'000'000.0 + 1e-9);
}

// The grid counts time as the curve does, so the same discount factors on an
// Actual360 curve give the same value and OAS once the model is quoted per
// 360-day year (alpha and the spread times 360/365, sigma, the volatility of
// a rate, times (360/365)^1.5: the same model in calendar time); only the
// step count moves. Read as days/365, the Actual360 curve moves them by about 1 per 100.
TEST(TreeBasedBondPricer, CurveDayCounterLeavesValueAndOas) {
  const auto bermudan = [](BondPricingAnchor anchor) {
    return callable_trade(
        make_callable({.maturity = Date(2045, 1, 15), .calls = {{Date(2030, 1, 15), Date(2044, 1, 15), 100.0}}}),
        anchor);
  };
  const double r = 360.0 / 365.0;  // a rate per 365-day year in 360-day years
  const CallableProvider at365({tree_configuration(0.01, 0.03, per_year(48))});
  // Sigma is a rate per square root of time, so it takes one factor r for the rate and another
  // r^0.5 for the time. With r about 0.9863, sigma 0.01 becomes about 0.009795 and mean reversion
  // 0.03 about 0.02959.
  const CallableProvider at360({tree_configuration(0.01 * std::pow(r, 1.5), 0.03 * r, per_year(48))}, base_inputs(),
                               DayCounter::Actual360);
  const double v365 = value_of(bermudan(BondPricingAnchor::oas(0.002)), at365);
  const double v360 = value_of(bermudan(BondPricingAnchor::oas(0.002 * r)), at360);
  EXPECT_NEAR(v365, v360, 100.0);  // 0.01 per 100
  const auto o365 = evaluate(bermudan(BondPricingAnchor::clean_price(102.0)), {Request::OAS}, at365);
  const auto o360 = evaluate(bermudan(BondPricingAnchor::clean_price(102.0)), {Request::OAS}, at360);
  ASSERT_TRUE(o365 && o360);
  // The OAS is solved from the clean price on both sides. Dividing by r turns the 360-day quote
  // back into a 365-day one; the tolerance is 0.2 basis points.
  EXPECT_NEAR(*o365->oas, *o360->oas / r, 2e-5);
}

// Curve pillars and the OAS through the valuation's map, sigma at the
// engine: each against a central difference of the plain valuation.
// A prepared model keeps its last lattice and drifts across valuations:
// valued on another curve or with other sigmas, and back, it gives what a
// model without them gives, to the last bit.
TEST(TreeBasedBondPricer, KeptLatticeFollowsTheCurveAndTheModel) {
  const auto trade = callable_trade(
      make_callable({.calls = {{Date(2027, 1, 15), Date(2031, 1, 15), 100.0}}}), BondPricingAnchor::oas(0.0));
  const TreeBasedBondPricer pricer = with_policy<TreeBasedBondPricer>();
  Inputs steeper = base_inputs();
  steeper["SOFR_10Y"] = 0.66;
  const CallableProvider base = provider_for(0.01, 12);
  const CallableProvider steep = provider_for(0.01, 12, steeper);
  auto prepared = pricer.prepare(trade, kSofr, base);
  ASSERT_TRUE(prepared) << prepared.error().to_string();
  // `kept` refers into `prepared`, and the sigma edits below change this same model between
  // valuations.
  TreeBasedBondPricer::Model& kept = prepared->second;
  // Without a cache both sides of the comparison would build afresh, and the test would pass
  // without testing reuse.
  ASSERT_NE(kept.lattice_cache, nullptr);
  const std::vector<ResolvedCashflow<double>> flows = plain_cashflows(*remaining_cashflows(trade.bond.leg(), kEval));
  const rates::PrimalCurve base_curve(base.curve());
  const rates::PrimalCurve steep_curve(steep.curve());
  auto inputs_on = [&](const rates::PrimalCurve& curve) {
    return BondPricingInputs<double>{curve, flows, trade.bond.leg(), trade.bond.call_schedule(),
                                     100.0, kEval, DayCounter::Actual365};
  };
  struct Case {
    const char* name;
    const rates::PrimalCurve* curve;
    double sigma;
  };
  // Each case changes one thing from the case before, the curve or sigma, so the name of a failing
  // case tells which change the cache did not follow.
  for (const Case& c : {Case{"base", &base_curve, 0.01}, Case{"steeper curve", &steep_curve, 0.01},
                        Case{"base again", &base_curve, 0.01}, Case{"higher sigma", &base_curve, 0.02},
                        Case{"steeper, higher sigma", &steep_curve, 0.02}}) {
    SCOPED_TRACE(c.name);
    // Sigma is written straight into the kept model without touching its cache, so the pricer has
    // to notice the change itself.
    for (auto& point : callable_of(kept).parameters.sigma_schedule) point.second = c.sigma;
    // The copy is taken after the sigma edit so that both models share their parameters. Clearing
    // the pointer affects the copy alone and forces a new lattice there.
    TreeBasedBondPricer::Model fresh = kept;
    fresh.lattice_cache = nullptr;
    const BondPricingInputs<double> inputs = inputs_on(*c.curve);
    // Returning to spread 0 catches state left behind by the valuation at 0.004.
    for (double spread : {0.0, 0.004, 0.0}) {
      const auto reused = pricer.value(kept, inputs, spread);
      const auto built = pricer.value(fresh, inputs, spread);
      ASSERT_TRUE(reused && built);
      EXPECT_EQ(*reused, *built) << spread;
    }
  }
}

// The lambda builds a provider for whatever inputs it receives, with sigma and the grid held
// fixed, so a bumped input reaches the pricer through a rebuilt curve.
TEST(TreeBasedBondPricer, SensitivitiesMatchCentralDifferences) {
  expect_sensitivities_match_central_differences<TreeBasedBondPricer>(
      [](const Inputs& in) { return provider_for(0.01, 24, in); }, 24);
}

// A 30Y bond on the default grid values with sensitivities inside the
// budget; a grid whose tape would not fit is refused before recording.
TEST(TreeBasedBondPricer, TapeBudget) {
  const CallableProvider standard({tree_configuration(0.01, 0.03, TimeGridConfiguration{})});
  // The step cap is raised along with the steps per year; otherwise the cap could hold the grid
  // down to a size that fits.
  const CallableProvider huge({tree_configuration(0.01, 0.03, TimeGridConfiguration{1'000'000'000, 4'000'000'000})});
  utils::Result<Dual> refused;
  dual_value_over_budget<TreeBasedBondPricer>(standard, huge, refused);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), utils::ErrorKind::ResourceExhausted);
  // Only the fixed wording is matched, because the estimate and the budget printed between these
  // pieces can change.
  EXPECT_NE(refused.error().message().find("Bond lattice valuation tape would take an estimated"), std::string::npos)
      << refused.error().message();
  EXPECT_NE(refused.error().message().find("over the memory budget of"), std::string::npos);
}

TEST(TreeBasedBondPricer, PreparationRefusals) {
  const auto trade = callable_trade(make_callable({.calls = {kCall2030}}), BondPricingAnchor::oas(0.0));
  // Each configuration departs from the usual one in a single respect, so a refusal has one
  // possible cause.
  PricerConfiguration fourier = tree_configuration(0.01);
  fourier.pricer = PricerImplementation{PricerImplementation::BackwardFourierEvolution{}};
  PricerConfiguration other_index = tree_configuration(0.01);
  other_index.models[0].market_index = kEstr;
  PricerConfiguration negative = tree_configuration(-0.01);
  struct Case {
    const char* name;
    std::vector<PricerConfiguration> configurations;
    utils::ErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {"no configuration", {}, utils::ErrorKind::NotFound,
       "Pricer configuration not found for instrument type SteppedCouponBond"},
      {"another implementation", {fourier}, utils::ErrorKind::InvalidValue,
       "TreeBasedBondPricer requires a TreeBased context configuration, got BackwardFourierEvolution { time_grid: "
       "TimeGridConfiguration { steps_per_year: 48, max_steps: 2048, day_counter: Actual365 }, fourier_grid: "
       "FourierGridConfiguration { points: 1024, standard_deviations: 10.0 } }"},
      {"no model for the index", {other_index}, utils::ErrorKind::NotFound,
       "Bond pricing model not found for index SOFR"},
      {"negative sigma", {negative}, utils::ErrorKind::InvalidValue,
       "Gaussian short-rate sigma must be finite and non-negative, got -0.01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = evaluate(trade, {Request::Value}, CallableProvider(c.configurations));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), c.kind);
    // Messages are compared whole, with the printed grid defaults, so changing a default such as
    // 48 steps per year also means changing the expected text.
    EXPECT_EQ(out.error().message(), c.message);
  }
}

// A SOFR curve, swaption quotes and their cube, for a sigma calibrated per expiry.
class CalibratedProvider final : public MarketDataProvider, public PricerConfigurationSource {
 public:
  // The volatilities are fixed at construction, so bumping one means building another provider.
  // The curve and the cube both land in `elements_`, and the cube is named by the same index that
  // the calibration source asks for.
  explicit CalibratedProvider(const std::vector<std::pair<std::string, double>>& vols) : quotes_(kEval) {
    elements_.discount_curves.emplace(kSofr, core::elements::DiscountCurveElement(kSofr, sofr_curve(base_inputs())));
    add_swaption_cube(vols, quotes_, elements_);
    volatility::ModelCalibrationConfiguration c;
    c.source = volatility::CalibrationSource::cube(kSofr);
    // Mean reversion is a plain number, 0.03, while sigma is given as a calibration source, so it
    // has to be derived from the cube's quotes.
    models::ModelConfiguration model{models::ModelConfiguration::HullWhite{
        0.03, models::ParameterSource<models::GaussianRateModelParameters>::calibrated(c)}};
    configurations_.push_back({InstrumentType::SteppedCouponBond,
                               PricerImplementation{PricerImplementation::TreeBased{per_year(12)}},
                               {core::PricingModelConfiguration{kSofr, model}}});
  }
  // The sources are put together again for each request from the provider's members. The quote
  // store is attached by pointer, so it must live as long as the answer is being worked out.
  utils::Result<MarketData> handle_request(const MarketDataRequest& request) const override {
    core::marketdatahandling::MarketDataSources sources{elements_, fixings_, fx_, configurations_};
    sources.quotes = &quotes_;
    return answer_request(request, sources);
  }
  Date evaluation_date() const override { return kEval; }
  // The instrument type is ignored: the constructor stores exactly one configuration, so index 0
  // exists, and the pointer stays valid because the vector does not change afterwards.
  const PricerConfiguration* pricer_configuration(InstrumentType) const override { return &configurations_[0]; }

 private:
  quotes::QuoteStore quotes_;
  std::vector<PricerConfiguration> configurations_;
  core::marketdatahandling::ConstructedElementStore elements_;
  quotes::FixingStore fixings_;
  quotes::FxStore fx_;
};

// The calibrated sigmas reach the cube's quotes through the calibration's
// sensitivities: each against recalibrating on bumped quotes.
TEST(TreeBasedBondPricer, CalibratedSigmaCarriesTheVolatilitySensitivities) {
  auto swaption = [](const char* expiry) { return std::string("Swaption_USD_SOFR_") + expiry + "_5Y_Absolute_0.03_Black"; };
  // These strings name the quotes and later serve as lookup keys in the sensitivity map, so both
  // uses must match to the character.
  const std::vector<std::pair<std::string, double>> basket{{swaption("1Y"), 0.30}, {swaption("3Y"), 0.26},
                                                           {swaption("5Y"), 0.24}};
  const auto trade = callable_trade(make_callable({.calls = {{Date(2027, 1, 15), Date(2033, 1, 15), 100.0}}}),
                                    BondPricingAnchor::oas(0.001));
  const auto out = evaluate(trade, {Request::Value, Request::Sensitivities}, CalibratedProvider(basket));
  ASSERT_TRUE(out) << out.error().to_string();
  const auto& map = *out->sensitivities;
  for (std::size_t j = 0; j < basket.size(); ++j) {
    SCOPED_TRACE(basket[j].first);
    const double h = 1e-5;
    auto up = basket, down = basket;
    up[j].second += h;
    down[j].second -= h;
    // Each call builds a new provider and so recalibrates. A failed valuation becomes NaN, which
    // fails the comparison below instead of dereferencing an empty result.
    auto value = [&](const std::vector<std::pair<std::string, double>>& vols) {
      const auto v = evaluate(trade, {Request::Value}, CalibratedProvider(vols));
      return v ? *v->price : std::nan("");
    };
    const double fd = (value(up) - value(down)) / (2.0 * h);
    // Starting from NaN makes a quote that is absent from the map fail, where a start of zero
    // could pass for a small sensitivity.
    double tape = std::nan("");
    for (std::size_t k = 0; k < map.instrument_keys.size(); ++k) {
      if (map.instrument_keys[k] == basket[j].first) tape = map.exposure[k];
    }
    // Relative tolerance with a floor: below a sensitivity of 100 the allowed gap stays at 1e-4.
    EXPECT_NEAR(tape, fd, 1e-6 * std::max(std::abs(fd), 100.0));
  }
}

// A request for values alone runs one plain valuation; it gives the value,
// OAS and spread of the recorded road that sensitivities take.
TEST(TreeBasedBondPricerRoads, ValuesAloneMatchTheRecordedRoad) {
  const std::vector<CallScheduleEntry> bermudan{{Date(2027, 1, 15), Date(2034, 1, 15), 100.0}};
  struct Case {
    const char* name;
    CallableSpec spec;
    BondPricingAnchor anchor;
    Side side;
    double sigma;
    std::uint64_t steps;
  };
  // The rows cover an OAS, a clean price and a dirty price as anchor, both sides of the trade, and
  // the zero-sigma lattice. With a price anchor the OAS has to be solved for; with an OAS anchor
  // it is given.
  const Case cases[] = {
      {"one call, OAS", {.calls = {kCall2030}}, BondPricingAnchor::oas(0.002), Side::LongReceive, 0.01, 24},
      {"bermudan, clean price", {.calls = bermudan}, BondPricingAnchor::clean_price(101.0), Side::PayShort, 0.012, 48},
      {"amortising, dirty price",
       {.notional_percentages = {1.0, 1.0, 0.8, 0.6}, .calls = bermudan, .frequency = Frequency::Semiannual},
       BondPricingAnchor::dirty_price(99.5), Side::LongReceive, 0.008, 12},
      {"zero sigma", {.calls = bermudan}, BondPricingAnchor::oas(-0.001), Side::PayShort, 0.0, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto trade = callable_trade(make_callable(c.spec), c.anchor);
    trade.position.side = c.side;
    const CallableProvider provider = provider_for(c.sigma, c.steps);
    const auto plain = evaluate(trade, {Request::Value, Request::OAS}, provider);
    const auto recorded = evaluate(trade, {Request::Value, Request::OAS, Request::Sensitivities}, provider);
    ASSERT_TRUE(plain) << plain.error().to_string();
    ASSERT_TRUE(recorded) << recorded.error().to_string();
    // Prices may differ by rounding, 1e-12 relative, but the OAS may not differ at all.
    // Sensitivities must stay empty when they were not requested.
    EXPECT_NEAR(*plain->price, *recorded->price, 1e-12 * std::abs(*recorded->price));
    EXPECT_EQ(*plain->oas, *recorded->oas);
    EXPECT_FALSE(plain->sensitivities);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::pricers::fixedincome::testing
