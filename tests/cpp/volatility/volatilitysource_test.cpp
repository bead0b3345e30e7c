/*
 * Tests deterministic volatility functions of time and their calibration to Black volatilities
 * taken from a built surface or cube. strip_forward_variances turns pairs of expiry and volatility
 * into knots, PiecewiseConstantVolatility holds such knots and integrates their squares, and
 * bootstrap_black_term_volatility goes from a configuration and an element store to a finished
 * schedule. The calibration tests work from the element's instrument identifiers, which supply
 * expiry and strike, while the volatility is looked up on the surface or cube. Failures are
 * compared by their full text.
 */
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "grid_fixtures.hpp"
#include "quote_fixtures.hpp"
#include "volatility/volatilitybuilder.hpp"
#include "volatility/volatilitysource.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::volatility;
using namespace jorvane::volatility::testing;
using jorvane::core::elements::VolatilityCubeElement;
using jorvane::core::elements::VolatilitySurfaceElement;
using jorvane::core::marketdatahandling::ConstructedElementStore;
using jorvane::indices::MarketIndex;
using jorvane::math::ExtrapolationPolicy;
using jorvane::time::DayCounter;
using Knots = std::vector<PiecewiseConstantVolatility::Knot>;

const MarketIndex kAcme = MarketIndex::equity("AcmeInc");

std::string eq(const std::string& expiry, const std::string& strike) {
  return "EquityCall_USD_AcmeInc_" + expiry + "_" + strike;
}

// The integral of vol^2 over [0, t] of a piecewise-constant schedule.
double integrated_variance(const PiecewiseConstantVolatility& vol, double t) {
  const Knots& knots = vol.schedule();
  double sum = 0.0;
  for (std::size_t i = 0; i < knots.size(); ++i) {
    const double from = knots[i].first;
    // A piece ends at the next knot or at t, whichever is earlier, and the last piece ends at t.
    const double to = i + 1 < knots.size() ? std::min(knots[i + 1].first, t) : t;
    // For pieces that begin at or after t the clipped end is not beyond the start, and without
    // this test they would subtract variance.
    if (to > from) sum += knots[i].second * knots[i].second * (to - from);
  }
  return sum;
}

TEST(PiecewiseConstantVolatility, EachKnotHoldsFromItsTimeToTheNext) {
  const auto vol = PiecewiseConstantVolatility::create({{0.0, 0.2}, {1.0, 0.3}, {2.0, 0.25}});
  ASSERT_TRUE(vol);
  // A knot's value applies from its own time onwards, so 1.0 already gives 0.3. Times before the
  // first knot take the first value, and times after the last knot keep the last one.
  const std::pair<double, double> cases[] = {{-1.0, 0.2}, {0.0, 0.2}, {0.999, 0.2}, {1.0, 0.3},
                                             {1.5, 0.3},  {2.0, 0.25}, {50.0, 0.25}};
  for (const auto& [t, expected] : cases) EXPECT_EQ(*vol->vol(t), expected) << t;
  EXPECT_EQ(*ConstantVolatility(0.17).vol(-3.0), 0.17);
  EXPECT_EQ(PiecewiseConstantVolatility::create({}).error().to_string(),
            "Invalid value error: PiecewiseConstantVolatility: schedule cannot be empty");
  // Equal times and falling times are both refused, with the same message.
  for (const Knots& bad : {Knots{{0.0, 0.2}, {0.0, 0.3}}, Knots{{1.0, 0.2}, {0.5, 0.3}}}) {
    EXPECT_EQ(PiecewiseConstantVolatility::create(bad).error().to_string(),
              "Invalid value error: PiecewiseConstantVolatility: schedule times must be strictly increasing");
  }
}

// The variance of an interval sums each piece it straddles, checked against a
// fine midpoint rule over vol(t).
TEST(PiecewiseConstantVolatility, IntegratedVarianceSumsThePiecesAnIntervalStraddles) {
  // The first knot is at 0.5 and not at 0, so intervals starting at 0 also test the stretch before
  // it, where the volatility is 0.2.
  const auto vol = PiecewiseConstantVolatility::create({{0.5, 0.2}, {1.0, 0.3}, {2.0, 0.25}});
  ASSERT_TRUE(vol);
  const std::pair<double, double> intervals[] = {{0.0, 0.25}, {0.0, 1.0}, {0.75, 1.5}, {0.9, 2.5}, {1.0, 2.0},
                                                 {2.0, 7.0},  {1.3, 1.3}, {0.0, 10.0}};
  for (const auto& [from, to] : intervals) {
    const int n = 200000;
    const double h = (to - from) / n;
    double midpoint = 0.0;
    for (int i = 0; i < n; ++i) {
      const double s = *vol->vol(from + (i + 0.5) * h);
      midpoint += s * s * h;
    }
    // The midpoint rule is off by at most a jump of sigma^2 times h at each knot.
    EXPECT_NEAR(*vol->integrated_variance(from, to), midpoint, 0.2 * h) << from << " " << to;
  }
  // 0.2 squared over a length of 1.5 is 0.06.
  EXPECT_DOUBLE_EQ(*ConstantVolatility(0.2).integrated_variance(0.5, 2.0), 0.06);
  // A reversed interval is an error and does not yield a negative variance.
  EXPECT_FALSE(vol->integrated_variance(2.0, 1.0));
}

