// The script engine over a market model whose paths are known in closed
// form: construction and run errors, means with and without a result
// variable, controls, expected cashflows, the tape a run leaves behind and
// sensitivities against bump-and-revalue; and the scripted payoff.
#include "scripting/scriptengine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "ad/tape.hpp"
#include "closedformpathmodel.hpp"
#include "scripting/scriptedpayoff.hpp"
#include "testing/fresh_tape.hpp"
#include "utils/cancellation.hpp"

namespace jorvane::scripting {
namespace {
namespace JORVANE_THIS_FILE {

using ad::Dual;
using ad::Fwd2;
using core::marketdatahandling::SimulationResponse;
using currencies::Currency;
using indices::MarketIndex;
using testing::ClosedFormPathModel;
using time::Date;
using utils::ErrorKind;
using Tape = ad::Tape<ad::Fwd2>;
using Holder = ad::TapeHolder<ad::Fwd2>;

const Date reference(2025, 1, 2);

utils::Result<ScriptEngine> engine_of(const std::vector<std::pair<std::string, Date>>& codes) {
  std::vector<CodedEvent> coded;
  for (const auto& [code, date] : codes) coded.push_back({code, date});
  auto stream = EventStream::try_from(coded);
  EXPECT_TRUE(stream) << stream.error().to_string();
  return ScriptEngine::create(std::move(*stream), reference, Currency::USD, MarketIndex(MarketIndex::Kind::SOFR));
}

ScriptEngine built(const std::vector<std::pair<std::string, Date>>& codes) {
  auto engine = engine_of(codes);
  if (!engine) {
    ADD_FAILURE() << engine.error().to_string();
    utils::abandon("script did not build");
  }
  return std::move(*engine);
}

double years(Date d) { return static_cast<double>(d - reference) / 365.0; }

ClosedFormPathModel::Settings model_settings(std::size_t paths = 1000) {
  return {.reference = reference, .paths = paths};
}

struct TapeState {
  std::size_t length, mark;
  bool recording;
};
TapeState tape_state() {
  return Holder::with_tape([](const Tape& t) { return TapeState{t.len(), t.mark(), t.recording()}; });
}

// Leaves the thread's tape empty and not recording after each test.
class ScriptEngineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Tape::stop_recording_fwd();
    Tape::rewind_to_init_fwd();
  }
};

TEST_F(ScriptEngineTest, ConstructionErrors) {
  const Date d(2026, 1, 2);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Date>> codes;
    const char* message;
  };
  const Case cases[] = {
      {"no events", {}, "a script must contain at least one event"},
      {"before the reference date", {{"x = 1;", d}, {"y = 1;", reference - 1}},
       "scripted event dates cannot precede the reference date"},
      {"out of order", {{"x = 1;", d}, {"y = 1;", d - 1}}, "scripted events must be ordered by date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto engine = engine_of(c.codes);
    ASSERT_FALSE(engine);
    EXPECT_EQ(engine.error().kind(), ErrorKind::InvalidValue);
    EXPECT_EQ(engine.error().message(), c.message);
  }
  // A payment dated before the reference date, named with its event.
  const auto past =
      engine_of({{"x = 1;", d}, {R"(pays 1 on "2025-01-02"; pays 2 on "2025-01-01" in "EUR";)", d + 1}});
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().to_string(),
            "indexing script event dated 2026-01-03: Invalid value error: a payment dated 2025-01-01 cannot precede "
            "the reference date 2025-01-02");
  // The reference date itself and repeated dates are allowed.
  EXPECT_TRUE(engine_of({{"x = 1;", reference}, {"y = 1;", d}, {"z = 1;", d}}));
}

