// The lane-valued numbers of a block of paths: each operation's lanes
// against its scalar formula lane by lane, its adjoints against central
// differences of a weighted sum of the lanes, the floor's kink, the
// stretches a tape drops and records again, what it hands the thread's tape,
// and what a tape that does not record keeps.
#include "math/lanenumber.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ad/dual.hpp"
#include "ad/tape.hpp"
#include "math/callstrip.hpp"
#include "utils/errors.hpp"

namespace jorvane::math {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;
using Tape = ad::Tape<ad::Fwd2>;
using Holder = ad::TapeHolder<ad::Fwd2>;
using Lanes = std::span<const Lane>;
using Scalars = std::span<const LaneScalar>;
using Numbers = std::span<const double>;

constexpr std::size_t kLaneInputs = 4;
constexpr std::size_t kScalarInputs = 5;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The scalars as the LGM formulas read them: h_t, zeta, p_t, h_T, p_T.
constexpr std::array<double, kScalarInputs> kScalars = {0.9, 0.04, 0.97, 1.7, 0.88};

double ulps(double got, double want) {
  if (got == want) return 0.0;
  const double ulp = std::nextafter(std::fabs(want), kInf) - std::fabs(want);
  return std::fabs(got - want) / ulp;
}

// Lane l's inputs: x0 in [0.6, 1.4] and never within 0.003 of the floor 1
// that `max` takes, x1 in [0.9, 1.1] (a ratio's end), x2 in [-3, 3] (a
// state), x3 in [0.8, 1.2]; each lane its own numbers.
double lane_input(std::size_t i, std::size_t l) {
  const double u = static_cast<double>((l * 37 + 11 * i + 5) % 101) / 100.0;
  switch (i) {
    case 0: return 0.6037 + 0.8 * u;
    case 1: return 0.9 + 0.2 * u;
    case 2: return -3.0 + 6.0 * u;
    default: return 0.8 + 0.4 * u;
  }
}

std::array<std::vector<double>, kLaneInputs> lane_inputs() {
  std::array<std::vector<double>, kLaneInputs> x;
  for (std::size_t i = 0; i < kLaneInputs; ++i) {
    x[i].resize(kLaneWidth);
    for (std::size_t l = 0; l < kLaneWidth; ++l) x[i][l] = lane_input(i, l);
  }
  return x;
}

// The objective's weight of lane l: of either sign, and no two lanes alike.
double weight(std::size_t l) { return 0.25 + std::sin(1.7 * static_cast<double>(l) + 0.3); }

struct Case {
  std::string name;
  std::function<Lane(LaneTape&, Lanes, Scalars)> build;
  // Lane l's value from its inputs x and the scalars s.
  std::function<double(Numbers x, Numbers s)> formula;
  // How far the lanes may be from the formula, in units in the last place:
  // none where the tape does the formula's own arithmetic in its order.
  double ulps;
  // Lane inputs of no adjoint (draws), a bit each.
  unsigned draws = 0;
};

// What an accumulation multiplies a by: nothing, a ratio, or a lane.
enum class Term { none, ratio, lane };

Case accumulate_case(Term term, bool discount, bool fx) {
  const bool ratio = term == Term::ratio;
  std::string name = "accumulate";
  if (ratio) name += " a ratio";
  if (term == Term::lane) name += " a lane";
  if (discount) name += " a discount";
  if (fx) name += " an FX rate";
  if (term == Term::none && !discount && !fx) name += " b alone";
  return {name,
          [=](LaneTape& t, Lanes x, Scalars) {
            const Lane sum = t.accumulator();
            const std::optional<Lane> d = discount ? std::optional(x[2]) : std::nullopt;
            const std::optional<Lane> f = fx ? std::optional(x[3]) : std::nullopt;
            if (term == Term::lane) {
              t.accumulate(sum, x[0], 0.7, 0.03, d, f);
            } else {
              t.accumulate(sum, ratio ? std::optional(LaneTape::Ratio{x[0], x[1]}) : std::nullopt, 0.7, 0.03, d, f);
            }
            return sum;
          },
          [=](Numbers x, Numbers) {
            double v = ratio ? 0.7 * (x[0] / x[1] - 1.0) + 0.03 : 0.03;
            if (term == Term::lane) v = 0.7 * x[0] + 0.03;
            if (discount) v *= x[2];
            if (fx) v *= x[3];
            return v;
          },
          0.0};
}

// A coupon's strip on 1 + τF for the means x0 / x1 e^m of the lanes, in
// [0.48, 1.6]: strikes among them, at -1 / τ and below it. The operations
// keep a pointer to it.
constexpr std::pair<double, double> kCalls[] = {
    {0.0123, 1.0}, {-0.3, -0.6}, {0.41, 0.8}, {-2.0, 0.25}, {-2.7, -0.4},
};
const StripTerms kStrip{.accrual = 0.5, .rate = 0.01, .value = 0.004, .slope = 0.3, .calls = kCalls};

std::vector<Case> cases() {
  std::vector<Case> out = {
      {"broadcast", [](LaneTape& t, Lanes, Scalars s) { return t.broadcast(s[0]); },
       [](Numbers, Numbers s) { return s[0]; }, 0.0},
      {"add", [](LaneTape& t, Lanes x, Scalars) { return t.add(x[0], x[1]); },
       [](Numbers x, Numbers) { return x[0] + x[1]; }, 0.0},
      {"sub", [](LaneTape& t, Lanes x, Scalars) { return t.sub(x[0], x[2]); },
       [](Numbers x, Numbers) { return x[0] - x[2]; }, 0.0},
      {"mul", [](LaneTape& t, Lanes x, Scalars) { return t.mul(x[0], x[2]); },
       [](Numbers x, Numbers) { return x[0] * x[2]; }, 0.0},
      {"div", [](LaneTape& t, Lanes x, Scalars) { return t.div(x[2], x[1]); },
       [](Numbers x, Numbers) { return x[2] / x[1]; }, 0.0},
      {"a lane times itself", [](LaneTape& t, Lanes x, Scalars) { return t.mul(x[2], x[2]); },
       [](Numbers x, Numbers) { return x[2] * x[2]; }, 0.0},
      {"a lane over itself", [](LaneTape& t, Lanes x, Scalars) { return t.div(x[3], x[3]); },
       [](Numbers x, Numbers) { return x[3] / x[3]; }, 0.0},
      {"a lane less itself", [](LaneTape& t, Lanes x, Scalars) { return t.sub(x[0], x[0]); },
       [](Numbers x, Numbers) { return x[0] - x[0]; }, 0.0},
      {"add a scalar", [](LaneTape& t, Lanes x, Scalars s) { return t.add(x[2], s[1]); },
       [](Numbers x, Numbers s) { return x[2] + s[1]; }, 0.0},
      {"times a scalar", [](LaneTape& t, Lanes x, Scalars s) { return t.mul(x[2], s[3]); },
       [](Numbers x, Numbers s) { return x[2] * s[3]; }, 0.0},
      {"exp", [](LaneTape& t, Lanes x, Scalars) { return t.exp(x[2]); },
       [](Numbers x, Numbers) { return std::exp(x[2]); }, 2.0},
      {"log", [](LaneTape& t, Lanes x, Scalars) { return t.log(x[0]); },
       [](Numbers x, Numbers) { return std::log(x[0]); }, 0.0},
      {"max", [](LaneTape& t, Lanes x, Scalars) { return t.max(x[0], 1.0); },
       [](Numbers x, Numbers) { return std::max(x[0], 1.0); }, 0.0},
      {"affine", [](LaneTape& t, Lanes x, Scalars s) { return t.affine(x[2], s[0], s[1]); },
       [](Numbers x, Numbers s) { return x[2] * s[0] + s[1]; }, 0.0},
      {"add_scaled", [](LaneTape& t, Lanes x, Scalars s) { return t.add_scaled(x[0], s[1], x[2]); },
       [](Numbers x, Numbers s) { return x[0] + s[1] * x[2]; }, 0.0, 1u << 2},
      {"zero_bond", [](LaneTape& t, Lanes x, Scalars s) { return t.zero_bond(x[2], s[0], s[1], s[2], s[3], s[4]); },
       [](Numbers x, Numbers s) {
         return s[4] / s[2] * std::exp(-(s[3] - s[0]) * x[2] - (s[3] * s[3] - s[0] * s[0]) * s[1] / 2.0);
       },
       4.0},
      {"numeraire", [](LaneTape& t, Lanes x, Scalars s) { return t.numeraire(x[2], s[0], s[1], s[2]); },
       [](Numbers x, Numbers s) { return std::exp(s[0] * x[2] + s[0] * s[0] * s[1] / 2.0) / s[2]; }, 4.0},
      {"scalar add", [](LaneTape& t, Lanes x, Scalars s) { return t.mul(x[0], t.add(s[0], s[1])); },
       [](Numbers x, Numbers s) { return x[0] * (s[0] + s[1]); }, 0.0},
      {"scalar sub", [](LaneTape& t, Lanes x, Scalars s) { return t.mul(x[0], t.sub(s[0], s[3])); },
       [](Numbers x, Numbers s) { return x[0] * (s[0] - s[3]); }, 0.0},
      {"scalar mul", [](LaneTape& t, Lanes x, Scalars s) { return t.mul(x[0], t.mul(s[1], s[3])); },
       [](Numbers x, Numbers s) { return x[0] * (s[1] * s[3]); }, 0.0},
      {"scalar div", [](LaneTape& t, Lanes x, Scalars s) { return t.mul(x[0], t.div(s[4], s[2])); },
       [](Numbers x, Numbers s) { return x[0] * (s[4] / s[2]); }, 0.0},
      {"scalar sqrt", [](LaneTape& t, Lanes x, Scalars s) { return t.mul(x[0], t.sqrt(s[1])); },
       [](Numbers x, Numbers s) { return x[0] * std::sqrt(s[1]); }, 0.0},
      {"scalar log", [](LaneTape& t, Lanes x, Scalars s) { return t.mul(x[0], t.log(s[4])); },
       [](Numbers x, Numbers s) { return x[0] * std::log(s[4]); }, 0.0},
      // Scalars of scalars, one read twice: their adjoints go back last first.
      {"scalars of scalars",
       [](LaneTape& t, Lanes, Scalars s) {
         const LaneScalar v = t.sqrt(t.mul(s[1], s[3]));
         return t.broadcast(t.div(t.log(t.add(v, s[4])), t.sub(s[2], v)));
       },
       [](Numbers, Numbers s) {
         const double v = std::sqrt(s[1] * s[3]);
         return std::log(v + s[4]) / (s[2] - v);
       },
       0.0},
      {"lanes of lanes",
       [](LaneTape& t, Lanes x, Scalars s) {
         const Lane u = t.affine(x[2], s[0], s[1]);
         return t.div(t.mul(x[0], t.exp(u)), t.add(x[3], t.mul(u, u)));
       },
       [](Numbers x, Numbers s) {
         const double u = x[2] * s[0] + s[1];
         return x[0] * std::exp(u) / (x[3] + u * u);
       },
       4.0},
      // One sum grown twice, with lanes that are a ratio's end in one and an
      // FX rate in the other, and a discount that is also the ratio's start.
      {"accumulate twice onto one sum",
       [](LaneTape& t, Lanes x, Scalars) {
         const Lane sum = t.accumulator();
         t.accumulate(sum, LaneTape::Ratio{x[0], x[1]}, 0.7, 0.03, x[2], std::nullopt);
         t.accumulate(sum, LaneTape::Ratio{x[3], x[0]}, -1.2, 0.5, x[3], x[1]);
         return sum;
       },
       [](Numbers x, Numbers) {
         return (0.7 * (x[0] / x[1] - 1.0) + 0.03) * x[2] + (-1.2 * (x[3] / x[0] - 1.0) + 0.5) * x[3] * x[1];
       },
       0.0},
      // A ratio, then a lane that is also its discount.
      {"accumulate a ratio and a lane onto one sum",
       [](LaneTape& t, Lanes x, Scalars) {
         const Lane sum = t.accumulator();
         t.accumulate(sum, LaneTape::Ratio{x[0], x[1]}, 0.7, 0.03, x[2], std::nullopt);
         t.accumulate(sum, x[3], -1.2, 0.5, x[3], x[1]);
         return sum;
       },
       [](Numbers x, Numbers) { return (0.7 * (x[0] / x[1] - 1.0) + 0.03) * x[2] + (-1.2 * x[3] + 0.5) * x[3] * x[1]; },
       0.0},
      // The coupon's own formula, which the path-by-path road reads too:
      // the lanes are to be it to the bit.
      {"strip",
       [](LaneTape& t, Lanes x, Scalars s) { return t.strip(x[0], x[1], t.log(s[4]), t.sqrt(s[1]), kStrip); },
       [](Numbers x, Numbers s) {
         return strip_expectation<double>(kStrip, x[0] / x[1] * std::exp(std::log(s[4])), std::sqrt(s[1]));
       },
       0.0},
      {"strip at a deviation of 0",
       [](LaneTape& t, Lanes x, Scalars s) { return t.strip(x[0], x[3], s[1], t.number(0.0), kStrip); },
       [](Numbers x, Numbers s) { return strip_expectation<double>(kStrip, x[0] / x[3] * std::exp(s[1]), 0.0); },
       0.0},
      // Start and end one lane: what it owes as the one cancels the other's.
      {"strip of a lane over itself",
       [](LaneTape& t, Lanes x, Scalars s) { return t.strip(x[3], x[3], s[1], s[2], kStrip); },
       [](Numbers x, Numbers s) { return strip_expectation<double>(kStrip, x[3] / x[3] * std::exp(s[1]), s[2]); },
       0.0},
  };
  for (const Term term : {Term::none, Term::ratio, Term::lane}) {
    for (const bool discount : {false, true}) {
      for (const bool fx : {false, true}) out.push_back(accumulate_case(term, discount, fx));
    }
  }
  return out;
}

struct Built {
  std::vector<Lane> x;
  std::vector<LaneScalar> s;
  Lane y;
};

// A case on a tape of `lanes` lanes: its inputs leaves (draws constants)
// and plain scalars.
Built build(LaneTape& tape, const Case& c, std::size_t lanes, const std::array<std::vector<double>, kLaneInputs>& x,
            Numbers s) {
  tape.set_lanes(lanes);
  Built b;
  for (std::size_t i = 0; i < kLaneInputs; ++i) {
    b.x.push_back((c.draws >> i & 1u) != 0 ? tape.constant(x[i].data()) : tape.leaf(x[i].data()));
  }
  for (const double v : s) b.s.push_back(tape.number(v));
  b.y = c.build(tape, b.x, b.s);
  return b;
}

std::array<double, kLaneInputs> at_lane(const std::array<std::vector<double>, kLaneInputs>& x, std::size_t l) {
  std::array<double, kLaneInputs> v;
  for (std::size_t i = 0; i < kLaneInputs; ++i) v[i] = x[i][l];
  return v;
}

TEST(LaneTape, EveryOperationGivesItsFormulaOnEveryLaneWhetherOrNotItRecords) {
  const auto x = lane_inputs();
  const char* modes[] = {"recording", "made not to record", "recording switched off"};
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::vector<double> first;
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(modes[mode]);
      LaneTape tape(mode != 1);
      if (mode == 2) tape.set_recording(false);
      const Built b = build(tape, c, kLaneWidth, x, kScalars);
      const double* y = tape.values(b.y);
      for (std::size_t l = 0; l < kLaneWidth; ++l) {
        const auto xl = at_lane(x, l);
        const double want = c.formula(xl, kScalars);
        ASSERT_TRUE(std::isfinite(want));
        ASSERT_LE(ulps(y[l], want), c.ulps) << "lane " << l << ": " << y[l] << " against " << want;
      }
      // Recording changes no value.
      if (mode == 0) first.assign(y, y + kLaneWidth);
      for (std::size_t l = 0; l < kLaneWidth; ++l) ASSERT_EQ(y[l], first[l]) << "lane " << l;
    }
  }
}

