// The sensitivity number: construction, the elementary methods, and every
// derivative against a central difference of the plain-double twin.
#include "ad/dual.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "ad/scalar.hpp"
#include "ad_support.hpp"

namespace jorvane::ad {
namespace {
namespace JORVANE_THIS_FILE {

using testing::central_difference;
using testing::parents_of;
using testing::Recording;
using testing::sensitivity;

// With the tape off, a number built from a double gets no node. While recording, the same
// constructor makes an input, a node without parents, and Dual::constant is the way to opt out.
TEST(Dual, FromPlainNumberIsConstantUnlessRecording) {
  Dual c(2.5);
  EXPECT_FALSE(c.has_node());
  EXPECT_EQ(c.fwd().value.value, 2.5);
  EXPECT_EQ(testing::d1(c.fwd()), 0.0);
  EXPECT_EQ(testing::d2(c.fwd()), 0.0);
  EXPECT_EQ(testing::d12(c.fwd()), 0.0);
  EXPECT_FALSE(Dual().has_node());
  EXPECT_EQ(Dual().value(), 0.0);

  Tape<>::start_recording_fwd();
  Dual x(2.5);
  ASSERT_TRUE(x.has_node());
  EXPECT_EQ(x.node()->parent_count(), 0u);
  EXPECT_FALSE(Dual::constant(2.5).has_node());
  // This test runs without the Recording fixture, so it must reset the flag and the tape itself. A
  // flag left on would give nodes to numbers that later tests on this thread expect to be
  // constants.
  Tape<>::stop_recording_fwd();
  Tape<>::rewind_to_init_fwd();
}

// Every operation carries the tangents in full, on values, partials and
// adjoints: an input seeded along the first direction gets, after the
// sweep, the second derivative in the tangent of its adjoint.
TEST_F(Recording, TangentsRunThroughStatementsAndTheSweep) {
  const double a = 0.8;
  // Both directions are seeded with 1, so d1 carries f' and d12 carries f''. Dual::constant makes
  // no node, hence the separate put_on_tape before x can receive an adjoint.
  Dual x = Dual::constant(testing::fwd2(a, 1, 1, 0));
  x.put_on_tape();
  Dual y = x * x * x + exp(x);  // f = x^3 + e^x
  EXPECT_NEAR(testing::d1(y.fwd()), 3 * a * a + std::exp(a), 1e-14);
  EXPECT_NEAR(testing::d12(y.fwd()), 6 * a + std::exp(a), 1e-14);
  ASSERT_TRUE(y.backward_to_mark());
  // The adjoint is f'(x) computed in Fwd2 arithmetic, so its own tangents are one order higher. At
  // 0.8 its value is f' = 1.92 + e^0.8, its first tangent f'' = 4.8 + e^0.8 and its cross tangent
  // f''' = 6 + e^0.8.
  const Fwd2 adj = *x.adjoint();
  EXPECT_NEAR(plain_value(adj), 3 * a * a + std::exp(a), 1e-14);
  EXPECT_NEAR(testing::d1(adj), 6 * a + std::exp(a), 1e-14);
  EXPECT_NEAR(testing::d12(adj), 6 + std::exp(a), 1e-14);
}

TEST_F(Recording, PutOnTapeMakesAFreshInputAndKeepsTheValue) {
  Dual x(1.5);
  Dual y = x * 2.0;
  // The node that linked y to x is replaced by one without parents. The sweep from z = y * y
  // therefore ends at y with 2 * 3 = 6, and nothing reaches x.
  y.put_on_tape();
  EXPECT_EQ(y.value(), 3.0);
  EXPECT_EQ(y.node()->parent_count(), 0u);
  Dual z = y * y;
  ASSERT_TRUE(z.backward_to_mark());
  EXPECT_DOUBLE_EQ(sensitivity(y), 6.0);
  EXPECT_DOUBLE_EQ(sensitivity(x), 0.0);  // y no longer depends on x

  Tape<>::stop_recording_fwd();
  // With recording off the call still drops the old node but creates no new one, so y becomes a
  // constant with its value kept.
  y.put_on_tape();
  EXPECT_FALSE(y.has_node());
  EXPECT_EQ(y.value(), 3.0);
}

TEST_F(Recording, ExpOfAConstantRecordsAParentlessNode) {
  Dual x(0.4);
  Dual c = Dual::constant(0.4);
  // The operand has no node to refer to, yet the result is recorded. In y = e * x it is then an
  // ordinary parent whose adjoint goes no further, while x receives e^0.4.
  Dual e = Dual::exp(c);
  ASSERT_TRUE(e.has_node());
  EXPECT_EQ(e.node()->parent_count(), 0u);
  Dual y = e * x;
  ASSERT_TRUE(y.backward_to_mark());
  EXPECT_DOUBLE_EQ(sensitivity(x), std::exp(0.4));
  EXPECT_FALSE(c.adjoint().has_value());
}

TEST_F(Recording, MaxAndMinGiveNoSensitivityOnATie) {
  struct Case {
    double a, b;
    bool is_max;
    double value, sa, sb;
  };
  // Columns: the operands, whether max or min is taken, the value, then the sensitivities to a and
  // b. On a tie the value is the common one but both sensitivities are 0, not 1 and 0 or a half
  // each.
  const Case cases[] = {
      {1, 1, true, 1, 0, 0}, {2, 1, true, 2, 1, 0}, {1, 2, true, 2, 0, 1},
      {1, 3, false, 1, 1, 0}, {3, 1, false, 1, 0, 1}, {1, 1, false, 1, 0, 0},
  };
  for (const auto& c : cases) {
    // Starting again empties the tape, so each case sweeps its own three nodes.
    Tape<>::start_recording_fwd();
    Dual a(c.a), b(c.b);
    Dual r = c.is_max ? Dual::max(a, b) : Dual::min(a, b);
    EXPECT_EQ(r.value(), c.value);
    // The operand that loses stays a parent with partial 0, so the shape of the node does not
    // depend on the values.
    ASSERT_EQ(parents_of(r).size(), 2u);
    ASSERT_TRUE(r.backward_to_mark());
    EXPECT_EQ(sensitivity(a), c.sa) << c.a << " " << c.b << " " << c.is_max;
    EXPECT_EQ(sensitivity(b), c.sb) << c.a << " " << c.b << " " << c.is_max;
  }
}

// Tangents and partials follow different rules on a tie: the result keeps the tangent 7 of the
// first operand, for max and min alike, although a sweep would give neither operand a sensitivity.
TEST_F(Recording, MaxOnATieTakesTheFirstOperandsTangents) {
  Dual a = Dual::constant(testing::fwd2(1, 7, 0, 0));
  Dual b = Dual::constant(testing::fwd2(1, 9, 0, 0));
  EXPECT_EQ(testing::d1(Dual::max(a, b).fwd()), 7.0);
  EXPECT_EQ(testing::d1(Dual::min(a, b).fwd()), 7.0);
}

// A comparison with NaN is false, so the first operand is not chosen and the result is 2. The
// second operand supplies that value but still gets a zero partial, as on a tie.
TEST_F(Recording, NanInMaxOrMinTakesTheSecondOperandWithoutSensitivity) {
  for (bool is_max : {true, false}) {
    Dual a(std::nan("")), b(2.0);
    Dual r = is_max ? Dual::max(a, b) : Dual::min(a, b);
    EXPECT_EQ(r.value(), 2.0);
    ASSERT_TRUE(r.backward_to_mark());
    EXPECT_EQ(sensitivity(a), 0.0);
    EXPECT_EQ(sensitivity(b), 0.0);
  }
}

TEST_F(Recording, PowerOfAPositiveBaseIsExpOfExponentTimesLog) {
  Dual a(2.0), b(3.0);
  Dual r = Dual::pow_expr(a, b);
  EXPECT_NEAR(r.value(), 8.0, 1e-14);
  auto p = parents_of(r);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].node, a.node());
  // The partial to the base is 3 * 2^2 = 12 and the one to the exponent is 2^3 * ln 2. Tolerances
  // are needed because going through exp and log rounds.
  EXPECT_NEAR(p[0].partial, 12.0, 1e-13);
  EXPECT_EQ(p[1].node, b.node());
  EXPECT_NEAR(p[1].partial, 8.0 * std::numbers::ln2, 1e-13);
}

// A base <= 0 follows the standard power function, like the plain twin.
TEST_F(Recording, PowerOfANonPositiveBaseFollowsTheStandardPower) {
  struct Case {
    double a, b, to_base, to_exponent;  // NaN: expected NaN
  };
  const double nan = std::nan("");
  // The partial to the base is b * a^(b-1), for example 3 * (-2)^2 = 12. At 0^0 that formula would
  // give 0 * infinity, a NaN, and 0 is expected instead. The partial to the exponent needs ln a,
  // so it is NaN for a negative base, but 0 for a base of zero.
  const Case cases[] = {
      {0, 0, 0, 0}, {-2, 2, -4, nan}, {0, 2, 0, 0}, {-2, 3, 12, nan},
      {0, 1, 1, 0}, {-2, 0.5, nan, nan}, {-8, 0, 0, nan}, {0, -1, -INFINITY, 0},
  };
  for (const auto& c : cases) {
    Dual a(c.a), b(c.b);
    Dual r = Dual::pow_expr(a, b);
    const double expected = std::pow(c.a, c.b);
    // NaN compares unequal to itself, so such results need a test of their own, here and for the
    // partials below.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(r.value())) << c.a << "^" << c.b;
    } else {
      EXPECT_EQ(r.value(), expected) << c.a << "^" << c.b;
    }
    auto p = parents_of(r);
    ASSERT_EQ(p.size(), 2u);
    for (auto [got, want] : {std::pair{p[0].partial, c.to_base}, std::pair{p[1].partial, c.to_exponent}}) {
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << c.a << "^" << c.b;
      } else {
        EXPECT_EQ(got, want) << c.a << "^" << c.b;
      }
    }
  }
  // The same through the expression form with a constant exponent.
  Dual x(-2.0);
  Dual r = pow(x, 2.0);
  EXPECT_EQ(r.value(), 4.0);
  ASSERT_TRUE(r.backward_to_mark());
  EXPECT_EQ(sensitivity(x), -4.0);
}