TEST_F(ScriptEngineTest, PerEventStructuresAreSizedAgainstTheBudgetBeforeARun) {
  // Events of one date each read the requests of all of that date in the
  // compact form: twenty thousand of them would take 4e8 responses a path.
  const ScriptEngine engine = built(std::vector<std::pair<std::string, Date>>(20000, {"pays 1;", Date(2026, 1, 2)}));
  ClosedFormPathModel model(model_settings(4));
  const auto run = engine.evaluate(model, std::nullopt);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind(), ErrorKind::ResourceExhausted);
  EXPECT_THAT(run.error().message(),
              ::testing::MatchesRegex("The market data of one script path would take an estimated [0-9]+ bytes, "
                                      "over the memory budget of [0-9]+ bytes \\(JORVANE_MEMORY_BUDGET\\)"));
}

TEST_F(ScriptEngineTest, AResultVariableRunSizesItsControlsBeforeARun) {
  // The controls keep an entry per path: 2^40 of them would take 128 GiB.
  const ScriptEngine engine = built({{"x = 0; x pays 1;", Date(2026, 1, 2)}});
  ClosedFormPathModel model(model_settings(std::size_t{1} << 40));
  const auto run = engine.evaluate(model, "x");
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind(), ErrorKind::ResourceExhausted);
  EXPECT_THAT(run.error().message(),
              ::testing::MatchesRegex("The script run's working set \\([0-9]+ bytes of control entries for "
                                      "1099511627776 paths, [0-9]+ of one path's market data\\) would take an "
                                      "estimated [0-9]+ bytes, over the memory budget of [0-9]+ bytes "
                                      "\\(JORVANE_MEMORY_BUDGET\\); run with fewer paths or raise "
                                      "JORVANE_MEMORY_BUDGET"));
  EXPECT_TRUE(model.generated().empty());
}

// A model that asks for a stop once it has drawn `after` paths and polls
// nothing itself: only the engine's own polls can end the run.
class StoppingModel : public ClosedFormPathModel {
 public:
  StoppingModel(Settings settings, std::size_t after, std::atomic<bool>& stop)
      : ClosedFormPathModel(settings), after_(after), stop_(stop) {}
  [[nodiscard]] utils::Result<core::marketdatahandling::PathResponses> generate_path(std::size_t path) const override {
    if (generated().size() + 1 >= after_) stop_.store(true);
    return ClosedFormPathModel::generate_path(path);
  }

 private:
  std::size_t after_;
  std::atomic<bool>& stop_;
};

TEST_F(ScriptEngineTest, AStopEndsTheRunAtTheNextPath) {
  const ScriptEngine engine = built({{"x = 0; x pays 1;", Date(2026, 1, 2)}});
  struct Case {
    const char* name;
    std::optional<std::string> result;
    std::size_t after;  // paths drawn before the stop, the pilot's 64 first
  };
  const Case cases[] = {
      {"in the pilot", "x", 3},
      {"in the valuation without controls", std::nullopt, 5},
      {"in the valuation with controls", "x", 64 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> stop{false};
    const utils::StopScope scope(stop);
    StoppingModel model(model_settings(64), c.after, stop);
    const auto run = engine.evaluate(model, c.result);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message(), "valuation interrupted");
    EXPECT_EQ(model.generated().size(), c.after);
  }
}

