/*
 * Tests the way from market data and model settings to simulated paths. Market sets up curves,
 * volatilities, quotes and fixings, and its build method hands them to a SimulationBuilder, which
 * returns elements keyed by index. generate_paths is also tested directly, with stub generators
 * that echo their draws or fail on a chosen call. The later tests compare sample means and
 * variances with closed formulas; their seeds are fixed, so a tolerance is met or missed the same
 * way on each run.
 */
#include "simulations/simulationbuilder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ad/dual.hpp"
#include "math/interpolation/interpolator.hpp"
#include "models/hullwhite/hullwhite.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "simulations/chacha12rng.hpp"
#include "volatility/volatilitybuilder.hpp"
#include "testing/curves.hpp"
#include "testing/market_constants.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::core::elements::DiscountCurveElement;
using jorvane::core::marketdatahandling::ConstructedElementStore;
using jorvane::indices::MarketIndex;
using jorvane::models::GaussianRateModelParameters;
using jorvane::models::LognormalModelParameters;
using jorvane::models::ModelConfiguration;
using jorvane::models::ParameterSource;
using jorvane::models::PathGenerator;
using jorvane::models::SimulationConfiguration;
using jorvane::quotes::FixingStore;
using jorvane::quotes::Level;
using jorvane::quotes::QuoteStore;
using jorvane::rates::DiscountTermStructure;
using jorvane::simulations::ChaCha12Rng;
using jorvane::simulations::generate_paths;
using jorvane::simulations::SimulationBuilder;
using jorvane::simulations::SimulationElements;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using jorvane::time::Frequency;
using jorvane::time::Period;
using jorvane::time::TimeUnit;
using jorvane::utils::ErrorKind;
using jorvane::utils::JVError;
using jorvane::utils::Result;

// 2024 is a leap year, so one year from here is 366 days, or 366/365 under Actual365.
const Date kEvaluation(2024, 1, 15);
using jorvane::testing::flat_curve;
using jorvane::testing::kSofr;
const MarketIndex kSpx = MarketIndex::equity("SPX");
// The rate of the flat curves and therefore also the short rate at time zero, from which the
// Hull-White integral below starts.
constexpr double kRate = 0.03;

// Writes its draws as the path, so the draws themselves can be examined.
class EchoDraws final : public PathGenerator<double> {
 public:
  // The times are ignored, so the result depends on the number of dates and the seed alone. out
  // must have room for all the draws.
  Result<void> generate(std::span<const double>, std::span<const double> draws, std::span<double> out) const override {
    std::copy(draws.begin(), draws.end(), out.begin());
    ++calls;
    return {};
  }
  // Mutable because generate is const. Tests read it to see how often the generator ran.
  mutable int calls = 0;
};

// Calls are counted from zero: FailsOnCall(2) succeeds twice and fails on the third call. A
// successful call leaves the output as it was.
class FailsOnCall final : public PathGenerator<double> {
 public:
  explicit FailsOnCall(int failing) : failing_(failing) {}
  Result<void> generate(std::span<const double>, std::span<const double>, std::span<double>) const override {
    if (calls_++ == failing_) return std::unexpected(JVError::invalid_value("boom"));
    return {};
  }

 private:
  int failing_;
  mutable int calls_ = 0;
};

// The first time is 1/12, not 0, as a grid leaves out the evaluation date itself.
std::vector<double> monthly_times(int months) {
  std::vector<double> t;
  for (int i = 1; i <= months; ++i) t.push_back(i / 12.0);
  return t;
}

