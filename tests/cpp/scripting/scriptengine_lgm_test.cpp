// The script engine over the LGM market model: zero bonds and caplets
// against the curve and the Hull-White closed form, expected cashflows, and
// curve-pillar sensitivities against bump-and-revalue on the same paths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ad/tape.hpp"
#include "models/hullwhite/hullwhite.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "scripting/scriptengine.hpp"
#include "testing/statistics.hpp"

namespace jorvane::scripting {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;
using jorvane::testing::statistical_bound;
using jorvane::testing::statistical_size;
using indices::MarketIndex;
using models::lgm::LgmMarketModel;
using models::lgm::LgmRateModel;
using rates::DiscountTermStructure;
using time::Date;
using time::DayCounter;
using Tape = ad::Tape<ad::Fwd2>;

const Date lgm_reference(2025, 1, 2);
const std::vector<double> lgm_pillar_years{1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 40.0};

Date lgm_date(double years) { return lgm_reference + static_cast<std::int64_t>(std::llround(365.0 * years)); }
double lgm_years(Date d) { return static_cast<double>(d - lgm_reference) / 365.0; }

// A gently upward-sloping curve, one discount factor per pillar.
std::vector<double> lgm_pillar_dfs() {
  std::vector<double> dfs;
  for (double t : lgm_pillar_years) dfs.push_back(std::exp(-(0.025 + 0.0004 * t) * t));
  return dfs;
}

template <class S>
DiscountTermStructure<S> lgm_curve(const std::vector<S>& dfs) {
  std::vector<Date> dates{lgm_reference};
  std::vector<S> values{S(1.0)};
  if constexpr (std::is_same_v<S, Dual>) values[0] = Dual::constant(1.0);
  for (std::size_t i = 0; i < lgm_pillar_years.size(); ++i) {
    dates.push_back(lgm_date(lgm_pillar_years[i]));
    values.push_back(dfs[i]);
  }
  return *DiscountTermStructure<S>::create(dates, values, DayCounter::Actual365, math::Interpolator::LogLinear, true);
}

struct LgmSetup {
  DiscountTermStructure<Dual> curve;
  LgmMarketModel model;
};

// The curve must outlive the model, so both live in one heap object.
std::unique_ptr<LgmSetup> lgm_setup(const std::vector<Dual>& dfs, double sigma, std::size_t paths) {
  auto setup = std::make_unique<LgmSetup>(LgmSetup{
      lgm_curve(dfs), LgmMarketModel(currencies::Currency::USD, MarketIndex(MarketIndex::Kind::SOFR), lgm_reference,
                                     DayCounter::Actual365)});
  setup->model.add_curve_model(MarketIndex(MarketIndex::Kind::SOFR),
                               *LgmRateModel<Dual>::new_piecewise(Dual::constant(0.03),
                                                                  {{0.0, Dual::constant(sigma)}}, setup->curve));
  setup->model.set_n_paths(paths);
  return setup;
}

std::vector<Dual> constant_dfs(const std::vector<double>& dfs) {
  std::vector<Dual> out;
  for (double d : dfs) out.push_back(Dual::constant(d));
  return out;
}

ScriptEngine lgm_engine(const std::vector<std::pair<std::string, Date>>& codes) {
  std::vector<CodedEvent> coded;
  for (const auto& [code, date] : codes) coded.push_back({code, date});
  auto stream = EventStream::try_from(coded);
  EXPECT_TRUE(stream) << stream.error().to_string();
  auto engine = ScriptEngine::create(std::move(*stream), lgm_reference, currencies::Currency::USD,
                                     MarketIndex(MarketIndex::Kind::SOFR));
  if (!engine) utils::abandon(engine.error().to_string());
  return std::move(*engine);
}

std::size_t lgm_tape_length() {
  return ad::TapeHolder<ad::Fwd2>::with_tape([](const Tape& t) { return t.len(); });
}

double lgm_df(double years) { return *lgm_curve(lgm_pillar_dfs()).discount_factor(lgm_date(years)); }

// Mean and standard error of x from the means of x and of its square y.
std::pair<double, double> mean_and_error(const ScriptMeans& means, std::size_t paths) {
  const double m = means.at("x"), v = means.at("y") - m * m;
  return {m, std::sqrt(std::max(v, 0.0) / static_cast<double>(paths))};
}

TEST(ScriptEngineLgm, ZeroBondsWithoutResultVariableWithinThreeStandardErrors) {
  const std::size_t paths = statistical_size(20000, 1024);
  struct Case {
    double event_years;
    std::optional<double> bond_years;  // x pays Df(bond) instead of 1
  };
  const Case cases[] = {{1.0, {}}, {10.0, {}}, {30.0, {}}, {5.0, 12.0}, {10.0, 30.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.event_years << "Y, bond " << c.bond_years.value_or(0.0));
    const std::string amount = c.bond_years ? "Df(\"" + lgm_date(*c.bond_years).to_string() + "\")" : "1";
    const ScriptEngine engine = lgm_engine({{"x = 0; x pays " + amount + "; y = x * x;", lgm_date(c.event_years)}});
    auto setup = lgm_setup(constant_dfs(lgm_pillar_dfs()), 0.01, paths);
    const auto means = engine.evaluate(setup->model, std::nullopt);
    ASSERT_TRUE(means) << means.error().to_string();
    const auto [mean, se] = mean_and_error(*means, paths);
    const double expected = lgm_df(c.bond_years.value_or(c.event_years));
    // A bond paid on the last date is exact on every path: then only the
    // sum of the paths' shares rounds.
    EXPECT_NEAR(mean, expected, statistical_bound(3.0 * se) + 1e-12 * expected);
  }
}

TEST(ScriptEngineLgm, FixedPaymentWithResultVariableIsTheDiscountFactor) {
  const Date t = lgm_date(10.0);
  const ScriptEngine engine = lgm_engine({{"x = 0;", lgm_reference}, {"x pays 100;", t}});
  for (const double sigma : {0.002, 0.01, 0.03}) {
    for (const std::size_t paths : {16u, 1000u}) {
      SCOPED_TRACE(::testing::Message() << "sigma " << sigma << ", " << paths << " paths");
      auto setup = lgm_setup(constant_dfs(lgm_pillar_dfs()), sigma, paths);
      const auto means = engine.evaluate(setup->model, "x");
      ASSERT_TRUE(means) << means.error().to_string();
      EXPECT_NEAR(means->at("x"), 100.0 * lgm_df(10.0), 1e-12 * 100.0 * lgm_df(10.0));
    }
  }
}

// A caplet on the simple rate over [T1, T2], paid at T1 as the zero-bond put
// it is: (1 + tau K) max(1 / (1 + tau K) - P(T1, T2), 0).
struct CapletTerms {
  double t1, t2, strike;
  [[nodiscard]] double tau() const { return lgm_years(lgm_date(t2)) - lgm_years(lgm_date(t1)); }
  [[nodiscard]] double scale() const { return 1.0 + tau() * strike; }
  [[nodiscard]] std::string script() const {
    return "x = 0; x pays " + std::to_string(scale()) + " * max(" + std::to_string(1.0 / scale()) + " - Df(\"" +
           lgm_date(t2).to_string() + "\"), 0); y = x * x;";
  }
};

TEST(ScriptEngineLgm, CapletMatchesTheClosedFormAndItsCashflow) {
  const std::size_t paths = statistical_size(20000, 1024);
  const auto plain_curve = lgm_curve(lgm_pillar_dfs());
  const models::hullwhite::HullWhite hull_white(0.03, plain_curve);
  for (const CapletTerms c : {CapletTerms{2.0, 2.5, 0.03}, CapletTerms{10.0, 10.25, 0.035}}) {
    SCOPED_TRACE(::testing::Message() << c.t1 << "Y x " << c.t2 << "Y");
    const ScriptEngine engine = lgm_engine({{c.script(), lgm_date(c.t1)}});
    auto setup = lgm_setup(constant_dfs(lgm_pillar_dfs()), 0.01, paths);
    const auto run = engine.evaluate_with_cashflows(setup->model, std::nullopt);
    ASSERT_TRUE(run) << run.error().to_string();
    const auto [mean, se] = mean_and_error(run->means, paths);
    const double t1 = lgm_years(lgm_date(c.t1)), t2 = lgm_years(lgm_date(c.t2));
    // the strike rounded as the script text rounds it
    const double closed = std::stod(std::to_string(c.scale())) *
                          *hull_white.bond_put_price(plain_curve, t1, t2, std::stod(std::to_string(1.0 / c.scale())),
                                                     0.01);
    EXPECT_GT(se, 0.0);
    EXPECT_NEAR(mean, closed, statistical_bound(3.0 * se));
    ASSERT_EQ(run->cashflows.size(), 1u);
    EXPECT_EQ(run->cashflows[0].date, lgm_date(c.t1));
    EXPECT_NEAR(run->cashflows[0].present_value, mean, 1e-12);
    EXPECT_GT(run->cashflows[0].amount, run->cashflows[0].present_value);  // paid in the future, undiscounted

    // The controls leave the mean within the same band.
    auto again = lgm_setup(constant_dfs(lgm_pillar_dfs()), 0.01, paths);
    const auto controlled = engine.evaluate(again->model, "x");
    ASSERT_TRUE(controlled);
    EXPECT_NEAR(controlled->at("x"), closed, statistical_bound(3.0 * se));
  }
}

double caplet_mean(const std::vector<double>& dfs, std::size_t paths, const ScriptEngine& engine) {
  auto setup = lgm_setup(constant_dfs(dfs), 0.01, paths);
  return engine.evaluate(setup->model, "x")->at("x");
}

// Below 16 paths there are no controls and the sweeps give the derivative of
// the mean itself; with controls a bump also moves the pilot's betas, and the
// sweeps follow them there too.
TEST(ScriptEngineLgm, CapletPillarSensitivitiesMatchBumpAndRevalue) {
  const CapletTerms c{4.0, 4.5, 0.03};
  const ScriptEngine engine = lgm_engine({{c.script(), lgm_date(c.t1)}});
  for (const std::size_t paths : {15u, 1000u}) {
    SCOPED_TRACE(::testing::Message() << paths << " paths");
    Tape::start_recording_fwd();
    const std::vector<double> base = lgm_pillar_dfs();
    const std::vector<Dual> inputs(base.begin(), base.end());
    auto setup = lgm_setup(inputs, 0.01, paths);
    const std::size_t length = lgm_tape_length();
    ASSERT_TRUE(engine.evaluate(setup->model, "x"));
    std::vector<double> first;
    for (const Dual& x : inputs) first.push_back(ad::plain_value(x.adjoint().value_or(ad::Fwd2(0.0))));
    ASSERT_TRUE(engine.evaluate(setup->model, "x"));  // a second run on the same tape
    EXPECT_EQ(lgm_tape_length(), length);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_EQ(ad::plain_value(*inputs[i].adjoint()), first[i]) << "pillar " << i;
    }
    Tape::stop_recording_fwd();
    Tape::rewind_to_init_fwd();
    for (std::size_t i = 0; i < base.size(); ++i) {
      const double h = 1e-6 * base[i];
      auto up = base, down = base;
      up[i] += h;
      down[i] -= h;
      const double fd = (caplet_mean(up, paths, engine) - caplet_mean(down, paths, engine)) / (2.0 * h);
      EXPECT_NEAR(first[i], fd, 1e-6 * std::max(std::abs(fd), 1e-3)) << "pillar " << i;
    }
  }
}