TEST(ForwardVarianceStrip, StripsTotalVariancesIntoForwardVolatilities) {
  struct Case {
    const char* what;
    // Pairs of expiry time and Black volatility, where the volatility covers the whole span from 0
    // to that expiry.
    std::vector<std::pair<double, double>> black;
    // Each expected knot stands at the start of the interval it covers, so the first is at 0 and
    // the last expiry does not appear as a knot.
    Knots knots;
    // Empty when the strip is expected to succeed, which is how the loop below chooses its branch.
    std::string error;
  };
  // For 20% then 25%, the total variances are 0.04 * 1 = 0.04 and 0.0625 * 2 = 0.125. The second
  // year holds the difference, 0.085, whose square root is 0.29155. In the falling case they are
  // 0.09 and 0.08, which would need a forward variance of about -0.01, so the strip fails and
  // names the interval.
  const Case cases[] = {
      {"one expiry", {{1.5, 0.2}}, {{0.0, 0.2}}, ""},
      {"20% then 25%", {{1.0, 0.2}, {2.0, 0.25}}, {{0.0, 0.2}, {1.0, 0.291547594742265}}, ""},
      // Flat total variance up to rounding: the forward variance is zero, not negative.
      {"flat total variance", {{1.0, 0.2}, {2.0, 0.2 / std::sqrt(2.0)}}, {{0.0, 0.2}, {1.0, 0.0}}, ""},
      {"falling total variance", {{1.0, 0.3}, {2.0, 0.2}}, {},
       "Invalid value error: Negative forward variance -0.009999999999999981 on (1.0, 2.0]"},
      {"repeated expiry", {{1.0, 0.2}, {1.0, 0.3}}, {}, "Invalid value error: Duplicate calibration expiry at t = 1.0"},
  };
  for (const Case& c : cases) {
    const auto knots = strip_forward_variances(c.black);
    if (c.error.empty()) {
      ASSERT_TRUE(knots) << c.what << ": " << knots.error().to_string();
      ASSERT_EQ(knots->size(), c.knots.size()) << c.what;
      for (std::size_t i = 0; i < c.knots.size(); ++i) {
        EXPECT_EQ((*knots)[i].first, c.knots[i].first) << c.what;
        EXPECT_NEAR((*knots)[i].second, c.knots[i].second, 1e-15) << c.what;
      }
    } else {
      ASSERT_FALSE(knots) << c.what;
      EXPECT_EQ(knots.error().to_string(), c.error) << c.what;
    }
  }
  // Random flat pairs never fail on rounding.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> time(0.01, 30.0);
  std::uniform_real_distribution<double> level(0.01, 1.5);
  for (int i = 0; i < 2000; ++i) {
    const double t1 = time(rng);
    // The second draw is at least 0.01, so t2 is later than t1 and the pair cannot fail as a
    // repeated expiry.
    const double t2 = t1 + time(rng);
    const double v1 = level(rng);
    // Scaling by sqrt(t1 / t2) makes v2^2 * t2 equal v1^2 * t1, so the exact forward variance is
    // zero and rounding alone decides its computed sign.
    const auto knots = strip_forward_variances({{t1, v1}, {t2, v1 * std::sqrt(t1 / t2)}});
    ASSERT_TRUE(knots) << t1 << " " << t2 << " " << v1 << ": " << knots.error().to_string();
    // The bound is loose because the square root enlarges a rounding residue: a variance of 1e-16
    // is already a volatility of 1e-8.
    EXPECT_LT((*knots)[1].second, 1e-6);
  }
}

