// The XVA run end to end on hand-built engines: exposures at zero volatility
// against today's curve, CVA against the model's swaption strip, the same
// figures on any number of threads, sensitivities against bump-and-revalue
// on the same paths, and the refusals made before any path.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "models/lgm/lgmratemodel.hpp"
#include "parallel/workerpool.hpp"
#include "scripting/scriptengine.hpp"
#include "testing/statistics.hpp"
#include "xva/claims/scriptedpayoffpayment.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::xva::testing;
using jorvane::testing::statistical_bound;
using jorvane::testing::statistical_size;
using core::Side;
using currencies::Currency;
using time::Date;
using time::DayCounter;

constexpr double kNotional = 1e6;

ExposureResult run_ok(XvaEngine& engine, std::map<std::string, NettingSet>& sets,
                      parallel::WorkerPool* pool = nullptr) {
  auto result = engine.run(sets, pool);
  if (!result) {
    ADD_FAILURE() << result.error().to_string();
    return {};
  }
  return std::move(*result);
}

// Each claim's value at `d` on today's curve; what the paths must give at sigma 0.
double remaining_value(const std::vector<ContingentClaim>& claims, const rates::DiscountTermStructure<double>& curve,
                       Date d) {
  const auto df = [&](Date x) { return *curve.discount_factor(x); };
  double sum = 0.0;
  for (const ContingentClaim& c : claims) {
    if (c.payment_date <= d) continue;
    double amount = 0.0;
    if (const auto* f = std::get_if<strategy::FixedAmount>(&c.evaluation_strategy)) {
      amount = f->amount * df(c.payment_date);
    } else {
      amount = df(*c.accrual_start) - df(*c.accrual_end);  // accrual and rate both Actual360
    }
    sum += core::sign(c.side) * c.notional * amount / df(d);
  }
  return sum;
}

TEST(XvaRun, ZeroVolatilityExposureIsTheRemainingCashflowsOnTodaysCurve) {
  std::vector<double> zeros;
  for (int k = 1; k <= 31; ++k) zeros.push_back(0.02 + 0.0005 * k);  // log-linear, sloping
  XvaEngine engine = usd_engine(zeros, 0.0, 64);
  engine.frequency = time::Frequency::Semiannual;
  std::vector<ContingentClaim> claims = swap_claims(10, 0.031, true, kNotional);
  claims.push_back(fixed_claim(0.25, years_after_eval(7) + 40, Side::LongReceive, kNotional));
  auto sets = one_set("S", claims, usd_csa());
  const ExposureResult result = run_ok(engine, sets);
  ASSERT_EQ(result.cubes.size(), 1u);
  const NpvCube& cube = result.cubes[0];
  ASSERT_EQ(cube.values.size(), 64u);
  const auto curve = *engine.simulated[0].snapshot.build_plain_curve(DayCounter::Actual365);
  const auto profiles = cube.exposure_profiles();
  ASSERT_EQ(cube.dates.size(), profiles.ee.size());
  EXPECT_EQ(cube.dates.front(), jorvane::testing::kEval);
  for (std::size_t i = 0; i < cube.dates.size(); ++i) {
    SCOPED_TRACE(cube.dates[i].to_string());
    EXPECT_NEAR(profiles.ee[i], remaining_value(claims, curve, cube.dates[i]), 1e-10 * kNotional);
    EXPECT_EQ(profiles.ee[i], profiles.epe[i] + profiles.ene[i]);
    EXPECT_GE(profiles.epe[i], 0.0);
    EXPECT_LE(profiles.ene[i], 0.0);
  }
  // The last payment date is the last evaluation date, where nothing is left.
  EXPECT_EQ(cube.dates.back(), years_after_eval(10));
  EXPECT_EQ(profiles.ee.back(), 0.0);
}