// A flat continuously compounded curve to 40 years under both indices, and
// an SPX fixing of 100 on the evaluation date.
struct Market {
  Market() : quotes(kEvaluation) {
    // The element takes its curve through a unique_ptr, so a separate curve is built for each
    // index.
    for (const MarketIndex& index : {kSofr, kSpx}) {
      auto curve = std::make_unique<DiscountTermStructure<Dual>>(flat_curve<Dual>(kEvaluation, kRate));
      store.discount_curves.emplace(index, DiscountCurveElement(index, std::move(curve)));
    }
    fixings.add_fixing(kSpx, kEvaluation, 100.0);
    fixings.add_fixing(kSpx, kEvaluation - 1, 99.0);
    // Swaptions to calibrate to, 1Y to 20Y into 5Y.
    std::vector<std::string> ids;
    for (const auto& [expiry, vol] : std::vector<std::pair<std::string, double>>{
             {"1Y", 0.30}, {"2Y", 0.27}, {"5Y", 0.24}, {"10Y", 0.21}, {"20Y", 0.19}}) {
      // The identifier serves twice: it is parsed into the quote and listed in the cube's
      // configuration, so the two always name the same swaption.
      ids.push_back("Swaption_USD_SOFR_" + expiry + "_5Y_Absolute_0.03_Black");
      quotes.add_quote({*jorvane::quotes::QuoteDetails::parse(ids.back(), '_'), {vol, std::nullopt, std::nullopt}});
    }
    auto cubes =
        jorvane::volatility::VolatilityCubeBuilder({{kSofr, jorvane::volatility::VolatilityType::Black, {}, ids}})
            .build(quotes, Level::Mid);
    EXPECT_TRUE(cubes) << cubes.error().to_string();
    for (auto& [index, element] : *cubes) store.volatility_cubes.emplace(index, std::move(element));
    // SPX Black volatilities of 20% to 1Y and 25% to 2Y.
    std::vector<std::string> spx;
    for (const auto& [expiry, vol] : std::vector<std::pair<std::string, double>>{{"1Y", 0.20}, {"2Y", 0.25}}) {
      // As with the swaptions, one identifier feeds both the quote and the surface's
      // configuration.
      spx.push_back("EquityCall_USD_SPX_" + expiry + "_Absolute_100");
      quotes.add_quote({*jorvane::quotes::QuoteDetails::parse(spx.back(), '_'), {vol, std::nullopt, std::nullopt}});
    }
    auto surfaces =
        jorvane::volatility::VolatilitySurfaceBuilder({{kSpx, jorvane::volatility::VolatilityType::Black, {}, spx}})
            .build(quotes, Level::Mid);
    EXPECT_TRUE(surfaces) << surfaces.error().to_string();
    for (auto& [index, element] : *surfaces) store.volatility_surfaces.emplace(index, std::move(element));
  }

  // Uses a new builder for each call and leaves the market unchanged, so one test can build
  // repeatedly from the same data.
  Result<SimulationElements> build(std::vector<SimulationConfiguration> configurations) const {
    return SimulationBuilder(std::move(configurations)).build(store, quotes, fixings, Level::Mid);
  }

  ConstructedElementStore store;
  QuoteStore quotes;
  FixingStore fixings;
};

ModelConfiguration hull_white(double alpha, double sigma) {
  return {ModelConfiguration::HullWhite{alpha, ParameterSource<GaussianRateModelParameters>::fixed({sigma})}};
}
// Sigma comes from the cube's swaption volatilities instead of a given number, while alpha stays
// as passed in.
ModelConfiguration calibrated_hull_white(double alpha) {
  jorvane::volatility::ModelCalibrationConfiguration calibration;
  calibration.source = jorvane::volatility::CalibrationSource::cube(kSofr);
  return {ModelConfiguration::HullWhite{alpha, ParameterSource<GaussianRateModelParameters>::calibrated(calibration)}};
}
ModelConfiguration brownian(double volatility, std::optional<double> dividend = std::nullopt) {
  return {ModelConfiguration::BrownianMotion{ParameterSource<LognormalModelParameters>::fixed({volatility}), dividend}};
}

