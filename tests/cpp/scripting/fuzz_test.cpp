// Generated and mutated script texts: every one gives a tree or an error,
// never a crash, and every tree, indexed and prepared as the script engine
// prepares it, evaluates on random scenarios, exactly and smoothed, to values
// or an error. A modest run by default; JORVANE_SCRIPT_FUZZ_CASES sets the
// number of cases (a million for a long run under the sanitizers) and
// JORVANE_SCRIPT_FUZZ_SEED the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "scripting/nodes/event.hpp"
#include "scripting/nodes/node.hpp"
#include "scripting/parsing/parser.hpp"
#include "scripting/visitors/evaluator.hpp"
#include "scripting/visitors/fuzzyevaluator.hpp"
#include "scripting/visitors/ifconditiontransform.hpp"
#include "scripting/visitors/ifprocessor.hpp"
#include "scripting/visitors/varindexer.hpp"
#include "ad/tape.hpp"
#include <cmath>
#include <limits>

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::scripting::CodedEvent;
using jorvane::scripting::EventStream;
using jorvane::scripting::Node;
using jorvane::scripting::Parser;
using jorvane::utils::ErrorKind;

// A variable that is set but does not start with a number reads as 0, since strtoull reports no
// conversion that way; the fallback serves only an unset variable.
std::size_t env_or(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  return text ? std::strtoull(text, nullptr, 10) : fallback;
}

using namespace std::string_view_literals;

// Pieces of text, well-formed and not.
const std::string_view vocabulary[] = {
    "+", "+=", "-", "-=", "*", "*=", "/", "/=", "=", "==", "!=", "!", "<", "<=", ">", ">=", "**", "(", ")", "{",
    "}", "[", "]", ",", ".", ";", "and", "or", "not", "if", "then", "else", "end", "for", "in", "on", "pays",
    "true", "false", "True", "x", "y", "s", "i", "xs", "é1", "Ωmega", "日本", "x٣", "_x", "٣", "Df", "Spot",
    "RateIndex", "exp", "ln", "pow", "min", "max", "cvg", "iff", "range", "mean", "std", "append", "foo", "0",
    "1", "2.5", "3..4", "5.", "1e5", ".5", "007", "1" "0000000000000000000000", "\"EUR\"", "\"USD\"",
    "\"2025-01-02\"", "\"2025-13-01\"", "\"Actual360\"", "\"USD-SOFR\"", "\"text", "\"", " ", " ", "\n", "\r\n",
    "\t", "\u00A0", "\u3000", "# comment", "// comment", "\0"sv, "\xFF", "\xC3", "\xE2\x82", "@", "$", "~",
};

// Every random choice of the run comes from this one engine, so a seed repeats its cases only
// while the number and order of draws stay the same. An added draw changes the texts that follow
// it.
struct Generator {
  std::mt19937_64 rng;

  // n must be at least 1: the bounds are inclusive, and n - 1 would wrap round for 0.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
  bool chance(std::size_t one_in) { return below(one_in) == 0; }
  std::string_view piece() { return vocabulary[below(std::size(vocabulary))]; }

  std::string token_soup() {
    std::string out;
    const std::size_t n = below(60);
    for (std::size_t i = 0; i < n; ++i) {
      out += piece();
      // About one piece in three is joined to the next without a space, so that + followed by =
      // can reach the lexer as +=.
      if (!chance(3)) out += ' ';
    }
    return out;
  }