// The differences are of the formulas, which the test above holds the lanes
// to; bumping lane l of an input moves only lane l's term of the sum.
TEST(LaneTape, EveryOperationsAdjointsAreCentralDifferencesOfAWeightedSumOfItsLanes) {
  const auto x = lane_inputs();
  const double h = 1e-6;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    for (const std::size_t n : {2u, 8u, 256u}) {
      SCOPED_TRACE(std::to_string(n) + " lanes");
      LaneTape tape(true);
      const Built b = build(tape, c, n, x, kScalars);
      double* ybar = tape.adjoints(b.y);
      for (std::size_t l = 0; l < n; ++l) ybar[l] += weight(l);
      tape.reverse_to({});
      // Lane l of an input reaches lane l of the result alone.
      for (std::size_t i = 0; i < kLaneInputs; ++i) {
        for (std::size_t l = 0; l < n; ++l) {
          auto up = at_lane(x, l);
          auto down = up;
          up[i] += h;
          down[i] -= h;
          const bool draw = (c.draws >> i & 1u) != 0;
          const double want = draw ? 0.0 : weight(l) * (c.formula(up, kScalars) - c.formula(down, kScalars)) / (2 * h);
          ASSERT_NEAR(tape.adjoints(b.x[i])[l], want, 1e-7 * std::max(1.0, std::fabs(want)))
              << "x" << i << " lane " << l;
        }
      }
      // A scalar is owed the sum over the lanes.
      const auto objective = [&](Numbers s) {
        double sum = 0.0;
        for (std::size_t l = 0; l < n; ++l) sum += weight(l) * c.formula(at_lane(x, l), s);
        return sum;
      };
      for (std::size_t j = 0; j < kScalarInputs; ++j) {
        auto up = kScalars;
        auto down = kScalars;
        up[j] += h;
        down[j] -= h;
        const double want = (objective(up) - objective(down)) / (2 * h);
        EXPECT_NEAR(tape.adjoint(b.s[j]), want, 1e-7 * std::max(1.0, std::fabs(want))) << "scalar " << j;
      }
    }
  }
}

