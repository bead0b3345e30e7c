/*
 * Exercises volatility lookups on surfaces and cubes built from small node tables: interpolated
 * values, error texts, node order and sensitivities on the tape. Most lookups go through
 * expect_outcome, which wants either a number or an exact message. Sensitivities are compared with
 * weights worked by hand and with central differences of rebuilt grids. The last tests read
 * surfaces through an oriented FX view and through the smile reader, both of which turn a strike
 * into a grid key first.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grid_fixtures.hpp"
#include "volatility/orientedfxvolsurface.hpp"
#include "volatility/smilereader.hpp"
#include "testing/market_constants.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::volatility;
using namespace jorvane::volatility::testing;
using jorvane::core::elements::VolatilitySurfaceElement;
using jorvane::indices::MarketIndex;
using jorvane::math::ExtrapolationPolicy;
using jorvane::utils::ErrorKind;

constexpr auto kFlat = ExtrapolationPolicy::Flat;
constexpr auto kReject = ExtrapolationPolicy::Reject;
using jorvane::testing::kNaN;

// A lookup's outcome: a value, or the error text.
struct Outcome {
  std::optional<double> value;
  std::string error;
};

// Success gives the value and an empty error; failure gives no value and the full error text,
// including its kind.
Outcome outcome(const jorvane::utils::Result<Dual>& r) {
  if (r) return {r->value(), ""};
  return {std::nullopt, r.error().to_string()};
}

// With a value given, the lookup must succeed to within 1e-15 and `error` is not looked at.
// Without one, it must fail with exactly that text. The ASSERT leaves only this helper, so the
// caller's loop goes on to its next case.
void expect_outcome(const jorvane::utils::Result<Dual>& r, std::optional<double> value, const std::string& error,
                    const std::string& what) {
  const Outcome got = outcome(r);
  if (value) {
    ASSERT_TRUE(got.value) << what << ": " << got.error;
    EXPECT_NEAR(*got.value, *value, 1e-15) << what;
  } else {
    EXPECT_FALSE(got.value) << what;
    EXPECT_EQ(got.error, error) << what;
  }
}

TEST(InterpolatedVolatilitySurface, LookupsByPeriodFollowTheGridAndThePolicy) {
  const std::vector<SurfaceNode> line = {{Y(1), 100, 0.20}, {Y(2), 100, 0.30}};
  // 1Y carries keys 90 and 110, 2Y only 100.
  const std::vector<SurfaceNode> ragged = {{Y(1), 90, 0.30}, {Y(1), 110, 0.20}, {Y(2), 100, 0.40}};
  // Rows append the expiry, key and index as the message prints them. The expiry keeps the unit it
  // was asked in, and a small key appears as 0.00001, not in exponent form.
  const std::string bilinear = "Interpolation error: Could not bilinearly interpolate volatility for expiry ";
  struct Case {
    const char* what;
    // Held by reference, so the node tables must outlive the cases.
    const std::vector<SurfaceNode>& nodes;
    ExtrapolationPolicy policy;
    Period expiry;
    double key;
    std::optional<double> value;
    std::string error;
  };
  // 18M lies half way from 1Y to 2Y, so the first row expects 0.20 + 0.5 * 0.10 = 0.25. Flat holds
  // the nearest expiry for 3M, -1M and 5Y, but a NaN or infinite key fails even there. In the last
  // row the 2Y smile carries no weight, so key 95 is accepted under Reject although 2Y holds only
  // key 100.
  const Case cases[] = {
      {"between expiries", line, kReject, M(18), 100, 0.25, ""},
      {"on a node", line, kReject, Y(1), 100, 0.20, ""},
      {"12M is 1Y", line, kReject, M(12), 100, 0.20, ""},
      {"below the first expiry, flat", line, kFlat, M(3), 100, 0.20, ""},
      {"below the first expiry, reject", line, kReject, M(3), 100, std::nullopt, bilinear + "3M and key 100 on SOFR"},
      {"beyond the last expiry, flat", line, kFlat, Y(5), 100, 0.30, ""},
      {"negative expiry, flat", line, kFlat, M(-1), 100, 0.20, ""},
      {"negative expiry, reject", line, kReject, M(-1), 100, std::nullopt, bilinear + "-1M and key 100 on SOFR"},
      {"key off the smile, reject", line, kReject, Y(1), 0.00001, std::nullopt,
       bilinear + "1Y and key 0.00001 on SOFR"},
      {"NaN key, flat", line, kFlat, Y(1), kNaN, std::nullopt, bilinear + "1Y and key NaN on SOFR"},
      {"NaN key, reject", line, kReject, Y(1), kNaN, std::nullopt, bilinear + "1Y and key NaN on SOFR"},
      {"infinite key", line, kFlat, Y(1), INFINITY, std::nullopt, bilinear + "1Y and key inf on SOFR"},
      // 1Y read at 95, a quarter of the way from 90 to 110, gives 0.275; 2Y is held at its key 100.
      {"ragged smiles, flat", ragged, kFlat, M(18), 95, 0.5 * (0.275 + 0.40), ""},
      {"ragged smiles, reject", ragged, kReject, M(18), 95, std::nullopt, bilinear + "18M and key 95 on SOFR"},
      {"ragged smiles on the 1Y line", ragged, kReject, Y(1), 95, 0.275, ""},
  };
  for (const Case& c : cases) {
    // The policy is fixed when the surface is built, so each case builds its own.
    const auto surface = make_surface(c.nodes, c.policy);
    expect_outcome(surface.volatility_from_period(c.expiry, c.key), c.value, c.error, c.what);
  }
}

TEST(InterpolatedVolatilitySurface, DatesAreActualDaysFromTheReferenceDate) {
  const std::vector<SurfaceNode> line = {{Y(1), 100, 0.20}, {Y(2), 100, 0.30}};
  const std::string bilinear = "Interpolation error: Could not bilinearly interpolate volatility for expiry ";
  struct Case {
    long days;
    ExtrapolationPolicy policy;
    std::optional<double> value;
    std::string error;
  };
  // A date sits at days / 365 on the expiry axis, so 365 and 730 land exactly on the 1Y and 2Y
  // nodes. 365 + 365 / 2 is 547 in integer arithmetic, a weight of 182 / 365, which gives about
  // 0.24986. Failures print the expiry as a day count, such as 731D.
  const Case cases[] = {
      {365, kReject, 0.20, ""},
      {0, kFlat, 0.20, ""},
      {0, kReject, std::nullopt, bilinear + "0D and key 100 on SOFR"},
      {-10, kFlat, 0.20, ""},
      {365 + 365 / 2, kReject, 0.20 + 0.10 * (182.0 / 365.0 / 1.0), ""},
      {730, kReject, 0.30, ""},
      {731, kReject, std::nullopt, bilinear + "731D and key 100 on SOFR"},
  };
  for (const Case& c : cases) {
    const auto surface = make_surface(line, c.policy);
    expect_outcome(surface.volatility_from_date(kReference + c.days, 100), c.value, c.error,
                   std::to_string(c.days) + " days");
  }
  // 366 days lies just beyond the 1Y node.
  const auto surface = make_surface(line, kReject);
  // This is the calendar anniversary, yet it is read with weight 1 / 365 towards 2Y, about
  // 0.20027.
  EXPECT_GT(surface.volatility_from_date(kReference + 366, 100)->value(), 0.20);
}

TEST(InterpolatedVolatilitySurface, NodesLabelsAndPillarsFollowThePeriodOrder) {
  auto surface = make_surface({{M(6), 2, 0.1}, {Y(1), 3, 0.2}, {Y(1), 1, 0.3}, {M(18), 1, 0.4}, {Y(2), 1, 0.5}},
                              kReject);
  // Labels and instrument identifiers are optional. Until labels are attached there is no pillar
  // list at all, not an empty one.
  EXPECT_FALSE(surface.pillars());
  EXPECT_FALSE(surface.pillar_labels());
  EXPECT_FALSE(surface.calibration_instrument_ids());

  std::vector<Period> expiries;
  for (const auto& [expiry, smile] : surface.volatilities()) expiries.push_back(expiry);
  // Periods sort by unit before length, so 6M comes after 2Y. This order governs nodes, labels and
  // pillars, while interpolation goes by time: a 9M lookup still falls between 6M and 1Y.
  EXPECT_EQ(expiries, (std::vector<Period>{Y(1), Y(2), M(6), M(18)}));

  surface = std::move(surface).with_labels(numbered_labels(5)).with_calibration_instrument_ids({"a", "b"});
  // The pillars refer to the surface's own nodes, so this list must not be read once the surface
  // is reassigned further down.
  const auto pillars = surface.pillars();
  ASSERT_TRUE(pillars);
  std::vector<double> values;
  for (const auto& [label, node] : *pillars) values.push_back(node.get().value());
  // 1Y (keys 1, 3), 2Y, 6M, 18M.
  EXPECT_EQ(values, (std::vector<double>{0.3, 0.2, 0.5, 0.1, 0.4}));
  EXPECT_EQ((*pillars)[4].first, "node4");
  EXPECT_EQ(surface.calibration_instrument_ids(), (std::vector<std::string>{"a", "b"}));

  // Fewer labels than nodes pair only as many.
  surface = std::move(surface).with_labels({"x", "y"});
  ASSERT_EQ(surface.pillars()->size(), 2u);
  // The two labels go to the first two nodes, 1Y at key 1 and 1Y at key 3, and the latter holds
  // 0.2.
  EXPECT_EQ((*surface.pillars())[1].second.get().value(), 0.2);
}

TEST(InterpolatedVolatilitySurface, SensitivitiesAreTheBilinearWeightsAndMatchFiniteDifferences) {
  // Nodes in node order: (1Y, 90), (1Y, 110), (2Y, 90), (2Y, 110), (6M, 100).
  const std::vector<SurfaceNode> nodes = {
      {Y(1), 90, 0.30}, {Y(1), 110, 0.22}, {Y(2), 90, 0.28}, {Y(2), 110, 0.21}, {M(6), 100, 0.35}};
  struct Query {
    Period expiry;
    double key;
    std::vector<double> weights;
  };
  // Each weight is the expiry weight times the key weight. For 18M at 95 the nodes at key 90 get
  // 0.5 * 0.75 = 0.375 and those at 110 get 0.5 * 0.25 = 0.125. For 9M at 105 the two 1Y nodes get
  // 0.5 * 0.25 and 0.5 * 0.75, and the single 6M node takes the whole remaining 0.5.
  const Query queries[] = {
      // t = 0.5 in expiry, u = 0.25 in key.
      {M(18), 95, {0.375, 0.125, 0.375, 0.125, 0.0}},
      // On the 1Y line, between the 6M point and nothing: 1Y alone.
      {Y(1), 100, {0.5, 0.5, 0.0, 0.0, 0.0}},
      // Between 6M (one point) and 1Y: the 6M smile held at 100 under Flat.
      {M(9), 105, {0.125, 0.375, 0.0, 0.0, 0.5}},
      {Y(2), 90, {0.0, 0.0, 1.0, 0.0, 0.0}},
  };
  for (const Query& q : queries) {
    auto surface = make_surface(nodes, kFlat).with_labels(numbered_labels(nodes.size()));
    // The grid type is spelled out because template deduction cannot match a lambda to the
    // std::function parameter. Once the type is given, the lambda converts.
    const auto [value, adjoints] = node_sensitivities<InterpolatedVolatilitySurface>(
        surface, [&](const auto& s) { return s.volatility_from_period(q.expiry, q.key); });
    ASSERT_EQ(adjoints.size(), nodes.size()) << q.expiry.to_string();
    // Node order of the table above differs from the input order only for 6M.
    const std::vector<SurfaceNode> ordered = {nodes[0], nodes[1], nodes[2], nodes[3], nodes[4]};
    double expected_value = 0.0;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
      EXPECT_NEAR(adjoints[i], q.weights[i], 1e-14) << q.expiry.to_string() << " node " << i;
      expected_value += q.weights[i] * ordered[i].vol;
      // Central difference of the plain lookup in node i.
      const double h = 1e-6;
      auto bumped = ordered;
      bumped[i].vol += h;
      const double up = make_surface(bumped, kFlat).volatility_from_period(q.expiry, q.key)->value();
      // The node already stands h above its base, so taking off 2h leaves it h below.
      bumped[i].vol -= 2 * h;
      const double down = make_surface(bumped, kFlat).volatility_from_period(q.expiry, q.key)->value();
      // The lookup is linear in the node volatilities, so the central difference has no truncation
      // error. The tolerance covers rounding divided by the small step.
      EXPECT_NEAR(adjoints[i], (up - down) / (2 * h), 1e-8) << q.expiry.to_string() << " node " << i;
    }
    // By the same linearity the value is the sum of each weight times its node volatility.
    EXPECT_NEAR(value, expected_value, 1e-15);
  }
}

TEST(InterpolatedVolatilitySurface, ANodeQueryReturnsTheNodeItselfAndFreshInputsReplaceTapeEntries) {
  Tape::start_recording_fwd();
  // Built while the tape records, so the nodes have tape entries before put_pillars_on_tape is
  // called.
  auto surface = make_surface({{Y(1), 100, 0.20}, {Y(2), 100, 0.30}}, kReject).with_labels({"a", "b"});
  const auto before = (*surface.pillars())[0].second.get().node();
  const auto on_node = surface.volatility_from_period(Y(1), 100);
  // A lookup exactly on a node passes on the node's own tape entry, with no interpolation step in
  // between.
  EXPECT_EQ(on_node->node(), before);
  // Gives the nodes new entries with unchanged values. Sensitivities to the new entries need a
  // lookup made after this call.
  surface.put_pillars_on_tape();
  const auto after = (*surface.pillars())[0].second.get().node();
  EXPECT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_EQ((*surface.pillars())[0].second.get().value(), 0.20);
  Tape::stop_recording_fwd();
  // Off the tape, fresh inputs are constants.
  surface.put_pillars_on_tape();
  EXPECT_EQ((*surface.pillars())[1].second.get().node(), nullptr);
  // The tape is reached through static calls, so it is rewound here to keep this test's entries
  // from piling up under later ones.
  Tape::rewind_to_init_fwd();
}

TEST(InterpolatedVolatilityCube, TrilinearLookupsWeightsAndMessages) {
  // Node order: expiry 1Y, 2Y; tenor 5Y, 10Y; keys 0.01, 0.03.
  std::vector<CubeNode> nodes;
  // The step is added before each use, so volatilities run from 0.11 to 0.18. The loops push nodes
  // in grid order, which lets adjoints[i] be compared with nodes[i].
  double vol = 0.10;
  for (Period e : {Y(1), Y(2)})
    for (Period t : {Y(5), Y(10)})
      for (double k : {0.01, 0.03}) nodes.push_back({e, t, k, vol += 0.01});

  auto cube = make_cube(nodes, kReject).with_labels(numbered_labels(nodes.size()));
  // Half way in expiry, tenor 6Y is a fifth of the way from 5Y to 10Y, key 0.025 three quarters.
  const double we[2] = {0.5, 0.5};
  const double wt[2] = {0.8, 0.2};
  const double wk[2] = {0.25, 0.75};
  const auto [value, adjoints] = node_sensitivities<InterpolatedVolatilityCube>(
      cube, [](const auto& c) { return c.volatility_from_period(M(18), Y(6), 0.025); });
  ASSERT_EQ(adjoints.size(), 8u);
  double expected = 0.0;
  for (std::size_t i = 0; i < 8; ++i) {
    // Keys vary fastest, then tenors, then expiries, so the digits of i pick the weights. For i =
    // 5 the node is 2Y, 5Y, 0.03 and the weight is 0.5 * 0.8 * 0.75 = 0.3.
    const double w = we[i / 4] * wt[(i / 2) % 2] * wk[i % 2];
    EXPECT_NEAR(adjoints[i], w, 1e-14) << i;
    expected += w * nodes[i].vol;
    auto bumped = nodes;
    bumped[i].vol += 1e-6;
    const double up = make_cube(bumped, kReject).volatility_from_period(M(18), Y(6), 0.025)->value();
    bumped[i].vol -= 2e-6;
    const double down = make_cube(bumped, kReject).volatility_from_period(M(18), Y(6), 0.025)->value();
    EXPECT_NEAR(adjoints[i], (up - down) / 2e-6, 1e-8) << i;
  }
  EXPECT_NEAR(value, expected, 1e-15);

  const std::string trilinear = "Interpolation error: Could not trilinearly interpolate volatility for expiry ";
  // Under Reject, one axis out of range is enough to fail. The message calls the tenor a maturity.
  expect_outcome(cube.volatility_from_period(M(3), Y(5), 0.01), std::nullopt,
                 trilinear + "3M, maturity 5Y and key 0.01 on SOFR", "below the first expiry");
  expect_outcome(cube.volatility_from_period(Y(1), Y(20), 0.01), std::nullopt,
                 trilinear + "1Y, maturity 20Y and key 0.01 on SOFR", "beyond the last tenor");
  // 365 days is exactly 1Y, so this reads node 3 (1Y, 10Y, 0.03), whose volatility is 0.14.
  expect_outcome(cube.volatility_from_date(kReference + 365, Y(10), 0.03), nodes[3].vol, "", "365 days");
  expect_outcome(cube.volatility_from_date(kReference, Y(5), 0.01), std::nullopt,
                 trilinear + "0D, maturity 5Y and key 0.01 on SOFR", "reference date");
  const auto flat = make_cube(nodes, kFlat);
  // All three coordinates lie outside the grid and are held at 1Y, 10Y and 0.03, which is node 3
  // again.
  expect_outcome(flat.volatility_from_period(M(3), Y(20), 0.5), nodes[3].vol, "", "flat in every axis");
}

TEST(OrientedFxVolSurface, AnInvertedPairIsReadAtTheInvertedStrike) {
  const MarketIndex pair = MarketIndex::fx({jorvane::currencies::Currency::EUR, jorvane::currencies::Currency::USD});
  SurfaceVolatilities vols;
  // The two keys are reciprocals, 1 / 1.25 = 0.8, so a strike of 1.25 hits a node in either
  // orientation and the stored volatility comes back exactly.
  vols[Y(1)].insert_or_assign(F64Key(0.8), Dual::constant(0.11));
  vols[Y(1)].insert_or_assign(F64Key(1.25), Dual::constant(0.13));
  // The qualified name is needed because the new variable already hides the function inside its
  // own initializer.
  auto settings = jorvane::volatility::testing::settings(kReject);
  settings.market_index = pair;
  const VolatilitySurfaceElement element(pair, std::make_unique<InterpolatedVolatilitySurface>(std::move(vols), settings));
  const jorvane::time::Date in_a_year = kReference + 365;
  // With the flag set, strike 1.25 is read at key 0.8 and gives 0.11. Without it the key stays
  // 1.25 and gives 0.13.
  EXPECT_EQ(OrientedFxVolSurface(element, true).volatility_from_date(in_a_year, 1.25)->value(), 0.11);
  EXPECT_EQ(OrientedFxVolSurface(element, false).volatility_from_date(in_a_year, 1.25)->value(), 0.13);
  // A zero strike has no finite inverse, so the inverted view must report an interpolation
  // failure.
  const auto zero = OrientedFxVolSurface(element, true).volatility_from_date(in_a_year, 0.0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().kind(), ErrorKind::InterpolationFailure);
}

TEST(SmileReader, StrikeGridsReadTheResolvedStrikeAndMoneynessGridsItsOffset) {
  const double forward = 0.03;
  struct Case {
    SmileGrid grid;
    Strike rule;
    double key;
  };
  // On a strike grid the key is the strike itself: relative 0.01 on a forward of 0.03 gives 0.04.
  // On a moneyness grid it is the distance from the forward, so ATM gives 0 and a relative strike
  // gives its own offset.
  const Case cases[] = {
      {SmileGrid::Strike, Strike::absolute(0.025), 0.025},
      {SmileGrid::Strike, Strike::atm(), 0.03},
      {SmileGrid::Strike, Strike::relative(0.01), 0.04},
      {SmileGrid::Moneyness, Strike::atm(), 0.0},
      {SmileGrid::Moneyness, Strike::relative(-0.005), -0.005},
      {SmileGrid::Moneyness, Strike::absolute(0.04), 0.04 - 0.03},
  };
  for (const Case& c : cases) {
    // The comparison is exact, which is why the last row writes 0.04 - 0.03: in doubles that need
    // not equal 0.01.
    EXPECT_EQ(reading_key(c.grid, c.rule, forward), c.key) << name(c.grid) << " " << c.rule.debug_string();
  }
  // An ATM-only moneyness surface answers an ATM reader at any forward.
  const auto atm = make_surface({{Y(1), 0.0, 0.2}, {Y(1), 0.01, 0.25}}, kReject, SmileGrid::Moneyness);
  // The forward 0.0312 does not enter the key here. ATM and relative 0.01 read the stored keys 0
  // and 0.01 directly, so both values match exactly.
  EXPECT_EQ(volatility_at_strike(atm, Y(1), Strike::atm(), 0.0312)->value(), 0.2);
  EXPECT_EQ(volatility_at_strike(atm, kReference + 365, Strike::relative(0.01), 0.0312)->value(), 0.25);
  const auto strikes = make_surface({{Y(1), 0.03, 0.2}, {Y(1), 0.04, 0.3}}, kReject);
  // The strike 0.03 + 0.005 lies half way between the keys 0.03 and 0.04, hence 0.25. The
  // tolerance allows for rounding in the sum and in the weight.
  EXPECT_NEAR(volatility_at_strike(strikes, Y(1), Strike::relative(0.005), 0.03)->value(), 0.25, 1e-12);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