// The seed is 42 and the day counter Actual365 for all configurations made here, and the defaults
// give 12 monthly dates. The LGM test repeats this seed and date count by hand, so change them
// together.
SimulationConfiguration configuration(MarketIndex index, ModelConfiguration model, std::uint64_t n_paths,
                                      Period horizon = {1, TimeUnit::Years}, Frequency frequency = Frequency::Monthly) {
  return {std::move(index), std::move(model), n_paths, 42, horizon, frequency, DayCounter::Actual365};
}

// Keeps the values and drops the derivative part, so that paths can be compared as plain doubles.
std::vector<std::vector<double>> plain_paths(const SimulationElements& elements, const MarketIndex& index) {
  const auto sim = elements.at(index).simulation();
  std::vector<std::vector<double>> out;
  for (const auto& path : sim->path()) {
    auto& row = out.emplace_back();
    for (const Dual& x : path) row.push_back(x.value());
  }
  return out;
}

TEST(SimulationBuilder, QuarterlyGridFromTheEvaluationDate) {
  const Market market;
  auto built =
      market.build({configuration(kSofr, hull_white(0.03, 0.01), 3, {1, TimeUnit::Years}, Frequency::Quarterly)});
  ASSERT_TRUE(built) << built.error().to_string();
  const auto sim = built->at(kSofr).simulation();
  EXPECT_EQ(sim->dates(),
            (std::vector<Date>{Date(2024, 4, 15), Date(2024, 7, 15), Date(2024, 10, 15), Date(2025, 1, 15)}));
  // dt is the average step over the horizon: 366/365 divided by four dates. The first actual step
  // is 91/365, so the two are not interchangeable.
  EXPECT_EQ(sim->dt(), (366.0 / 365.0) / 4.0);
  EXPECT_EQ(sim->n_paths(), 3u);
  EXPECT_EQ(sim->market_index(), kSofr);
  // Fixed parameters involve no calibration, so neither pillars nor records are present.
  EXPECT_FALSE(sim->pillars());
  EXPECT_FALSE(built->at(kSofr).calibration_records());

  // The times the model saw are 91/365 ... 366/365: sigma 0 gives the
  // deterministic short rate, which the same model reproduces on those times.
  auto flat =
      market.build({configuration(kSofr, hull_white(0.03, 0.0), 1, {1, TimeUnit::Years}, Frequency::Quarterly)});
  ASSERT_TRUE(flat);
  // The model is built here by hand on plain doubles, bypassing the builder, to give an
  // independent value for the comparison.
  const auto plain = market.store.discount_curve(kSofr)->to_f64_term_structure(DayCounter::Actual365);
  const auto model = jorvane::models::hullwhite::HullWhite(0.03, *plain).with_constant_volatility(0.0);
  // The quarters have 91, 91, 92 and 92 days, which add up to 366.
  const std::vector<double> times{91 / 365.0, 182 / 365.0, 274 / 365.0, 366 / 365.0};
  // The builder draws random numbers and this call passes zeros. The paths can agree because a
  // sigma of 0 removes the draws from the result.
  std::vector<double> draws(4, 0.0), expected(4);
  ASSERT_TRUE(model.generate(times, draws, expected));
  // Compared without tolerance, so even a slightly different time on the builder's grid could show
  // up here.
  EXPECT_EQ(plain_paths(*flat, kSofr)[0], expected);
  // On a flat curve the deterministic short rate stays at the curve's rate.
  for (double r : expected) EXPECT_NEAR(r, kRate, 1e-10);
}

