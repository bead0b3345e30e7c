// Log-linear lookups on plain abscissas against the lookups on differentiable
// ones they replace: the same values and the same gradients, in and out of range.
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "math/interpolation/loglinearinterpolator.hpp"
#include "sensitivity_check.hpp"

namespace jorvane::math::testing {
namespace {
namespace JORVANE_THIS_FILE {

TEST(LogLinearPlainGrid, ValuesAndGradientsEqualTheDifferentiableGrid) {
  const std::vector<double> xs{0.0, 0.25, 1.0, 2.0, 5.0, 10.0};
  const std::vector<double> ys{1.0, 0.9987, 0.9612, 0.9240, 0.8190, 0.6640};
  // Covers knots, points between them, both ends of the grid and, at 12.5, extrapolation past the
  // last abscissa, which is why the lookups pass true.
  for (double x : {0.0, 0.1, 0.25, 0.7, 1.0, 3.3, 10.0, 12.5}) {
    SCOPED_TRACE(x);
    // The gradient compared is the one with respect to ys; x and the abscissas are turned into
    // Dual inside the callback just to suit this overload.
    const auto differentiable = tape_gradient(ys, [&](const std::vector<Dual>& y) {
      const std::vector<Dual> dxs(xs.begin(), xs.end());
      return *LogLinearInterpolator::interpolate<Dual>(Dual(x), dxs, y, true);
    });
    const auto plain = tape_gradient(ys, [&](const std::vector<Dual>& y) {
      return *LogLinearInterpolator::interpolate_on_plain_grid(x, xs, y, true);
    });
    // Exact equality, not a tolerance: a change to either lookup that alters even the last bit of
    // a value or gradient entry fails here.
    EXPECT_EQ(plain.value, differentiable.value);
    EXPECT_EQ(plain.gradient, differentiable.gradient);
    // Off the tape the lookup runs in plain numbers, to the same value.
    const std::vector<Dual> dys(ys.begin(), ys.end());
    const std::vector<Dual> dxs(xs.begin(), xs.end());
    const auto off_tape = LogLinearInterpolator::interpolate_on_plain_grid(x, xs, dys, true);
    const auto off_tape_differentiable = LogLinearInterpolator::interpolate<Dual>(Dual(x), dxs, dys, true);
    EXPECT_EQ(off_tape->value(), off_tape_differentiable->value());
    EXPECT_EQ(off_tape->value(), plain.value);
  }
}

// Factors that carry forward tangents keep them through the lookup, with
// the same gradient.
TEST(LogLinearPlainGrid, FactorsWithTangentsKeepThem) {
  const std::vector<double> xs{0.0, 1.0, 2.0, 5.0};
  const std::vector<double> ys{1.0, 0.97, 0.93, 0.81};
  // The multiplier's value is 1, so it leaves each factor's value alone and brings in tangents of
  // 0.3, -0.2 and 0.1 per unit of factor.
  const Dual tangents = Dual::constant(ad::Fwd2(ad::Fwd<double>(1.0, 0.3), ad::Fwd<double>(-0.2, 0.1)));
  for (double x : {0.5, 3.0, 6.0}) {
    SCOPED_TRACE(x);
    ad::Fwd2 plain_fwd;
    ad::Fwd2 differentiable_fwd;
    // Runs one of the two lookups under tape_gradient and hands the result's forward part back
    // through fwd, since the comparison needs it besides the value and gradient.
    const auto lookup = [&](bool plain_grid, ad::Fwd2& fwd) {
      return tape_gradient(ys, [&](const std::vector<Dual>& y) {
        std::vector<Dual> moved;
        // Multiplying inside the callback keeps the product part of the differentiated function,
        // so the gradient is still taken with respect to the original ys.
        for (const Dual& v : y) moved.push_back(Dual::from(v * tangents));
        const std::vector<Dual> dxs(xs.begin(), xs.end());
        const Dual out = plain_grid ? *LogLinearInterpolator::interpolate_on_plain_grid(x, xs, moved, true)
                                    : *LogLinearInterpolator::interpolate<Dual>(Dual(x), dxs, moved, true);
        fwd = out.fwd();
        return out;
      });
    };
    const auto plain = lookup(true, plain_fwd);
    const auto differentiable = lookup(false, differentiable_fwd);
    EXPECT_EQ(plain.gradient, differentiable.gradient);
    // Guards against an empty pass, as the comparisons below would also hold if both lookups
    // dropped the tangents. Scaling every factor by one multiplier scales a log-linear result by
    // it too, so at x = 0.5 this is about 0.3 * sqrt(0.97), or 0.295.
    EXPECT_NE(plain_fwd.value.derivative, 0.0);
    EXPECT_EQ(plain_fwd.value.value, differentiable_fwd.value.value);
    EXPECT_EQ(plain_fwd.value.derivative, differentiable_fwd.value.derivative);
    EXPECT_EQ(plain_fwd.derivative.value, differentiable_fwd.derivative.value);
    EXPECT_EQ(plain_fwd.derivative.derivative, differentiable_fwd.derivative.derivative);
  }
}

TEST(LogLinearPlainGrid, RefusesWhatTheDifferentiableGridRefuses) {
  const std::vector<double> xs{0.0, 1.0, 2.0};
  const std::vector<Dual> ys{Dual(1.0), Dual(0.97), Dual(0.94)};
  const std::vector<Dual> dxs(xs.begin(), xs.end());
  // The spans own nothing: they view the vectors above, which have to outlive the cases. Spans
  // also let a case shorten one input without copying it.
  struct Case {
    double x;
    std::span<const double> xs;
    std::span<const Dual> dxs;
    std::span<const Dual> ys;
  };
  const Case cases[] = {
      {2.5, xs, dxs, ys},                                                  // outside, no extrapolation
      {0.5, std::span(xs).first(1), std::span(dxs).first(1), std::span(ys).first(1)},  // one pillar
      {0.5, xs, dxs, std::span(ys).first(2)},                              // lengths differ
      {0.5, {}, {}, {}},                                                   // nothing
  };
  for (const Case& c : cases) {
    // Extrapolation is off in both calls, so 2.5, past the last abscissa 2.0, is refused even
    // though its inputs are otherwise well formed.
    const auto plain = LogLinearInterpolator::interpolate_on_plain_grid(c.x, c.xs, c.ys, false);
    const auto differentiable = LogLinearInterpolator::interpolate<Dual>(Dual(c.x), c.dxs, c.ys, false);
    // Both results must be failures before error() is read below; the messages then have to match,
    // so a caller sees the same text from either lookup.
    ASSERT_FALSE(plain);
    ASSERT_FALSE(differentiable);
    EXPECT_EQ(plain.error().message(), differentiable.error().message());
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::math::testing