  std::string expression(int depth) {
    // A depth of 0 forces a leaf, which bounds the recursion; above that, one call in four stops
    // early and gives shorter expressions.
    if (depth <= 0 || chance(4)) {
      static constexpr std::string_view leaves[] = {
          "x", "y", "1", "2.5", "true", "\"s\"", "Df(\"2025-01-02\")", "Spot(\"EUR\")", "Spot(\"AAPL\", \"2025-01-02\")",
          "RateIndex(\"USD-SOFR\", \"2025-01-02\", \"2025-04-02\")", "cvg(\"2024-01-01\", \"2024-07-01\", \"Actual360\")"};
      return std::string(leaves[below(std::size(leaves))]);
    }
    static constexpr std::string_view operators[] = {" + ", " - ", " * ", " / ", " ** ", " < ", " == ", " and ", " or "};
    switch (below(9)) {
      case 0: return "(" + expression(depth - 1) + ")";
      case 1: return "-" + expression(depth - 1);
      case 2: return "[" + expression(depth - 1) + ", " + expression(depth - 1) + "]";
      case 3: return "min(" + expression(depth - 1) + ", " + expression(depth - 1) + ")";
      case 4: return "xs[" + expression(depth - 1) + "]";
      case 5: return "xs.append(" + expression(depth - 1) + ").mean()";
      case 6: return "exp(" + expression(depth - 1) + ")";
      default:
        return expression(depth - 1) + std::string(operators[below(std::size(operators))]) + expression(depth - 1);
    }
  }

  std::string statement(int depth) {
    // At depth 0 only the first four forms can be drawn, which leaves out if and for, the two that
    // call statement again.
    switch (below(depth > 0 ? 7 : 4)) {
      case 0: return "x = " + expression(3) + ";\n";
      case 1: return "s += " + expression(3) + ";\n";
      case 2: return "pays " + expression(2) + " on \"2025-06-30\" in \"EUR\";\n";
      case 3: return "y pays " + expression(2) + "\n";
      case 4: return "if " + expression(2) + " {\n" + statement(depth - 1) + "} else {\n" + statement(depth - 1) + "}\n";
      case 5: return "for i in range(0, 3) {\n" + statement(depth - 1) + "}\n";
      default: return expression(3) + ";\n";
    }
  }

  std::string script() {
    std::string out;
    for (std::size_t n = 1 + below(6); n > 0; --n) out += statement(2);
    return out;
  }

  std::string mutate(std::string text) {
    for (std::size_t n = 1 + below(4); n > 0; --n) {
      // The position may equal the size, which insert, erase and substr accept as the end of the
      // text; only the byte overwrite needs the check below. Positions count bytes, so an edit can
      // split a UTF-8 sequence.
      const std::size_t at = text.empty() ? 0 : below(text.size() + 1);
      switch (below(4)) {
        case 0: text.insert(at, piece()); break;
        case 1: text.erase(at, below(8)); break;
        case 2:
          if (at < text.size()) text[at] = static_cast<char>(below(256));
          break;
        default: text.insert(at, text.substr(at, below(16))); break;
      }
    }
    return text;
  }

  // Openers around a core, closed in reverse, near the depth limit or far past it.
  std::string deep_nesting() {
    static constexpr std::pair<std::string_view, std::string_view> levels[] = {
        {"(", ")"}, {"- ", ""}, {"[", "]"}, {"exp(", ")"}, {"x[", "]"}, {"pays ", ""}, {"1 + ", ""}, {"a and ", ""}};
    static constexpr std::pair<std::string_view, std::string_view> blocks[] = {{"if c { ", "}"}, {"for i in xs { ", "}"}};
    // One text in four has 2,000 to 101,999 levels; the others have 990 to 1,009.
    const std::size_t depth = chance(4) ? 2'000 + below(100'000) : 990 + below(20);
    std::string open;
    std::string close;
    const bool in_blocks = chance(3);
    for (std::size_t i = 0; i < depth; ++i) {
      // In the block form the first half of the levels are if and for blocks, and expression
      // openers follow only after them.
      const auto& [o, c] = in_blocks && i < depth / 2 ? blocks[below(2)] : levels[below(std::size(levels))];
      open += o;
      close += c;  // every closer is at most one character
    }
    // The closers were gathered in opening order, but the innermost must come first: opening ( and
    // then [ gathers )] and this makes it ]).
    std::reverse(close.begin(), close.end());
    if (in_blocks) return open.substr(0, open.rfind('{') + 1) + " x = 1" + close + ";";
    return open + "1" + close + (chance(2) ? ";" : "");
  }

  // One line of about a megabyte.
  std::string megabyte_line() {
    static constexpr std::string_view fillers[] = {"x + ", "a; ", "[1, ", "\u00e9", "9", "# ", " ", "\"s"};
    const std::string_view filler = fillers[below(std::size(fillers))];
    std::string out;
    out.reserve(1 << 20);
    while (out.size() < (1u << 20)) out += filler;
    return chance(2) ? out : mutate(std::move(out));
  }

  std::string next() {
    // The rare, costly forms are tried first: 3000 cases give about 3 megabyte lines and about 60
    // deep nestings, and the rest split evenly between token soup, whole scripts and mutated
    // scripts.
    if (chance(1000)) return megabyte_line();
    if (chance(50)) return deep_nesting();
    switch (below(3)) {
      case 0: return token_soup();
      case 1: return script();
      default: return mutate(script());
    }
  }
};