// The floor's kink: at the floor and below it the lane is the floor's and
// nothing passes back; strictly above it all of it does. A NaN stays NaN
// (the floor does not hide it) and passes nothing back.
TEST(LaneTape, MaxAtItsFloorTakesTheFloorsSideAndKeepsANaN) {
  for (const double floor : {0.0, 1.0, -2.5}) {
    SCOPED_TRACE(floor);
    const struct {
      double a;
      double value;
      bool passes;
    } lanes[] = {
        {floor, floor, false},
        {std::nextafter(floor, -kInf), floor, false},
        {std::nextafter(floor, kInf), std::nextafter(floor, kInf), true},
        {floor - 0.5, floor, false},
        {floor + 0.5, floor + 0.5, true},
        {-kInf, floor, false},
        {kInf, kInf, true},
        {kNaN, kNaN, false},
    };
    std::vector<double> a(kLaneWidth, 0.0);
    for (std::size_t l = 0; l < std::size(lanes); ++l) a[l] = lanes[l].a;
    LaneTape tape(true);
    tape.set_lanes(std::size(lanes));
    const Lane x = tape.leaf(a.data());
    const Lane y = tape.max(x, floor);
    for (std::size_t l = 0; l < std::size(lanes); ++l) tape.adjoints(y)[l] = weight(l);
    tape.reverse_to({});
    for (std::size_t l = 0; l < std::size(lanes); ++l) {
      SCOPED_TRACE(lanes[l].a);
      const double got = tape.values(y)[l];
      if (std::isnan(lanes[l].value)) {
        EXPECT_TRUE(std::isnan(got));
      } else {
        EXPECT_EQ(got, lanes[l].value);
      }
      EXPECT_EQ(tape.adjoints(x)[l], lanes[l].passes ? weight(l) : 0.0);
    }
  }
}