// E[max(V(t, x), 0) / N(t, x)] over x ~ N(0, zeta(t)), V the swap left after
// t, by the trapezoid rule over +-10 standard deviations.
double swaption(const models::lgm::LgmRateModel<double>& model, const std::vector<ContingentClaim>& claims, Date eval,
                Date t_date) {
  const double t = DayCounter(DayCounter::Actual365).year_fraction(eval, t_date);
  const double sd = std::sqrt(model.zeta(t));
  const auto time_of = [&](Date d) { return DayCounter(DayCounter::Actual365).year_fraction(eval, d); };
  const auto deflated = [&](double x) {
    double v = 0.0;
    for (const ContingentClaim& c : claims) {
      if (c.payment_date <= t_date) continue;
      const double p_end = *model.P_discount(x, t, time_of(c.payment_date));
      double amount = 0.0;
      if (const auto* f = std::get_if<strategy::FixedAmount>(&c.evaluation_strategy)) {
        amount = f->amount * p_end;
      } else {
        amount = *model.P_discount(x, t, time_of(*c.accrual_start)) - p_end;
      }
      v += core::sign(c.side) * c.notional * amount;
    }
    return std::max(v, 0.0) / *model.numeraire(x, t);
  };
  constexpr int n = 4000;
  const double h = 20.0 / n;
  double sum = 0.0;
  for (int k = 0; k <= n; ++k) {
    const double z = -10.0 + h * k;
    const double w = (k == 0 || k == n ? 0.5 : 1.0) * h * std::exp(-0.5 * z * z) / std::sqrt(2.0 * M_PI);
    sum += w * deflated(sd * z);
  }
  return sum;
}

TEST(XvaRun, CvaOfSpotStartingSwapsIsTheSwaptionStripWithinThreeStandardErrors) {
  const std::size_t paths = statistical_size(2048, 256);
  const double spread = 0.01, recovery = 0.4, sigma = 0.01, lambda = 0.03;
  const auto zeros = flat_zeros(0.03, 12);
  const auto curve = *zero_snapshot("SOFR", zeros).build_plain_curve(DayCounter::Actual365);
  const auto model = *models::lgm::LgmRateModel<double>::new_piecewise(lambda, {{0.0, sigma}}, curve);
  // The par rate on Actual360 accruals.
  double annuity = 0.0;
  for (int k = 1; k <= 10; ++k) {
    annuity += DayCounter(DayCounter::Actual360).year_fraction(years_after_eval(k - 1), years_after_eval(k)) *
               *curve.discount_factor(years_after_eval(k));
  }
  const double par = (1.0 - *curve.discount_factor(years_after_eval(10))) / annuity;
  for (const bool payer : {true, false}) {
    SCOPED_TRACE(payer ? "payer" : "receiver");
    const std::vector<ContingentClaim> claims = swap_claims(10, par, payer, kNotional);
    XvaEngine engine = usd_engine(zeros, sigma, paths, lambda);
    auto sets = one_set("S", claims, usd_csa(spread, recovery));
    const ExposureResult result = run_ok(engine, sets);
    const NpvCube& cube = result.cubes.at(0);
    ASSERT_EQ(cube.dates.size(), 11u);

    const double hazard = spread / (1.0 - recovery);
    const auto survival = [&](Date d) {
      return std::exp(-hazard * DayCounter(DayCounter::Actual365).year_fraction(cube.dates[0], d));
    };
    double expected = 0.0;
    for (std::size_t i = 1; i < cube.dates.size(); ++i) {
      expected += (1.0 - recovery) * swaption(model, claims, cube.dates[0], cube.dates[i]) *
                  (survival(cube.dates[i - 1]) - survival(cube.dates[i]));
    }
    // The standard error of the per-path contributions, deflated on today's
    // curve: the path's own numeraire only moves the spread a little.
    double m1 = 0.0, m2 = 0.0;
    for (const auto& row : cube.values) {
      double c = 0.0;
      for (std::size_t i = 1; i < row.size(); ++i) {
        c += (1.0 - recovery) * std::max(row[i], 0.0) * *curve.discount_factor(cube.dates[i]) *
             (survival(cube.dates[i - 1]) - survival(cube.dates[i]));
      }
      m1 += c / paths;
      m2 += c * c / paths;
    }
    const double se = std::sqrt((m2 - m1 * m1) / paths);
    const double cva = figure(result, "S", "CVA");
    EXPECT_NEAR(cva, expected, statistical_bound(3.0 * se));
    EXPECT_GT(se, 0.0);
    EXPECT_LT(se, statistical_bound(0.05 * expected));
  }
}

// Claims of a parsed script: a payment at T1 of 100 bonds to T3, and a
// fixed 7. Seen from a date before T1 the script's bond reads P(d, T3) /
// P(d, T1), and the claim discounts the payment once, from T1, so at zero
// volatility the bond payment seen on d is 100 P(d, T3) on today's curve;
// with volatility the fixed one is, path by path, the plain fixed claim.
std::shared_ptr<const scripting::ScriptEngine> script_of(const std::vector<scripting::CodedEvent>& coded) {
  auto stream = scripting::EventStream::try_from(coded);
  EXPECT_TRUE(stream) << stream.error().to_string();
  auto engine = scripting::ScriptEngine::create(std::move(*stream), jorvane::testing::kEval, Currency::USD,
                                                jorvane::testing::kSofr);
  EXPECT_TRUE(engine) << engine.error().to_string();
  return std::make_shared<const scripting::ScriptEngine>(std::move(*engine));
}