TEST_F(ScriptEngineTest, RunErrors) {
  const Date t1(2026, 1, 2), t2(2027, 1, 4);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Date>> codes;
    std::optional<std::string> result;
    ClosedFormPathModel::Settings settings;
    ErrorKind kind;
    const char* text;  // the error's to_string
  };
  auto settings = [](std::size_t paths) { return model_settings(paths); };
  auto failing = [](std::size_t paths, std::size_t path) {
    auto s = model_settings(paths);
    s.failing_path = path;
    return s;
  };
  auto dropping = model_settings(10);
  dropping.drops_a_date = true;
  auto unresolved = model_settings(10);
  unresolved.fails_resolving = true;
  const Case cases[] = {
      {"unknown result variable", {{"x = 0; x pays 1;", t1}}, "y", settings(10), ErrorKind::NotFound,
       "Not found error: result variable 'y' is not defined by the script"},
      {"no paths", {{"x = 0; x pays 1;", t1}}, std::nullopt, settings(0), ErrorKind::InvalidValue,
       "Invalid value error: market model exposes no paths"},
      {"valuation path fails", {{"x = 0; x pays 1;", t1}}, std::nullopt, failing(10, 3), ErrorKind::Context,
       "generating script path 3: Solver error: no path"},
      {"pilot path fails", {{"x = 0; x pays 1;", t1}}, "x", failing(16, 20), ErrorKind::Context,
       "generating script pilot path 20: Solver error: no path"},
      {"a date short", {{"x = 0; x pays 1;", t1}, {"y = 0; y pays 1;", t2}}, std::nullopt, dropping, ErrorKind::Evaluation,
       "Evaluation error: model returned 1 dates for 2 scripted events"},
      {"text as pilot result", {{"x = \"a\"; pays 1;", t1}}, "x", settings(16), ErrorKind::Evaluation,
       "Evaluation error: result variable did not produce a numeric pilot value"},
      {"numeraire unresolved", {{"x = 1;", t1}, {"x pays 1;", t2}}, std::nullopt, unresolved, ErrorKind::Context,
       "resolving numeraire for script event dated 2027-01-04: Not found error: no curve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptEngine engine = built(c.codes);
    ClosedFormPathModel model(c.settings);
    const auto run = engine.evaluate(model, c.result);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind(), c.kind);
    EXPECT_THAT(run.error().to_string(), ::testing::HasSubstr(c.text));
  }
}

TEST_F(ScriptEngineTest, MissingControlResponses) {
  const ScriptEngine engine = built({{"x = RateIndex(\"SOFR\", \"2026-01-02\", \"2026-07-02\"); x pays 1;",
                                      Date(2026, 1, 2)}});
  // Event 0: payment discount at 0, forward at 1, its discount at 2.
  const std::vector<Dual> numeraires{Dual::constant(1.0)};
  SimulationResponse full;
  full.discount = full.forward_rate = Dual::constant(0.5);
  struct Case {
    const char* name;
    std::vector<SimulationResponse> list;
    const char* message;
  };
  SimulationResponse no_forward = full;
  no_forward.forward_rate.reset();
  SimulationResponse no_discount = full;
  no_discount.discount.reset();
  const Case cases[] = {
      {"bond", {no_discount, full, full}, "missing bond control response 0 for event 0"},
      {"forward", {full, no_forward, full}, "missing forward control response 1 for event 0"},
      {"forward discount", {full, full, no_discount}, "missing forward discount response 2 for event 0"},
      {"short list", {full, full}, "missing forward discount response 2 for event 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::vector<SimulationResponse>> lists{c.list};
    const auto controls = engine.path_controls(lists, numeraires, false);
    ASSERT_FALSE(controls);
    EXPECT_EQ(controls.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(controls.error().message(), c.message);
  }
  const std::vector<std::vector<SimulationResponse>> lists{{full, full, full}};
  const auto controls = engine.path_controls(lists, numeraires, false);
  ASSERT_TRUE(controls);
  EXPECT_DOUBLE_EQ(controls->first.value(), 0.5);
  EXPECT_DOUBLE_EQ(controls->second.value(), 0.25);
}

// Without a result variable the plain mean is within three standard errors
// of the closed form; the standard error is the model's own.
TEST_F(ScriptEngineTest, PlainMeansMatchTheClosedForm) {
  const auto s = model_settings(4000);
  const double a = s.discount_vol, b = s.numeraire_vol, r = s.rate, n = 4000.0;
  struct Case {
    const char* name;
    std::string code;
    Date date;
    double expected, variance;  // of one path's x
  };
  const Date t2(2036, 1, 2);
  std::vector<Case> cases;
  for (const Date t : {Date(2026, 1, 2), Date(2035, 1, 2), Date(2055, 1, 2)}) {
    const double p = std::exp(-r * years(t));
    cases.push_back({"pays 1", "x = 0; x pays 1;", t, p, p * p * (std::exp(b * b * years(t)) - 1.0)});
  }
  const Date t1(2030, 1, 2);
  const double tau = years(t2) - years(t1), p2 = std::exp(-r * years(t2));
  cases.push_back({"pays Df(T2)", "x = 0; x pays Df(\"2036-01-02\");", t1, p2,
                   p2 * p2 * (std::exp(a * a * years(t1) * tau * tau + b * b * years(t1)) - 1.0)});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + c.date.to_string());
    const ScriptEngine engine = built({{c.code, c.date}});
    ClosedFormPathModel model(s);
    const auto means = engine.evaluate(model, std::nullopt);
    ASSERT_TRUE(means) << means.error().to_string();
    const double se = std::sqrt(c.variance / n);
    EXPECT_NEAR(means->at("x"), c.expected, 3.0 * se);
    EXPECT_GT(se, 1e-4 * c.expected);  // the paths do move
    EXPECT_EQ(model.generated().size(), 4000u);  // no pilot without a result variable
  }
}

