// The exact FX steps: in plain numbers the values of the taped ones, bit for
// bit (the plain layout reads the first, the taped the second); loadings
// that make up each factor's variance over a step; and a factor that moves
// as another has no loading of its own.
#include "models/lgm/lgmfxstep.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ad/dual.hpp"
#include "models/lgm/lgm_testing.hpp"

namespace jorvane::models::lgm {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;
using testing::QuadraticCurve;

// The domestic factor and one foreign factor per FX factor, each FX factor
// drifting on a curve of its own; constants, off the tape.
struct World {
  std::vector<std::unique_ptr<QuadraticCurve<Dual>>> curves;
  std::vector<LgmRateModel<Dual>> models;
  std::vector<const LgmRateModel<Dual>*> factors;
  std::vector<FxStepModels> fx;
  math::Matrix correlation;

  const LgmRateModel<Dual>& add(double r0, double lambda, double sigma) {
    curves.push_back(std::make_unique<QuadraticCurve<Dual>>(Dual::constant(r0), Dual::constant(0.001)));
    // A sigma that steps inside the grid's steps, which cuts their quadrature.
    models.push_back(*LgmRateModel<Dual>::new_piecewise(
        Dual::constant(lambda), {{0.0, Dual::constant(sigma)}, {1.3, Dual::constant(1.2 * sigma)}}, *curves.back()));
    return models.back();
  }

  // `fx_rho` the FX factors' correlation with the domestic factor, `source_rho`
  // with their source's, `among` among themselves.
  World(std::size_t f, double fx_rho, double source_rho, double among) {
    models.reserve(2 * f + 1);
    add(0.02, 0.01, 0.008);
    for (std::size_t m = 0; m < f; ++m) add(0.023 + 0.002 * m, 0.015 + 0.01 * m, 0.009 + 0.001 * m);
    for (std::size_t m = 0; m < f; ++m) add(0.025 + 0.001 * m, 0.015 + 0.01 * m, 0.009 + 0.001 * m);
    const std::size_t r = f + 1;
    for (std::size_t i = 0; i < r; ++i) factors.push_back(&models[i]);
    for (std::size_t m = 0; m < f; ++m) {
      fx.push_back({&models[0], &models[1 + m], 1 + m, &models[r + m], Dual::constant(0.08 + 0.03 * m)});
    }
    correlation.assign(r + f, std::vector<double>(r + f, 0.0));
    for (std::size_t i = 0; i < r + f; ++i) correlation[i][i] = 1.0;
    for (std::size_t m = 0; m < f; ++m) {
      correlation[0][r + m] = correlation[r + m][0] = fx_rho;
      correlation[1 + m][r + m] = correlation[r + m][1 + m] = source_rho;
      for (std::size_t n = 0; n < m; ++n) correlation[r + m][r + n] = correlation[r + n][r + m] = among;
    }
  }
};

// A grid with a step of no length, steps that a sigma's step cuts, a day and
// a long step.
const std::vector<double> kTimes = {0.0, 0.0, 0.5, 1.0, 1.0 + 1.0 / 365.0, 2.5, 7.0, 30.0};

TEST(LgmFxStep, PlainStepsAreTheValuesOfTheTapedOnesBitForBit) {
  const struct {
    std::size_t f;
    double fx_rho, source_rho, among;
  } cases[] = {{1, 0.0, 0.0, 0.0}, {1, 0.3, -0.25, 0.0}, {2, 0.3, 0.0, 0.4}, {3, 0.3, -0.2, 0.35}, {3, -0.5, 0.1, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.f << " FX factors, rho " << c.fx_rho << ", " << c.source_rho << ", "
                                      << c.among);
    const World w(c.f, c.fx_rho, c.source_rho, c.among);
    const auto taped = fx_steps<Dual>(kTimes, w.factors, w.fx, w.correlation);
    const auto plain = fx_steps<double>(kTimes, w.factors, w.fx, w.correlation);
    ASSERT_EQ(taped.size(), c.f);
    ASSERT_EQ(plain.size(), c.f);
    const auto same = [](const std::vector<Dual>& a, const std::vector<double>& b) {
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].value(), b[i]) << i;
    };
    for (std::size_t m = 0; m < c.f; ++m) {
      EXPECT_EQ(plain[m].width, taped[m].width);
      same(taped[m].drift, plain[m].drift);
      same(taped[m].mean, plain[m].mean);
      same(taped[m].loadings, plain[m].loadings);
    }
  }
}

// The move's variance is -2 mean: its loadings on the step's normals make it
// up, and none is above a factor's own.
TEST(LgmFxStep, LoadingsMakeUpEachFactorsVarianceOverAStep) {
  const World w(3, 0.3, -0.2, 0.35);
  const auto steps = fx_steps<double>(kTimes, w.factors, w.fx, w.correlation);
  for (std::size_t m = 0; m < steps.size(); ++m) {
    const FxStepsOf<double>& s = steps[m];
    ASSERT_EQ(s.width, 7u);
    for (std::size_t k = 0; k + 1 < kTimes.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << "FX factor " << m << ", step " << k);
      const double variance = -2.0 * s.mean[k];
      double sum = 0.0;
      for (std::size_t j = 0; j < s.width; ++j) {
        const double l = s.loadings[k * s.width + j];
        sum += l * l;
        if (j > 4 + m) {
          EXPECT_EQ(l, 0.0) << j;
        }
      }
      if (k == 0) {
        EXPECT_EQ(variance, 0.0);  // no length
        EXPECT_EQ(sum, 0.0);
        continue;
      }
      EXPECT_GT(variance, 0.0);
      EXPECT_NEAR(sum, variance, 1e-13 * variance);
    }
  }
}

// Two FX factors on the same models and normals: what the first leaves of
// the second's variance is rounding, so the second loads on the first's
// normal alone, and not on its own.
TEST(LgmFxStep, AFactorThatMovesAsAnotherHasNoLoadingOfItsOwn) {
  for (const double fx_vol : {0.05, 0.08, 0.1, 0.13, 0.2, 0.31}) {
    for (const double rho : {-0.4, 0.0, 0.3}) {
      SCOPED_TRACE(::testing::Message() << "FX vol " << fx_vol << ", rho " << rho);
      World w(1, rho, -0.2, 0.0);
      w.fx[0].fx_vol = Dual::constant(fx_vol);
      w.fx.push_back(w.fx[0]);
      // Domestic, source, then the two FX factors, the second's row the first's.
      w.correlation = {{1.0, 0.0, rho, rho}, {0.0, 1.0, -0.2, -0.2}, {rho, -0.2, 1.0, 1.0}, {rho, -0.2, 1.0, 1.0}};
      const auto plain = fx_steps<double>(kTimes, w.factors, w.fx, w.correlation);
      const auto taped = fx_steps<Dual>(kTimes, w.factors, w.fx, w.correlation);
      ASSERT_EQ(plain.size(), 2u);
      const std::size_t width = plain[1].width;
      for (std::size_t k = 1; k + 1 < kTimes.size(); ++k) {
        SCOPED_TRACE(k);
        const double* first = &plain[0].loadings[k * width];
        const double* second = &plain[1].loadings[k * width];
        EXPECT_GT(first[2], 0.0);
        EXPECT_EQ(second[3], 0.0);
        EXPECT_EQ(taped[1].loadings[k * width + 3].value(), 0.0);
        for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(second[j], first[j], 1e-12 * std::fabs(first[j])) << j;
      }
    }
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::models::lgm