TEST(XvaRun, ScriptedClaimsReadTheirScriptsAnswers) {
  const Date t1 = years_after_eval(2), t2 = years_after_eval(5), t3 = years_after_eval(7);
  const auto script = script_of({{"x = 0; x pays 100 * Df(\"" + t3.to_string() + "\");", t1}, {"x pays 7;", t2}});
  std::vector<ContingentClaim> scripted;
  for (std::size_t k = 0; k < 2; ++k) {
    ContingentClaim& c = scripted.emplace_back(scripted_strategy(script, k), "SCRIPTED", k == 0 ? t1 : t2);
    c.notional = kNotional;
  }
  {
    std::vector<double> zeros;
    for (int k = 1; k <= 31; ++k) zeros.push_back(0.02 + 0.0005 * k);
    XvaEngine engine = usd_engine(zeros, 0.0, 16);
    auto sets = one_set("S", scripted, usd_csa());
    const ExposureResult result = run_ok(engine, sets);
    ASSERT_EQ(result.cubes.size(), 1u);
    const auto curve = *engine.simulated[0].snapshot.build_plain_curve(DayCounter::Actual365);
    const auto df = [&](Date x) { return *curve.discount_factor(x); };
    const auto profiles = result.cubes[0].exposure_profiles();
    for (std::size_t i = 0; i < result.cubes[0].dates.size(); ++i) {
      const Date d = result.cubes[0].dates[i];
      SCOPED_TRACE(d.to_string());
      const double bond = d < t1 ? 100.0 * df(t3) / df(d) : 0.0;
      const double expected = kNotional * (bond + (d < t2 ? 7.0 * df(t2) / df(d) : 0.0));
      EXPECT_NEAR(profiles.ee[i], expected, 1e-10 * kNotional);
    }
  }
  XvaEngine engine = usd_engine(flat_zeros(0.03), 0.01, 64);
  std::map<std::string, NettingSet> sets;
  sets.emplace("SCRIPTED", NettingSet::with_csa_terms({scripted[1]}, usd_csa()));
  sets.emplace("PLAIN", NettingSet::with_csa_terms({fixed_claim(7.0, t2, Side::LongReceive, kNotional)}, usd_csa()));
  const ExposureResult result = run_ok(engine, sets);
  ASSERT_EQ(result.cubes.size(), 2u);
  const NpvCube& plain = result.cubes[0].netting_set == "PLAIN" ? result.cubes[0] : result.cubes[1];
  const NpvCube& by_script = &plain == &result.cubes[0] ? result.cubes[1] : result.cubes[0];
  // A set whose claims are all scripts goes path by path, and says so.
  EXPECT_EQ(plain.path_by_path, std::nullopt);
  EXPECT_EQ(by_script.path_by_path, core::marketdatahandling::PathByPath::NoLaneClaims);
  ASSERT_EQ(plain.values.size(), by_script.values.size());
  for (std::size_t p = 0; p < plain.values.size(); ++p) {
    for (std::size_t i = 0; i < plain.values[p].size(); ++i) {
      EXPECT_NEAR(by_script.values[p][i], plain.values[p][i], 1e-12 * kNotional) << "path " << p << " date " << i;
    }
  }
}