// Numbers recorded before the mark: a state, and a model's h, zeta and p
// with the state's affine image.
struct Model {
  Lane x;
  LaneScalar h, zeta, p;
  Lane base;
};

constexpr std::size_t kModelLanes = 8;

Model model(LaneTape& tape, Numbers x, Numbers s) {
  tape.set_lanes(kModelLanes);
  Model m;
  m.x = tape.leaf(x.data());
  m.h = tape.number(s[0]);
  m.zeta = tape.number(s[1]);
  m.p = tape.number(s[2]);
  m.base = tape.affine(m.x, m.h, m.zeta);
  return m;
}

// Each stretch's coupon: its own terms, so that one recorded in the place
// of a dropped one reads its own.
constexpr std::pair<double, double> kStretchCalls[] = {{-0.4, 0.5}, {0.1, 1.0}, {0.9, -0.7}};
const StripTerms kStretchStrips[] = {
    {.accrual = 0.5, .rate = 0.0, .value = 0.0, .slope = 0.2, .calls = kStretchCalls},
    {.accrual = 0.25, .rate = 0.02, .value = 0.01, .slope = -0.5, .calls = kStretchCalls},
    {.accrual = 1.0, .rate = 0.0, .value = 0.0, .slope = 0.0, .calls = kStretchCalls},
};

// Stretch k: scalars of its own from the model's, a bond and a numeraire
// of the state and a coupon on their ratio, grown onto a sum that it
// returns.
Lane stretch(LaneTape& tape, const Model& m, int k) {
  const LaneScalar hk = tape.add(m.h, tape.number(0.5 + 0.25 * k));
  const LaneScalar pk = tape.mul(m.p, tape.number(0.95 - 0.02 * k));
  const Lane bond = tape.zero_bond(m.base, m.h, m.zeta, m.p, hk, pk);
  const Lane numeraire = tape.numeraire(m.base, hk, m.zeta, pk);
  const Lane sum = tape.accumulator();
  tape.accumulate(sum, LaneTape::Ratio{bond, numeraire}, 0.4, 0.01 * k, numeraire, std::nullopt);
  tape.accumulate(sum, std::nullopt, 0.0, 1.0, bond, std::nullopt);
  const Lane coupon = tape.strip(bond, numeraire, m.zeta, tape.mul(hk, tape.number(0.2)), kStretchStrips[k]);
  tape.accumulate(sum, coupon, 0.8, -0.01 * k, bond, std::nullopt);
  return sum;
}

double stretch_weight(int k, std::size_t l) { return weight(l + kModelLanes * static_cast<std::size_t>(k)); }

void seed(LaneTape& tape, Lane sum, int k) {
  for (std::size_t l = 0; l < kModelLanes; ++l) tape.adjoints(sum)[l] += stretch_weight(k, l);
}

std::vector<double> model_state() {
  std::vector<double> x(kLaneWidth, 0.0);
  for (std::size_t l = 0; l < kModelLanes; ++l) x[l] = 0.3 * lane_input(2, l);
  return x;
}

constexpr int kStretches = 3;
constexpr std::array<double, 3> kModelScalars = {0.9, 0.04, 0.97};

// The weighted sum of every stretch's sum, from values alone.
double stretches_objective(Numbers x, Numbers s) {
  LaneTape tape(false);
  const Model m = model(tape, x, s);
  double total = 0.0;
  for (int k = 0; k < kStretches; ++k) {
    const Lane sum = stretch(tape, m, k);
    for (std::size_t l = 0; l < kModelLanes; ++l) total += stretch_weight(k, l) * tape.values(sum)[l];
  }
  return total;
}

// A deviation of exactly 0 gives the payoff, owing the deviation nothing;
// one above it owes it the differences of the time value.
TEST(LaneTape, AStripAtNoDeviationOwesTheDeviationNothing) {
  const auto x = lane_inputs();
  for (const double deviation : {0.0, 0.05}) {
    SCOPED_TRACE(deviation);
    LaneTape tape(true);
    tape.set_lanes(kModelLanes);
    const Lane start = tape.leaf(x[0].data());
    const Lane end = tape.leaf(x[1].data());
    const LaneScalar s = tape.number(deviation);
    const Lane y = tape.strip(start, end, tape.number(0.0), s, kStrip);
    for (std::size_t l = 0; l < kModelLanes; ++l) tape.adjoints(y)[l] = weight(l);
    tape.reverse_to({});
    if (deviation == 0.0) {
      EXPECT_EQ(tape.adjoint(s), 0.0);
      continue;
    }
    const double h = 1e-6;
    double want = 0.0;
    for (std::size_t l = 0; l < kModelLanes; ++l) {
      const double mean = x[0][l] / x[1][l];
      want += weight(l) * (strip_expectation<double>(kStrip, mean, deviation + h) -
                           strip_expectation<double>(kStrip, mean, deviation - h)) /
              (2 * h);
    }
    EXPECT_NE(want, 0.0);
    EXPECT_NEAR(tape.adjoint(s), want, 1e-7 * std::max(1.0, std::fabs(want)));
  }
}