// A store with the Black equity surface of the given nodes, naming `ids` as
// its calibration instruments.
ConstructedElementStore surface_store(const std::vector<SurfaceNode>& nodes, const std::vector<std::string>& ids,
                                      ExtrapolationPolicy policy = ExtrapolationPolicy::Flat,
                                      SmileGrid grid = SmileGrid::Strike,
                                      VolatilityType type = VolatilityType::Black) {
  // The identifiers are attached as given and need not match the nodes. The failure cases rely on
  // this to pair a surface with a quote that disagrees with it.
  auto surface = make_surface(nodes, policy, grid, kAcme).with_calibration_instrument_ids(ids);
  ConstructedElementStore store;
  if (type == VolatilityType::Black) {
    store.volatility_surfaces.emplace(
        kAcme, VolatilitySurfaceElement(kAcme, std::make_unique<InterpolatedVolatilitySurface>(std::move(surface))));
  } else {
    // For a Normal surface the same volatilities go into a new surface whose settings differ in
    // type. The identifiers belong to the surface being replaced, so they are attached again.
    auto normal = settings(policy, grid, kAcme);
    normal.volatility_type = VolatilityType::Normal;
    store.volatility_surfaces.emplace(
        kAcme, VolatilitySurfaceElement(kAcme, std::make_unique<InterpolatedVolatilitySurface>(
                                                   InterpolatedVolatilitySurface(surface.volatilities(), normal)
                                                       .with_calibration_instrument_ids(ids))));
  }
  return store;
}

// Without a rule each quote is looked up at the strike in its own identifier. With one, the rule's
// strike is used for all of them.
ModelCalibrationConfiguration surface_source(std::optional<Strike> rule = std::nullopt) {
  return {CalibrationSource::surface(kAcme), {std::nullopt, std::nullopt, rule}};
}

TEST(BlackTermVolatility, TheIntegratedVarianceToEachExpiryIsItsBlackTotalVariance) {
  // Built from quotes; resolution gives the node order 1Y, 2Y, 5Y, 10Y, 1M, 3M, 6M.
  const std::vector<std::pair<std::string, double>> quoted = {{"1M", 0.30}, {"3M", 0.28}, {"6M", 0.26}, {"1Y", 0.25},
                                                              {"2Y", 0.24}, {"5Y", 0.235}, {"10Y", 0.23}};
  std::vector<QuoteRow> rows;
  std::vector<std::string> ids;
  for (const auto& [expiry, vol] : quoted) {
    rows.push_back({eq(expiry, "Absolute_100"), vol});
    ids.push_back(eq(expiry, "Absolute_100"));
  }
  const auto quotes = store_of(kReference, rows);
  ConstructedElementStore store;
  store.volatility_surfaces =
      *VolatilitySurfaceBuilder({{kAcme, VolatilityType::Black, SmileType::Strike, ids}}).build(quotes, jorvane::quotes::Level::Mid);

  const DayCounter dc = DayCounter::Actual365;
  const auto vol = bootstrap_black_term_volatility(surface_source(), store, kReference, dc);
  ASSERT_TRUE(vol) << vol.error().to_string();
  ASSERT_EQ(vol->schedule().size(), quoted.size());
  // The first knot is at 0, so the integral helper covers the full span up to each expiry.
  EXPECT_EQ(vol->schedule().front().first, 0.0);
  for (const auto& [expiry, v] : quoted) {
    const Period period = *Period::from_str(expiry);
    // Uses the same date and day counter as the bootstrap, so that t falls exactly on the time the
    // schedule was built with.
    const double t = dc.year_fraction(kReference, kReference + period);
    // Strips and re-integrates, which must give back t * v^2. The tolerance scales with that
    // value, since total variance at 10Y is far larger than at 1M.
    EXPECT_NEAR(integrated_variance(*vol, t), t * v * v, 1e-14 * t * v * v) << expiry;
  }
}