TEST_F(Recording, LogarithmOutsideItsDomainRaisesNothing) {
  Dual z(0.0), m(-1.0);
  Dual lz = Dual::ln(z), lm = Dual::ln(m);
  EXPECT_EQ(lz.value(), -INFINITY);
  EXPECT_TRUE(std::isnan(lm.value()));
  EXPECT_EQ(parents_of(lz)[0].partial, INFINITY);
}

// One generic routine per case, instantiated for double and Dual: the values
// agree and the sweep matches a central difference of the double instance.
struct GenericCase {
  std::string name;
  std::function<double(double, double)> plain;
  std::function<Dual(Dual, Dual)> dual;
  double x, y;
  double value_tolerance = 0.0;  // relative; 0 means equal
};

// Wraps a generic lambda twice, so that the double and the Dual versions are instantiated from one
// body and cannot drift apart.
template <class F>
GenericCase generic(std::string name, F f, double x, double y, double value_tolerance = 0.0) {
  return {std::move(name), [f](double a, double b) { return f(a, b); }, [f](Dual a, Dual b) { return f(a, b); }, x,
          y, value_tolerance};
}

// The using declarations serve the double instances, which have no associated namespace to search.
// For Dual arguments, argument-dependent lookup adds the overloads of jorvane::ad.
std::vector<GenericCase> generic_cases() {
  using std::abs;
  using std::exp;
  using std::fabs;
  using std::log;
  using std::max;
  using std::min;
  using std::pow;
  using std::sqrt;
  // The first argument supplies just the type. Without the conversion a Dual formula would return
  // an expression object instead of a recorded number.
  auto T = [](auto x, auto e) -> decltype(x) { return e; };  // converts a statement back into the type
  // The points stay clear of kinks, since a central difference across one would not match the
  // sweep: at (0.3, 1.1), x - y is -0.8 and max(x * y, 0.1) compares 0.33 with 0.1.
  return {
      generic("sum", [T](auto x, auto y) { return T(x, x + y + 2.0 + (3.0 + x)); }, 0.3, 1.1),
      generic("difference", [T](auto x, auto y) { return T(x, x - y - 2.0 - (3.0 - x)); }, 0.3, 1.1),
      generic("product", [T](auto x, auto y) { return T(x, x * y * 2.0 * (3.0 * x)); }, 0.3, 1.1),
      generic("quotient", [T](auto x, auto y) { return T(x, x / y / 2.0 + 3.0 / x); }, 0.3, 1.1),
      generic("negation", [T](auto x, auto y) { return T(x, -(x * y)); }, 0.3, 1.1),
      generic("exp", [T](auto x, auto y) { return T(x, exp(x * y)); }, 0.3, 1.1),
      generic("log", [T](auto x, auto y) { return T(x, log(x / y)); }, 0.3, 1.1),
      generic("sqrt", [T](auto x, auto y) { return T(x, sqrt(x + y)); }, 0.3, 1.1),
      generic("abs of negative", [T](auto x, auto y) { return T(x, abs(x - y)); }, 0.3, 1.1),
      generic("fabs of positive", [T](auto x, auto y) { return T(x, fabs(y - x)); }, 0.3, 1.1),
      generic("power", [T](auto x, auto y) { return T(x, pow(x, y)); }, 0.3, 1.1, 1e-15),
      generic("power, constant exponent", [T](auto x, auto y) { return T(x, pow(x + y, 2.5)); }, 0.3, 1.1, 1e-15),
      generic("power, constant base", [T](auto x, auto y) { return T(x, pow(2.0, x * y)); }, 0.3, 1.1, 1e-15),
      generic("power, negative base", [T](auto x, auto y) { return T(x, pow(x - y, 3.0) * y); }, 0.3, 1.1),
      generic("max", [T](auto x, auto y) { return T(x, max(x, y) + max(x * y, 0.1)); }, 0.3, 1.1),
      generic("min", [T](auto x, auto y) { return T(x, min(x, y) + min(2.0, x * y)); }, 0.3, 1.1),
      generic("long statement",
              [T](auto x, auto y) { return T(x, x * y + y / x - x * x * y + exp(-x) * (y - 1.0) / sqrt(y)); },
              0.7, 1.3),
      generic("compound assignments",
              [](auto x, auto y) {
                // r starts out on the node of x. The first compound assignment moves r to a new
                // node and leaves x as the input whose adjoint is read later.
                auto r = x;
                r += y;
                r *= x;
                r -= 2.0 * y;
                r /= y;
                r += x * y / (x + 1.0);
                r *= 3.0;
                return r;
              },
              0.7, 1.3),
      generic("discounted cashflows",
              [](auto r, auto t) {
                using U = decltype(r);
                // While recording, this zero is itself an input without parents, and every += then
                // adds a node that has the previous total as a parent.
                U total = U(0.0);
                for (int i = 1; i <= 5; ++i) total += 100.0 * exp(-(r + 0.001 * i) * (t * i));
                return total;
              },
              0.03, 0.5),
  };
}

