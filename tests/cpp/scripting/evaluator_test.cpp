// The exact evaluator on scenarios made in the test: node semantics, values
// of every kind, payments, the bounds of one scenario, and sensitivities
// against central differences.
#include "scripting/visitors/evaluator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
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
using time::Date;

// The variable r after one event, or the error text.
struct NumberCase {
  // Run as the only event of its script.
  std::string code;
  std::variant<double, std::string> expected;  // a text: the error's display text ends with it
};

// Each row runs alone on the default market, and the type held by expected decides whether a value
// or an error is checked. The last two rows aim at the work bound rather than the array bound: a =
// [a, a] doubles the nested contents each round, and the two loops ask for 10^12 iterations
// although each range stays within the element limit.
TEST(ExactEvaluator, Numbers) {
  // Powers group from the left, so 2 ** 3 ** 2 is 8 ** 2 = 64, not 512. The smoothed iff weighs
  // its branches by (x + e/2) / e, held between 0 and 1: for x = 0.5 and e = 2 the weight is 0.75,
  // giving 0.75 * 10 + 0.25 * 20 = 12.5. Index 1.5 rounds up to 2, while -1 lands on the first
  // element. range(1.6, 3.4) yields 2 and 3, hence 23. A loop variable keeps its last value, so s
  // * 10 + i is 63.
  const std::vector<NumberCase> cases = {
      {"r = min(3, 1, 2);", 1.0},
      {"r = max(3, 1, 2);", 3.0},
      {"r = 1 - 2 - 3 + 8 / 4 / 2 * 3;", -1.0},
      {"r = 2 ** 3 ** 2;", 64.0},
      {"x = 2; r = -x + ln(exp(2)) + pow(2, 3);", 8.0},
      {"r = iff(0, 10, 20, 2);", 15.0},
      {"r = iff(5, 10, 20, 2);", 10.0},
      {"r = iff(-5, 10, 20, 2);", 20.0},
      {"r = iff(1, 10, 20, 2);", 10.0},  // x + e/2 equals e: the top
      {"r = iff(0.5, 10, 20, 2);", 12.5},
      {"r = cvg(\"2024-01-01\", \"2024-07-01\", \"Actual360\");", 182.0 / 360.0},
      {"a = [1, \"s\", true]; r = a.mean();", 1.0},
      {"a = [1, 2, 3]; r = a.std();", std::sqrt(2.0 / 3.0)},
      {"a = [10, 20, 30]; r = a[1.5];", 30.0},
      {"a = [10, 20, 30]; r = a[-1];", 10.0},
      {"a = [10, 20, 30]; r = a[0.49];", 10.0},
      {"a = range(1.6, 3.4); r = a[0] * 10 + a[1] + a.mean() * 0;", 23.0},
      {"r = 0; for i in range(3, 1) { r = 1; }", 0.0},
      {"s = 0; for i in [1, 2, 3] { s += i; } r = s * 10 + i;", 63.0},
      {"a.append(1); a.append(2); r = a[1];", 2.0},
      {"m = [[1, 2], [3, 4]]; r = m[1][0];", 3.0},
      {"r = 1; z = 1; z > 0; pays 5; z + 1; y = 2; r = y;", 2.0},
      {"r = y;", "Value not set error: Variable y not initialized"},
      {"a = []; r = a.mean();", "Evaluation error: mean of empty array"},
      {"a = [\"x\", true]; r = a.std();", "Evaluation error: std of empty array"},
      {"a = [10, 20, 30]; r = a[3];", "Evaluation error: Array index 3 is out of bounds for 3 elements"},
      {"x = 5; r = x[0];", "Evaluation error: Array index 0 is out of bounds for 0 elements"},
      {"x = 5; x.append(1);", "Evaluation error: Append on non-array"},
      {"r = 1 + \"a\";", "Evaluation error: expected a number operand"},
      {"r = pays \"a\";", "Evaluation error: payment expression produced no numeric value"},
      {"r = range(0, 100000000);", "Evaluation error: script array would pass 1000000 elements"},
      {"r = range(0, 1000000000000000000);", "Evaluation error: script array would pass 1000000 elements"},
      {"r = range(-1000000000000000000000, 1000000000000000000000);",
       "Evaluation error: script array would pass 1000000 elements"},
      {"a = [1]; for i in range(0, 100) { a = [a, a]; }",
       "Evaluation error: script evaluation would pass 10000000 created values or loop iterations"},
      {"for i in range(0, 999999) { for j in range(0, 999999) { x = 1; } }",
       "Evaluation error: script evaluation would pass 10000000 created values or loop iterations"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.code);
    const auto script = prepare_script({c.code});
    const auto run = run_script(script, uniform_scenario(script.requests, {}));
    if (const auto* value = std::get_if<double>(&c.expected)) {
      // The tolerance is relative above one and absolute below: 64 may be off by 6.4e-13, 0.5 by
      // 1e-14.
      EXPECT_NEAR(number_in(run, "r"), *value, 1e-14 * std::max(1.0, std::abs(*value)));
    } else {
      // Must stop here on success, since the next line reads the error.
      ASSERT_FALSE(run.variables);
      const std::string text = run.variables.error().to_string();
      const std::string& tail = std::get<std::string>(c.expected);
      // The prefix names the event by index and date; only the tail varies between rows.
      EXPECT_TRUE(text.starts_with("evaluating script event 0 dated 2025-03-31: ")) << text;
      EXPECT_TRUE(text.ends_with(tail)) << text;
    }
  }
}

