// Nesting is bounded, so no text can exhaust the stack of the parser or of a
// later walk over its tree.
#include "scripting/parsing/parser.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "scripting/nodes/node.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::scripting::Node;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Statements nested n levels deep, one form per row.
struct Form {
  std::string_view name;
  std::function<std::string(std::size_t)> script;
};

const Form forms[] = {
    {"parentheses", [](std::size_t n) { return repeat("(", n) + "1" + repeat(")", n) + ";"; }},
    {"unary minus", [](std::size_t n) { return repeat("- ", n) + "x;"; }},
    {"unary minus of a literal", [](std::size_t n) { return repeat("- ", n) + "3;"; }},
    {"arrays", [](std::size_t n) { return repeat("[", n) + repeat("]", n) + ";"; }},
    {"calls", [](std::size_t n) { return repeat("exp(", n) + "1" + repeat(")", n) + ";"; }},
    {"nested indices", [](std::size_t n) { return repeat("x[", n) + "0" + repeat("]", n) + ";"; }},
    {"chained indices", [](std::size_t n) { return "x" + repeat("[0]", n) + ";"; }},
    {"chained methods", [](std::size_t n) { return "x" + repeat(".mean()", n) + ";"; }},
    {"long sum", [](std::size_t n) { return "1" + repeat(" + 1", n) + ";"; }},
    {"long product", [](std::size_t n) { return "x = 2" + repeat(" * 2", n) + ";"; }},
    {"power chain", [](std::size_t n) { return "2" + repeat(" ** 1", n) + ";"; }},
    {"logic chain", [](std::size_t n) { return "a" + repeat(" and a", n) + ";"; }},
    {"nested payments", [](std::size_t n) { return repeat("pays ", n) + "1;"; }},
    {"if blocks", [](std::size_t n) { return repeat("if c { ", n) + "x = 1;" + repeat(" }", n); }},
    {"for loops", [](std::size_t n) { return repeat("for i in xs { ", n) + repeat("}", n); }},
    {"sums in parentheses", [](std::size_t n) { return repeat("(1 + ", n / 2) + "1" + repeat(")", n / 2) + ";"; }},
};

TEST(ParserDepth, ThousandLevelsParseAndOneMoreFails) {
  const std::string message = "Script nested deeper than 1000 levels";
  for (const Form& form : forms) {
    const auto at_limit = Node::try_from(form.script(1000));
    EXPECT_TRUE(at_limit.has_value()) << form.name << ": " << at_limit.error().to_string();
    const Node copy = *at_limit;  // copying and dropping a tree at the limit
    EXPECT_TRUE(copy == *at_limit);

    const auto past = Node::try_from(form.script(1002));
    ASSERT_FALSE(past.has_value()) << form.name;
    EXPECT_NE(past.error().to_string().find(message), std::string::npos) << form.name << ": " << past.error().to_string();
  }
}

TEST(ParserDepth, TheErrorStandsWhereTheLimitIsPassed) {
  struct Case {
    std::string script;
    std::string_view error;
  };
  const Case cases[] = {
      // The 1001st parenthesis: each earlier one adds the length of "OpenParen".
      {forms[0].script(1001), "Parsing error: Error at line 1, column 1001: Script nested deeper than 1000 levels"},
      // The 1001st plus sign, after 1001 literals and 1000 signs.
      {forms[8].script(1001), "Parsing error: Error at line 1, column 4003: Script nested deeper than 1000 levels"},
      // On a later line the first token stands at 1 plus its own length.
      {"x = 1;\n" + forms[13].script(1001),
       "Parsing error: Error at line 2, column 7001: Script nested deeper than 1000 levels"},
  };
  for (const Case& c : cases) {
    const auto tree = Node::try_from(c.script);
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(tree.error().to_string(), c.error);
  }
}

TEST(ParserDepth, HugeNestingFailsWithoutExhaustingTheStack) {
  for (const std::string& script : {forms[0].script(100'000), forms[8].script(1'000'000), forms[1].script(200'000),
                                    forms[13].script(100'000)}) {
    const auto tree = Node::try_from(script);
    ASSERT_FALSE(tree.has_value());
    EXPECT_NE(tree.error().to_string().find("Script nested deeper than 1000 levels"), std::string::npos);
  }
  // Levels beside each other do not add up: ten sums of 900 terms side by side.
  EXPECT_TRUE(Node::try_from(repeat("x = 1" + repeat(" + 1", 900) + ";\n", 10)).has_value());
  EXPECT_TRUE(Node::try_from("[" + repeat("(((1))), ", 5000) + "];").has_value());
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
