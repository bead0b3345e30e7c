// The one road from a pricing context to LGM rate models: the checks every
// model passes whichever run asks for it, models that could only simulate
// overflowing paths refused before the first, and the refusals the script
// road words itself.
#include "models/lgm/contextratemodels.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/marketdatahandling/simulationrequest.hpp"
#include "core/pricing/pricingcontext.hpp"
#include "testing/markets.hpp"

namespace jorvane::models::lgm {
namespace {
namespace JORVANE_THIS_FILE {

using core::PricingModelConfiguration;
using indices::MarketIndex;
using jorvane::testing::initialised_market;
using jorvane::testing::kEstr;
using jorvane::testing::kSofr;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ModelConfiguration::Lgm fixed_lgm(double lambda, double sigma) {
  return {lambda, ParameterSource<GaussianRateModelParameters>::fixed({sigma})};
}

ModelConfiguration lgm_model(double lambda, double sigma) { return {fixed_lgm(lambda, sigma)}; }

rates::DiscountTermStructure<double> sofr_on_axis() {
  return *initialised_market().elements().discount_curve(kSofr)->to_f64_term_structure(time::DayCounter::Actual365);
}

TEST(ContextRateModels, OneSetOfChecksForLambdaSigmaAndFxVolatility) {
  struct Case {
    const char* what;
    double lambda;
    double sigma;
    std::optional<RateModelFault> fault;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"lambda NaN", kNaN, 0.01, RateModelFault::MeanReversion,
       "LGM mean reversion lambda of SOFR must be finite and non-negative, got NaN"},
      {"lambda inf", kInf, 0.01, RateModelFault::MeanReversion,
       "LGM mean reversion lambda of SOFR must be finite and non-negative, got inf"},
      {"lambda -inf", -kInf, 0.01, RateModelFault::MeanReversion,
       "LGM mean reversion lambda of SOFR must be finite and non-negative, got -inf"},
      {"lambda -0.5", -0.5, 0.01, RateModelFault::MeanReversion,
       "LGM mean reversion lambda of SOFR must be finite and non-negative, got -0.5"},
      {"lambda and sigma NaN: lambda first", kNaN, kNaN, RateModelFault::MeanReversion,
       "LGM mean reversion lambda of SOFR must be finite and non-negative, got NaN"},
      {"sigma NaN", 0.03, kNaN, RateModelFault::Invalid,
       "Gaussian short-rate sigma must be finite and non-negative, got NaN"},
      {"sigma negative", 0.03, -0.01, RateModelFault::Invalid,
       "Gaussian short-rate sigma must be finite and non-negative, got -0.01"},
      {"sigma 1e300", 0.03, 1e300, RateModelFault::Invalid,
       "Gaussian short-rate sigma 1e300 is too large: its variance would not be finite"},
      // Finite and non-negative: what they cannot simulate is refused with the horizon (below).
      {"lambda 1e300", 1e300, 0.01, std::nullopt, ""},
      {"sigma 1e10", 0.03, 1e10, std::nullopt, ""},
      {"lambda -0", -0.0, 0.01, std::nullopt, ""},
      {"sigma -0", 0.03, -0.0, std::nullopt, ""},
  };
  const auto curve = sofr_on_axis();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto params =
        resolve_rate_model(initialised_market(), kSofr, fixed_lgm(c.lambda, c.sigma), curve, SigmaSensitivities::Kept);
    if (!c.fault) {
      ASSERT_TRUE(params) << params.error().error.to_string();
      EXPECT_EQ(params->sigma_schedule, (std::vector<std::pair<double, double>>{{0.0, c.sigma}}));
      EXPECT_EQ(params->lambda, c.lambda);
      continue;
    }
    ASSERT_FALSE(params);
    EXPECT_EQ(params.error().fault, *c.fault);
    EXPECT_EQ(params.error().index, kSofr);
    EXPECT_EQ(params.error().error.kind(), utils::ErrorKind::InvalidValue);
    EXPECT_EQ(params.error().error.message(), c.message);
  }