TEST(LaneTape, StretchesReversedAndRewoundOneByOneGiveTheAdjointsOfTheWholeTape) {
  const std::vector<double> x = model_state();
  // Every stretch kept, one reverse.
  LaneTape kept(true);
  const Model a = model(kept, x, kModelScalars);
  for (int k = 0; k < kStretches; ++k) seed(kept, stretch(kept, a, k), k);
  kept.reverse_to({});
  // Each stretch reversed down to the mark and dropped; its scalars and
  // lanes go with it, and the next records in their place.
  LaneTape dropped(true);
  const Model b = model(dropped, x, kModelScalars);
  const LaneTape::Mark mark = dropped.mark();
  for (int k = 0; k < kStretches; ++k) {
    seed(dropped, stretch(dropped, b, k), k);
    dropped.reverse_to(mark);
    // The reverse stops at the mark: what the model's state is owed is still
    // on its affine image.
    EXPECT_NE(dropped.adjoints(b.base)[0], 0.0);
    EXPECT_EQ(dropped.adjoints(b.x)[0], 0.0);
    dropped.rewind(mark);
    const LaneTape::Mark now = dropped.mark();
    EXPECT_EQ(now.ops, mark.ops);
    EXPECT_EQ(now.lanes, mark.lanes);
    EXPECT_EQ(now.scalars, mark.scalars);
  }
  dropped.reverse_to({});
  const auto close = [](double got, double want) { EXPECT_NEAR(got, want, 1e-13 * std::fabs(want)); };
  for (std::size_t l = 0; l < kModelLanes; ++l) close(dropped.adjoints(b.x)[l], kept.adjoints(a.x)[l]);
  close(dropped.adjoint(b.h), kept.adjoint(a.h));
  close(dropped.adjoint(b.zeta), kept.adjoint(a.zeta));
  close(dropped.adjoint(b.p), kept.adjoint(a.p));
  // And both are the bumps of the whole.
  const double h = 1e-6;
  for (std::size_t l = 0; l < kModelLanes; ++l) {
    std::vector<double> up = x;
    std::vector<double> down = x;
    up[l] += h;
    down[l] -= h;
    const double want = (stretches_objective(up, kModelScalars) - stretches_objective(down, kModelScalars)) / (2 * h);
    EXPECT_NEAR(kept.adjoints(a.x)[l], want, 1e-7 * std::max(1.0, std::fabs(want))) << "lane " << l;
  }
  const LaneScalar scalars[] = {a.h, a.zeta, a.p};
  for (std::size_t j = 0; j < 3; ++j) {
    auto up = kModelScalars;
    auto down = kModelScalars;
    up[j] += h;
    down[j] -= h;
    const double want = (stretches_objective(x, up) - stretches_objective(x, down)) / (2 * h);
    EXPECT_NEAR(kept.adjoint(scalars[j]), want, 1e-7 * std::max(1.0, std::fabs(want))) << "scalar " << j;
  }
}

// A stretch as a replay records it for its reverse: its bond and
// numeraire from the values a values-only pass kept, its sums not added.
TEST(LaneTape, AStretchReplayedFromKeptValuesOwesWhatItOwesWorkedOutAnew) {
  const std::vector<double> x = model_state();
  // Each stretch worked out, reversed and dropped in turn.
  LaneTape fresh(true);
  const Model a = model(fresh, x, kModelScalars);
  const LaneTape::Mark fresh_mark = fresh.mark();
  for (int k = 0; k < kStretches; ++k) {
    seed(fresh, stretch(fresh, a, k), k);
    fresh.reverse_to(fresh_mark);
    fresh.rewind(fresh_mark);
  }
  fresh.reverse_to({});

  LaneTape replayed(true);
  const Model b = model(replayed, x, kModelScalars);
  const LaneTape::Mark mark = replayed.mark();
  for (int k = 0; k < kStretches; ++k) {
    // The values pass: bond and numeraire worked out into what is kept,
    // the stretch dropped.
    std::vector<double> kept_bond(kLaneWidth, 0.0);
    std::vector<double> kept_numeraire(kLaneWidth, 0.0);
    replayed.set_recording(false);
    const LaneScalar hk = replayed.add(b.h, replayed.number(0.5 + 0.25 * k));
    const LaneScalar pk = replayed.mul(b.p, replayed.number(0.95 - 0.02 * k));
    const Lane bond = replayed.zero_bond(b.base, b.h, b.zeta, b.p, hk, pk, {kept_bond.data(), false});
    const Lane numeraire = replayed.numeraire(b.base, hk, b.zeta, pk, {kept_numeraire.data(), false});
    EXPECT_EQ(replayed.values(bond), kept_bond.data());
    EXPECT_EQ(replayed.values(numeraire), kept_numeraire.data());
    replayed.rewind(mark);
    // The replay: the same operations on the kept values, read in place.
    const std::vector<double> bond_values = kept_bond;
    replayed.set_recording(true);
    replayed.set_replay(true);
    const LaneScalar hr = replayed.add(b.h, replayed.number(0.5 + 0.25 * k));
    const LaneScalar pr = replayed.mul(b.p, replayed.number(0.95 - 0.02 * k));
    const Lane bond_again = replayed.zero_bond(b.base, b.h, b.zeta, b.p, hr, pr, {kept_bond.data(), true});
    const Lane numeraire_again = replayed.numeraire(b.base, hr, b.zeta, pr, {kept_numeraire.data(), true});
    // More lanes than the tape had room for: the kept ones stay where they are.
    const std::vector<double> ones(kLaneWidth, 1.0);
    for (int i = 0; i < 100; ++i) (void)replayed.constant(ones.data());
    EXPECT_EQ(replayed.values(bond_again), kept_bond.data());
    EXPECT_EQ(replayed.values(numeraire_again), kept_numeraire.data());
    EXPECT_EQ(kept_bond, bond_values);
    const Lane sum = replayed.accumulator();
    replayed.accumulate(sum, LaneTape::Ratio{bond_again, numeraire_again}, 0.4, 0.01 * k, numeraire_again,
                        std::nullopt);
    replayed.accumulate(sum, std::nullopt, 0.0, 1.0, bond_again, std::nullopt);
    // The coupon from the kept values, as what reads it reverses from it.
    const Lane coupon = replayed.strip(bond_again, numeraire_again, b.zeta,
                                       replayed.mul(hr, replayed.number(0.2)), kStretchStrips[k]);
    for (std::size_t l = 0; l < kModelLanes; ++l) {
      const double mean = bond_values[l] / kept_numeraire[l] * std::exp(kModelScalars[1]);
      const double s = replayed.value(hr) * 0.2;
      EXPECT_EQ(replayed.values(coupon)[l], strip_expectation<double>(kStretchStrips[k], mean, s)) << l;
    }
    replayed.accumulate(sum, coupon, 0.8, -0.01 * k, bond_again, std::nullopt);
    // Nothing added: the sum's values were read in the values pass.
    for (std::size_t l = 0; l < kModelLanes; ++l) EXPECT_EQ(replayed.values(sum)[l], 0.0);
    seed(replayed, sum, k);
    replayed.reverse_to(mark);
    replayed.set_replay(false);
    replayed.rewind(mark);
  }
  replayed.reverse_to({});
  // The same operations on the same values, reversed in the same order.
  for (std::size_t l = 0; l < kModelLanes; ++l) EXPECT_EQ(replayed.adjoints(b.x)[l], fresh.adjoints(a.x)[l]) << l;
  EXPECT_EQ(replayed.adjoint(b.h), fresh.adjoint(a.h));
  EXPECT_EQ(replayed.adjoint(b.zeta), fresh.adjoint(a.zeta));
  EXPECT_EQ(replayed.adjoint(b.p), fresh.adjoint(a.p));
}

