/*
 * Pins down the expression grammar by parsing short scripts and comparing one string per script.
 * parse_text yields either the tree text of the statements or the display text of the error, so
 * accepted and rejected scripts share the same table form and the same check. Where the grouping
 * matters most, fold also computes the value, which ties the tree shape to the arithmetic result.
 */
#include "scripting/parsing/parser.hpp"

#include <gtest/gtest.h>

#include <string>

#include "scripting/parsing/lexer.hpp"
#include "tree_text.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::scripting::Node;
using jorvane::scripting::testing::fold;
using jorvane::scripting::testing::parse_text;

// Both fields are views, so the text they point to must outlive the table; string literals do, and
// built strings need a named variable.
struct Case {
  std::string_view script;
  std::string_view expected;  // the statements' tree text, or the error's display text
};

// The script is streamed into the failure message because the loop would otherwise not show which
// row failed.
void check(std::span<const Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(parse_text(c.script), c.expected) << c.script;
}

// Writes the numbers from 0 as arguments, so ("min", 3) gives "min(0, 1, 2);" and a count of 0
// gives "min();".
std::string call_with_arguments(std::string_view function, int count) {
  std::string text = std::string(function) + "(";
  for (int i = 0; i < count; ++i) text += (i ? ", " : "") + std::to_string(i);
  return text + ");";
}

// Two rules here differ from many languages. Power groups from the left, and "and" does not bind
// tighter than "or", so "a or b and c" becomes (And (Or a b) c). A minus directly before a number
// literal becomes part of the constant, even across a space: "- - 3" is (Negate -3), whereas
// "-(1)" stays a Negate node. A leading plus leaves no node.
TEST(ExpressionParser, OperatorLevelsAndAssociativity) {
  const Case cases[] = {
      {"1 - 2 - 3;", "(Subtract (Subtract 1 2) 3)"},
      {"8 / 4 / 2;", "(Divide (Divide 8 4) 2)"},
      {"2 ** 3 ** 2;", "(Power (Power 2 3) 2)"},
      {"-2 ** 2;", "(Power -2 2)"},
      {"1 + 2 * 3 ** 2 - 4 / x;", "(Subtract (Add 1 (Multiply 2 (Power 3 2))) (Divide 4 x))"},
      {"a or b and c;", "(And (Or a b) c)"},
      {"a < b or c >= d + 1 and e != f;",
       "(And (Or (Inferior a b) (SuperiorOrEqual c (Add d 1))) (NotEqual e f))"},
      {"a == b; a > b; a <= b;", "(Equal a b); (Superior a b); (InferiorOrEqual a b)"},
      {"(1 + 2) * 3;", "(Multiply (Add 1 2) 3)"},
      {"-3; - x; - - 3; + + 5; -(1); - x ** 2;", "-3; (Negate x); (Negate -3); 5; (Negate 1); (Power (Negate x) 2)"},
      {"0.25; 3.0; 100000000000000000000;", "0.25; 3; 100000000000000000000"},
      {"true; false; \"text\";", "true; false; \"text\""},
  };
  check(cases);

  // The parsed tree is a temporary that lives until the end of this expression, so folding has to
  // happen inside it. The result is dereferenced unchecked, so the script must parse and hold at
  // least one statement.
  const auto value_of = [](std::string_view script) { return fold(Node::try_from(script)->children()[0]); };
  // (2 ** 3) ** 2 is 8 ** 2 = 64; grouping from the right would give 2 ** 9 = 512.
  EXPECT_EQ(value_of("2 ** 3 ** 2;"), 64.0);
  // The minus belongs to the literal, so this is (-2) squared, not the negation of 4.
  EXPECT_EQ(value_of("-2 ** 2;"), 4.0);
  EXPECT_EQ(value_of("1 - 2 - 3;"), -4.0);
  EXPECT_EQ(value_of("- - 3;"), 3.0);
}

// Method calls put the receiver first among the node's children, and chained calls nest outwards.
// The pow function builds the same Power node as the ** operator. For Spot the first string
// decides the reading: a currency code makes a pair, quoted in USD unless a second code follows,
// while any other name is an equity whose second argument is a date. A trailing comma is accepted
// in arrays and in argument lists.
TEST(ExpressionParser, ArraysFunctionsMethodsAndMarketData) {
  const Case cases[] = {
      {"[]; [1, 2,]; [[1], x];", "(Array); (Array 1 2); (Array (Array 1) x)"},
      {"x.append(1).mean(); x.std();", "(Mean (Append x 1)); (Std x)"},
      {"m[i][j + 1]; [1, 2][0];", "(Index (Index m | i) | (Add j 1)); (Index (Array 1 2) | 0)"},
      {"ln(x); exp(1); pow(2, 3); min(1, 2, 3); max(a, b,); iff(x, 1, 2, 3); range(0, 3);",
       "(Ln x); (Exp 1); (Power 2 3); (Min 1 2 3); (Max a b); (Iff x 1 2 3); (Range 0 3)"},
      {"cvg(\"2024-01-01\", \"2024-07-01\", \"Actual360\");",
       "(Cvg \"2024-01-01\" \"2024-07-01\" \"Actual360\")"},
      {"Df(\"2025-01-02\"); Df(\"2025-01-02\", \"USD-SOFR\");", "Df(2025-01-02, -); Df(2025-01-02, USD-SOFR)"},
      {"Spot(\"EUR\"); Spot(\"EUR\", \"JPY\"); Spot(\"EUR\", \"JPY\", \"2025-01-02\");",
       "Spot(EUR/USD, -); Spot(EUR/JPY, -); Spot(EUR/JPY, 2025-01-02)"},
      {"Spot(\"AAPL\"); Spot(\"AAPL\", \"2025-01-02\");", "Spot(AAPL, -); Spot(AAPL, 2025-01-02)"},
      {"RateIndex(\"USD-SOFR\", \"2025-01-02\", \"2025-04-02\");", "RateIndex(USD-SOFR, 2025-01-02, 2025-04-02)"},
  };
  check(cases);
  // 100 arguments is the highest accepted count; the error table covers 101 with max.
  EXPECT_EQ(Node::try_from(call_with_arguments("min", 100))->children()[0].children().size(), 100u);
}