// What a path cannot value is an error naming where it met it, never a
// figure: a claim whose value is not a number names its trade, netting set,
// payment and date (a floor would have made CVA 0 of it), values that sum
// past a double name the netting set's exposure, and a claim that fails
// names the same with its own error; all on the first path of the first
// block whatever the threads.
TEST(XvaRun, WhatAPathCannotValueIsAnErrorNamingItsTradeAndDate) {
  const Date pay = years_after_eval(2);
  struct Case {
    const char* what;
    std::vector<ContingentClaim> claims;
    std::string message;
  };
  const std::string where = "trade 'FIX' in netting set 'S', its payment of " + pay.to_string() + ", at " +
                            jorvane::testing::kEval.to_string() + " on path 0";
  const auto script = script_of({{"x pays y;", pay}});
  std::vector<ContingentClaim> failing{ContingentClaim(scripted_strategy(script, 0), "FIX", pay)};
  failing[0].notional = 1.0;
  const std::vector<Case> cases = {
      {"not a number", {fixed_claim(std::nan(""), pay, Side::LongReceive, 1.0)},
       "Evaluation error: The value of " + where + " is not finite"},
      {"past a double",
       {fixed_claim(1.0, pay, Side::LongReceive, 1.7e308), fixed_claim(1.0, pay, Side::LongReceive, 1.7e308)},
       "Evaluation error: The exposure of netting set 'S' at " + jorvane::testing::kEval.to_string() +
           " on path 0 is not finite"},
      {"failing", failing, "valuing " + where + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XvaEngine engine = usd_engine(flat_zeros(0.03, 6), 0.01, 600);
    auto sets = one_set("S", c.claims, usd_csa());
    const auto result = engine.run(sets);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string().rfind(c.message, 0), 0u) << result.error().to_string();
  }
}

// On the lanes: USD swaps; and EUR payments on EUR's own factor beside a
// script's claims, which the same blocks value path by path.
TEST(XvaRun, FiguresAreBitIdenticalOnOneTwoFourAndEightThreads) {
  const auto script = script_of({{"x = 0; x pays 100 * Df(\"" + years_after_eval(4).to_string() + "\");",
                                  years_after_eval(2)}});
  for (const bool cross_currency : {false, true}) {
    SCOPED_TRACE(cross_currency ? "across currencies, a script beside" : "USD swaps");
    std::optional<ExposureResult> reference;
    for (const std::size_t threads : {1, 2, 4, 8}) {
      SCOPED_TRACE(threads);
      auto pool = parallel::WorkerPool::create(threads);
      ASSERT_TRUE(pool) << pool.error().to_string();
      XvaEngine engine = usd_engine(flat_zeros(0.03, 6), 0.01, 600);
      auto sets = one_set("S", swap_claims(5, 0.03, true, kNotional), usd_csa());
      std::vector<ContingentClaim> other = swap_claims(3, 0.028, false, 2 * kNotional);
      if (cross_currency) {
        engine.simulated.push_back(
            {jorvane::testing::kEstr, zero_snapshot("ESTR", flat_zeros(0.02, 6)), fixed_params(0.008, 0.02)});
        LgmResolvedParams cash = fixed_params(0.008, 0.02);
        cash.driver = jorvane::testing::kEstr;
        engine.simulated.push_back({jorvane::testing::kEurColl, zero_snapshot("EC", flat_zeros(0.021, 6)), cash});
        engine.fx_configs.push_back({Currency::EUR, 0.1, 0.3});
        engine.fx_spots[Currency::EUR] = 1.09;
        for (int k = 1; k <= 4; ++k) {
          other.push_back(fixed_claim(0.04, years_after_eval(k), Side::LongReceive, kNotional, Currency::EUR));
        }
        ContingentClaim& scripted = other.emplace_back(scripted_strategy(script, 0), "SCRIPTED", years_after_eval(2));
        scripted.notional = kNotional / 100;
      }
      sets.emplace("T", NettingSet::with_csa_terms(std::move(other), usd_csa(0.02)));
      ExposureResult result = run_ok(engine, sets, pool->get());
      ASSERT_TRUE(result.xva_values && result.sensitivities);
      ASSERT_EQ(result.cubes.size(), 2u);
      if (!reference) {
        EXPECT_EQ(result.cubes[0].values.size(), 600u);
        EXPECT_FALSE(result.sensitivities->empty());
        reference = std::move(result);
        continue;
      }
      for (std::size_t k = 0; k < result.cubes.size(); ++k) {
        EXPECT_EQ(result.cubes[k].values, reference->cubes[k].values);
      }
      ASSERT_EQ(result.xva_values->size(), reference->xva_values->size());
      for (std::size_t j = 0; j < result.xva_values->size(); ++j) {
        EXPECT_EQ((*result.xva_values)[j].value, (*reference->xva_values)[j].value);
      }
      EXPECT_EQ(*result.sensitivities, *reference->sensitivities);
    }
  }
}