// A move, a ratio and a sum whose caller keeps them: worked out where it
// keeps them, read there on the replay, owing what the tape's own would.
TEST(LaneTape, LanesKeptByTheirCallerAreWorkedOutThereAndReadThereAgain) {
  std::vector<double> u(kLaneWidth, 1.0);
  std::vector<double> v(kLaneWidth, 1.0);
  for (std::size_t l = 0; l < kModelLanes; ++l) {
    u[l] = 1.0 + 0.1 * lane_input(0, l);
    v[l] = 2.0 + 0.1 * lane_input(1, l);
  }
  // Per lane kept: the move, the ratio and the sum; none where `kept` is empty.
  std::vector<std::vector<double>> kept(3, std::vector<double>(kLaneWidth, -1.0));
  struct Recorded {
    Lane a, b;
    LaneScalar t;
    Lane move{}, ratio{}, sum{};
  };
  const auto record = [&](LaneTape& tape, bool keep, bool known) {
    const auto at = [&](std::size_t i) { return keep ? KeptLanes{kept[i].data(), known} : KeptLanes{}; };
    Recorded r{.a = tape.leaf(u.data()), .b = tape.leaf(v.data()), .t = tape.number(0.3)};
    r.move = tape.add_scaled(r.a, r.t, r.b, at(0));
    r.ratio = tape.div(r.move, r.b, at(1));
    r.sum = tape.accumulator(at(2));
    tape.accumulate(r.sum, LaneTape::Ratio{r.a, r.b}, 0.5, 0.25, r.ratio, std::nullopt);
    return r;
  };
  const auto owe = [](LaneTape& tape, const Recorded& r) {
    for (std::size_t l = 0; l < kModelLanes; ++l) {
      tape.adjoints(r.ratio)[l] += weight(l);
      tape.adjoints(r.sum)[l] += weight(l + kModelLanes);
    }
    tape.reverse_to({});
  };
  LaneTape own(true);
  const Recorded mine = record(own, false, false);
  owe(own, mine);

  LaneTape tape(true);
  tape.set_recording(false);
  const Recorded first = record(tape, true, false);
  const Lane lanes[] = {first.move, first.ratio, first.sum};
  const Lane own_lanes[] = {mine.move, mine.ratio, mine.sum};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tape.values(lanes[i]), kept[i].data());
    for (std::size_t l = 0; l < kModelLanes; ++l) EXPECT_EQ(kept[i][l], own.values(own_lanes[i])[l]) << i << " " << l;
  }
  tape.rewind({});
  // The replay reads them as the values pass left them.
  const std::vector<std::vector<double>> values = kept;
  tape.set_recording(true);
  tape.set_replay(true);
  const Recorded again = record(tape, true, true);
  EXPECT_EQ(kept, values);
  owe(tape, again);
  for (std::size_t l = 0; l < kModelLanes; ++l) {
    EXPECT_EQ(tape.adjoints(again.a)[l], own.adjoints(mine.a)[l]) << l;
    EXPECT_EQ(tape.adjoints(again.b)[l], own.adjoints(mine.b)[l]) << l;
  }
  EXPECT_EQ(tape.adjoint(again.t), own.adjoint(mine.t));
  // Known lanes are not worked out again, even from other operands.
  tape.rewind({});
  for (std::size_t l = 0; l < kModelLanes; ++l) u[l] = v[l] = 3.0;
  (void)record(tape, true, true);
  EXPECT_EQ(kept, values);
}

TEST(LaneTape, AdjointsAddUpOverReversesAndAreNeverCleared) {
  const std::vector<double> x = model_state();
  LaneTape tape(true);
  const Model m = model(tape, x, kModelScalars);
  const LaneTape::Mark mark = tape.mark();
  const auto owed = [&] {
    std::vector<double> v(tape.adjoints(m.base), tape.adjoints(m.base) + kModelLanes);
    v.push_back(tape.adjoint(m.h));
    v.push_back(tape.adjoint(m.zeta));
    v.push_back(tape.adjoint(m.p));
    return v;
  };
  // The same stretch reversed, dropped and recorded again: it owes the model
  // the same again.
  std::vector<std::vector<double>> after;
  for (int pass = 0; pass < 2; ++pass) {
    seed(tape, stretch(tape, m, 1), 1);
    tape.reverse_to(mark);
    after.push_back(owed());
    tape.rewind(mark);
  }
  for (std::size_t i = 0; i < after[0].size(); ++i) {
    EXPECT_NE(after[0][i], 0.0) << i;
    EXPECT_NEAR(after[1][i], 2.0 * after[0][i], 1e-12 * std::fabs(after[0][i])) << i;
  }
  // The part before the mark reversed twice adds its share twice.
  tape.reverse_to({});
  const std::vector<double> once(tape.adjoints(m.x), tape.adjoints(m.x) + kModelLanes);
  tape.reverse_to({});
  for (std::size_t l = 0; l < kModelLanes; ++l) {
    EXPECT_NE(once[l], 0.0);
    EXPECT_EQ(tape.adjoints(m.x)[l], 2.0 * once[l]) << "lane " << l;
  }
}