TEST(SimulationBuilder, RefusesConfigurationsItCannotSimulate) {
  Market market;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Both the kind and the full message are compared, so rewording an error means changing its case
  // here.
  struct Case {
    SimulationConfiguration configuration;
    ErrorKind kind;
    std::string message;
  };
  // The value -1e-300 shows that the sign is tested without a tolerance. The value 1e300 is
  // finite, but its square is not. In the last case SOFR has a curve and no fixing, so the lookup
  // of the spot is what fails.
  const std::vector<Case> cases{
      {configuration(MarketIndex::Kind::ESTR, hull_white(0.03, 0.01), 1), ErrorKind::NotFound,
       "Discount curve not found for index ESTR"},
      {configuration(kSofr, hull_white(0.03, -1e-300), 1), ErrorKind::InvalidValue,
       "Gaussian short-rate sigma must be finite and non-negative, got -1e-300"},
      {configuration(kSofr, hull_white(0.03, inf), 1), ErrorKind::InvalidValue,
       "Gaussian short-rate sigma must be finite and non-negative, got inf"},
      {configuration(kSofr, hull_white(0.03, nan), 1), ErrorKind::InvalidValue,
       "Gaussian short-rate sigma must be finite and non-negative, got NaN"},
      {configuration(kSofr, hull_white(0.03, 1e300), 1), ErrorKind::InvalidValue,
       "Gaussian short-rate sigma 1e300 is too large: its variance would not be finite"},
      {configuration(kSofr, hull_white(nan, 0.01), 1), ErrorKind::InvalidValue,
       "Hull-White alpha must be finite, got NaN"},
      {configuration(kSofr, hull_white(-inf, 0.01), 1), ErrorKind::InvalidValue,
       "Hull-White alpha must be finite, got -inf"},
      {configuration(kSofr, calibrated_hull_white(inf), 1), ErrorKind::InvalidValue,
       "Hull-White alpha must be finite, got inf"},
      {configuration(kSpx, brownian(-0.2), 1), ErrorKind::InvalidValue,
       "Lognormal volatility must be finite and non-negative, got -0.2"},
      {configuration(kSpx, brownian(nan), 1), ErrorKind::InvalidValue,
       "Lognormal volatility must be finite and non-negative, got NaN"},
      // The curve decides before the fixings are read.
      {configuration(MarketIndex::equity("NDX"), brownian(0.2), 1), ErrorKind::NotFound,
       "Discount curve not found for index EQ:NDX"},
      {configuration(kSofr, brownian(0.2), 1), ErrorKind::NotFound, "Index SOFR not found in fixings data."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A valid configuration comes first, so the case also shows that one bad entry fails the whole
    // build instead of being left out.
    auto built = market.build({configuration(kSofr, hull_white(0.03, 0.01), 2), c.configuration});
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().kind(), c.kind);
    EXPECT_EQ(built.error().message(), c.message);
  }

  // A fixing the day before does not stand in for the evaluation date's.
  market.fixings.add_fixing(MarketIndex::equity("QQQ"), kEvaluation - 1, 1.0);
  // QQQ needs a curve, here a copy of the SPX one, or the missing curve would be reported before
  // the fixing is looked up.
  market.store.discount_curves.emplace(MarketIndex::equity("QQQ"),
                                       DiscountCurveElement(market.store.discount_curves.at(kSpx)));
  auto stale = market.build({configuration(MarketIndex::equity("QQQ"), brownian(0.2), 1)});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(), "Fixings of index EQ:QQQ for date 2024-01-15 not found in fixings data.");

  // A zero or negative horizon leaves no date after the evaluation date to simulate.
  for (const Period horizon : {Period{0, TimeUnit::Days}, Period{-1, TimeUnit::Years}}) {
    EXPECT_FALSE(market.build({configuration(kSofr, hull_white(0.03, 0.01), 1, horizon)}));
  }
}

TEST(SimulationBuilder, AcceptsTheSmallestVolatilities) {
  const Market market;
  // -0.0 compares equal to zero and so counts as non-negative. The square of 1e-300 underflows to
  // zero, which is accepted as well.
  for (double v : {-0.0, 1e-300, 0.0}) {
    EXPECT_TRUE(market.build({configuration(kSofr, hull_white(0.03, v), 1)})) << v;
    EXPECT_TRUE(market.build({configuration(kSpx, brownian(v), 1)})) << v;
  }
}