TEST(ExactEvaluator, TruthValuesTextsAndArrays) {
  // The first addend is far below the spacing of doubles near 1 (about 2.2e-16), so the sum is 1
  // itself. The second spans a few spacings and must count as different, which limits how loose
  // the equality may be. x changes from number to text, so a variable is not tied to the kind it
  // first held.
  const auto script = prepare_script({
      R"(tiny = 1 == 1 + 0.00000000000000001; small = 1 == 1 + 0.000000000000001; ne = 1 != 1.5;
         mixed = (1 > 0) and ([2][0] > 1); neither = (1 < 0) or (2 <= 1);
         x = 1; x = "a"; r = range(1.6, 3.4); e = range(3, 1); n = [1, "t", [true]];)",
  });
  const auto run = run_script(script, uniform_scenario(script.requests, {}));
  ASSERT_TRUE(run.variables) << run.variables.error().to_string();
  const auto& v = *run.variables;
  EXPECT_TRUE(v.at("tiny").as_bool());
  EXPECT_FALSE(v.at("small").as_bool());
  EXPECT_TRUE(v.at("ne").as_bool());
  EXPECT_TRUE(v.at("mixed").as_bool());
  EXPECT_FALSE(v.at("neither").as_bool());
  EXPECT_EQ(v.at("x").as_string(), "a");
  ASSERT_EQ(v.at("r").as_array().size(), 2u);
  EXPECT_EQ(v.at("r").as_array()[0].as_number().value(), 2.0);
  EXPECT_EQ(v.at("r").as_array()[1].as_number().value(), 3.0);
  EXPECT_TRUE(v.at("e").as_array().empty());
  const auto& n = v.at("n").as_array();
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[1].as_string(), "t");
  EXPECT_TRUE(n[2].as_array()[0].as_bool());
}

TEST(ExactEvaluator, VariablesCarryAcrossEventsAndMarketDataIsPerEvent) {
  // The second event reads s as the first left it, but takes its spot and discount factor from its
  // own slot of the scenario.
  const auto script = prepare_script({"s = Spot(\"AAPL\");", "s = s + Spot(\"AAPL\") * Df(\"2026-01-02\");"});
  auto scenario = uniform_scenario(script.requests, {});
  scenario[0].spots = {Dual::constant(100.0)};
  scenario[1].spots = {Dual::constant(110.0)};
  scenario[1].dfs = {Dual::constant(0.5)};
  // 100 + 110 * 0.5 = 155; reusing the first event's spot would give 150.
  EXPECT_DOUBLE_EQ(number_in(run_script(script, scenario), "s"), 155.0);

  // With one slot left, event 0 still evaluates and the error names event 1.
  scenario.pop_back();
  const auto short_run = run_script(script, scenario);
  ASSERT_FALSE(short_run.variables);
  EXPECT_EQ(short_run.variables.error().to_string(),
            "evaluating script event 1 dated 2025-06-30: Not found error: market data for script event 1; scenario "
            "contains 1 events");
  // The slot for event 0 remains but holds no spots, so the lookup inside it fails instead.
  scenario[0].spots.clear();
  EXPECT_TRUE(run_script(script, scenario).variables.error().to_string().ends_with(
      "Not found error: spot at index 0; scenario contains 0 spot observations"));

  // set_scenario has to come before visit_events; here it is left out.
  SingleScenarioEvaluator no_scenario(script.indexes.size());
  EXPECT_TRUE(no_scenario.visit_events(script.events.events(), script.indexes)
                  .error()
                  .to_string()
                  .ends_with("Value not set error: No scenario set"));
  // What a node left on the stacks outside an evaluation never reaches the next one.
  const auto plain = prepare_script({"x = 1; r = x;"});
  SingleScenarioEvaluator reused(plain.indexes.size());
  const auto plain_scenario = uniform_scenario(plain.requests, {});
  reused.set_scenario(plain_scenario);
  // Visiting a literal by itself leaves its truth value behind, which visit_events must discard
  // before it starts.
  ASSERT_TRUE(reused.const_visit(Node(Node::Kind::True)));
  const auto reused_values = reused.visit_events(plain.events.events(), plain.indexes);
  ASSERT_TRUE(reused_values);
  EXPECT_EQ(reused_values->at("r").as_number().value(), 1.0);

  // A tree the indexer never saw.
  const auto raw = EventStream::try_from(std::vector<CodedEvent>{{"x = 1; y = x;", Date(2025, 1, 2)}});
  // There is room for two variables, so the failure comes from the missing index on x, not from a
  // lack of slots.
  SingleScenarioEvaluator unindexed(2);
  EXPECT_TRUE(unindexed.visit_events(raw->events(), {})
                  .error()
                  .to_string()
                  .ends_with("Value not set error: Variable x not indexed"));
}

