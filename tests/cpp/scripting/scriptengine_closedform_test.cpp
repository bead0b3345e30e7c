// The script engine over the LGM market model against Hull-White closed
// forms written out for the tests (testing/hull_white_forms): zero bonds, zero-bond options, caplets and
// swaptions, from no mean reversion to a mean reversion of 100% and out to
// 50 years, each mean within three standard errors over independent seeds;
// and the controls, which must never make a mean worse than the plain one.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "models/lgm/lgmmarketmodel.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "scripting/scriptengine.hpp"
#include "testing/hull_white_forms.hpp"
#include "testing/statistics.hpp"

namespace jorvane::scripting {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;
using indices::MarketIndex;
using models::lgm::LgmMarketModel;
using models::lgm::LgmRateModel;
using rates::DiscountTermStructure;
using time::Date;
using time::DayCounter;
using jorvane::testing::HullWhiteForms;
using jorvane::testing::statistical_bound;
using jorvane::testing::statistical_size;

const Date reference(2025, 1, 2);

Date date_at(double years) { return reference + static_cast<std::int64_t>(std::llround(365.0 * years)); }
double time_of(Date d) { return static_cast<double>(d - reference) / 365.0; }

// A curve rising from 2.5% to about 5% zero rate, with pillars to 80 years.
DiscountTermStructure<Dual> test_curve() {
  std::vector<Date> dates{reference};
  std::vector<Dual> factors{Dual::constant(1.0)};
  for (const double t : {0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 80.0}) {
    dates.push_back(date_at(t));
    factors.push_back(Dual::constant(std::exp(-(0.025 + 0.0003 * t) * t)));
  }
  return *DiscountTermStructure<Dual>::create(dates, factors, DayCounter::Actual365, math::Interpolator::LogLinear,
                                              true);
}

using Schedule = std::vector<std::pair<double, double>>;

struct Model {
  const char* name;
  double lambda;
  Schedule sigmas;
};

HullWhiteForms forms_of(const Model& m, const DiscountTermStructure<Dual>& curve) {
  return {m.lambda, m.sigmas, [&curve](double t) { return curve.discount_factor_from_time(t)->value(); }};
}

// Script numbers are plain decimals; the closed forms read the same ones.
std::string number(double x) { return fmt::format("{:.15f}", x); }
double as_written(double x) { return std::stod(number(x)); }
std::string df(double years) { return "Df(\"" + date_at(years).to_string() + "\")"; }

struct Product {
  std::string name;
  std::string payoff;  // x pays it at `event`
  double event;
  double expected;
  bool exact = false;  // a zero bond: exact on every path
};

// x is the result; z is the same payment with no control, and q its square.
std::string script_of(const Product& p) { return "x = 0; x pays " + p.payoff + "; z = x; q = z * z;"; }

std::vector<Product> products(const HullWhiteForms& hw, bool long_bonds) {
  std::vector<Product> out;
  std::vector<double> bonds{1.0, 5.0, 10.0, 20.0, 30.0};
  if (long_bonds) bonds.push_back(50.0);
  for (const double t : bonds) {
    out.push_back({fmt::format("{}Y zero bond", t), "1", t, hw.p(time_of(date_at(t))), true});
  }
  for (const auto& [t1, t2] : std::vector<std::pair<double, double>>{{1.0, 5.0}, {10.0, 20.0}, {1.0, 30.0}}) {
    const double s = time_of(date_at(t1)), u = time_of(date_at(t2));
    const double strike = as_written(hw.p(u) / hw.p(s));
    out.push_back({fmt::format("{}Y on {}Y bond call", t1, t2), "max(" + df(t2) + " - " + number(strike) + ", 0)", t1,
                   hw.bond_option(s, u, strike, true)});
    out.push_back({fmt::format("{}Y on {}Y bond put", t1, t2), "max(" + number(strike) + " - " + df(t2) + ", 0)", t1,
                   hw.bond_option(s, u, strike, false)});
  }
  // A 3M SOFR caplet at the forward, on the rate (Actual360 accrual) paid
  // at the period's end: (1 + tau K) puts on the bond struck 1 / (1 + tau K).
  for (const double t : {1.0, 5.0, 10.0}) {
    const Date start = date_at(t), end = start + 91;
    const double s = time_of(start), u = time_of(end);
    const double tau = DayCounter(DayCounter::Actual360).year_fraction(start, end);
    const double strike = as_written((hw.p(s) / hw.p(u) - 1.0) / tau);
    out.push_back({fmt::format("{}Y 3M caplet", t),
                   number(tau) + " * max(RateIndex(\"SOFR\", \"" + start.to_string() + "\", \"" + end.to_string() +
                       "\") - " + number(strike) + ", 0) on \"" + end.to_string() + "\"",
                   t, (1.0 + tau * strike) * hw.bond_option(s, u, 1.0 / (1.0 + tau * strike), false)});
  }
  // Annual fixed legs at the forward swap rate.
  for (const auto& [expiry, tenor] : std::vector<std::pair<double, double>>{{1.0, 10.0}, {10.0, 10.0}}) {
    const double t0 = time_of(date_at(expiry));
    double annuity = 0.0;
    for (int k = 1; k <= tenor; ++k) annuity += (time_of(date_at(expiry + k)) - time_of(date_at(expiry + k - 1))) *
                                                hw.p(time_of(date_at(expiry + k)));
    const double rate = as_written((hw.p(t0) - hw.p(time_of(date_at(expiry + tenor)))) / annuity);
    std::vector<std::pair<double, double>> flows;
    std::string leg;
    for (int k = 1; k <= tenor; ++k) {
      const double accrual = time_of(date_at(expiry + k)) - time_of(date_at(expiry + k - 1));
      const double c = as_written(rate * accrual + (k == tenor ? 1.0 : 0.0));
      flows.emplace_back(time_of(date_at(expiry + k)), c);
      leg += (k == 1 ? "" : " + ") + number(c) + " * " + df(expiry + k);
    }
    for (const bool receiver : {true, false}) {
      out.push_back({fmt::format("{}Y x {}Y {}", expiry, tenor, receiver ? "receiver" : "payer"),
                     receiver ? "max(" + leg + " - 1, 0)" : "max(1 - (" + leg + "), 0)", expiry,
                     hw.swaption(t0, flows, receiver)});
    }
  }
  return out;
}

struct LgmRun {
  DiscountTermStructure<Dual> curve = test_curve();
  LgmMarketModel model{currencies::Currency::USD, MarketIndex(MarketIndex::Kind::SOFR), reference,
                       DayCounter::Actual365};
};

std::unique_ptr<LgmRun> lgm(const Model& m, std::size_t paths, std::uint64_t seed) {
  auto setup = std::make_unique<LgmRun>();
  LgmRateModel<Dual>::SigmaSchedule schedule;
  for (const auto& [t, s] : m.sigmas) schedule.emplace_back(t, Dual::constant(s));
  setup->model.add_curve_model(MarketIndex(MarketIndex::Kind::SOFR),
                               *LgmRateModel<Dual>::new_piecewise(Dual::constant(m.lambda), schedule, setup->curve));
  setup->model.set_n_paths(paths);
  setup->model.set_seed(seed);
  return setup;
}

ScriptEngine engine_of(const std::vector<CodedEvent>& coded) {
  auto stream = EventStream::try_from(coded);
  if (!stream) utils::abandon(stream.error().to_string());
  auto engine = ScriptEngine::create(std::move(*stream), reference, currencies::Currency::USD,
                                     MarketIndex(MarketIndex::Kind::SOFR));
  if (!engine) utils::abandon(engine.error().to_string());
  return std::move(*engine);
}

ScriptEngine engine_of(const Product& p) { return engine_of({{script_of(p), date_at(p.event)}}); }

const Model kModels[] = {
    {"no mean reversion", 1e-10, {{0.0, 0.01}}},
    {"lambda 3%", 0.03, {{0.0, 0.01}}},
    {"lambda 10%", 0.10, {{0.0, 0.01}}},
    {"lambda 50%", 0.50, {{0.0, 0.01}}},
    {"lambda 100%", 1.00, {{0.0, 0.01}}},
    // the shape a calibration to a coterminal swaption basket gives
    {"piecewise sigma", 0.03, {{0.0, 0.0072}, {1.0, 0.0081}, {2.0, 0.0093}, {5.0, 0.0104}, {10.0, 0.0098}}},
};

const Model& model_named(std::string_view name) {
  for (const Model& m : kModels) {
    if (m.name == name) return m;
  }
  utils::abandon("no such model");
}

Product product_named(const Model& m, std::string_view name) {
  const LgmRun probe;
  for (Product& p : products(forms_of(m, probe.curve), true)) {
    if (p.name == name) return p;
  }
  utils::abandon("no such product");
}

// A product's means over seeds: with the controls (the result x) and
// without them (z, the same payment on the same paths).
struct SeedRuns {
  std::vector<double> controlled, plain;
};

SeedRuns run_seeds(const ScriptEngine& engine, const Model& m, std::size_t paths, int seeds) {
  SeedRuns out;
  for (int k = 0; k < seeds; ++k) {
    auto run = lgm(m, paths, 1000 + static_cast<std::uint64_t>(k));
    const auto means = engine.evaluate(run->model, "x");
    if (!means) {
      ADD_FAILURE() << means.error().to_string();
      return out;
    }
    out.controlled.push_back(means->at("x"));
    out.plain.push_back(means->at("z"));
  }
  return out;
}

struct Stats {
  double mean = 0.0;
  double se = 0.0;   // of the mean, over the seeds
  double rms = 0.0;  // of the seeds' errors against the closed form
};

Stats stats(const std::vector<double>& v, double expected) {
  Stats s;
  const double n = static_cast<double>(v.size());
  for (const double x : v) s.mean += x / n;
  double variance = 0.0;
  for (const double x : v) {
    variance += (x - s.mean) * (x - s.mean) / (n - 1.0);
    s.rms += (x - expected) * (x - expected) / n;
  }
  s.se = std::sqrt(variance / n);
  s.rms = std::sqrt(s.rms);
  return s;
}

// Every product of every model within three standard errors of its closed
// form, over 8 seeds, with the controls and without; the controls never
// worse in RMS error. Every case takes the same road, so 256 paths each;
// 1,000, 10,000 and 100,000 paths are the tests below. The numeraire of the
// last date is 1 / P(0, T), so a zero bond comes out exact on every path.
TEST(ScriptEngineClosedForms, EveryProductWithinThreeStandardErrorsOverSeeds) {
  for (const Model& m : kModels) {
    const LgmRun probe;
    const HullWhiteForms hw = forms_of(m, probe.curve);
    for (const Product& p : products(hw, m.lambda <= 0.1)) {
      SCOPED_TRACE(std::string(m.name) + ", " + p.name);
      const ScriptEngine engine = engine_of(p);
      if (p.exact) {
        const SeedRuns runs = run_seeds(engine, m, 256, 1);
        ASSERT_EQ(runs.plain.size(), 1u);
        EXPECT_NEAR(runs.plain[0], p.expected, 1e-12 * p.expected);
        EXPECT_EQ(runs.controlled[0], runs.plain[0]);
        continue;
      }
      const SeedRuns runs = run_seeds(engine, m, 256, static_cast<int>(statistical_size(8, 2)));
      const Stats plain = stats(runs.plain, p.expected), controlled = stats(runs.controlled, p.expected);
      EXPECT_GT(plain.se, 1e-7 * p.expected);
      EXPECT_NEAR(plain.mean, p.expected, statistical_bound(3.0 * plain.se));
      EXPECT_NEAR(controlled.mean, p.expected, statistical_bound(3.0 * controlled.se));
      EXPECT_LE(controlled.rms, statistical_bound(1.05 * plain.rms));
    }
  }
}

// One larger run where the old numeraire failed most (the call came out 16%
// to 38% low): 100,000 paths within three standard errors of the paths' own
// spread.
TEST(ScriptEngineClosedForms, ALargerRunWithinThreeStandardErrors) {
  const std::size_t paths = statistical_size(100000, 1024);
  const Model& m = model_named("lambda 50%");
  const Product p = product_named(m, "10Y on 20Y bond call");
  auto run = lgm(m, paths, 42);
  const auto means = engine_of(p).evaluate(run->model, "x");
  ASSERT_TRUE(means) << means.error().to_string();
  const double z = means->at("z");
  const double se = std::sqrt(std::max(means->at("q") - z * z, 0.0) / static_cast<double>(paths));
  EXPECT_GT(se, 0.0);
  EXPECT_NEAR(z, p.expected, statistical_bound(3.0 * se));
  EXPECT_NEAR(means->at("x"), p.expected, statistical_bound(3.0 * se));
}

// Over 32 seeds the controls never raise the RMS error of a mean by more
// than 5%: not on the payoffs whose errors controls regressed on the pilot
// used to raise on these draws (caplets, puts, payer swaptions, at 1,000 and
// 10,000 paths, each mean within three standard errors of its closed form),
// nor on a strip of caplets or a coupon bond; on a payment that is a sum of
// the controls they take out all of its error.
TEST(ScriptEngineClosedForms, ControlsNeverRaiseTheErrorOverSeeds) {
  struct Case {
    std::string name;
    const Model* model;
    std::vector<CodedEvent> events;
    double expected;
    std::vector<std::size_t> paths;
    bool exact = false;  // with the controls: 8 seeds show it
    int seeds = 32;
  };
  std::vector<Case> cases;
  for (const auto& [model, product, paths] :
       std::vector<std::tuple<const char*, const char*, std::vector<std::size_t>>>{
           {"lambda 50%", "10Y 3M caplet", {1000, 10000}},
           {"lambda 3%", "10Y x 10Y payer", {1000}},
           {"no mean reversion", "1Y on 5Y bond put", {1000}}}) {
    const Model& m = model_named(model);
    const Product p = product_named(m, product);
    cases.push_back({std::string(model) + ", " + product, &m, {{script_of(p), date_at(p.event)}}, p.expected, paths});
  }
  const Model& lambda3 = model_named("lambda 3%");
  const LgmRun probe;
  const HullWhiteForms hw = forms_of(lambda3, probe.curve);
  const Model& lambda50 = model_named("lambda 50%");
  const double p5 = hw.p(time_of(date_at(5.0))), p10 = hw.p(time_of(date_at(10.0)));
  cases.push_back({"lambda 50%, a 10Y bond paid at 5Y", &lambda50,
                   {{"x = 0; x pays " + df(10.0) + "; z = x;", date_at(5.0)}}, p10, {1000}, true});
  cases.push_back({"lambda 50%, cash and bonds at 5Y", &lambda50,
                   {{"x = 0; x pays 0.5 + 2 * " + df(10.0) + "; z = x;", date_at(5.0)}}, 0.5 * p5 + 2.0 * p10,
                   {1000}, true});
  // Annual 4% coupons over 10 years, and quarterly caplets struck at 3% on
  // the forward over 10 years, paid at the end of their periods.
  Case coupons{"lambda 3%, a 10Y coupon bond", &lambda3, {}, 0.0, {1000}, true};
  for (int k = 1; k <= 10; ++k) {
    const std::string amount = k == 10 ? "1.04" : "0.04";
    const std::string code = std::string(k == 1 ? "x = 0; " : "") + "x pays " + amount + ";";
    coupons.events.push_back({code + (k == 10 ? " z = x;" : ""), date_at(k)});
    coupons.expected += std::stod(amount) * hw.p(time_of(date_at(k)));
  }
  cases.push_back(coupons);
  Case strip{"lambda 3%, a 10Y caplet strip", &lambda3, {}, 0.0, {256}, false, 16};
  for (int k = 1; k <= 40; ++k) {
    const Date start = reference + 91 * k, end = start + 91;
    const double tau = DayCounter(DayCounter::Actual360).year_fraction(start, end);
    strip.events.push_back({std::string(k == 1 ? "x = 0; " : "") + "x pays " + number(tau) +
                                " * max(RateIndex(\"SOFR\", \"" + start.to_string() + "\", \"" + end.to_string() +
                                "\") - 0.03, 0) on \"" + end.to_string() + "\";" + (k == 40 ? " z = x;" : ""),
                            start});
    strip.expected += (1.0 + tau * 0.03) *
                      hw.bond_option(time_of(start), time_of(end), 1.0 / (1.0 + tau * 0.03), false);
  }
  cases.push_back(strip);

  for (const Case& c : cases) {
    const ScriptEngine engine = engine_of(c.events);
    for (const std::size_t full : c.paths) {
      const std::size_t paths = statistical_size(full, 256);
      SCOPED_TRACE(::testing::Message() << c.name << ", " << paths << " paths");
      const auto seeds = static_cast<int>(statistical_size(c.exact ? 8 : c.seeds, 2));
      const SeedRuns runs = run_seeds(engine, *c.model, paths, seeds);
      const Stats plain = stats(runs.plain, c.expected), controlled = stats(runs.controlled, c.expected);
      EXPECT_GT(plain.rms, 1e-9 * c.expected);
      EXPECT_NEAR(plain.mean, c.expected, statistical_bound(3.0 * plain.se));
      EXPECT_LE(controlled.rms, statistical_bound(1.05 * plain.rms));
      if (c.exact) {
        EXPECT_LT(controlled.rms, 1e-12 * c.expected);
      }
    }
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::scripting