  const struct {
    double vol;
    const char* message;
  } fx[] = {{kNaN, "FX volatility of EUR must be finite and non-negative, got NaN"},
            {kInf, "FX volatility of EUR must be finite and non-negative, got inf"},
            {-0.1, "FX volatility of EUR must be finite and non-negative, got -0.1"},
            {1e200, "FX volatility of EUR 1e200 is too large: its variance would not be finite"},
            {0.0, nullptr},
            {-0.0, nullptr},
            {0.15, nullptr}};
  for (const auto& c : fx) {
    const auto checked = check_fx_volatility(currencies::Currency::EUR, c.vol);
    if (c.message == nullptr) {
      EXPECT_TRUE(checked) << c.vol;
    } else {
      ASSERT_FALSE(checked) << c.vol;
      EXPECT_EQ(checked.error().message(), c.message);
    }
  }
}

// A mean reversion or a sigma that passes the checks but under which the
// run's zero bonds could only overflow (or underflow to a wrong price) is
// refused before the first path, naming the model's parameters; the same
// model on a horizon it can represent simulates.
TEST(ContextRateModels, WhatCannotStayFiniteOverTheRunIsRefusedBeforeAnyPath) {
  const auto after = [](int years) {
    return initialised_market().evaluation_date() + time::Period{years, time::TimeUnit::Years};
  };
  struct Case {
    const char* what;
    double lambda;
    double sigma;
    std::vector<time::Date> dates;
    time::Date maturity;
    const char* message;  // null: the path is drawn
  };
  const Case cases[] = {
      {"sigma 1e10", 0.03, 1e10, {after(5)}, after(10),
       "LGM model of SOFR (lambda 0.03, sigma up to 10000000000.0): the variance of its zero bond to 2034-03-15 at "
       "2029-03-15 is not finite"},
      {"lambda 1e300", 1e300, 0.01, {after(5)}, after(10),
       "LGM model of SOFR (lambda 1e300, sigma up to 0.01): H at 2034-03-15 is not finite"},
      // Without mean reversion the log-variance grows with the cube of the
      // horizon: a third of the way to 1,000 years it is about 14,800.
      {"no mean reversion to 1000 years", 0.0, 0.01, {after(5), after(333)}, after(1000),
       "LGM model of SOFR (lambda 0.0, sigma up to 0.01): the variance of its zero bond to 3024-03-15 at 2357-03-15 "
       "is not finite"},
      {"no mean reversion, seen early only", 0.0, 0.01, {after(5)}, after(1000), nullptr},
      {"mean reversion to 1000 years", 0.03, 0.01, {after(5), after(333)}, after(1000), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<PricingModelConfiguration> models = {{kSofr, lgm_model(c.lambda, c.sigma)}};
    auto market = context_market_model(initialised_market(), models, currencies::Currency::USD, kSofr);
    ASSERT_TRUE(market) << market.error().error.to_string();
    market->model().set_evaluation_dates(c.dates);
    core::marketdatahandling::SimulationRequest request;
    request.discount = core::marketdatahandling::DiscountRequest{kSofr, c.maturity};
    market->model().set_requests({request});
    const auto path = market->model().generate_path(0);
    if (c.message == nullptr) {
      ASSERT_TRUE(path) << path.error().to_string();
      for (const auto& answers : *path) EXPECT_TRUE(std::isfinite(answers.front().discount->value()));
      continue;
    }
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().kind(), utils::ErrorKind::InvalidValue);
    EXPECT_EQ(path.error().message().rfind(c.message, 0), 0u) << path.error().message();
  }
}

// The faults the script road words itself, each naming its index, and the
// Lgm form of the other models.
TEST(ContextRateModels, FaultsOfTheContextsModels) {
  const ModelConfiguration brownian{
      ModelConfiguration::BrownianMotion{ParameterSource<LognormalModelParameters>::fixed({0.2}), std::nullopt}};
  const ModelConfiguration hull_white{
      ModelConfiguration::HullWhite{0.05, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}};
  const ModelConfiguration reverting{
      ModelConfiguration::HullWhite{-0.01, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}};
  const MarketIndex tonar = MarketIndex::Kind::TONAR;
  struct Case {
    const char* what;
    std::vector<PricingModelConfiguration> models;
    RateModelFault fault;
    MarketIndex index;
  };
  const std::vector<Case> cases = {
      // Every curve is looked up before any model is built.
      {"no curve", {{kEstr, brownian}, {kSofr, lgm_model(0.03, 0.01)}, {tonar, lgm_model(0.03, 0.01)}},
       RateModelFault::NoCurve, tonar},
      {"not a rate model", {{kEstr, brownian}, {kSofr, lgm_model(0.03, 0.01)}}, RateModelFault::NotARateModel, kEstr},
      {"Hull-White alpha as lambda", {{kSofr, reverting}}, RateModelFault::MeanReversion, kSofr},
      {"sigma", {{kEstr, lgm_model(0.03, -1.0)}, {kSofr, lgm_model(kNaN, 0.01)}}, RateModelFault::Invalid, kEstr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto market = context_market_model(initialised_market(), c.models, currencies::Currency::USD, kSofr);
    ASSERT_FALSE(market);
    EXPECT_EQ(market.error().fault, c.fault);
    EXPECT_EQ(market.error().index, c.index);
  }

  EXPECT_FALSE(lgm_form(brownian));
  const auto lgm = lgm_form(hull_white);
  ASSERT_TRUE(lgm);
  EXPECT_EQ(lgm->lambda, 0.05);
  EXPECT_EQ(lgm->parameter_source, ParameterSource<GaussianRateModelParameters>::fixed({0.01}));
}

// The run's own models replace the context's for the same index, and the
// list comes in the byte order of the index texts.
TEST(ContextRateModels, TheRunsOwnModelsComeLastInIndexOrder) {
  const std::vector<PricingModelConfiguration> own = {{kSofr, lgm_model(0.01, 0.02)},
                                                      {kEstr, lgm_model(0.02, 0.01)},
                                                      {kSofr, lgm_model(0.03, 0.01)}};
  const auto models = context_rate_models(initialised_market(), own);
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].market_index, kEstr);
  EXPECT_EQ(models[1].market_index, kSofr);
  EXPECT_EQ(models[1].model, lgm_model(0.03, 0.01));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::models::lgm