// With a result variable the bond control takes out all the noise of a
// fixed payment: the mean is the discount factor as of today.
TEST_F(ScriptEngineTest, ResultVariableWithControlsIsExactForAFixedPayment) {
  const Date t(2035, 1, 2);
  const ScriptEngine engine = built({{"x = 0;", reference}, {"x pays 100;", t}});
  for (const std::size_t paths : {16u, 17u, 1000u}) {
    for (const double vol : {0.01, 0.3}) {
      SCOPED_TRACE(::testing::Message() << paths << " paths, vol " << vol);
      auto s = model_settings(paths);
      s.numeraire_vol = vol;
      ClosedFormPathModel model(s);
      const auto means = engine.evaluate(model, "x");
      ASSERT_TRUE(means) << means.error().to_string();
      const double expected = 100.0 * std::exp(-s.rate * years(t));
      EXPECT_NEAR(means->at("x"), expected, 1e-12 * expected);
    }
  }
}

TEST_F(ScriptEngineTest, PilotPathsFollowTheValuationPaths) {
  const Date t(2030, 1, 2);
  struct Case {
    const char* name;
    std::string code;
    std::size_t paths;
    std::size_t pilots;
    std::size_t first_pilot;
  };
  const Case cases[] = {
      {"15 paths: no pilot", "x = 0; x pays 1;", 15, 0, 0},
      {"16 paths", "x = 0; x pays 1;", 16, 16, 16},
      {"17 paths: the pilot starts on a pair and takes whole pairs", "x = 0; x pays 1;", 17, 18, 18},
      {"capped at 64", "x = 0; x pays 1;", 100, 64, 100},
      {"nothing to control", "x = 2; y = x * 3;", 100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptEngine engine = built({{c.code, t}});
    ClosedFormPathModel model(model_settings(c.paths));
    const auto means = engine.evaluate(model, "x");
    ASSERT_TRUE(means) << means.error().to_string();
    std::vector<std::size_t> expected(c.pilots);
    std::iota(expected.begin(), expected.end(), c.first_pilot);
    for (std::size_t i = 0; i < c.paths; ++i) expected.push_back(i);
    EXPECT_EQ(model.generated(), expected);
  }
  // Below the pilot threshold the result variable's mean is the plain average.
  const ScriptEngine engine = built({{"x = 0; x pays 1;", t}});
  ClosedFormPathModel with_result(model_settings(15)), without(model_settings(15));
  EXPECT_DOUBLE_EQ(engine.evaluate(with_result, "x")->at("x"), engine.evaluate(without, std::nullopt)->at("x"));
}

TEST_F(ScriptEngineTest, MeansOfEveryNumericVariable) {
  const ScriptEngine engine = built({{"n = 2; s = \"text\"; b = true; v = [1, 2];", Date(2026, 1, 2)},
                                     {"k = 0; if Df(\"2028-01-02\") > 0.9 { k = 1; } m = n * 3;", Date(2027, 1, 2)}});
  ClosedFormPathModel model(model_settings(200));
  const auto means = engine.evaluate(model, std::nullopt);
  ASSERT_TRUE(means) << means.error().to_string();
  EXPECT_NEAR(means->at("n"), 2.0, 1e-12);
  EXPECT_NEAR(means->at("m"), 6.0, 1e-12);
  EXPECT_FALSE(means->contains("s"));
  EXPECT_FALSE(means->contains("b"));
  EXPECT_FALSE(means->contains("v"));
  // k is set on some paths only: its mean counts the others as nothing.
  ASSERT_TRUE(means->contains("k"));
  EXPECT_GT(means->at("k"), 0.0);
  EXPECT_LT(means->at("k"), 1.0);
}

TEST_F(ScriptEngineTest, ExpectedCashflowsPerDateAndCurrencyInDateOrder) {
  const Date t1(2026, 1, 2), t2(2027, 1, 4);
  // The first event pays after the second one's date, in two currencies.
  const ScriptEngine engine =
      built({{"a = 0; b = 0; c = 0; a pays 3 on \"2028-01-03\" in \"EUR\"; b pays 2; c pays 5 on \"2028-01-03\";", t1},
             {"d = 0; e = 0; d pays 7; e pays 1 on \"2028-01-03\" in \"EUR\";", t2}});
  ClosedFormPathModel model(model_settings(300));
  const auto run = engine.evaluate_with_cashflows(model, std::nullopt);
  ASSERT_TRUE(run) << run.error().to_string();
  const auto& lines = run->cashflows;
  ASSERT_EQ(lines.size(), 4u);
  const Date t3(2028, 1, 3);
  const struct {
    Date date;
    Currency currency;
    double amount;
    double present_value;
  } expected[] = {
      {t1, Currency::USD, 2.0, run->means.at("b")},
      {t2, Currency::USD, 7.0, run->means.at("d")},
      {t3, Currency::EUR, 4.0, run->means.at("a") + run->means.at("e")},
      {t3, Currency::USD, 5.0, run->means.at("c")},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].date, expected[i].date);
    EXPECT_EQ(lines[i].currency, expected[i].currency);
    EXPECT_NEAR(lines[i].amount, expected[i].amount, 1e-12);
    EXPECT_NEAR(lines[i].present_value, expected[i].present_value, 1e-12);
  }
}