TEST(LaneTape, RefusesLanesNotAMultipleOfTwoAndARewindPastItsEnd) {
  LaneTape tape(true);
  for (const std::size_t lanes : {0u, 1u, 3u, 255u, 257u, 258u, 512u}) {
    EXPECT_THROW(tape.set_lanes(lanes), utils::Abandoned) << lanes;
  }
  for (const std::size_t lanes : {2u, 8u, 254u, 256u}) {
    tape.set_lanes(lanes);
    EXPECT_EQ(tape.lanes(), lanes);
  }
  const std::vector<double> ones(kLaneWidth, 1.0);
  const LaneScalar s = tape.number(2.0);
  (void)tape.mul(tape.leaf(ones.data()), s);
  const LaneTape::Mark end = tape.mark();
  for (const LaneTape::Mark past :
       {LaneTape::Mark{end.ops + 1, end.lanes, end.scalars}, LaneTape::Mark{end.ops, end.lanes + 1, end.scalars},
        LaneTape::Mark{end.ops, end.lanes, end.scalars + 1}}) {
    EXPECT_THROW(tape.rewind(past), utils::Abandoned);
  }
}

// What the objective of the hand-over test is from plain numbers: a bond
// and a numeraire of the state, the bond's h_T = 1.5 h + 0.2 and p_T = p^2.
double handed_objective(Numbers x, double h, double zeta, double p) {
  LaneTape tape(false);
  tape.set_lanes(kModelLanes);
  const Lane state = tape.leaf(x.data());
  const LaneScalar sh = tape.number(h);
  const LaneScalar sz = tape.number(zeta);
  const LaneScalar sp = tape.number(p);
  const Lane bond = tape.zero_bond(state, sh, sz, sp, tape.number(1.5 * h + 0.2), tape.number(p * p));
  const Lane numeraire = tape.numeraire(state, sh, sz, sp);
  double sum = 0.0;
  for (std::size_t l = 0; l < kModelLanes; ++l) {
    sum += weight(l) * tape.values(bond)[l] + stretch_weight(1, l) * tape.values(numeraire)[l];
  }
  return sum;
}

TEST(LaneTape, HandsTheInputsTheirScalarsSummedAdjointsAsOneStatement) {
  const std::vector<double> x = model_state();
  Tape::start_recording_fwd();
  const Dual h(0.9);
  const Dual zeta(0.04);
  const Dual p(0.97);
  const Dual late(3.0);
  // One input made before the thread tape's mark, one after it: the sweep
  // to the mark reaches the one, the propagation below it the other.
  const Dual h_big = h * 1.5 + 0.2;
  Tape::set_mark_fwd();
  const Dual p_big = p * p;

  LaneTape tape(true);
  tape.set_lanes(kModelLanes);
  const Lane state = tape.leaf(x.data());
  // An input of a stretch that is dropped: its scalar goes with it, and the
  // scalar made in its place is not its.
  const LaneTape::Mark mark = tape.mark();
  const Lane dropped = tape.mul(state, tape.input(late));
  for (std::size_t l = 0; l < kModelLanes; ++l) tape.adjoints(dropped)[l] = 1.0;
  tape.reverse_to(mark);
  tape.rewind(mark);
  // h twice, as two scalars of one number.
  const LaneScalar sh = tape.input(h);
  const LaneScalar sh_again = tape.input(h);
  const LaneScalar sz = tape.input(zeta);
  const LaneScalar sp = tape.input(p);
  const LaneScalar sh_big = tape.input(h_big);
  const LaneScalar sp_big = tape.input(p_big);
  const Lane bond = tape.zero_bond(state, sh, sz, sp, sh_big, sp_big);
  const Lane numeraire = tape.numeraire(state, sh_again, sz, sp);
  for (std::size_t l = 0; l < kModelLanes; ++l) {
    tape.adjoints(bond)[l] += weight(l);
    tape.adjoints(numeraire)[l] += stretch_weight(1, l);
  }
  tape.reverse_to({});
  const std::size_t before = Holder::current()->len();
  ASSERT_TRUE(tape.hand_over());
  EXPECT_EQ(Holder::current()->len(), before + 1);
  Tape::propagate_mark_to_start_fwd();
  const auto adjoint = [](const Dual& d) {
    const auto a = d.adjoint();
    EXPECT_TRUE(a);
    return a ? ad::plain_value(*a) : kNaN;
  };
  const double owed_h = adjoint(h);
  const double owed_zeta = adjoint(zeta);
  const double owed_p = adjoint(p);
  const double owed_late = adjoint(late);
  Tape::stop_recording_fwd();
  Tape::rewind_to_init_fwd();

  // The scalars' adjoints, chained through h_T and p_T.
  const auto close = [](double got, double want) { EXPECT_NEAR(got, want, 1e-14 * std::fabs(want)); };
  close(owed_h, tape.adjoint(sh) + tape.adjoint(sh_again) + 1.5 * tape.adjoint(sh_big));
  close(owed_zeta, tape.adjoint(sz));
  close(owed_p, tape.adjoint(sp) + 2.0 * 0.97 * tape.adjoint(sp_big));
  EXPECT_EQ(owed_late, 0.0);
  // The bumps of the numbers themselves.
  const double step = 1e-6;
  const auto bumped = [&](double owed, double h_bump, double zeta_bump, double p_bump) {
    const double want = (handed_objective(x, 0.9 + h_bump, 0.04 + zeta_bump, 0.97 + p_bump) -
                         handed_objective(x, 0.9 - h_bump, 0.04 - zeta_bump, 0.97 - p_bump)) /
                        (2 * step);
    EXPECT_NEAR(owed, want, 1e-7 * std::max(1.0, std::fabs(want)));
  };
  bumped(owed_h, step, 0.0, 0.0);
  bumped(owed_zeta, 0.0, step, 0.0);
  bumped(owed_p, 0.0, 0.0, step);
}