TEST(DualGeneric, ValuesAgreeAndSensitivitiesMatchCentralDifferences) {
  for (const auto& c : generic_cases()) {
    Tape<>::start_recording_fwd();
    const double plain = c.plain(c.x, c.y);
    EXPECT_EQ(TapeHolder<Fwd2>::current()->len(), 0u) << c.name;  // the double instance touches no tape
    Dual x(c.x), y(c.y);
    Dual r = c.dual(x, y);
    // Recording stops before the checks, but the nodes remain and can be swept. The flag must also
    // be off before cx and cy are built, or they would become inputs.
    Tape<>::stop_recording_fwd();
    if (c.value_tolerance == 0.0) {
      EXPECT_EQ(r.value(), plain) << c.name;
    } else {
      EXPECT_NEAR(r.value(), plain, c.value_tolerance * std::abs(plain)) << c.name;
    }
    ASSERT_TRUE(r.backward_to_mark()) << c.name;
    // One argument is bumped while the other stays fixed. The step is about 1e-6, so the
    // difference is good to far fewer digits than the sweep, hence the 1e-7 tolerance.
    const double fx = central_difference([&](double v) { return c.plain(v, c.y); }, c.x);
    const double fy = central_difference([&](double v) { return c.plain(c.x, v); }, c.y);
    EXPECT_NEAR(sensitivity(x), fx, 1e-7 * std::max(1.0, std::abs(fx))) << c.name;
    EXPECT_NEAR(sensitivity(y), fy, 1e-7 * std::max(1.0, std::abs(fy))) << c.name;
    Tape<>::rewind_to_init_fwd();

    // Without recording the same routine gives the same value and no node.
    Dual cx(c.x), cy(c.y);
    Dual off = c.dual(cx, cy);
    EXPECT_EQ(off.value(), r.value()) << c.name;
    EXPECT_FALSE(off.has_node()) << c.name;
  }
}