// The deepest path of the tree, boxed sub-nodes included, walked without recursion.
std::size_t tree_depth(const Node& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Node*, std::size_t>> work{{&root, 1}};
  while (!work.empty()) {
    // Copied, not bound by reference: pop_back ends the element's life and emplace_back may move
    // the storage.
    const auto [node, depth] = work.back();
    work.pop_back();
    deepest = std::max(deepest, depth);
    for (const Node& child : node->children()) work.emplace_back(&child, depth + 1);
    // These two kinds hold a sub-node that the loop over children() does not reach; leaving it out
    // would understate the depth, for instance of nested index brackets.
    if (node->kind() == Node::Kind::For || node->kind() == Node::Kind::Index) work.emplace_back(&node->boxed(), depth + 1);
  }
  return deepest;
}

// Event 0 sets the generator's variables, event 1 is the generated text;
// both are indexed, transformed and processed, then evaluated on a random
// scenario of the right shape (now and then one entry short), on or off the tape.
// Counts in `evaluated` the evaluations that ran to the end.
void evaluate_fuzzed(const Node& tree, Generator& gen, std::size_t& evaluated) {
  using namespace jorvane::scripting;
  const jorvane::time::Date d0(2025, 1, 2);
  std::vector<Event> list;
  // These are names that the generated statements and expressions use, so that reads find a value
  // and evaluation gets past unset variables. The text must stay parsable, as the result is
  // dereferenced directly.
  list.push_back({*Node::try_from("x = 1; y = 2.5; s = 0; i = 0; xs = [1, 2, 3]; c = 1; a = 1;"), d0});
  // The date equals event 0's in one case of four and is later otherwise, so the events are never
  // out of order.
  list.push_back({tree, gen.chance(4) ? d0 : jorvane::time::Date(2025, 6, 30)});
  EventStream events(std::move(list));
  VarIndexer indexer =
      VarIndexer().with_local_market_index(jorvane::indices::MarketIndex(jorvane::indices::MarketIndex::Kind::SOFR));
  indexer.local_currency = jorvane::currencies::Currency::USD;
  // A tree can parse and still be refused by the indexer; it then adds nothing to evaluated, which
  // the test's last check allows for.
  if (!indexer.visit_events(events.events())) return;
  IfConditionTransform transform;
  IfProcessor processor;
  for (Event& e : events) {
    ASSERT_TRUE(transform.visit(e.node));
    ASSERT_TRUE(processor.visit(e.node));
  }
  static constexpr double values[] = {1.0, 0.5, 100.5, 0.0, -1.0, 1e300, -1e300, 1e-12,
                                      std::numeric_limits<double>::infinity(), std::nan("")};
  const auto draw = [&] { return jorvane::ad::Dual(values[gen.below(std::size(values))]); };
  const bool record = gen.chance(3);
  // Recording starts before the first draw, so the market inputs are created while the tape is on.
  if (record) jorvane::ad::Tape<>::start_recording_fwd();
  std::vector<SimulationData> scenario;
  for (const SimulationDataRequest& r : indexer.requests) {
    SimulationData data;
    for (std::size_t k = 0; k < r.dfs.size(); ++k) data.dfs.push_back(draw());
    for (std::size_t k = 0; k < r.fwds.size(); ++k) data.fwds.push_back(draw());
    for (std::size_t k = 0; k < r.fxs.size(); ++k) data.fxs.push_back(draw());
    for (std::size_t k = 0; k < r.spots.size(); ++k) data.spots.push_back(draw());
    data.numeraire = draw();
    if (gen.chance(20) && !data.dfs.empty()) data.dfs.pop_back();
    scenario.push_back(std::move(data));
  }
  const VariableIndexes indexes = indexer.get_variable_indexes();
  SingleScenarioEvaluator exact(indexes.size());
  FuzzyEvaluator smoothed(indexes.size(), processor.max_depth());
  // The cast gives both pointers one type, which the braced list needs. Both evaluators run on the
  // same scenario, so one tree can add 2 to evaluated.
  for (SingleScenarioEvaluator* evaluator : {&exact, static_cast<SingleScenarioEvaluator*>(&smoothed)}) {
    evaluator->set_scenario(scenario);
    evaluator->set_record_payments(true);
    evaluator->set_payment_target(gen.below(3));
    const auto result = evaluator->visit_events(events.events(), indexes);
    if (result) {
      ++evaluated;
    } else {
      ASSERT_FALSE(result.error().to_string().empty());
    }
  }
  if (record) {
    // Rewinding gives back what this case recorded; otherwise the tape would grow with each
    // recorded case.
    jorvane::ad::Tape<>::stop_recording_fwd();
    jorvane::ad::Tape<>::rewind_to_init_fwd();
  }
}