// A caplet-like payoff on the forward of a period, paid at its end, valued
// with the rate as a tape input; the sensitivity of its mean to the rate.
struct Sensitivity {
  double value, derivative;
};
const char* const caplet =
    "f = RateIndex(\"SOFR\", \"2027-01-04\", \"2027-07-06\"); x = 0;"
    "x pays 0.5 * max(f - 0.03, 0) on \"2027-07-06\";";

Sensitivity caplet_on_tape(std::size_t paths, double rate, const char* code = caplet) {
  const ScriptEngine engine = built({{code, Date(2027, 1, 4)}});
  Tape::start_recording_fwd();
  auto s = model_settings(paths);
  s.rate = rate;
  ClosedFormPathModel model(s);
  const auto means = engine.evaluate(model, "x");
  EXPECT_TRUE(means) << means.error().to_string();
  const double derivative = ad::plain_value(model.rate().adjoint().value_or(Fwd2(0.0)));
  Tape::stop_recording_fwd();
  Tape::rewind_to_init_fwd();
  return {means ? means->at("x") : 0.0, derivative};
}

double caplet_plain(std::size_t paths, double rate, const char* code = caplet) {
  const ScriptEngine engine = built({{code, Date(2027, 1, 4)}});
  auto s = model_settings(paths);
  s.rate = rate;
  ClosedFormPathModel model(s);
  return engine.evaluate(model, "x")->at("x");
}