// Columns count from 1, and the position depends on the check that fails. Wrong argument counts
// and the cvg argument errors point at the function name, while a bad string in Df points at the
// string itself, at column 4 after "Df(". Input that ends too early is reported one past its last
// character, so "1 +" gives column 4. Since "EUR" selects the currency pair form of Spot, a date
// in second place is read as a currency and refused.
TEST(ExpressionParser, Errors) {
  // Kept in a named variable because the table row stores only a view of it; a temporary would be
  // gone before the check runs.
  const std::string max101 = call_with_arguments("max", 101);
  const Case cases[] = {
      {"min(1);", "Parsing error: Error at line 1, column 1: Invalid number of arguments: min takes 2 to 100, found 1"},
      {max101, "Parsing error: Error at line 1, column 1: Invalid number of arguments: max takes 2 to 100, found 101"},
      {"cvg(\"2024-01-01\", \"2024-07-01\", 5);", "Parsing error: Error at line 1, column 1: Invalid argument, expected string"},
      {"cvg(\"2024-01-01\", 2, \"Act\");", "Parsing error: Error at line 1, column 1: Invalid argument, expected string"},
      {"cvg(\"2024-01-01\", \"2024-07-01\", \"Act\");", "parsing day counter at line 1, column 1: Invalid value error: Invalid day counter: Act"},
      {"cvg(\"2024-01-01\", \"2024-02-30\", \"Actual360\");", "parsing date at line 1, column 1: Date parsing error: input is out of range"},
      {"Df(\"2025-13-01\");", "parsing date at line 1, column 4: Date parsing error: input is out of range"},
      {"Df(5);", "Parsing error: Error at line 1, column 4: Invalid string, expected string literal"},
      {"exp = 1;", "Parsing error: Error at line 1, column 1: Reserved keyword"},
      {"exp + 1;", "Parsing error: Error at line 1, column 5: Expected token OpenParen, found Plus"},
      {"not x;", "Parsing error: Error at line 1, column 1: Expected expression, found Not"},
      {"x.foo();", "Parsing error: Error at line 1, column 3: Unknown method 'foo' (the methods are std, mean and append)"},
      {"x.std(1);", "Parsing error: Error at line 1, column 3: std expects no arguments"},
      {"x.mean(1);", "Parsing error: Error at line 1, column 3: mean expects no arguments"},
      {"x.append();", "Parsing error: Error at line 1, column 3: append expects one argument"},
      {"x.5;", "Parsing error: Error at line 1, column 3: Expected method name"},
      {"(x).mean();", "Parsing error: Error at line 1, column 4: Expected token Semicolon, found Dot"},
      {"Spot(\"EUR\", \"2025-01-02\");", "parsing currency at line 1, column 13: Invalid value error: Invalid currency: 2025-01-02"},
      {"Spot(\"AAPL\", \"EUR\");", "parsing date at line 1, column 14: Date parsing error: input contains invalid characters"},
      {"RateIndex(\"X\" \"2025-01-02\", \"2025-04-02\");", "Parsing error: Error at line 1, column 15: Expected token Comma, found String(\"2025-01-02\")"},
      {"a < b == c;", "Parsing error: Error at line 1, column 7: Expected token Semicolon, found Equal"},
      {"1 +", "Parsing error: Error at line 1, column 4: Unexpected end of expression"},
      {"a and", "Parsing error: Error at line 1, column 6: Unexpected end of expression"},
      {"2 **", "Parsing error: Error at line 1, column 5: Unexpected end of expression"},
      {"[1 2];", "Parsing error: Error at line 1, column 4: Expected comma or closing bracket"},
      {"min(1 2);", "Parsing error: Error at line 1, column 7: Expected comma or closing parenthesis"},
      {"x[1;", "Parsing error: Error at line 1, column 4: Expected token CloseBracket, found Semicolon"},
      {"f(1);", "Parsing error: Error at line 1, column 1: Unknown function 'f' (the functions are ln, exp, pow, min, max, cvg, iff, range, Df, Spot and RateIndex)"},
  };
  check(cases);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