TEST(BlackTermVolatility, ABasketStrikeRuleKeepsTheFirstQuoteOfEachPillar) {
  // Two strikes at 1Y and 2Y; the rule reads every pillar at 105.
  const std::vector<SurfaceNode> nodes = {
      {Y(1), 100, 0.20}, {Y(1), 110, 0.30}, {Y(2), 100, 0.20}, {Y(2), 110, 0.30}};
  // Four instruments lie on two expiries. Under a common strike rule the second one at each expiry
  // repeats the first, and keeping it would make a duplicate expiry.
  const std::vector<std::string> ids = {eq("1Y", "Absolute_100"), eq("1Y", "Absolute_110"), eq("2Y", "Absolute_100"),
                                        eq("2Y", "Absolute_110")};
  const auto store = surface_store(nodes, ids);
  const auto vol = bootstrap_black_term_volatility(surface_source(Strike::absolute(105)), store, kReference,
                                                   DayCounter::Actual365);
  ASSERT_TRUE(vol) << vol.error().to_string();
  ASSERT_EQ(vol->schedule().size(), 2u);
  // At 105, midway between 100 and 110, each pillar reads (0.20 + 0.30) / 2 = 0.25. The forward
  // volatility is therefore 0.25 as well.
  EXPECT_NEAR(vol->schedule()[0].second, 0.25, 1e-15);
  // This value comes from a difference of two total variances, so it is given more room for
  // rounding than the first.
  EXPECT_NEAR(vol->schedule()[1].second, 0.25, 1e-7);
  // Without the rule the two strikes of one expiry collide.
  EXPECT_EQ(bootstrap_black_term_volatility(surface_source(), store, kReference, DayCounter::Actual365).error().to_string(),
            "Invalid value error: Duplicate calibration expiry at t = 1.0027397260273974");
}