TEST(LaneTape, HandsNothingWhereEitherTapeDoesNotRecordOrTheInputsAreConstants) {
  const struct {
    const char* name;
    bool lane_tape_records;
    bool inputs_on_thread_tape;
    bool thread_tape_records_at_hand_over;
  } cases[] = {
      {"a lane tape made not to record", false, true, true},
      {"a thread tape that stopped recording", true, true, false},
      {"inputs made while the thread tape did not record", true, false, true},
  };
  const std::vector<double> x = model_state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.inputs_on_thread_tape) {
      Tape::start_recording_fwd();
    } else {
      Tape::stop_recording_fwd();
    }
    const Dual h(0.9);
    const Dual zeta(0.04);
    const Dual p(0.97);
    ASSERT_EQ(h.has_node(), c.inputs_on_thread_tape);
    if (!c.inputs_on_thread_tape) Tape::start_recording_fwd();
    Tape::set_mark_fwd();
    LaneTape tape(c.lane_tape_records);
    EXPECT_EQ(tape.recording(), c.lane_tape_records);
    tape.set_lanes(kModelLanes);
    const LaneScalar sh = tape.input(h);
    const Lane y = tape.numeraire(tape.leaf(x.data()), sh, tape.input(zeta), tape.input(p));
    for (std::size_t l = 0; l < kModelLanes; ++l) {
      EXPECT_LE(ulps(tape.values(y)[l], std::exp(0.9 * x[l] + 0.9 * 0.9 * 0.04 / 2.0) / 0.97), 4.0);
    }
    // A tape made not to record keeps no adjoints to seed.
    if (c.lane_tape_records) {
      for (std::size_t l = 0; l < kModelLanes; ++l) tape.adjoints(y)[l] = weight(l);
      tape.reverse_to({});
      EXPECT_NE(tape.adjoint(sh), 0.0);
    } else {
      EXPECT_THROW(tape.reverse_to({}), utils::Abandoned);
      EXPECT_THROW((void)tape.adjoints(y), utils::Abandoned);
      EXPECT_THROW((void)std::as_const(tape).adjoints(y), utils::Abandoned);
    }
    if (!c.thread_tape_records_at_hand_over) Tape::stop_recording_fwd();
    const std::size_t before = Holder::current()->len();
    EXPECT_TRUE(tape.hand_over());
    EXPECT_EQ(Holder::current()->len(), before);
    if (h.has_node()) {
      const auto owed = h.adjoint();
      ASSERT_TRUE(owed);
      EXPECT_EQ(ad::plain_value(*owed), 0.0);
    }
    Tape::stop_recording_fwd();
    Tape::rewind_to_init_fwd();
  }
}

TEST(LaneTape, WhatIsWorkedOutWhileRecordingIsOffGivesValuesAndOwesNothing) {
  const auto x = lane_inputs();
  LaneTape tape(true);
  tape.set_lanes(kModelLanes);
  const Lane leaf = tape.leaf(x[2].data());
  const LaneScalar s = tape.number(0.7);
  const Lane y = tape.exp(leaf);
  tape.set_recording(false);
  EXPECT_FALSE(tape.recording());
  // Read y and s, but recorded nowhere: their adjoints reach nothing.
  const Lane off = tape.mul(y, s);
  tape.set_recording(true);
  EXPECT_TRUE(tape.recording());
  const Lane on = tape.add(y, s);
  double sum = 0.0;
  for (std::size_t l = 0; l < kModelLanes; ++l) {
    EXPECT_EQ(tape.values(off)[l], tape.values(y)[l] * 0.7);
    tape.adjoints(off)[l] = 1.0;
    tape.adjoints(on)[l] += weight(l);
    sum += weight(l);
  }
  tape.reverse_to({});
  for (std::size_t l = 0; l < kModelLanes; ++l) {
    EXPECT_EQ(tape.adjoints(leaf)[l], weight(l) * tape.values(y)[l]) << "lane " << l;
  }
  EXPECT_NEAR(tape.adjoint(s), sum, 1e-14);
  // A leaf made while recording is off, in the place of one that a reverse
  // reached, still starts owed nothing: its adjoint is the caller's to read.
  const LaneTape::Mark mark = tape.mark();
  const Lane reached = tape.leaf(x[0].data());
  const Lane twice = tape.add(reached, reached);
  for (std::size_t l = 0; l < kModelLanes; ++l) tape.adjoints(twice)[l] = 1.0;
  tape.reverse_to(mark);
  ASSERT_EQ(tape.adjoints(reached)[0], 2.0);
  tape.rewind(mark);
  tape.set_recording(false);
  const Lane again = tape.leaf(x[0].data());
  tape.set_recording(true);
  const Lane scaled = tape.mul(again, s);
  for (std::size_t l = 0; l < kModelLanes; ++l) tape.adjoints(scaled)[l] = weight(l);
  tape.reverse_to(mark);
  for (std::size_t l = 0; l < kModelLanes; ++l) EXPECT_EQ(tape.adjoints(again)[l], weight(l) * 0.7) << "lane " << l;
  // A tape made not to record cannot be switched on.
  LaneTape never(false);
  never.set_recording(true);
  EXPECT_FALSE(never.recording());
}

TEST(LaneTape, BytesGrowWithLanesAndWithOperationsOnlyWhileRecording) {
  // Its values, its adjoints where it can record, and where its values are.
  EXPECT_EQ(LaneTape::bytes_per_lane(false), kLaneWidth * sizeof(double) + sizeof(double*));
  EXPECT_EQ(LaneTape::bytes_per_lane(true), 2 * kLaneWidth * sizeof(double) + sizeof(double*));
  const char* modes[] = {"recording", "made not to record", "recording switched off"};
  const std::vector<double> ones(kLaneWidth, 1.0);
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(modes[mode]);
    LaneTape tape(mode != 1);
    if (mode == 2) tape.set_recording(false);
    // A tape that can record keeps adjoints for every lane.
    const std::size_t per_lane = LaneTape::bytes_per_lane(mode != 1);
    std::size_t bytes = tape.bytes();
    std::size_t grown = 0;
    for (std::size_t n = 1; n <= 300; ++n) {
      (void)tape.constant(ones.data());
      const std::size_t now = tape.bytes();
      ASSERT_GE(now, n * per_lane) << n << " lanes";
      ASSERT_EQ((now - bytes) % per_lane, 0u) << n << " lanes";
      grown += now > bytes;
      bytes = now;
    }
    EXPECT_GT(grown, 1u);
    // Operations that make no lane.
    const Lane sum = tape.accumulator();
    const std::size_t before = tape.bytes();
    constexpr std::size_t kOps = 1000;
    for (std::size_t i = 0; i < kOps; ++i) tape.accumulate(sum, std::nullopt, 0.0, 1.0, std::nullopt, std::nullopt);
    if (mode == 0) {
      EXPECT_GE(tape.bytes(), before + kOps * LaneTape::bytes_per_operation());
    } else {
      EXPECT_EQ(tape.bytes(), before);
    }
    EXPECT_EQ(tape.values(sum)[kLaneWidth - 1], static_cast<double>(kOps));
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::math