TEST(DualGeneric, UnqualifiedMathsFindsTheDualOverloads) {
  using std::max;
  using std::min;
  Tape<>::start_recording_fwd();
  Dual a(1.0), b(1.0);
  // Two operands of one type: std::max would hand a tie to one side.
  Dual m = max(a * 2.0, b * 2.0);
  // Both operands are Dual, so std::min is a candidate too. If the std versions were chosen, a
  // would win both ties and receive 2 + 1 = 3 instead of 0.
  Dual n = min(a, b);
  Dual s = m + n;
  ASSERT_TRUE(s.backward_to_mark());
  EXPECT_EQ(sensitivity(a), 0.0);
  EXPECT_EQ(sensitivity(b), 0.0);
  Tape<>::stop_recording_fwd();
  Tape<>::rewind_to_init_fwd();
}

TEST(DualGeneric, ComparisonsLookAtTheValueOnly) {
  Dual a = Dual::constant(testing::fwd2(1.0, 5.0, 0, 0));
  Dual b = Dual::constant(1.0);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a < b);
  EXPECT_TRUE(a <= 1.0);
  EXPECT_TRUE(0.5 < a);
  EXPECT_TRUE(a * 2.0 > b);
  EXPECT_TRUE(a != 2.0);
  Dual nan = Dual::constant(std::nan(""));
  // With NaN each of these four comparisons is false, as for plain doubles, so negating one of
  // them does not give its opposite.
  EXPECT_FALSE(nan < b || nan > b || nan == b || nan <= b);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::ad