// Without controls the sweep of every path is the derivative of the mean
// itself; with them (16 paths and more) a bump also moves the pilot's betas,
// and the sweeps follow them there too.
TEST_F(ScriptEngineTest, SensitivitiesMatchBumpAndRevalueWithTheSameSeed) {
  for (const std::size_t paths : {7u, 15u, 16u, 17u, 64u, 1000u}) {
    SCOPED_TRACE(::testing::Message() << paths << " paths");
    const double r = 0.03, h = 1e-5;
    const Sensitivity on_tape = caplet_on_tape(paths, r);
    EXPECT_NEAR(on_tape.value, caplet_plain(paths, r), 1e-14);
    const double fd = (caplet_plain(paths, r + h) - caplet_plain(paths, r - h)) / (2.0 * h);
    ASSERT_GT(std::abs(fd), 1e-3);
    EXPECT_NEAR(on_tape.derivative, fd, 1e-6 * std::abs(fd));
  }
  // A fixed payment is its bond control: the controls are applied and make
  // it exact, 100 exp(-r T), and so is its derivative.
  const char* const fixed = "x = 0; x pays 100;";
  const double r = 0.03, t = years(Date(2027, 1, 4));
  for (const std::size_t paths : {16u, 1000u}) {
    SCOPED_TRACE(::testing::Message() << paths << " paths, a fixed payment");
    const Sensitivity on_tape = caplet_on_tape(paths, r, fixed);
    EXPECT_NEAR(on_tape.value, 100.0 * std::exp(-r * t), 1e-12);
    EXPECT_NEAR(on_tape.derivative, -100.0 * t * std::exp(-r * t), 1e-9);
    const double h = 1e-5;
    const double fd = (caplet_plain(paths, r + h, fixed) - caplet_plain(paths, r - h, fixed)) / (2.0 * h);
    EXPECT_NEAR(on_tape.derivative, fd, 1e-6 * std::abs(fd));
  }
}

// Two runs on one recording tape: each starts from zero adjoints, so both
// report the same sensitivity, and each leaves the tape as it found it.
TEST_F(ScriptEngineTest, RunsLeaveTheTapeAsTheyFoundIt) {
  const ScriptEngine engine = built({{caplet, Date(2027, 1, 4)}});
  Tape::start_recording_fwd();
  ClosedFormPathModel model(model_settings(64));
  Dual unrelated(2.0);  // an input with an adjoint of its own from earlier work
  Dual y = unrelated * model.rate();
  ASSERT_TRUE(y.backward_to_mark());
  Tape::set_mark_fwd();
  const TapeState before = tape_state();
  std::vector<double> derivatives;
  for (int run = 0; run < 3; ++run) {
    ASSERT_TRUE(engine.evaluate(model, "x"));
    derivatives.push_back(ad::plain_value(*model.rate().adjoint()));
    const TapeState after = tape_state();
    EXPECT_EQ(after.length, before.length);
    EXPECT_EQ(after.mark, before.mark);
    EXPECT_TRUE(after.recording);
    EXPECT_EQ(ad::plain_value(*unrelated.adjoint()), 0.0);  // nothing of the run reaches it
  }
  EXPECT_EQ(derivatives[0], derivatives[1]);
  EXPECT_EQ(derivatives[0], derivatives[2]);
  EXPECT_NEAR(derivatives[0], caplet_on_tape(64, 0.03).derivative, 1e-15);

  // A run on a tape that does not record computes values only and leaves it alone.
  Tape::stop_recording_fwd();
  const TapeState stopped = tape_state();
  ASSERT_TRUE(engine.evaluate(model, "x"));
  EXPECT_EQ(tape_state().length, stopped.length);
  EXPECT_FALSE(tape_state().recording);
}

// Every path is rewound to the mark, so the tape's memory does not grow with
// the number of paths.
TEST_F(ScriptEngineTest, PeakTapeIsTheSameForAnyPathCount) {
  const ScriptEngine engine = built({{caplet, Date(2027, 1, 4)}});
  std::vector<std::size_t> blocks;
  for (const std::size_t paths : {1000u, 100000u}) {
    jorvane::testing::renew_thread_tape();
    Tape::start_recording_fwd();
    ClosedFormPathModel model(model_settings(paths));
    ASSERT_TRUE(engine.evaluate(model, "x"));
    blocks.push_back(Holder::with_tape([](const Tape& t) { return t.block_count(); }));
  }
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], blocks[1]);
  EXPECT_LE(blocks[0], 2u);
}

