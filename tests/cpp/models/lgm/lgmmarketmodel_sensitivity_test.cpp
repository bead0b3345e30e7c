#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ad/dual.hpp"
#include "ad/tape.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "models/lgm/lgmmarketmodel_testing.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::core::marketdatahandling::FxRequest;
using jorvane::core::marketdatahandling::SimulationRequest;
using jorvane::currencies::Currency;
using jorvane::indices::MarketIndex;
using jorvane::models::lgm::LgmFxModel;
using jorvane::models::lgm::LgmMarketModel;
using jorvane::models::lgm::LgmRateModel;
using jorvane::models::lgm::testing::market_model_date;
using jorvane::models::lgm::testing::market_model_discount;
using jorvane::models::lgm::testing::market_model_usd;
using jorvane::models::lgm::testing::MarketModelCurve;
using jorvane::rates::DiscountTermStructure;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using Kind = MarketIndex::Kind;
using SensitivityTape = jorvane::ad::Tape<jorvane::ad::Fwd2>;

// Inputs: four USD and four EUR pillar discount factors, the FX spot and
// the FX vol.
const std::vector<double> kSensitivityInputs{0.95, 0.88, 0.75, 0.55, 0.97, 0.92, 0.83, 0.68, 1.1, 0.12};
const std::vector<double> kPillarYears{2.0, 5.0, 10.0, 20.0};

DiscountTermStructure<Dual> sensitivity_curve(const std::vector<Dual>& inputs, std::size_t first) {
  std::vector<Date> dates{market_model_date(0.0)};
  std::vector<Dual> dfs{Dual::constant(1.0)};
  for (std::size_t i = 0; i < kPillarYears.size(); ++i) {
    dates.push_back(market_model_date(kPillarYears[i]));
    dfs.push_back(inputs[first + i]);
  }
  return *DiscountTermStructure<Dual>::create(dates, dfs, DayCounter::Actual365,
                                              jorvane::math::Interpolator::LogLinear, true);
}

// The mean over a few paths of a deflated domestic bond plus a converted,
// deflated foreign bond at 4Y, in the inputs' number type.
Dual mean_deflated_value(const std::vector<Dual>& inputs) {
  const auto usd = sensitivity_curve(inputs, 0);
  const auto eur = sensitivity_curve(inputs, 4);
  LgmMarketModel model = market_model_usd();
  const auto rate = [](const DiscountTermStructure<Dual>& curve) {
    return *LgmRateModel<Dual>::new_piecewise(Dual::constant(0.03), {{0.0, Dual::constant(0.01)}}, curve);
  };
  model.add_curve_model(Kind::SOFR, rate(usd));
  model.add_curve_model(Kind::ESTR, rate(eur));
  EXPECT_TRUE(model.add_fx_model(Currency::EUR, LgmFxModel<Dual>(*model.rate_model(Kind::SOFR),
                                                                 *model.rate_model(Kind::ESTR), inputs[9], inputs[8],
                                                                 Dual::constant(0.4))));
  std::vector<Date> dates;
  for (int q = 1; q <= 16; ++q) dates.push_back(market_model_date(0.25 * q));
  model.set_evaluation_dates(dates);
  SimulationRequest foreign = market_model_discount(Kind::ESTR, market_model_date(12.0));
  foreign.fx = FxRequest{std::nullopt, Currency::EUR, std::nullopt};
  model.set_requests({market_model_discount(Kind::SOFR, market_model_date(7.0)), foreign});
  constexpr std::size_t kPaths = 64;
  Dual sum = Dual::constant(0.0);
  for (std::size_t p = 0; p < kPaths; ++p) {
    const auto path = model.generate_path(p);
    EXPECT_TRUE(path);
    const auto& last = path->back();
    sum += *last[0].discount / *last[0].numeraire + *last[1].fx * *last[1].discount / *last[1].numeraire;
  }
  return Dual(sum / static_cast<double>(kPaths));
}