TEST(ExactEvaluator, PaymentsTotalsRecordsAndCutoff) {
  const auto script = prepare_script({
      R"(x = 0; x pays 100; pays 50 on "2026-01-01" in "EUR";)",
      R"(pays 7;)",
  });
  // Distinct factors show which ones enter a payment: amount * df * fx / numeraire, with fx left
  // out when no currency is named.
  MarketValues market;
  market.df = Dual::constant(0.9);
  market.fx = Dual::constant(1.1);
  market.numeraire = Dual::constant(2.0);
  const auto scenario = uniform_scenario(script.requests, market);
  const Date first(2025, 3, 31);

  const auto run = run_script(script, scenario, {.payment_target = 0, .cutoff = {}});
  // 100 * 0.9 / 2 = 45; applying fx as well would give 49.5.
  EXPECT_DOUBLE_EQ(number_in(run, "x"), 45.0);
  ASSERT_TRUE(run.payment_total);
  // The total sums plain amounts, hence 100 and not the discounted 45.
  EXPECT_DOUBLE_EQ(run.payment_total->value(), 100.0);
  // The target selects only what is totalled; payments outside it are recorded as well.
  ASSERT_EQ(run.payments.size(), 3u);
  EXPECT_EQ(run.payments[0].date, first);
  EXPECT_FALSE(run.payments[0].currency);
  EXPECT_DOUBLE_EQ(run.payments[0].discounted_value, 45.0);
  EXPECT_EQ(run.payments[1].date, Date(2026, 1, 1));
  EXPECT_EQ(run.payments[1].currency, currencies::Currency::EUR);
  EXPECT_DOUBLE_EQ(run.payments[1].amount, 50.0);
  EXPECT_DOUBLE_EQ(run.payments[1].discounted_value, 50.0 * 0.9 * 1.1 / 2.0);
  EXPECT_EQ(run.payments[2].date, Date(2025, 6, 30));

  // Targets number the payments across events: 0 and 1 belong to the first event and 2 is the 7
  // paid in the second. Number 5 matches no payment, so the total stays unset rather than zero.
  EXPECT_DOUBLE_EQ(run_script(script, scenario, {.payment_target = 2, .cutoff = {}}).payment_total->value(), 7.0);
  EXPECT_FALSE(run_script(script, scenario, {.payment_target = 5, .cutoff = {}}).payment_total);

  // Payments on or before the cutoff are worth nothing and neither summed nor recorded.
  const auto cut = run_script(script, scenario, {.payment_target = 0, .cutoff = first});
  // The cutoff equals the first payment's own date, which shows that the boundary day is cut. The
  // other two payments fall later and stay.
  EXPECT_EQ(number_in(cut, "x"), 0.0);
  EXPECT_FALSE(cut.payment_total);
  ASSERT_EQ(cut.payments.size(), 2u);
  EXPECT_EQ(cut.payments[0].date, Date(2026, 1, 1));
}

// Each market input is one tape input shared by every observation of its kind.
TEST(ExactEvaluator, SensitivitiesMatchCentralDifferences) {
  // Operators with kinks are mixed with smooth ones, and the payment into v brings in fx and the
  // numeraire. The second event makes r depend on the same inputs through a loop and carried
  // state.
  const auto script = prepare_script({
      R"(s = Spot("AAPL"); d = Df("2026-01-02"); f = RateIndex("SOFR", "2025-06-30", "2025-09-30");
         r = max(s - 95, 0) * d + iff(s - 100, 1, 0, 8) + exp(f * 10) + [s, 2 * s, d].std() + ln(s) ** 2;
         r = r + min(s / 50, d * 3, 4) + [s, d].mean() / Spot("EUR", "JPY");
         v = 0; v pays s * f in "EUR"; r = r + v;)",
      R"(for k in range(1, 3) { r = r + k * Spot("AAPL") * Df("2027-01-04"); })",
  });
  // Kept away from kinks, where a central difference would straddle two slopes: s - 95 is 6.3, s -
  // 100 = 1.3 lies inside the iff band of -4 to 4, and min picks 2.026 over 2.79 and 4. The order
  // must match the fields of MarketValues filled below.
  const std::vector<double> point = {0.93, 0.031, 1.12, 101.3, 1.04};  // df, fwd, fx, spot, numeraire
  const auto evaluate = [&](const std::vector<Dual>& x) {
    const MarketValues market{x[0], x[1], x[2], x[3], x[4]};
    const auto run = run_script(script, uniform_scenario(script.requests, market));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
    // return one.
    EXPECT_TRUE(run.variables) << run.variables.error().to_string();
    return run.variables->at("r").as_number();
  };
  testing::expect_partials_match_central_differences(evaluate, point);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::scripting