TEST(SimulationBuilder, OneElementPerIndexTheLastWinning) {
  const Market market;
  // SOFR appears twice, first with 5 paths and then with 0. The result has two elements, and the 0
  // shows that the later one was kept. It also shows that zero paths is a valid request.
  auto built = market.build({configuration(kSofr, hull_white(0.03, 0.01), 5), configuration(kSpx, brownian(0.2), 2),
                             configuration(kSofr, hull_white(0.03, 0.01), 0)});
  ASSERT_TRUE(built) << built.error().to_string();
  EXPECT_EQ(built->size(), 2u);
  EXPECT_EQ(built->at(kSofr).simulation()->n_paths(), 0u);
  EXPECT_TRUE(built->at(kSofr).simulation()->path().empty());
  EXPECT_EQ(built->at(kSpx).simulation()->n_paths(), 2u);
}

TEST(SimulationBuilder, LgmNeedsItsFactory) {
  const Market market;
  const ModelConfiguration lgm{
      ModelConfiguration::Lgm{0.02, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}};
  // Without a factory the builder has no generator for this model and reports that instead of
  // falling back to another one.
  auto refused = market.build({configuration(kSofr, lgm, 2)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::NotImplemented);

  // Used just to show that the factory ran. The model it points to belongs to the builder, so it
  // is compared with null and not read afterwards.
  const ModelConfiguration* seen = nullptr;
  auto built = SimulationBuilder({configuration(kSofr, lgm, 2)})
                   .with_lgm_factory([&](const ModelConfiguration& model, const auto&, const auto&, const auto&,
                                         Level) -> Result<std::unique_ptr<PathGenerator<double>>> {
                     seen = &model;
                     return std::make_unique<EchoDraws>();
                   })
                   .build(market.store, market.quotes, market.fixings, Level::Mid);
  ASSERT_TRUE(built) << built.error().to_string();
  ASSERT_NE(seen, nullptr);
  // Must repeat the configuration's 2 paths, 12 dates and seed 42. The builder's real times are
  // day counts and not exact twelfths, but EchoDraws ignores them.
  auto direct = generate_paths(EchoDraws{}, monthly_times(12), 2, 42);
  EXPECT_EQ(plain_paths(*built, kSofr), *direct);
}

TEST(SimulationBuilder, SameConfigurationSamePathsAnotherSeedOthers) {
  const Market market;
  auto c = configuration(kSofr, hull_white(0.03, 0.01), 20);
  const auto first = plain_paths(*market.build({c}), kSofr);
  EXPECT_EQ(plain_paths(*market.build({c}), kSofr), first);
  c.seed = 43;
  const auto other = plain_paths(*market.build({c}), kSofr);
  // Compares path by path, so two seeds that share even one path would fail.
  for (std::size_t p = 0; p < first.size(); ++p) EXPECT_NE(other[p], first[p]) << p;
}

// Path values become tape inputs only while the tape records.
TEST(SimulationBuilder, PathValuesAreTapeInputsWhileRecording) {
  const Market market;
  using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;
  // The tape is reached through static functions, so its state outlives this test's objects.
  // Recording is stopped right after the build, and the tape is rewound before the second build.
  Tape::start_recording_fwd();
  auto built = market.build({configuration(kSofr, hull_white(0.03, 0.01), 2)});
  Tape::stop_recording_fwd();
  ASSERT_TRUE(built);
  const auto sim = built->at(kSofr).simulation();
  EXPECT_TRUE(sim->path()[0][0].has_node());
  Tape::rewind_to_init_fwd();
  auto quiet = market.build({configuration(kSofr, hull_white(0.03, 0.01), 2)});
  // The same configuration built without recording yields values that have no node on the tape.
  EXPECT_FALSE(quiet->at(kSofr).simulation()->path()[0][0].has_node());
}

TEST(GeneratePaths, DrawsAreCosineBoxMullerPairsPathMajor) {
  const auto times = monthly_times(3);
  auto paths = generate_paths(EchoDraws{}, times, 2, 9);
  ASSERT_TRUE(paths);
  ChaCha12Rng rng(9);
  for (const auto& path : *paths) {
    for (double draw : path) {
      // The lower bound 2^-52 keeps the logarithm finite and limits a draw to about 8.49 in size.
      // The order matters: u1 is read before u2, and both are used up for one draw, with no sine
      // partner taken from the pair.
      const double u1 = rng.uniform(0x1p-52, 1.0);
      const double u2 = rng.uniform(0.0, 6.283185307179586);
      EXPECT_EQ(draw, std::sqrt(-2.0 * std::log(u1)) * std::cos(u2));
    }
  }
}

TEST(GeneratePaths, PrefixesOfPathsAndOfTheFirstPath) {
  const auto short_grid = monthly_times(12);
  const auto long_grid = monthly_times(24);
  const auto few = *generate_paths(EchoDraws{}, short_grid, 5, 77);
  const auto many = *generate_paths(EchoDraws{}, short_grid, 50, 77);
  // Adding paths leaves the earlier ones unchanged, because path p starts after the draws of the p
  // paths before it.
  EXPECT_EQ(std::vector(many.begin(), many.begin() + 5), few);
  const auto longer = *generate_paths(EchoDraws{}, long_grid, 5, 77);
  EXPECT_EQ(std::vector(longer[0].begin(), longer[0].begin() + 12), few[0]);
  // With 24 dates path 1 starts at draw 24 instead of draw 12, so from the second path on a longer
  // grid changes the values. Only path 0 starts at the same draw on both grids.
  for (std::size_t p = 1; p < 5; ++p) EXPECT_NE(std::vector(longer[p].begin(), longer[p].begin() + 12), few[p]);
}

// Mean, variance and the Kolmogorov-Smirnov distance to the standard normal
// of 40,000 draws, at about the 1% level of each test.
TEST(GeneratePaths, DrawsAreStandardNormal) {
  for (std::uint64_t seed : {0ULL, 42ULL, 0xDEADBEEFULL}) {
    SCOPED_TRACE(seed);
    // 1000 paths of 40 dates give the 40,000 draws. The limits below are then about 0.013 for the
    // mean, 0.018 for the variance and 0.008 for the distance.
    const auto paths = *generate_paths(EchoDraws{}, monthly_times(40), 1000, seed);
    std::vector<double> x;
    for (const auto& path : paths) x.insert(x.end(), path.begin(), path.end());
    const double n = static_cast<double>(x.size());
    double mean = 0.0, m2 = 0.0;
    for (double v : x) mean += v / n;
    // Needs the finished mean, hence a second pass. Dividing by n - 1 gives the unbiased variance.
    for (double v : x) m2 += (v - mean) * (v - mean) / (n - 1);
    EXPECT_LT(std::abs(mean), 2.6 / std::sqrt(n));
    EXPECT_LT(std::abs(m2 - 1.0), 2.6 * std::sqrt(2.0 / n));
    // The empirical distribution used below takes i as the rank of x[i], which holds only in
    // sorted order.
    std::sort(x.begin(), x.end());
    double d = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double cdf = 0.5 * std::erfc(-x[i] / std::sqrt(2.0));
      // The empirical distribution jumps from i/n to (i+1)/n at x[i], so the largest gap can lie
      // on either side of the jump and both are measured.
      d = std::max({d, cdf - i / n, (i + 1) / n - cdf});
    }
    EXPECT_LT(d, 1.63 / std::sqrt(n));
  }
}