TEST(ScriptFuzz, EveryTextGivesATreeOrAnError) {
  const std::size_t cases = env_or("JORVANE_SCRIPT_FUZZ_CASES", 3000);
  const std::size_t seed = env_or("JORVANE_SCRIPT_FUZZ_SEED", 20250630);
  Generator gen{std::mt19937_64(seed)};
  std::size_t trees = 0;
  std::size_t evaluated = 0;
  for (std::size_t i = 0; i < cases; ++i) {
    const std::string text = gen.next();
    // Shown with a failure, so the case can be run again from its seed; the text is cut to 200
    // bytes because it may be a megabyte long.
    SCOPED_TRACE("case " + std::to_string(i) + " of seed " + std::to_string(seed) + ": " + text.substr(0, 200));
    const auto tree = Node::try_from(text);
    if (tree) {
      ++trees;
      ASSERT_EQ(tree->kind(), Node::Kind::Block);
      // Statement wrappers (assignment, credited payment) stand outside the counted levels.
      ASSERT_LE(tree_depth(*tree), Parser::max_depth + 5);
      // Copying, comparing and destroying must also cope with trees near the depth limit.
      const Node copy = *tree;
      ASSERT_TRUE(copy == *tree);
      // This draws from the same generator, so whether a tree is evaluated also affects the texts
      // that follow.
      evaluate_fuzzed(*tree, gen, evaluated);
    } else {
      const ErrorKind kind = tree.error().kind();
      ASSERT_TRUE(kind == ErrorKind::Parsing || kind == ErrorKind::Context) << tree.error().to_string();
      ASSERT_FALSE(tree.error().to_string().empty());
    }
    // Cases 0, 97, 194 and so on, 31 of the default 3000, also go through EventStream. The first
    // event is valid, so the stream must succeed exactly when the text alone does.
    if (i % 97 == 0) {
      const CodedEvent coded[] = {{"x = 1;", jorvane::time::Date(2025, 1, 2)}, {text, jorvane::time::Date(2025, 6, 30)}};
      const auto stream = EventStream::try_from(coded);
      ASSERT_EQ(stream.has_value(), tree.has_value());
    }
  }
  // The generator must reach the parser's deeper rules, not only the lexer's errors.
  EXPECT_GT(trees, cases / 10);
  // And the evaluators' deeper rules, not only their first errors.
  EXPECT_GT(evaluated, trees / 10) << evaluated << " of " << trees;
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