TEST(BlackTermVolatility, FailuresComeInTheirOrderWithTheirMessages) {
  const std::vector<SurfaceNode> nodes = {{Y(1), 100, 0.20}, {Y(2), 100, 0.25}};
  const std::string a1 = eq("1Y", "Absolute_100");
  const std::string iv = "Invalid value error: ";
  const std::string swaption = "Swaption_USD_SOFR_1Y_5Y_Absolute_0.03_Black";
  const std::string caplet = "CapletFloorlet_USD_SOFR_3M_1Y_Absolute_0.03_Straddle_Black";

  // Each case owns its store and configuration. The evaluation date and day counter come last, so
  // only the cases that depend on exact times set them.
  struct Case {
    const char* what;
    ConstructedElementStore store;
    ModelCalibrationConfiguration configuration;
    std::string error;
    jorvane::time::Date evaluation = kReference;
    DayCounter day_counter = DayCounter::Actual365;
  };
  std::vector<Case> cases;
  // The store is empty, so the lookup of the surface fails before a quote is examined.
  cases.push_back({"resolution", ConstructedElementStore{}, surface_source(),
                   "Not found error: Volatility surface not found for index EQ:AcmeInc"});
  {
    // The quote's identifier says Normal and is refused on that ground, with the message naming
    // the quote and not the surface.
    const std::string normal = "CapletFloorlet_USD_SOFR_3M_1Y_Absolute_0.03_Straddle_Normal";
    ConstructedElementStore store;
    store.volatility_surfaces.emplace(
        MarketIndex::Kind::SOFR,
        VolatilitySurfaceElement(MarketIndex::Kind::SOFR,
                                 std::make_unique<InterpolatedVolatilitySurface>(
                                     make_surface({{Y(1), 0.03, 0.2}}, ExtrapolationPolicy::Flat)
                                         .with_calibration_instrument_ids({normal}))));
    cases.push_back({"Normal quote", std::move(store),
                     {CalibrationSource::surface(MarketIndex::Kind::SOFR), {}},
                     iv + "Black term-vol bootstrap requires Black (lognormal) vols, got a Normal quote: " + normal});
  }
  // The quote itself has an absolute strike. The error reports Atm because the rule replaces the
  // quote's strike before the check.
  cases.push_back({"Atm basket rule", surface_store(nodes, {a1}), surface_source(Strike::atm()),
                   iv + "Black term-vol bootstrap requires absolute strikes (no forward curve available to resolve "
                        "moneyness), got Some(Atm) for " + a1});
  // The reverse of the case above: no rule is set, so the Atm strike comes from the quote's
  // identifier.
  cases.push_back({"Atm quote", surface_store(nodes, {eq("1Y", "ATM_x")}), surface_source(),
                   iv + "Black term-vol bootstrap requires absolute strikes (no forward curve available to resolve "
                        "moneyness), got Some(Atm) for " + eq("1Y", "ATM_x")});
  // An equity identifier states no volatility type, so the quote gives no cause for refusal and
  // the surface's own type does.
  cases.push_back({"Normal surface", surface_store(nodes, {a1}, ExtrapolationPolicy::Flat, SmileGrid::Strike,
                                                   VolatilityType::Normal),
                   surface_source(), iv + "Black term-vol bootstrap requires a Black (lognormal) surface, but the "
                                          "surface for EQ:AcmeInc is Normal"});
  // The quote has an absolute strike, but the grid is keyed by moneyness, so a lookup at 100 would
  // be read on the wrong scale.
  cases.push_back({"moneyness surface", surface_store(nodes, {a1}, ExtrapolationPolicy::Flat, SmileGrid::Moneyness),
                   surface_source(), iv + "Black term-vol bootstrap reads absolute strikes, but the surface for "
                                          "EQ:AcmeInc is a moneyness grid"});
  // The only strike on the grid is 100 and the policy is Reject, so reading at 120 fails in the
  // interpolation and that error is passed on unchanged.
  cases.push_back({"lookup off the smile", surface_store(nodes, {a1}, ExtrapolationPolicy::Reject),
                   surface_source(Strike::absolute(120)),
                   "Interpolation error: Could not bilinearly interpolate volatility for expiry 1Y and key 120 on "
                   "EQ:AcmeInc"});
  // 30/360 counts no day from the 30th to the 31st.
  cases.push_back({"zero expiry time", surface_store({{D(1), 100, 0.2}}, {eq("1D", "Absolute_100")}), surface_source(),
                   iv + "Calibration quote " + eq("1D", "Absolute_100") + " has non-positive expiry 0.0",
                   jorvane::time::Date(2024, 1, 30), DayCounter::Thirty360});
  // From 15 January 2025 one and two years are exactly 365 and 730 days, which gives the round
  // times 1.0 and 2.0 in the message. The total variances are 0.09 and 0.08.
  cases.push_back({"falling total variance",
                   surface_store({{Y(1), 100, 0.30}, {Y(2), 100, 0.20}}, {a1, eq("2Y", "Absolute_100")}),
                   surface_source(), iv + "Negative forward variance -0.009999999999999981 on (1.0, 2.0]",
                   jorvane::time::Date(2025, 1, 15)});

  // Cube sources: a caplet has no swap tenor; the cube must be built and Black.
  const auto sofr = MarketIndex(MarketIndex::Kind::SOFR);
  // Builds a cube with a single node, 1Y into 5Y at strike 0.03 with volatility 0.2. The
  // identifiers and type vary independently of that node, so each case can break one condition.
  const auto cube_store = [&](std::vector<std::string> ids, VolatilityType type) {
    CubeVolatilities vols;
    vols[Y(1)][Y(5)].insert_or_assign(F64Key(0.03), Dual::constant(0.2));
    auto s = settings(ExtrapolationPolicy::Flat);
    s.volatility_type = type;
    ConstructedElementStore store;
    store.volatility_cubes.emplace(
        sofr, VolatilityCubeElement(sofr, std::make_unique<InterpolatedVolatilityCube>(
                                              InterpolatedVolatilityCube(std::move(vols), s)
                                                  .with_calibration_instrument_ids(std::move(ids)))));
    return store;
  };
  const ModelCalibrationConfiguration cube_source{CalibrationSource::cube(sofr), {}};
  // The caplet has an option expiry and an absolute strike, so the missing tenor is what stops the
  // cube lookup.
  cases.push_back({"caplet in a cube", cube_store({caplet}, VolatilityType::Black), cube_source,
                   iv + "Calibration quote " + caplet + " has no tenor (required for cube lookup)"});
  // The swaption identifier says Black, so the refusal has to come from the type of the cube.
  cases.push_back({"Normal cube", cube_store({swaption}, VolatilityType::Normal), cube_source,
                   iv + "Black term-vol bootstrap requires a Black (lognormal) cube, but the cube for SOFR is Normal"});
  // A cap identifier has a tenor but no option expiry, the opposite gap to the caplet's.
  cases.push_back({"no option expiry", cube_store({"CapFloor_USD_SOFR_5Y_Quarterly_Absolute_0.03_Black"},
                                                  VolatilityType::Black),
                   cube_source, iv + "Calibration quote CapFloor_USD_SOFR_5Y_Quarterly_Absolute_0.03_Black has no "
                                     "option expiry"});

  for (const Case& c : cases) {
    const auto vol = bootstrap_black_term_volatility(c.configuration, c.store, c.evaluation, c.day_counter);
    ASSERT_FALSE(vol) << c.what;
    EXPECT_EQ(vol.error().to_string(), c.error) << c.what;
  }
  // A Black cube answers at the quote's own pillar.
  const auto from_cube = bootstrap_black_term_volatility(cube_source, cube_store({swaption}, VolatilityType::Black),
                                                         kReference, DayCounter::Actual365);
  ASSERT_TRUE(from_cube) << from_cube.error().to_string();
  // One expiry gives one knot, placed at 0 and holding the cube's 0.2 unchanged.
  EXPECT_EQ(from_cube->schedule(), (Knots{{0.0, 0.2}}));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