TEST(LgmMarketModelSensitivity, TapeMatchesBumpAndRevalueOnTheSameDraws) {
  SensitivityTape::rewind_to_init_fwd();
  SensitivityTape::start_recording_fwd();
  std::vector<Dual> leaves(kSensitivityInputs.begin(), kSensitivityInputs.end());
  const Dual value = mean_deflated_value(leaves);
  ASSERT_TRUE(value.backward_to_mark());
  std::vector<double> tape(leaves.size(), 0.0);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    if (auto a = leaves[i].adjoint()) tape[i] = jorvane::ad::plain_value(*a);
  }
  SensitivityTape::stop_recording_fwd();
  SensitivityTape::rewind_to_init_fwd();

  const auto revalue = [](std::size_t i, double shift) {
    std::vector<Dual> inputs;
    for (std::size_t j = 0; j < kSensitivityInputs.size(); ++j) {
      inputs.push_back(Dual::constant(kSensitivityInputs[j] + (i == j ? shift : 0.0)));
    }
    return mean_deflated_value(inputs).value();
  };
  EXPECT_EQ(value.value(), revalue(0, 0.0));
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const double h = 1e-5 * kSensitivityInputs[i];
    const double bumped = (revalue(i, h) - revalue(i, -h)) / (2.0 * h);
    EXPECT_NEAR(tape[i], bumped, 1e-6 * std::fabs(bumped) + 1e-9) << "input " << i;
  }
  // The deflated values keep only the time-0 bonds P_d(0, 7Y) and
  // X P_f(0, 12Y): those pillars and the spot carry the sensitivity.
  for (const std::size_t i : {1u, 2u, 6u, 7u, 8u}) EXPECT_GT(std::fabs(tape[i]), 0.1) << i;
}

// Mean reversion of 50% to 30 years: the state's variance is 1e9, its
// derivative to lambda 6e10, and still every sensitivity of deflated bonds
// through the numeraire of each year is finite and the bumps' own. Inputs:
// lambda, sigma and five pillar discount factors to 40 years.
Dual long_horizon_value(const std::vector<Dual>& inputs) {
  std::vector<Date> dates{market_model_date(0.0)};
  std::vector<Dual> dfs{Dual::constant(1.0)};
  const double pillars[] = {5.0, 10.0, 20.0, 30.0, 40.0};
  for (std::size_t i = 0; i < 5; ++i) {
    dates.push_back(market_model_date(pillars[i]));
    dfs.push_back(inputs[2 + i]);
  }
  const auto curve = *DiscountTermStructure<Dual>::create(dates, dfs, DayCounter::Actual365,
                                                          jorvane::math::Interpolator::LogLinear, true);
  LgmMarketModel model = market_model_usd();
  model.add_curve_model(Kind::SOFR, *LgmRateModel<Dual>::new_piecewise(inputs[0], {{0.0, inputs[1]}}, curve));
  std::vector<Date> annual;
  for (int y = 1; y <= 30; ++y) annual.push_back(market_model_date(y));
  model.set_evaluation_dates(annual);
  model.set_requests({market_model_discount(Kind::SOFR, market_model_date(40.0))});
  Dual sum = Dual::constant(0.0);
  for (std::size_t p = 0; p < 16; ++p) {
    const auto path = model.generate_path(p);
    EXPECT_TRUE(path) << path.error().to_string();
    for (const auto& answers : *path) sum += *answers[0].discount / *answers[0].numeraire;
  }
  return Dual(sum / 16.0);
}

TEST(LgmMarketModelSensitivity, LongHorizonsAndLargeMeanReversionKeepFiniteSensitivities) {
  const std::vector<double> base{0.5, 0.01, 0.88, 0.76, 0.55, 0.40, 0.29};
  SensitivityTape::rewind_to_init_fwd();
  SensitivityTape::start_recording_fwd();
  std::vector<Dual> leaves(base.begin(), base.end());
  const Dual value = long_horizon_value(leaves);
  ASSERT_TRUE(value.backward_to_mark());
  std::vector<double> tape(leaves.size(), 0.0);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    if (auto a = leaves[i].adjoint()) tape[i] = jorvane::ad::plain_value(*a);
  }
  SensitivityTape::stop_recording_fwd();
  SensitivityTape::rewind_to_init_fwd();
  const auto revalue = [&](std::size_t i, double shift) {
    std::vector<Dual> inputs;
    for (std::size_t j = 0; j < base.size(); ++j) inputs.push_back(Dual::constant(base[j] + (i == j ? shift : 0.0)));
    return long_horizon_value(inputs).value();
  };
  for (std::size_t i = 0; i < base.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(std::isfinite(tape[i]));
    // Fourth order: lambda and sigma move a sum near 9 by 1e-3 or less.
    const double h = 1e-3 * base[i];
    const double bumped = (8.0 * (revalue(i, h) - revalue(i, -h)) - (revalue(i, 2.0 * h) - revalue(i, -2.0 * h))) /
                          (12.0 * h);
    EXPECT_NEAR(tape[i], bumped, 1e-6 * std::fabs(bumped) + 1e-9);
  }
  // Each deflated bond is P(0, 40Y) times a martingale of mean one: only
  // the last pillar moves the sum, by about the number of dates; lambda and
  // sigma move the noise.
  EXPECT_NEAR(tape[6], 30.0, 1.0);
  for (std::size_t i = 2; i < 6; ++i) EXPECT_LT(std::fabs(tape[i]), 1e-12) << i;
  EXPECT_GT(std::fabs(tape[0]) + std::fabs(tape[1]), 1e-6);
}

