// Expression recording: one node per statement, with the leaves in written
// order and the chained partial of each occurrence.
#include "ad/expr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ad/dual.hpp"
#include "ad_support.hpp"

namespace jorvane::ad {
namespace {
namespace JORVANE_THIS_FILE {

using testing::parents_of;
using testing::Recording;
using testing::sensitivity;

// The leaf is held by pointer and dereferenced in expect_parents, so it must be non-null and
// outlive that call.
struct Expected {
  const Dual* leaf;
  double partial;
};

// Compares by position, so a swapped order fails even when the partials agree. The size check
// returns before any indexing, but it leaves just this helper: the calling test carries on.
void expect_parents(const Dual& y, std::vector<Expected> expected) {
  auto p = parents_of(y);
  ASSERT_EQ(p.size(), expected.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i].node, expected[i].leaf->node()) << "parent " << i;
    EXPECT_NEAR(p[i].partial, expected[i].partial, 1e-15 * std::max(1.0, std::abs(expected[i].partial)))
        << "parent " << i;
  }
}

// Opens the tape itself, so it must not be called from inside another with_tape callback, where
// nested use is abandoned.
std::size_t tape_len() {
  return TapeHolder<Fwd2>::with_tape([](Tape<>& t) { return t.len(); });
}

TEST_F(Recording, StatementsRecordTheirLeavesInWrittenOrder) {
  const double av = 1.5, bv = -2.0, cv = 3.0, dv = 0.5;
  Dual a(av), b(bv), c(cv), d(dv);
  const std::size_t before = tape_len();

  Dual worked = a * b + c / d;
  expect_parents(worked, {{&a, bv}, {&b, av}, {&c, 1 / dv}, {&d, -cv / (dv * dv)}});
  EXPECT_EQ(tape_len(), before + 1);  // one node for the statement

  // A leaf that occurs twice is listed twice, not merged. The sweep adds the entries up: cube has
  // three of 1.5^2 = 2.25, which makes 6.75.
  Dual twice = a + a;
  expect_parents(twice, {{&a, 1}, {&a, 1}});
  Dual cube = a * a * a;
  expect_parents(cube, {{&a, av * av}, {&a, av * av}, {&a, av * av}});
  Dual from_left = 2.0 - a;
  expect_parents(from_left, {{&a, -1}});
  Dual quarter = a / 4.0;
  expect_parents(quarter, {{&a, 0.25}});
  Dual ratio = 2.0 / a;
  expect_parents(ratio, {{&a, -2.0 / (av * av)}});
  Dual negated = -(a * b);
  expect_parents(negated, {{&a, -bv}, {&b, -av}});
  // The std::sqrt factor is a plain double, so it scales the partial without becoming a parent.
  Dual root = std::sqrt(cv) * sqrt(c);
  expect_parents(root, {{&c, std::sqrt(cv) * 0.5 / std::sqrt(cv)}});
  Dual exponential = exp(a * 2.0);
  expect_parents(exponential, {{&a, 2.0 * std::exp(2.0 * av)}});
  Dual logged = log(c * d);
  expect_parents(logged, {{&c, dv / (cv * dv)}, {&d, cv / (cv * dv)}});

  ASSERT_TRUE(cube.backward_to_mark());
  EXPECT_NEAR(sensitivity(a), 3 * av * av, 1e-14);
}

TEST_F(Recording, CompoundAssignmentsRecordOneNodeEach) {
  const double xv = 2.0, yv = 4.0;
  Dual y(yv);
  struct Case {
    const char* name;
    void (*apply)(Dual&, const Dual&);
    double value, to_x, to_y;
  };
  const Case cases[] = {
      {"+=", [](Dual& x, const Dual& y) { x += y; }, 6.0, 1, 1},
      {"-=", [](Dual& x, const Dual& y) { x -= y; }, -2.0, 1, -1},
      {"*=", [](Dual& x, const Dual& y) { x *= y; }, 8.0, yv, xv},
      {"/=", [](Dual& x, const Dual& y) { x /= y; }, 0.5, 1 / yv, -xv / (yv * yv)},
  };
  for (const auto& c : cases) {
    Dual x(xv);
    // The copy keeps hold of the node x had before. Afterwards x refers to the new node, whose
    // first parent is that old one.
    const Dual before = x;
    c.apply(x, y);
    EXPECT_EQ(x.value(), c.value) << c.name;
    expect_parents(x, {{&before, c.to_x}, {&y, c.to_y}});
  }
  const double av = 3.0, bv = 5.0, cv = 2.0;
  Dual a(av), b(bv), c(cv), x(xv);
  const Dual before = x;
  // The target and the whole right-hand side share one node, with partials 1, 5/2, 3/2 and -15/4.
  x += a * b / c;
  expect_parents(x, {{&before, 1}, {&a, bv / cv}, {&b, av / cv}, {&c, -av * bv / (cv * cv)}});
}

TEST_F(Recording, ConstantsOnlyRecordAParentlessNode) {
  Dual p = Dual::constant(2.0), q = Dual::constant(3.0);
  Dual r = p * q + 1.0;
  EXPECT_EQ(r.value(), 7.0);
  ASSERT_TRUE(r.has_node());
  EXPECT_EQ(r.node()->parent_count(), 0u);
  Dual s = p;
  // Neither side has a node, yet the compound form records one too, just like the statement above.
  s += q;
  ASSERT_TRUE(s.has_node());
  EXPECT_EQ(s.node()->parent_count(), 0u);

  Tape<>::stop_recording_fwd();
  Dual off = p * q + 1.0;
  EXPECT_FALSE(off.has_node());
  EXPECT_EQ(off.value(), 7.0);
}

TEST_F(Recording, MaxInsideAStatementGivesNoSensitivityOnATie) {
  Dual x(1.0), y(1.0), z(2.0);
  // The value is 1 * 2 + min(2, 3) = 4. Here z counts once through the product, with factor max =
  // 1, and once as the smaller side of min, which gives 2. The tie and the losing side keep their
  // entries with partial 0.
  Dual r = max(x, y) * z + min(z, x * 3.0);
  expect_parents(r, {{&x, 0}, {&y, 0}, {&z, 1}, {&z, 1}, {&x, 0}});
  ASSERT_TRUE(r.backward_to_mark());
  EXPECT_EQ(sensitivity(x), 0.0);
  EXPECT_EQ(sensitivity(z), 2.0);
}

// Unlike a tie in max, the kink at zero gives slope 1 rather than 0. Negative zero compares equal
// to zero and takes the same side.
TEST_F(Recording, AbsoluteValueTakesThePositiveSideAtZero) {
  Dual m(-3.0), z(0.0), nz(-0.0);
  Dual am = abs(m), az = abs(z), anz = fabs(nz);
  EXPECT_EQ(am.value(), 3.0);
  expect_parents(am, {{&m, -1}});
  EXPECT_EQ(az.value(), 0.0);
  expect_parents(az, {{&z, 1}});
  expect_parents(anz, {{&nz, 1}});
}

TEST_F(Recording, DivisionByZeroRaisesNothing) {
  Dual x(1.0), y(0.0);
  x /= y;
  EXPECT_EQ(x.value(), INFINITY);
  Dual z(0.0);
  z /= y;
  EXPECT_TRUE(std::isnan(z.value()));
}

// Computing 0 - x instead would give +0 and lose the sign.
TEST_F(Recording, NegationKeepsTheSignOfZero) {
  Dual zero(0.0);
  Dual negated = -zero;
  EXPECT_TRUE(std::signbit(negated.value()));
}

TEST_F(Recording, LerpRecordsBothEntriesOfTheStart) {
  Dual a(2.0), b(6.0);
  // The form is a + (b - a) * t = 2 + 4 * 0.25 = 3. The start occurs twice, with 1 and -0.25, and
  // the sweep sums these to 0.75.
  Dual r = lerp(a, b, 0.25);
  EXPECT_EQ(r.value(), 3.0);
  expect_parents(r, {{&a, 1}, {&b, 0.25}, {&a, -0.25}});
  ASSERT_TRUE(r.backward_to_mark());
  EXPECT_EQ(sensitivity(a), 0.75);
  EXPECT_EQ(sensitivity(b), 0.25);

  Dual constant_start = Dual::constant(2.0);
  // A constant start loses both of its entries, which leaves b alone.
  expect_parents(lerp(constant_start, b, 0.5), {{&b, 0.5}});
  Tape<>::stop_recording_fwd();
  EXPECT_FALSE(lerp(a, b, 0.5).has_node());
}

TEST_F(Recording, TemplatesHoldCopiesOfTheirLeaves) {
  Dual x(2.0);
  auto e = x * 3.0;
  // The expression was built with x = 2 and keeps it, so r is 6. Holding a reference would give
  // 30.
  x = Dual(10.0);
  Dual r = e;
  EXPECT_EQ(r.value(), 6.0);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::ad