TEST_F(ScriptEngineTest, EventsOnTheReferenceDateHaveTheNumeraireOne) {
  const ScriptEngine engine = built({{"x = 0; x pays 5;", reference}, {"y = 0; y pays 1;", Date(2026, 1, 2)}});
  ClosedFormPathModel model(model_settings(10));
  const auto numeraires = engine.event_numeraires(model, std::vector<Date>{reference, Date(2026, 1, 2)});
  ASSERT_TRUE(numeraires);
  EXPECT_EQ((*numeraires)[0].value(), 1.0);
  EXPECT_FALSE((*numeraires)[0].has_node());
  EXPECT_NEAR((*numeraires)[1].value(), std::exp(0.03 * years(Date(2026, 1, 2))), 1e-14);
  // Responses without a numeraire fall back to the event's: the payment is then
  // worth today's discount factor on every path.
  auto s = model_settings(50);
  s.carries_numeraire = false;
  ClosedFormPathModel plain(s);
  const auto means = engine.evaluate(plain, std::nullopt);
  ASSERT_TRUE(means) << means.error().to_string();
  EXPECT_DOUBLE_EQ(means->at("x"), 5.0);
  EXPECT_NEAR(means->at("y"), std::exp(-0.03 * years(Date(2026, 1, 2))), 1e-14);
}

