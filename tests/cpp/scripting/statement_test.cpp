/*
 * Checks how script text becomes statement nodes: assignments, payments, if blocks and for loops.
 * Two table-driven tests pass each script through parse_text, which gives back either the tree's
 * text or the error's text, so one string comparison covers both outcomes. The remaining test
 * calls Node::try_from directly to look at node data the tables do not compare.
 */
#include "scripting/parsing/parser.hpp"

#include <gtest/gtest.h>

#include "tree_text.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::scripting::Node;
using jorvane::scripting::testing::parse_text;

struct Case {
  // Both fields are views that own nothing, so rows need text that outlives the table, as string
  // literals do.
  std::string_view script;
  std::string_view expected;  // the statements' tree text, or the error's display text
};

TEST(StatementParser, Forms) {
  // Compound operators and a payment with a target expand into plain assignments: x += 2 gives
  // (Assign x (Add x 2)), and x pays 100 adds the Pays node to x. In an If, the first bar ends the
  // condition and a second one opens the else branch, so a trailing bar means an else that is
  // present but empty.
  const Case cases[] = {
      {"", ""},
      {"\n\n# nothing\n", ""},
      {"x = 1;\ny = x;", "(Assign x 1); (Assign y x)"},
      {"x += 2; x -= 2; x *= 2; x /= 2;",
       "(Assign x (Add x 2)); (Assign x (Subtract x 2)); (Assign x (Multiply x 2)); (Assign x (Divide x 2))"},
      {"pays 1; pays 2", "(Pays 1); (Pays 2)"},
      {"x pays 100 on \"2025-06-30\" in \"EUR\"\ny = 2;",
       "(Assign x (Add x (Pays on 2025-06-30 in EUR 100))); (Assign y 2)"},
      {"x pays 1 in \"USD\"; pays (1 + 2) on \"2025-01-02\";",
       "(Assign x (Add x (Pays in USD 1))); (Pays on 2025-01-02 (Add 1 2))"},
      {"y = pays 3;", "(Assign y (Pays 3))"},
      {"if a > 0 { x = 1; }", "(If (Superior a 0) | (Assign x 1))"},
      {"if a > 0 { x = 1; } else { }", "(If (Superior a 0) | (Assign x 1) |)"},
      {"if a or b { } else { y = 2; z = 3; }", "(If (Or a b) | | (Assign y 2) (Assign z 3))"},
      {"if a { if b { x = 1; } }", "(If a | (If b | (Assign x 1)))"},
      {"for i in range(0, 3) { s += i; }", "(For i (Range 0 3) | (Assign s (Add s i)))"},
      {"for v in [1, 2] { }", "(For v (Array 1 2) |)"},
      {"x\n= 1;", "Parsing error: Error at line 2, column 1: Expected token Semicolon, found Assign"},
  };
  // Streaming the script names the failing row, and EXPECT lets the later rows still run.
  for (const Case& c : cases) EXPECT_EQ(parse_text(c.script), c.expected) << c.script;
}

TEST(StatementParser, IfDataAndPaymentSlots) {
  const auto tree = Node::try_from("if a > 0 { x = 1; } else { }\nif a { x = 1; y = 2; }\npays 1;");
  // Stops here on a parse error, because the lines below dereference tree.
  ASSERT_TRUE(tree.has_value()) << tree.error().to_string();
  const auto statements = tree->children();
  EXPECT_EQ(statements[0].children().size(), 2u);
  // Children are the condition at 0 and x = 1 at 1, so an empty else starts at index 2, equal to
  // the child count. Without an else the index is unset, which keeps the two forms distinct.
  EXPECT_EQ(statements[0].if_data().first_else, 2u);
  EXPECT_FALSE(statements[1].if_data().first_else.has_value());
  // Parsing alone leaves this list empty, even though the body assigns x and y.
  EXPECT_TRUE(statements[1].if_data().variable_slots.empty());
  const auto& pays = statements[2].pays_data();
  EXPECT_FALSE(pays.payment || pays.discount || pays.fx || pays.date || pays.currency);
}

TEST(StatementParser, Errors) {
  // A line break does not end a payment's amount: in the row with pays x followed by y = 2, y is
  // read as a further expression and the error lands on the = sign. The on clause must come before
  // in. End-of-input errors point one column past the last character, so x = 1 reports column 6.
  const Case cases[] = {
      {"x = 1", "Parsing error: Error at line 1, column 6: Expected token Semicolon, found EOF"},
      {"x = 1;;", "Parsing error: Error at line 1, column 7: Expected expression, found Semicolon"},
      {"true = 1;", "Parsing error: Error at line 1, column 6: Expected token Semicolon, found Assign"},
      {"pays 1 2;", "Parsing error: Error at line 1, column 1: Payment needs exactly one amount expression, found 2"},
      {"pays;", "Parsing error: Error at line 1, column 1: Payment needs exactly one amount expression, found 0"},
      // Positions are the offending token's, within its own line.
      {"x = 0;\nx pays maximum(1, 0);",
       "Parsing error: Error at line 2, column 8: Unknown function 'maximum' (the functions are ln, exp, pow, min, max, "
       "cvg, iff, range, Df, Spot and RateIndex)"},
      {"x pays;", "Parsing error: Error at line 1, column 3: Payment needs exactly one amount expression, found 0"},
      {"pays x\ny = 2;", "Parsing error: Error at line 2, column 3: Expected expression, found Assign"},
      {"pays 1 in \"EUR\" on \"2025-01-02\";", "Parsing error: Error at line 1, column 17: Expected expression, found On"},
      {"pays 1 in \"XXX\";", "parsing currency at line 1, column 11: Invalid value error: Invalid currency: XXX"},
      {"pays 1 on \"2025-02-30\";", "parsing date at line 1, column 11: Date parsing error: input is out of range"},
      {"if x > 0 then x = 1; end", "Parsing error: Error at line 1, column 10: Expected token OpenCurlyParen, found Then"},
      {"if a and { }", "Parsing error: Error at line 1, column 10: Expected expression, found OpenCurlyParen"},
      {"if a { x = 1;\n", "Parsing error: Error at line 2, column 1: Unexpected end of input in if body"},
      {"if a { } else { ", "Parsing error: Error at line 1, column 17: Unexpected end of input in else body"},
      {"if a { } else x = 1;", "Parsing error: Error at line 1, column 15: Expected token OpenCurlyParen, found Identifier(\"x\")"},
      {"for 1 in x { }", "Parsing error: Error at line 1, column 5: Expected variable name"},
      {"for Df in x { }", "Parsing error: Error at line 1, column 5: Reserved keyword"},
      {"for i x { }", "Parsing error: Error at line 1, column 7: Expected 'in' after variable"},
      {"for i in x { y = 1;", "Parsing error: Error at line 1, column 20: Unexpected end of input in for body"},
      {"for i in x y = 1;", "Parsing error: Error at line 1, column 12: Expected token OpenCurlyParen, found Identifier(\"y\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_text(c.script), c.expected) << c.script;
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