// A control whose expectation is not the one taken would bias the mean: a
// factor dated before its event is answered 1 (its deflated value is worth
// P(0, t), not P(0, T)), and a bond on another index follows its own model
// on the factor, so it is no control. A later date keeps the numeraire of
// the payment random. With the result variable the first script comes out
// exact, the second within the draws' own error (its old control moved it
// by 3%).
TEST(ScriptEngineLgm, ControlsKeepTheirExpectations) {
  // ESTR on its own curve with SOFR's dynamics, read on SOFR's factor:
  // E[P_ESTR(t, T) / N(t)] = P_ESTR(0, T) P_SOFR(0, t) / P_ESTR(0, t).
  std::vector<double> estr_dfs;
  for (double t : lgm_pillar_years) estr_dfs.push_back(std::exp(-(0.021 + 0.0002 * t) * t));
  const DiscountTermStructure<Dual> estr = lgm_curve(constant_dfs(estr_dfs));
  const auto p_estr = [&](double years) { return estr.discount_factor(lgm_date(years))->value(); };
  struct Case {
    const char* name;
    std::string code;
    double event_years;
    double expected;
    double tolerance;  // relative
  };
  const Case cases[] = {
      {"an expired factor beside a payment", "x = 0; x pays 100; y = Df(\"" + lgm_date(2.0).to_string() + "\");", 5.0,
       100.0 * lgm_df(5.0), 1e-12},
      {"a bond of another index", "x = 0; x pays Df(\"" + lgm_date(10.0).to_string() + "\", \"ESTR\");", 3.0,
       p_estr(10.0) * lgm_df(3.0) / p_estr(3.0), 1e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptEngine engine = lgm_engine({{c.code, lgm_date(c.event_years)}, {"w = 1;", lgm_date(12.0)}});
    auto setup = lgm_setup(constant_dfs(lgm_pillar_dfs()), 0.01, 1000);
    setup->model.add_curve_model(MarketIndex(MarketIndex::Kind::ESTR),
                                 *LgmRateModel<Dual>::new_piecewise(Dual::constant(0.03), {{0.0, Dual::constant(0.01)}},
                                                                    estr));
    const auto means = engine.evaluate(setup->model, "x");
    ASSERT_TRUE(means) << means.error().to_string();
    EXPECT_NEAR(means->at("x"), c.expected, c.tolerance * c.expected);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::scripting