TEST(EstimateControlBetas, Cases) {
  struct Case {
    const char* name;
    std::vector<PilotSample> samples;
    double beta1, beta2;
  };
  const Case cases[] = {
      {"one sample", {{1.0, 2.0, 3.0}}, 0.0, 0.0},
      {"constant controls", {{1.0, 2.0, 3.0}, {2.0, 2.0, 3.0}, {4.0, 2.0, 3.0}}, 0.0, 0.0},
      {"only the bond control moves", {{1.0, 1.0, 3.0}, {3.0, 2.0, 3.0}, {5.0, 3.0, 3.0}}, 2.0, 0.0},
      {"only the forward control moves", {{1.0, 0.0, 1.0}, {0.0, 0.0, 2.0}, {-1.0, 0.0, 3.0}}, 0.0, -1.0},
      {"NaN control counts as still", {{1.0, std::nan(""), 1.0}, {2.0, std::nan(""), 2.0}}, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [b1, b2] = estimate_control_betas(c.samples);
    EXPECT_NEAR(b1, c.beta1, 1e-12);
    EXPECT_NEAR(b2, c.beta2, 1e-12);
  }
  // Both moving and uncorrelated: each beta is its own regression slope,
  // damped only by the 1e-6 of the denominator.
  const std::vector<PilotSample> both{{3.0, 1.0, 1.0}, {1.0, 1.0, -1.0}, {-1.0, -1.0, 1.0}, {-3.0, -1.0, -1.0}};
  const auto [b1, b2] = estimate_control_betas(both);
  EXPECT_NEAR(b1, 2.0 / (1.0 + 1e-6), 1e-12);
  EXPECT_NEAR(b2, 1.0 / (1.0 + 1e-6), 1e-12);
}

// The gradient of a1 beta1 + a2 beta2 against central differences of
// estimate_control_betas, coordinate by coordinate. A still control is left
// out: any bump sets it moving and switches to the other formula.
TEST(EstimateControlBetas, GradientMatchesCentralDifferences) {
  using Field = double PilotSample::*;
  constexpr Field y = &PilotSample::result, c1 = &PilotSample::bond_control, c2 = &PilotSample::forward_control;
  struct Case {
    const char* name;
    std::vector<PilotSample> samples;
    std::vector<Field> fields;
    double h = 1e-6;
    double tolerance = 1e-6;
  };
  const Case cases[] = {
      {"both controls move",
       {{1.0, 0.3, 2.0}, {2.5, 0.1, 1.0}, {0.5, 0.7, 1.5}, {3.0, -0.2, 0.4}, {1.7, 0.4, 2.2}, {0.2, 0.9, 0.8}},
       {y, c1, c2}},
      {"only the bond control moves", {{1.0, 0.3, 2.0}, {2.5, 0.1, 2.0}, {0.5, 0.7, 2.0}, {3.0, -0.2, 2.0}}, {y, c1}},
      {"only the forward control moves",
       {{1.0, 1.0, 0.3}, {2.5, 1.0, 0.1}, {0.5, 1.0, 0.7}, {3.0, 1.0, -0.2}},
       {y, c2}},
      // betas of order 1e5 there: a small bump drowns in rounding, a large
      // one in curvature
      {"controls in step: the correlation is clamped",
       {{1.0, 0.3, 1.6}, {2.5, 0.1, 1.2}, {0.5, 0.7, 2.4}, {3.0, -0.2, 0.6}},
       {y, c1, c2},
       1e-3,
       1e-4},
  };
  const double a1 = 0.7, a2 = -1.3;
  const auto objective = [&](const std::vector<PilotSample>& samples) {
    const auto [b1, b2] = estimate_control_betas(samples);
    return a1 * b1 + a2 * b2;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PilotSample> gradient = control_beta_gradient(c.samples, a1, a2);
    ASSERT_EQ(gradient.size(), c.samples.size());
    for (std::size_t j = 0; j < c.samples.size(); ++j) {
      for (const Field field : c.fields) {
        auto up = c.samples, down = c.samples;
        up[j].*field += c.h;
        down[j].*field -= c.h;
        const double fd = (objective(up) - objective(down)) / (2.0 * c.h);
        EXPECT_NEAR(gradient[j].*field, fd, c.tolerance * std::max(std::abs(fd), 1.0)) << "sample " << j;
      }
    }
  }
  EXPECT_TRUE(control_beta_gradient(std::vector<PilotSample>{{1.0, 2.0, 3.0}}, a1, a2)[0].result == 0.0);
  const auto pairs = pair_means(std::vector<PilotSample>{{1.0, 2.0, 3.0}, {3.0, 4.0, 5.0}, {9.0, 9.0, 9.0}});
  ASSERT_EQ(pairs.size(), 1u);  // the odd last sample has no partner
  EXPECT_EQ(pairs[0].result, 2.0);
  EXPECT_EQ(pairs[0].bond_control, 3.0);
  EXPECT_EQ(pairs[0].forward_control, 4.0);
}

TEST_F(ScriptEngineTest, ScriptedPayoffValuesOnePayment) {
  const Date t1(2026, 1, 2), t2(2027, 1, 4);
  const auto engine = std::make_shared<const ScriptEngine>(
      built({{"a = 0; a pays 3 * Df(\"2026-07-02\");", t1}, {"b = 0; c = 0; b pays 4; c pays 6;", t2}}));
  // Requests: event 0 its Df and its payment's discount, event 1 two payment discounts.
  ASSERT_EQ(engine->simulation_requests().size(), 4u);
  std::vector<SimulationResponse> responses(4);
  for (auto& r : responses) r.discount = Dual::constant(0.5);
  struct Case {
    const char* name;
    std::size_t payment;
    Date date;
    double value;
  };
  const Case cases[] = {
      {"before its date", 0, reference, 1.5},
      {"on its date", 0, t1, 0.0},
      {"second payment", 1, t1, 4.0},
      {"after its date", 2, Date(2027, 2, 1), 0.0},
      {"no such payment", 9, reference, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptedPayoff payoff(engine, c.payment);
    EXPECT_EQ(payoff.request_count(), 4u);
    const auto value = payoff.evaluate(c.date, responses);
    ASSERT_TRUE(value) << value.error().to_string();
    EXPECT_DOUBLE_EQ(value->value(), c.value);
  }
  responses[2].discount.reset();
  const auto failed = ScriptedPayoff(engine, 1).evaluate(t1, responses);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::Context);
  EXPECT_EQ(failed.error().message(), "evaluating scripted payment 1 on 2026-01-02");
  EXPECT_THAT(failed.error().to_string(), ::testing::HasSubstr("missing discount response 2 for event 1"));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::scripting