// The model's quantities on the time grid are kept with a layout built off
// the tape as constants; a path recorded later must work out its own, or
// lambda and sigma lose their sensitivities through the numeraire and bonds.
TEST(LgmMarketModelSensitivity, LayoutBuiltOffTheTapeKeepsTheModelSensitivities) {
  const MarketModelCurve curve(Dual::constant(0.03), Dual::constant(0.0005));
  const auto resume = [] {
    jorvane::ad::TapeHolder<jorvane::ad::Fwd2>::with_tape([](SensitivityTape& t) { t.resume_recording(); });
  };
  // The deflated 7Y bond on path 3 at each quarter to 4Y, and its
  // adjoints to lambda and sigma; then the same path drawn off the tape.
  struct Run {
    std::vector<double> values;
    double lambda = 0.0;
    double sigma = 0.0;
    std::vector<double> untaped;
  };
  const auto run = [&](bool layout_on_tape) {
    SensitivityTape::rewind_to_init_fwd();
    SensitivityTape::start_recording_fwd();
    const Dual lambda(0.03);
    const Dual sigma(0.012);
    if (!layout_on_tape) SensitivityTape::stop_recording_fwd();
    LgmMarketModel model = market_model_usd();
    model.add_curve_model(Kind::SOFR, *LgmRateModel<Dual>::new_piecewise(lambda, {{0.0, sigma}}, curve));
    std::vector<Date> dates;
    for (int q = 1; q <= 16; ++q) dates.push_back(market_model_date(0.25 * q));
    model.set_evaluation_dates(dates);
    model.set_requests({market_model_discount(Kind::SOFR, market_model_date(7.0))});
    if (!layout_on_tape) resume();
    Run r;
    const auto path = model.generate_path(3);
    EXPECT_TRUE(path);
    Dual sum = Dual::constant(0.0);
    for (const auto& answers : *path) {
      const Dual deflated(*answers[0].discount / *answers[0].numeraire);
      r.values.push_back(deflated.value());
      sum += deflated;
    }
    EXPECT_TRUE(sum.backward_to_mark());
    r.lambda = jorvane::ad::plain_value(lambda.adjoint().value_or(jorvane::ad::Fwd2(0.0)));
    r.sigma = jorvane::ad::plain_value(sigma.adjoint().value_or(jorvane::ad::Fwd2(0.0)));
    SensitivityTape::stop_recording_fwd();
    const auto again = model.generate_path(3);
    EXPECT_TRUE(again);
    for (const auto& answers : *again) {
      r.untaped.push_back(answers[0].discount->value() / answers[0].numeraire->value());
    }
    SensitivityTape::rewind_to_init_fwd();
    return r;
  };
  const Run on = run(true);
  const Run off = run(false);
  EXPECT_EQ(off.values, on.values);
  EXPECT_EQ(off.untaped, on.values);
  EXPECT_EQ(on.untaped, on.values);
  EXPECT_GT(std::fabs(on.sigma), 1e-3);
  EXPECT_GT(std::fabs(on.lambda), 1e-5);
  EXPECT_NEAR(off.sigma, on.sigma, 1e-12 * std::fabs(on.sigma));
  EXPECT_NEAR(off.lambda, on.lambda, 1e-12 * std::fabs(on.lambda));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