// Two currencies: USD swaps and fixed EUR payments discounted on EUR cash
// under USD collateral, a curve driven by the simulated ESTR factor, with an
// FX factor, so that every kind of labelled input is live.
struct TwoCurrencyInputs {
  std::vector<double> usd = std::vector<double>(6, 0.03);
  std::vector<double> eur = std::vector<double>(6, 0.02);
  std::vector<double> eur_collateral = std::vector<double>(6, 0.021);
  double spot = 1.09, fx_vol = 0.1, credit = 0.015, recovery = 0.35, funding = 0.004;
};

const indices::MarketIndex kEurUsd = indices::MarketIndex::collateral(Currency::EUR, Currency::USD);

ExposureResult two_currency_run(const TwoCurrencyInputs& in, bool sensitivities) {
  XvaEngine engine = usd_engine(in.usd, 0.01, 256);
  engine.simulated.push_back({jorvane::testing::kEstr, zero_snapshot("ESTR", in.eur), fixed_params(0.008, 0.02)});
  LgmResolvedParams derived = fixed_params(0.008, 0.02);
  derived.driver = jorvane::testing::kEstr;
  engine.simulated.push_back({kEurUsd, zero_snapshot("EURCOLL", in.eur_collateral), derived});
  engine.fx_configs.push_back({Currency::EUR, in.fx_vol, 0.3});
  engine.fx_spots[Currency::EUR] = in.spot;
  engine.sensitivities = sensitivities;
  std::vector<ContingentClaim> claims = swap_claims(5, 0.029, true, kNotional);
  for (int k = 1; k <= 5; ++k) {
    claims.push_back(fixed_claim(0.05, years_after_eval(k), Side::LongReceive, kNotional, Currency::EUR));
  }
  auto sets = one_set("S", claims, usd_csa(in.credit, in.recovery, in.funding));
  return run_ok(engine, sets);
}

// CVA + FVA, the figure whose derivatives the run reports.
double total(const ExposureResult& r) { return figure(r, "S", "CVA") + figure(r, "S", "FVA"); }

TEST(XvaRun, SensitivitiesMatchBumpAndRevalueOnTheSamePaths) {
  const TwoCurrencyInputs base;
  const ExposureResult result = two_currency_run(base, true);
  ASSERT_TRUE(result.sensitivities);
  std::map<std::string, double> reported(result.sensitivities->begin(), result.sensitivities->end());
  // The same figures without the tape.
  const ExposureResult plain = two_currency_run(base, false);
  EXPECT_NEAR(total(plain), total(result), 1e-12 * std::abs(total(result)));
  ASSERT_TRUE(plain.sensitivities);
  EXPECT_TRUE(plain.sensitivities->empty());

  struct Bump {
    std::string label;
    std::function<void(TwoCurrencyInputs&, double)> move;
  };
  std::vector<Bump> bumps;
  for (std::size_t k = 0; k < 6; ++k) {
    bumps.push_back({"SOFR." + std::to_string(k + 1) + "Y", [k](TwoCurrencyInputs& in, double h) { in.usd[k] += h; }});
    bumps.push_back({"ESTR." + std::to_string(k + 1) + "Y", [k](TwoCurrencyInputs& in, double h) { in.eur[k] += h; }});
    bumps.push_back({"EURCOLL." + std::to_string(k + 1) + "Y",
                     [k](TwoCurrencyInputs& in, double h) { in.eur_collateral[k] += h; }});
  }
  bumps.push_back({"EUR/USD", [](TwoCurrencyInputs& in, double h) { in.spot += h; }});
  bumps.push_back({"FX.EUR.vol", [](TwoCurrencyInputs& in, double h) { in.fx_vol += h; }});
  bumps.push_back({"S.CVA.credit_spread", [](TwoCurrencyInputs& in, double h) { in.credit += h; }});
  bumps.push_back({"S.CVA.recovery", [](TwoCurrencyInputs& in, double h) { in.recovery += h; }});
  bumps.push_back({"S.FVA.funding_spread", [](TwoCurrencyInputs& in, double h) { in.funding += h; }});
  EXPECT_EQ(reported.size(), bumps.size());
  for (const Bump& bump : bumps) {
    SCOPED_TRACE(bump.label);
    ASSERT_TRUE(reported.contains(bump.label));
    constexpr double h = 1e-6;
    TwoCurrencyInputs up = base, down = base;
    bump.move(up, h);
    bump.move(down, -h);
    const double fd = (total(two_currency_run(up, false)) - total(two_currency_run(down, false))) / (2.0 * h);
    EXPECT_NEAR(reported[bump.label], fd, 1e-6 * std::abs(fd) + 1e-9 * kNotional);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
