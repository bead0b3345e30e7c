#include "scripting/parsing/lexer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::scripting::Token;
using jorvane::scripting::TokenKind;
using jorvane::scripting::tokenize;

// The tokens' debug texts joined by spaces, or the error's display text.
std::string lex(std::string_view text) {
  const auto tokens = tokenize(text);
  if (!tokens) return tokens.error().to_string();
  std::string out;
  for (const Token& t : *tokens) {
    if (!out.empty()) out += ' ';
    out += t.debug_text();
  }
  return out;
}

TEST(Lexer, TokenKindsAndLiterals) {
  struct Case {
    std::string_view text;
    std::string_view tokens;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"", ""},
      {" \t # only a comment", ""},
      {"+ += - -= * *= / /= = == != < <= > >=",
       "Plus PlusAssign Minus MinusAssign Multiply MultiplyAssign Divide DivideAssign Assign Equal NotEqual "
       "Inferior InferiorOrEqual Superior SuperiorOrEqual"},
      {"( ) { } [ ] , . ; **",
       "OpenParen CloseParen OpenCurlyParen CloseCurlyParen OpenBracket CloseBracket Comma Dot Semicolon Power"},
      {"if then else end and or not pays on in for",
       "If Then Else End And Or Not Pays On In For"},
      {"true false True", "Value(None, Some(true)) Value(None, Some(false)) Identifier(\"True\")"},
      // An operator is at most two characters long.
      {"x**=2", "Identifier(\"x\") Power Assign Value(Some(2.0), None)"},
      // The carriage return is white space; the line feed is a token.
      {"a\r\nb", "Identifier(\"a\") Newline Identifier(\"b\")"},
      {"a # note\n// note\nb", "Identifier(\"a\") Newline Newline Identifier(\"b\")"},
      {"a/b//c", "Identifier(\"a\") Divide Identifier(\"b\")"},
      // No sign or leading point in a number literal; a letter after one
      // starts a name unless it reads as an exponent.
      {"5. -1 .5 2x 1e 1end", "Value(Some(5.0), None) Minus Value(Some(1.0), None) Dot Value(Some(5.0), None) "
                              "Value(Some(2.0), None) Identifier(\"x\") Value(Some(1.0), None) Identifier(\"e\") "
                              "Value(Some(1.0), None) End"},
      {"0.25 10000000000000000", "Value(Some(0.25), None) Value(Some(1e16), None)"},
      {"0.00001", "Value(Some(1e-5), None)"},
      {"\"a b\nc\"", "String(\"a b\\nc\")"},
      {"ª µ", "Identifier(\"ª\") Identifier(\"µ\")"},
      {"x_1 é1 Ωmega x٣", "Identifier(\"x_1\") Identifier(\"é1\") Identifier(\"Ωmega\") Identifier(\"x٣\")"},
      // Unicode spaces separate tokens; text after a code point 0 is never read.
      {"a\u00A0b\u3000c", "Identifier(\"a\") Identifier(\"b\") Identifier(\"c\")"},
      {"a\0 !"sv, "Identifier(\"a\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex(c.text), c.tokens) << c.text;
}

TEST(Lexer, ErrorsNameTheLineAndColumnOfTheOffendingCharacter) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"! x", "Parsing error: Invalid character: ! at line 1, column 1"},
      {"a = 1;\nb = 2;\nc = \"never closed\n d", "Parsing error: Unterminated string literal at line 3, column 5"},
      {"x = \"a\0b\";"sv, "Parsing error: Unterminated string literal at line 1, column 5"},
      {"3..4", "Parsing error: Invalid numeric literal '3..4': invalid float literal at line 1, column 1"},
      {"y = 1.2.3;", "Parsing error: Invalid numeric literal '1.2.3': invalid float literal at line 1, column 5"},
      // An exponent would read as a name and a sign after the number, two operands in a row.
      {"x = 0;\nx pays 1e-4;",
       "Parsing error: Invalid numeric literal '1e-4': a number is digits with an optional decimal point, without an "
       "exponent (write 0.0001) at line 2, column 8"},
      {"2.5E+3", "Parsing error: Invalid numeric literal '2.5E+3': a number is digits with an optional decimal point, "
                 "without an exponent (write 2500) at line 1, column 1"},
      {"1e5", "Parsing error: Invalid numeric literal '1e5': a number is digits with an optional decimal point, "
              "without an exponent (write 100000) at line 1, column 1"},
      {"1.2.3e5", "Parsing error: Invalid numeric literal '1.2.3': invalid float literal at line 1, column 1"},
      {"_x", "Parsing error: Invalid character: _ at line 1, column 1"},
      // Columns count code points, not bytes.
      {"éé @", "Parsing error: Invalid character: @ at line 1, column 4"},
      {"a\n\nb $", "Parsing error: Invalid character: $ at line 3, column 3"},
      {"x ~", "Parsing error: Invalid character: ~ at line 1, column 3"},
      // A malformed UTF-8 byte reads as the replacement character.
      {"a \xFF", "Parsing error: Invalid character: \uFFFD at line 1, column 3"},
      // Non-ASCII digits and marks do not start an identifier.
      {"٣", "Parsing error: Invalid character: ٣ at line 1, column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex(c.text), c.error) << c.text;
}

