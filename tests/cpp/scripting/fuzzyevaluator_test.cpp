// The smoothed evaluator: truth degrees of comparisons, blended branches,
// weighted payments, what it refuses, and sensitivities against central
// differences.
#include "scripting/visitors/fuzzyevaluator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "script_run.hpp"

namespace jorvane::scripting {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;
using testing::MarketValues;
using testing::number_in;
using testing::prepare_script;
using testing::run_script;
using testing::uniform_scenario;

// Runs one script at one spot price with the evaluator's default width. The expected numbers below
// put that width at 2.01 for a spot of 100.5, two percent of the spot.
testing::RunResult smoothed_run(const std::string& code, double spot) {
  const auto script = prepare_script({code}, true);
  MarketValues market;
  market.spot = Dual::constant(spot);
  return run_script(script, uniform_scenario(script.requests, market), {.smoothed = true, .payment_target = {}, .cutoff = {}});
}

TEST(FuzzyEvaluator, DegreesOfComparisons) {
  const std::string blend = "if Spot(\"AAPL\") {} { x = 1; } else { x = 0; }";
  const auto with = [&](const std::string& condition) {
    std::string code = blend;
    // The 15 characters of the placeholder, from Spot to the empty braces, give way to the
    // condition. The script then sets x to 1 in one branch and 0 in the other, so the blended x is
    // the truth degree itself.
    code.replace(code.find("Spot(\"AAPL\") {}"), 15, condition);
    return code;
  };
  // The ramp rises from 0 at -1.005 to 1 at 1.005, half the width on each side; a difference of
  // 0.5 gives 1.505 / 2.01, about 0.749.
  const double d1 = (0.5 + 1.005) / 2.01;
  struct Case {
    std::string condition;
    double spot;
    double x;
  };
  // Equality is a tent: 1 at a difference of zero, falling to 0 at 1.005 on either side, so 0.5
  // gives about 0.502. The conditions with != and <= give one minus the opposite degree, "and"
  // multiplies, and "or" takes a + b - ab, about 0.937 for two degrees of 0.749. Spots of 103 and
  // 97 lie outside the ramp and give 1 and 0.
  const Case cases[] = {
      {"Spot(\"AAPL\") > 100", 100.5, d1},
      {"Spot(\"AAPL\") >= 100", 100.5, d1},
      {"100 < Spot(\"AAPL\")", 100.5, d1},
      {"Spot(\"AAPL\") > 100", 103.0, 1.0},
      {"Spot(\"AAPL\") > 100", 97.0, 0.0},
      {"Spot(\"AAPL\") == 100", 100.5, (1.005 - 0.5) / 1.005},
      {"Spot(\"AAPL\") != 100", 100.5, 1.0 - (1.005 - 0.5) / 1.005},
      {"Spot(\"AAPL\") == 100", 100.0, 1.0},
      {"Spot(\"AAPL\") <= 100", 100.5, 1.0 - d1},
      {"(Spot(\"AAPL\") > 100) and (Spot(\"AAPL\") > 100)", 100.5, d1 * d1},
      {"(Spot(\"AAPL\") > 100) or (Spot(\"AAPL\") > 100)", 100.5, 2 * d1 - d1 * d1},
      {"(Spot(\"AAPL\") > 100) and (Spot(\"AAPL\") > 0)", 100.5, d1},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(number_in(smoothed_run(with(c.condition), c.spot), "x"), c.x, 1e-14) << c.condition << " " << c.spot;
  }
  // A decided if runs one branch only: the other branch's variable stays unset.
  const auto decided = smoothed_run("if Spot(\"AAPL\") > 100 { y = 1; } else { w = 1; }", 103.0);
  // The difference of 3 is past the end of the ramp, so the degree is 1 and the else-branch is not
  // run.
  ASSERT_TRUE(decided.variables);
  EXPECT_TRUE(decided.variables->at("w").is_unset());
  EXPECT_EQ(number_in(decided, "y"), 1.0);
}

TEST(FuzzyEvaluator, DegreeJustBelowOneIsBlended) {
  // With a fixed width of 1, the degree of s > 0 is s + 1/2.
  const double tau = 0.999999999999;
  const auto script = prepare_script({"if Spot(\"AAPL\") > 0 { x = 1; } else { x = 0; }"}, true);
  MarketValues market;
  market.spot = Dual::constant(tau - 0.5);
  const auto scenario = uniform_scenario(script.requests, market);
  FuzzyEvaluator evaluator(script.indexes.size(), script.if_depth);
  evaluator.set_relative_width(false);
  evaluator.set_fixed_width(1.0);
  evaluator.set_scenario(scenario);
  const auto values = evaluator.visit_events(script.events.events(), script.indexes);
  ASSERT_TRUE(values);
  // Compared exactly: a degree within 1e-12 of 1 must still blend both branches and not be rounded
  // up to a decided if.
  EXPECT_EQ(values->at("x").as_number().value(), tau);
  // The width is the full span, so both shapes end at 0.5 on either side of zero: 0.6 is past the
  // end, and -0.25 lies halfway up the tent.
  EXPECT_EQ(FuzzyEvaluator::c_spr(Dual::constant(0.6), 1.0).value(), 1.0);
  EXPECT_EQ(FuzzyEvaluator::c_spr(Dual::constant(-0.6), 1.0).value(), 0.0);
  EXPECT_EQ(FuzzyEvaluator::bfly(Dual::constant(0.0), 1.0).value(), 1.0);
  EXPECT_EQ(FuzzyEvaluator::bfly(Dual::constant(-0.25), 1.0).value(), 0.5);
  EXPECT_EQ(FuzzyEvaluator::bfly(Dual::constant(0.6), 1.0).value(), 0.0);
}

TEST(FuzzyEvaluator, PaymentsInsideBranchesAreWeighted) {
  const auto script = prepare_script({
      R"(v = 0; if Spot("AAPL") > 100 { v pays 10; if Spot("AAPL") > 100.2 { pays 4; } } else { v = 1; })",
  },
                                     true);
  MarketValues market;
  market.spot = Dual::constant(100.5);
  market.df = Dual::constant(0.8);
  market.numeraire = Dual::constant(2.0);
  const auto scenario = uniform_scenario(script.requests, market);
  const double d = (0.5 + 1.005) / 2.01;
  const double inner = (0.3 + 1.005) / 2.01;  // s - 100.2 = 0.3, width 2.01

  const auto first = run_script(script, scenario, {.smoothed = true, .payment_target = 0, .cutoff = {}});
  ASSERT_TRUE(first.payment_total);
  EXPECT_NEAR(first.payment_total->value(), d * 10.0, 1e-13);
  // The then-branch leaves v at 10 * 0.8 / 2 = 4 and the else-branch at 1, so the blend is about
  // 0.749 * 4 + 0.251 * 1 = 3.246. The payment total above is weighted but not discounted.
  EXPECT_NEAR(number_in(first, "v"), d * (10.0 * 0.8 / 2.0) + (1.0 - d) * 1.0, 1e-13);
  ASSERT_EQ(first.payments.size(), 2u);
  EXPECT_NEAR(first.payments[0].amount, d * 10.0, 1e-13);
  EXPECT_NEAR(first.payments[0].discounted_value, d * 4.0, 1e-13);
  // Nested smoothed branches multiply their weights.
  EXPECT_NEAR(first.payments[1].amount, d * inner * 4.0, 1e-13);
  EXPECT_NEAR(first.payments[1].discounted_value, d * inner * 4.0 * 0.8 / 2.0, 1e-13);
  // Target 1 selects the nested payment, whose weight is about 0.749 * 0.649, giving about 1.94.
  const auto second = run_script(script, scenario, {.smoothed = true, .payment_target = 1, .cutoff = {}});
  EXPECT_NEAR(second.payment_total->value(), d * inner * 4.0, 1e-13);
}

TEST(FuzzyEvaluator, WhatItRefusesAndUnsetVariables) {
  struct Case {
    std::string code;
    std::string error;  // empty: evaluates, and x is the blend of 1 and 2
  };
  const double d = (0.5 + 1.005) / 2.01;
  // A blend needs numbers on both sides. x may be unset before the if when both branches set it,
  // but not when only one does, and a value held before the if must be a number even when both
  // branches overwrite it.
  const Case cases[] = {
      {"if Spot(\"AAPL\") > 100 { x = 1; } else { x = 2; }", ""},
      {"if Spot(\"AAPL\") > 100 { x = 1; } else { w = 2; }", "variable x is set on only one branch in a smoothed if"},
      {"x = \"a\"; if Spot(\"AAPL\") > 100 { x = 1; } else { x = 2; }",
       "variable x must hold a number before the branches in a smoothed if"},
      {"if Spot(\"AAPL\") > 100 { x = [1]; } else { x = 2; }",
       "variable x must hold a number after the then-branch in a smoothed if"},
      {"x = 0; if Spot(\"AAPL\") > 100 { x = 1; } else { x = true; }",
       "variable x must hold a number after the else-branch in a smoothed if"},
      {"c = 1; if c { x = 1; }",
       "a smoothed if condition must be a comparison or a logical combination of comparisons"},
      {"if (Spot(\"AAPL\") > 100) and true { x = 1; }",
       "a smoothed if condition must be a comparison or a logical combination of comparisons"},
      {"z = Spot(\"AAPL\") > 100; if z > 0 { x = 1; }",
       "assignment: a comparison cannot be used as a value in a script with if statements"},
      {"z = [Spot(\"AAPL\") >= 100]; if Spot(\"AAPL\") > 0 { x = 1; }",
       "array element: a comparison cannot be used as a value in a script with if statements"},
      {"z = 1 < 2; if Spot(\"AAPL\") > 0 { x = 1; }", "Node not implemented"},
      {"a = [\"s\"]; z = a.mean(); if Spot(\"AAPL\") > 0 { x = 1; }", "statistic of empty array"},
  };
  for (const Case& c : cases) {
    // At 100.5 a test against 100 lies inside the ramp, so both branches run; a test against 0 is
    // decided.
    const auto run = smoothed_run(c.code, 100.5);
    if (c.error.empty()) {
      EXPECT_NEAR(number_in(run, "x"), d + (1.0 - d) * 2.0, 1e-14) << c.code;
      continue;
    }
    ASSERT_FALSE(run.variables) << c.code;
    // Only the end is compared, so context placed before the evaluation error does not matter.
    EXPECT_TRUE(run.variables.error().to_string().ends_with("Evaluation error: " + c.error))
        << run.variables.error().to_string();
  }
  // Unset before and after both branches (the inner if decided against it): stays unset.
  const auto untouched = smoothed_run("if Spot(\"AAPL\") > 100 { if Spot(\"AAPL\") > 200 { x = 1; } }", 100.5);
  ASSERT_TRUE(untouched.variables) << untouched.variables.error().to_string();
  EXPECT_TRUE(untouched.variables->at("x").is_unset());
}

// A relative width is taken from the plain operands, so it is no function on
// the tape; with a fixed width the smoothed result is one smooth function of
// the inputs near this point, and its partials are those of the tape.
TEST(FuzzyEvaluator, SensitivitiesMatchCentralDifferences) {
  // At the point below, the first comparison has degree (0.5 + 2) / 4 = 0.625, the last one
  // exactly 0.5, and the inequality 0.005 / 2 = 0.0025. None sits on a corner of its ramp or tent,
  // where a central difference would average two slopes.
  const auto script = prepare_script({
      R"(s = Spot("AAPL"); v = 0; y = s * Df("2026-01-02");
         if (s > 100) and (Spot("EUR", "USD") != 1.1) { y = y * 2; v pays s - 95; } else { y = y + 1; }
         if s * 2 >= 201 { y = y + Df("2026-01-02") ** 2; } r = y + v + [s, 1].mean();)",
  },
                                     true);
  // The order must match the way evaluate fills MarketValues. The script reads no forward, so its
  // 0.0 plays no part in r.
  const std::vector<double> point = {0.93, 0.0, 1.105, 100.5, 1.04};  // df, fwd, fx, spot, numeraire
  const auto evaluate = [&](const std::vector<Dual>& x) {
    const MarketValues market{x[0], x[1], x[2], x[3], x[4]};
    const auto run = run_script(script, uniform_scenario(script.requests, market),
                                {.smoothed = true, .payment_target = {}, .cutoff = {}, .fixed_width = 4.0});
    EXPECT_TRUE(run.variables) << run.variables.error().to_string();
    return run.variables->at("r").as_number();
  };
  testing::expect_partials_match_central_differences(evaluate, point);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::scripting