TEST(GeneratePaths, RefusesPathsBeyondTheMemoryBudgetBeforeGenerating) {
  EchoDraws echo;
  // The first count would need 480 GB for the values alone: 1e9 paths of 60 doubles. The second,
  // multiplied by 60, no longer fits in 64 bits, so the size check has to cope with overflow.
  for (std::uint64_t n_paths : {std::uint64_t{1'000'000'000}, std::numeric_limits<std::uint64_t>::max()}) {
    auto refused = generate_paths(echo, monthly_times(60), n_paths, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::ResourceExhausted);
    EXPECT_NE(refused.error().message().find(std::to_string(n_paths) + " paths of 60 dates"), std::string::npos)
        << refused.error().message();
  }
  // Empty paths still cost their headers.
  EXPECT_FALSE(generate_paths(echo, {}, std::numeric_limits<std::uint64_t>::max(), 1));
  // The refusals rest on the requested size alone, so the generator was not called once.
  EXPECT_EQ(echo.calls, 0);
}

TEST(GeneratePaths, NoTimesGiveEmptyPathsAndTheFirstErrorEndsTheCall) {
  EchoDraws echo;
  auto empty = generate_paths(echo, {}, 3, 1);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, std::vector<std::vector<double>>(3));
  // The generator is called once per path even when there are no dates to fill.
  EXPECT_EQ(echo.calls, 3);
  auto failed = generate_paths(FailsOnCall(2), monthly_times(2), 5, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "boom");
  // For the same reason an error on the second call still ends the request when the paths are
  // empty.
  EXPECT_FALSE(generate_paths(FailsOnCall(1), {}, 5, 1));
}

// E[exp(-integral of r)] against P(0, T), the integral by the trapezoid rule
// on the grid from r(0) = f(0, 0).
TEST(SimulationBuilder, HullWhiteShortRatesAreMartingales) {
  const Market market;
  struct Case {
    int years;
    Frequency frequency;
    double alpha, sigma;
  };
  // A negative sigma stands for the calibrated model.
  for (const Case& c : {Case{10, Frequency::Monthly, 0.03, 0.01}, Case{30, Frequency::Quarterly, 0.03, 0.01},
                        Case{30, Frequency::Quarterly, 0.0, 0.008}, Case{10, Frequency::Monthly, 0.03, -1.0},
                        Case{30, Frequency::Quarterly, 0.03, -1.0}}) {
    SCOPED_TRACE(c.years);
    const auto model = c.sigma < 0.0 ? calibrated_hull_white(c.alpha) : hull_white(c.alpha, c.sigma);
    auto built = market.build({configuration(kSofr, model, 4000, {c.years, TimeUnit::Years}, c.frequency)});
    ASSERT_TRUE(built) << built.error().to_string();
    // Calibration records are present for the calibrated model and absent for the fixed one.
    EXPECT_EQ(built->at(kSofr).calibration_records().has_value(), c.sigma < 0.0);
    if (c.sigma < 0.0) {
      // One record for each of the five swaption quotes in Market.
      EXPECT_EQ(built->at(kSofr).calibration_records()->size(), 5u);
    }
    const auto sim = built->at(kSofr).simulation();
    std::vector<double> times;
    // Uses the same day counter as the configuration, so the integral runs over the times the
    // model was given.
    for (Date d : sim->dates()) times.push_back(DayCounter(DayCounter::Actual365).year_fraction(kEvaluation, d));
    double sum = 0.0, sum2 = 0.0;
    for (const auto& path : sim->path()) {
      double integral = 0.0, t0 = 0.0, r0 = kRate;
      for (std::size_t i = 0; i < path.size(); ++i) {
        // The first interval runs from time 0 to the first date and needs r0, since the path
        // itself does not hold the starting rate.
        integral += 0.5 * (r0 + path[i].value()) * (times[i] - t0);
        t0 = times[i];
        r0 = path[i].value();
      }
      const double df = std::exp(-integral);
      sum += df;
      sum2 += df * df;
    }
    const double n = static_cast<double>(sim->n_paths());
    const double mean = sum / n;
    // The standard error of the mean: the bracket is the variance with divisor n, so dividing by n
    // - 1 gives the usual estimate.
    const double error = std::sqrt((sum2 / n - mean * mean) / (n - 1));
    // The price of a zero-coupon bond on the flat curve. Ten years are 3653 days here, which gives
    // about 0.7406.
    const double expected = std::exp(-kRate * times.back());
    EXPECT_LT(std::abs(mean - expected), 3.0 * error) << mean << " vs " << expected << " +- " << error;
  }
}

TEST(SimulationBuilder, DiscountedSpotIsAMartingale) {
  const Market market;
  auto built = market.build({configuration(kSpx, brownian(0.25, 0.01), 20000, {5, TimeUnit::Years})});
  ASSERT_TRUE(built) << built.error().to_string();
  const auto sim = built->at(kSpx).simulation();
  // The time to the last simulated date, 1827/365 for five years, and not a round 5.
  const double t = DayCounter(DayCounter::Actual365).year_fraction(kEvaluation, sim->dates().back());
  double sum = 0.0, sum2 = 0.0;
  for (const auto& path : sim->path()) {
    const double s = path.back().value();
    sum += s;
    sum2 += s * s;
  }
  const double n = static_cast<double>(sim->n_paths());
  const double mean = sum / n;
  const double error = std::sqrt((sum2 / n - mean * mean) / (n - 1));
  // The curve's zero rate to the horizon drives the drift, net of the dividend.
  const double forward = 100.0 * std::exp((kRate - 0.01) * t);
  // The mean is not discounted, so it is set against the forward, about 110.53. With a
  // deterministic rate this is the same test as comparing the discounted mean with the spot.
  EXPECT_LT(std::abs(mean - forward), 3.0 * error) << mean << " vs " << forward;
}

}  // namespace JORVANE_THIS_FILE
}  // namespace