// Each token starts where its author sees it: lines from 1, columns in code points from 1.
TEST(Lexer, TokensCarryTheirLineAndColumn) {
  auto lexer = jorvane::scripting::Lexer::of_utf8("x = \"é\";\n  é pays 1.5 # c\n\tmax(");
  const auto tokens = lexer.tokenize();
  ASSERT_TRUE(tokens.has_value());
  std::vector<std::string> at;
  for (const Token& t : *tokens) at.push_back(fmt::format("{}:{}", t.at.line, t.at.column));
  EXPECT_EQ(at, (std::vector<std::string>{"1:1", "1:3", "1:5", "1:8", "1:9", "2:3", "2:5", "2:10", "2:17", "3:2",
                                          "3:5"}));
  EXPECT_EQ(fmt::format("{}:{}", lexer.position().line, lexer.position().column), "3:6");
  // Positions are not part of a token's equality.
  EXPECT_TRUE((*tokens)[0].eq(Token::identifier("x")));
}

TEST(Token, DebugTextAndEquality) {
  struct Case {
    Token token;
    std::string_view text;
  };
  const Case cases[] = {
      {Token::of(TokenKind::CloseParen), "CloseParen"},
      {Token::of(TokenKind::Eof), "EOF"},
      {Token::value(3.0), "Value(Some(3.0), None)"},
      {Token::value(1e16), "Value(Some(1e16), None)"},
      {Token::value(1.5e-7), "Value(Some(1.5e-7), None)"},
      {Token::value(123456.789), "Value(Some(123456.789), None)"},
      {Token::value(false), "Value(None, Some(false))"},
      {Token::identifier("Any"), "Identifier(\"Any\")"},
      {Token::string("a\"b\\c\td\x01"), "String(\"a\\\"b\\\\c\\td\\u{1}\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.token.debug_text(), c.text);
  EXPECT_EQ(Token::string(std::string("a\0b", 3)).debug_text(), "String(\"a\\0b\")");

  EXPECT_TRUE(Token::value(2.0).eq(Token::value(2.0)));
  EXPECT_FALSE(Token::value(std::nan("")).eq(Token::value(std::nan(""))));
  EXPECT_FALSE(Token::value(1.0).eq(Token::value(true)));
  EXPECT_FALSE(Token::identifier("a").eq(Token::string("a")));
  EXPECT_FALSE(Token::identifier("a").eq(Token::identifier("b")));
  EXPECT_TRUE(Token::of(TokenKind::Comma).eq(Token::of(TokenKind::Comma)));
}

TEST(Lexer, NumbersRoundToTheNearestDouble) {
  const auto tokens = tokenize("0.1 " + std::string(400, '9') + " 0." + std::string(400, '0') + "1");
  ASSERT_TRUE(tokens.has_value());
  ASSERT_EQ(tokens->size(), 3u);
  EXPECT_EQ(*(*tokens)[0].number, 0.1);
  EXPECT_TRUE(std::isinf(*(*tokens)[1].number));
  EXPECT_EQ(*(*tokens)[2].number, 0.0);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