namespace {
namespace JORVANE_THIS_FILE {

// The calibrated spot model's log-spot variance at each expiry is that
// expiry's Black total variance, whatever monthly steps straddle the knots.
TEST(SimulationBuilder, CalibratedSpotVolatilityMatchesTheTermVariances) {
  const Market market;
  jorvane::volatility::ModelCalibrationConfiguration calibration;
  calibration.source = jorvane::volatility::CalibrationSource::surface(kSpx);
  const ModelConfiguration model{ModelConfiguration::BrownianMotion{
      ParameterSource<LognormalModelParameters>::calibrated(calibration), std::nullopt}};
  auto built = market.build({configuration(kSpx, model, 20000, {2, TimeUnit::Years})});
  ASSERT_TRUE(built) << built.error().to_string();
  // Unlike the calibrated Hull-White model, a spot model calibrated to a surface reports no
  // records.
  EXPECT_FALSE(built->at(kSpx).calibration_records());
  const auto sim = built->at(kSpx).simulation();
  const DayCounter dc = DayCounter::Actual365;
  // Dates count from zero and start one month out, so 11 is the one-year date and 23 the two-year
  // date, at 366/365 and 731/365.
  for (const auto& [index, vol] : {std::pair{11, 0.20}, std::pair{23, 0.25}}) {
    const double t = dc.year_fraction(kEvaluation, sim->dates()[index]);
    double sum = 0.0, sum2 = 0.0;
    for (const auto& path : sim->path()) {
      // Measured against the fixing of 100. The drift moves the mean of x but not its variance, so
      // it needs no correction.
      const double x = std::log(path[index].value() / 100.0);
      sum += x;
      sum2 += x * x;
    }
    const double n = static_cast<double>(sim->n_paths());
    const double variance = (sum2 - sum * sum / n) / (n - 1);
    // About 0.0401 at one year and 0.1252 at two. The second year must therefore add 0.0851, a
    // volatility near 29%; applying 25% to that year alone would reach just 0.1026 and fail.
    const double expected = vol * vol * t;
    // For normal samples the variance estimate has a relative standard error of sqrt(2 / (n - 1)),
    // here 1%, so the band is 3% of the expected value.
    EXPECT_LT(std::abs(variance - expected), 3.0 * expected * std::sqrt(2.0 / (n - 1))) << t << ": " << variance;
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
