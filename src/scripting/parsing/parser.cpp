#include "scripting/parsing/parser.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "currencies/currency.hpp"
#include "time/daycounter.hpp"

namespace jorvane::scripting {

using utils::JVError;
using utils::Result;
using K = TokenKind;

namespace {

constexpr std::array<std::string_view, 19> reserved_words = {
    "if", "else", "and", "or", "true", "false", "Spot", "RateIndex", "Df", "pays",
    "exp", "ln", "pow", "min", "max", "cvg", "iff", "in", "range"};

const Token eof_token = Token::of(K::Eof);

struct Function {
  std::string_view name;
  Node::Kind kind;
  std::size_t min_args;
  std::size_t max_args;
};

constexpr Function functions[] = {
    {"ln", Node::Kind::Ln, 1, 1},    {"exp", Node::Kind::Exp, 1, 1},  {"pow", Node::Kind::Power, 2, 2},
    {"min", Node::Kind::Min, 2, 100}, {"max", Node::Kind::Max, 2, 100}, {"cvg", Node::Kind::Cvg, 3, 3},
    {"iff", Node::Kind::Iff, 4, 4},  {"range", Node::Kind::Range, 2, 2},
};

const Function* find_function(std::string_view name) {
  for (const Function& f : functions) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::optional<Node::Kind> compound_operation(K kind) {
  switch (kind) {
    case K::PlusAssign: return Node::Kind::Add;
    case K::MinusAssign: return Node::Kind::Subtract;
    case K::MultiplyAssign: return Node::Kind::Multiply;
    case K::DivideAssign: return Node::Kind::Divide;
    default: return std::nullopt;
  }
}

std::optional<Node::Kind> comparison(K kind) {
  switch (kind) {
    case K::Equal: return Node::Kind::Equal;
    case K::NotEqual: return Node::Kind::NotEqual;
    case K::Superior: return Node::Kind::Superior;
    case K::Inferior: return Node::Kind::Inferior;
    case K::SuperiorOrEqual: return Node::Kind::SuperiorOrEqual;
    case K::InferiorOrEqual: return Node::Kind::InferiorOrEqual;
    default: return std::nullopt;
  }
}

enum class Level : std::uint8_t { Logic, Comparison, Additive, Multiplicative, Power };

struct BinaryOperator {
  Node::Kind kind;
  Level level;
};

std::optional<BinaryOperator> binary_operator(K kind) {
  using N = Node::Kind;
  if (const auto c = comparison(kind)) return BinaryOperator{*c, Level::Comparison};
  switch (kind) {
    case K::And: return BinaryOperator{N::And, Level::Logic};
    case K::Or: return BinaryOperator{N::Or, Level::Logic};
    case K::Plus: return BinaryOperator{N::Add, Level::Additive};
    case K::Minus: return BinaryOperator{N::Subtract, Level::Additive};
    case K::Multiply: return BinaryOperator{N::Multiply, Level::Multiplicative};
    case K::Divide: return BinaryOperator{N::Divide, Level::Multiplicative};
    case K::Power: return BinaryOperator{N::Power, Level::Power};
    default: return std::nullopt;
  }
}

Node binary(Node::Kind kind, Node left, Node right) {
  std::vector<Node> children;
  children.reserve(2);
  children.push_back(std::move(left));
  children.push_back(std::move(right));
  return Node(kind, std::move(children));
}

}  // namespace

template <class F>
auto Parser::nested(F&& rule) -> decltype(rule()) {
  if (depth_ >= max_depth) return std::unexpected(too_deep());
  ++depth_;
  auto result = rule();
  --depth_;
  return result;
}

JVError Parser::too_deep() const {
  return invalid_syntax_err(fmt::format("Script nested deeper than {} levels", max_depth));
}

Result<void> Parser::check_height(std::size_t height) const {
  if (depth_ + height > max_depth) return std::unexpected(too_deep());
  return {};
}

// ---- Cursor and errors

const Token& Parser::current_token() const {
  return position_ < tokens_.size() ? tokens_[position_] : eof_token;
}

void Parser::advance() {
  ++position_;
  while (position_ < tokens_.size() && tokens_[position_].kind == K::Newline) {
    ++line_;
    column_ = 1;
    ++position_;
  }
  column_ += current_token().debug_text_size();
}

Result<void> Parser::expect_token(const Token& expected) const {
  if (current_token().eq(expected)) return {};
  return std::unexpected(unexpected_token_err(expected, current_token()));
}

Result<void> Parser::expect_not_reserved(std::string_view name) const {
  if (std::ranges::find(reserved_words, name) != reserved_words.end()) {
    return std::unexpected(invalid_syntax_err("Reserved keyword"));
  }
  return {};
}

JVError Parser::invalid_syntax_err(std::string_view message) const {
  return JVError::parsing(fmt::format("Error at line {}, column {}: {}", line_, column_, message));
}

JVError Parser::unexpected_token_err(const Token& expected, const Token& found) const {
  return JVError::parsing(fmt::format("Error at line {}, column {}: Expected token {}, found {}", line_, column_,
                                      expected.debug_text(), found.debug_text()));
}

JVError Parser::parsing_context(JVError error, std::string_view what) const {
  return std::move(error).context(fmt::format("{} at line {}, column {}", what, line_, column_));
}

// ---- Statements

Result<Node> Parser::parse() {
  std::vector<Node> statements;
  for (;;) {
    const Token& token = current_token();
    if (token.kind == K::Eof) return Node(Node::Kind::Block, std::move(statements));
    if (token.kind == K::Newline) {
      ++line_;
      column_ = 1;
      advance();
      continue;
    }
    statements.push_back(JV_TRY(parse_expression()).node);
  }
}

Parser::Rule Parser::parse_expression() {
  const Token& token = current_token();
  switch (token.kind) {
    case K::Pays: {
      Parsed payment = JV_TRY(parse_pays());
      if (current_token().kind == K::Semicolon) advance();
      return payment;
    }
    case K::If: return parse_if();
    case K::For: return parse_for();
    case K::Identifier: {
      // The very next token decides, a newline included.
      const K next = position_ + 1 < tokens_.size() ? tokens_[position_ + 1].kind : K::Eof;
      if (compound_operation(next)) return parse_compound_assign(JV_TRY(parse_variable()));
      if (next == K::Assign) return parse_assign(JV_TRY(parse_variable()));
      if (next == K::Pays) return parse_credited_payment();
      break;
    }
    default: break;
  }
  Parsed expression = JV_TRY(parse_expr());
  JV_CHECK(expect_token(Token::of(K::Semicolon)));
  advance();
  return expression;
}

Parser::Rule Parser::parse_assign(Node target) {
  JV_CHECK(expect_token(Token::of(K::Assign)));
  advance();
  Parsed value = JV_TRY(parse_expr());
  JV_CHECK(expect_token(Token::of(K::Semicolon)));
  advance();
  return Parsed{binary(Node::Kind::Assign, std::move(target), std::move(value.node)), value.height};
}

// x pays e is stored as x = x + (pays e).
Parser::Rule Parser::parse_credited_payment() {
  Node target = JV_TRY(parse_variable());
  Parsed payment = JV_TRY(parse_pays());
  if (current_token().kind == K::Semicolon) advance();
  Node sum = binary(Node::Kind::Add, target, std::move(payment.node));
  return Parsed{binary(Node::Kind::Assign, std::move(target), std::move(sum)), payment.height};
}

// x op= e is stored as x = x op e.
Parser::Rule Parser::parse_compound_assign(Node target) {
  const Node::Kind operation = *compound_operation(current_token().kind);
  advance();
  Parsed value = JV_TRY(parse_expr());
  JV_CHECK(expect_token(Token::of(K::Semicolon)));
  advance();
  Node combined = binary(operation, target, std::move(value.node));
  return Parsed{binary(Node::Kind::Assign, std::move(target), std::move(combined)), value.height};
}

Parser::Rule Parser::parse_pays() {
  JV_CHECK(expect_token(Token::of(K::Pays)));
  return nested([&]() -> Rule {
    advance();
    std::vector<Node> amounts;
    std::size_t height = 0;
    for (K k = current_token().kind; k != K::Eof && k != K::Semicolon && k != K::CloseParen && k != K::On &&
                                     k != K::In;
         k = current_token().kind) {
      Parsed amount = JV_TRY(parse_expr());
      height = std::max(height, amount.height);
      amounts.push_back(std::move(amount.node));
    }
    // The evaluator takes one amount per payment: none or several would pay
    // whatever the number stack happens to hold.
    if (amounts.size() != 1) return std::unexpected(invalid_syntax_err("Payment needs exactly one amount expression"));
    PaysData data;
    if (current_token().kind == K::On) {
      advance();
      data.date = JV_TRY(parse_date());
    }
    if (current_token().kind == K::In) {
      advance();
      const std::string code = JV_TRY(parse_string());
      auto currency = currencies::currency_try_from(code);
      if (!currency) return std::unexpected(parsing_context(std::move(currency).error(), "parsing currency"));
      data.currency = *currency;
    }
    return Parsed{Node::pays(std::move(amounts), data), height + 1};
  });
}

// Statements up to the closing brace, which is consumed.
Result<std::vector<Node>> Parser::parse_body(std::string_view end_message, std::size_t& height) {
  std::vector<Node> statements;
  while (current_token().kind != K::CloseCurlyParen) {
    if (current_token().kind == K::Eof) return std::unexpected(invalid_syntax_err(end_message));
    Parsed statement = JV_TRY(parse_expression());
    height = std::max(height, statement.height);
    statements.push_back(std::move(statement.node));
  }
  advance();
  return statements;
}

Parser::Rule Parser::parse_if() {
  JV_CHECK(expect_token(Token::of(K::If)));
  return nested([&]() -> Rule {
    advance();
    Parsed condition = JV_TRY(parse_conditions());
    std::size_t height = condition.height;
    JV_CHECK(expect_token(Token::of(K::OpenCurlyParen)));
    advance();
    std::vector<Node> children;
    children.push_back(std::move(condition.node));
    for (Node& s : JV_TRY(parse_body("Unexpected end of input in if body", height))) children.push_back(std::move(s));
    IfData data;
    if (current_token().kind == K::Else) {
      advance();
      JV_CHECK(expect_token(Token::of(K::OpenCurlyParen)));
      advance();
      data.first_else = children.size();
      for (Node& s : JV_TRY(parse_body("Unexpected end of input in else body", height))) {
        children.push_back(std::move(s));
      }
    }
    return Parsed{Node::if_node(std::move(children), std::move(data)), height + 1};
  });
}

Parser::Rule Parser::parse_for() {
  JV_CHECK(expect_token(Token::of(K::For)));
  return nested([&]() -> Rule {
    advance();
    if (current_token().kind != K::Identifier) return std::unexpected(invalid_syntax_err("Expected variable name"));
    std::string name = current_token().text;
    JV_CHECK(expect_not_reserved(name));
    advance();
    if (current_token().kind != K::In) return std::unexpected(invalid_syntax_err("Expected 'in' after variable"));
    advance();
    Parsed iterable = JV_TRY(parse_expr());
    std::size_t height = iterable.height;
    JV_CHECK(expect_token(Token::of(K::OpenCurlyParen)));
    advance();
    std::vector<Node> body = JV_TRY(parse_body("Unexpected end of input in for body", height));
    return Parsed{Node::for_node(ForData{{}, std::move(name)}, std::move(iterable.node), std::move(body)), height + 1};
  });
}

// ---- Expressions

Parser::Rule Parser::parse_expr() { return parse_binary(true); }

// The `if` condition: the same chain, without the end-of-text check after and/or.
Parser::Rule Parser::parse_conditions() { return parse_binary(false); }

// All binary levels associate to the left; and/or share the loosest level,
// so a or b and c is (a or b) and c. Comparisons do not chain: in a < b < c
// the second < is left for the caller. Each right operand is read one level
// below every operator waiting on the stack, as the nodes will hold it.
Parser::Rule Parser::parse_binary(bool end_check_logic) {
  const std::size_t base = depth_;
  std::vector<Parsed> operands;
  std::vector<BinaryOperator> operators;
  const auto reduce = [&] {
    Parsed right = std::move(operands.back());
    operands.pop_back();
    Parsed& left = operands.back();
    const std::size_t height = std::max(left.height, right.height) + 1;
    left = Parsed{binary(operators.back().kind, std::move(left.node), std::move(right.node)), height};
    operators.pop_back();
  };
  // Most operands stand alone: no stacks for them.
  Parsed first = JV_TRY(parse_var_const_func());
  if (!binary_operator(current_token().kind)) return first;
  operands.push_back(std::move(first));
  bool compared = false;  // the current and/or operand holds its comparison
  for (;;) {
    const auto op = binary_operator(current_token().kind);
    if (!op || (op->level == Level::Comparison && compared)) break;
    while (!operators.empty() && operators.back().level >= op->level) reduce();
    if (op->level == Level::Logic) compared = false;
    if (op->level == Level::Comparison) compared = true;
    depth_ = base + operators.size();
    JV_CHECK(check_height(operands.back().height + 1));
    advance();
    if (current_token().kind == K::Eof && op->level != Level::Comparison &&
        (op->level != Level::Logic || end_check_logic)) {
      return std::unexpected(invalid_syntax_err("Unexpected end of expression"));
    }
    operators.push_back(*op);
    depth_ = base + operators.size();
    operands.push_back(JV_TRY(parse_var_const_func()));
  }
  while (!operators.empty()) reduce();
  depth_ = base;
  return std::move(operands.back());
}

// Leading signs, read in a loop: each minus is one level; a minus directly
// before a number literal makes a negative constant, so -2 ** 2 is 4.
Parser::Rule Parser::parse_var_const_func() {
  const std::size_t base = depth_;
  std::size_t negations = 0;
  std::optional<double> negated_literal;
  for (;;) {
    while (current_token().kind == K::Plus) advance();
    if (current_token().kind != K::Minus) break;
    if (depth_ >= max_depth) return std::unexpected(too_deep());
    ++depth_;
    advance();
    const Token& next = current_token();
    if (next.kind == K::Value && next.number && !next.boolean) {
      negated_literal = -*next.number;
      advance();
      break;
    }
    ++negations;
  }
  Parsed operand = negated_literal ? Parsed{Node::constant(*negated_literal), 1} : JV_TRY(parse_primary());
  for (; negations > 0; --negations) {
    std::vector<Node> children;
    children.push_back(std::move(operand.node));
    operand = Parsed{Node(Node::Kind::Negate, std::move(children)), operand.height + 1};
  }
  depth_ = base;
  return operand;
}

Parser::Rule Parser::parse_primary() {
  const Token& token = current_token();
  switch (token.kind) {
    case K::OpenParen: return parse_parenthesised();
    case K::OpenBracket: return parse_postfix(JV_TRY(parse_array()));
    case K::Value: {
      Node node = token.boolean ? Node(*token.boolean ? Node::Kind::True : Node::Kind::False)
                                : Node::constant(token.number.value_or(0.0));
      advance();
      return Parsed{std::move(node), 0};
    }
    case K::String: return Parsed{Node::string(JV_TRY(parse_string())), 0};
    case K::Identifier: {
      const std::string& name = token.text;
      if (find_function(name)) return parse_function(name);
      if (name == "Df") return parse_df();
      if (name == "Spot") return parse_spot();
      if (name == "RateIndex") return parse_rate_index();
      return parse_postfix(Parsed{JV_TRY(parse_variable()), 0});
    }
    case K::Pays: return parse_pays();
    default: return std::unexpected(invalid_syntax_err(fmt::format("Expected expression, found {}", token.debug_text())));
  }
}

// The inner expression itself, one level deeper; no node of its own, no postfix.
Parser::Rule Parser::parse_parenthesised() {
  return nested([&]() -> Rule {
    advance();
    Parsed inner = JV_TRY(parse_expr());
    JV_CHECK(expect_token(Token::of(K::CloseParen)));
    advance();
    return Parsed{std::move(inner.node), inner.height + 1};
  });
}

// [ e1, e2, ... ] with an optional trailing comma.
Parser::Rule Parser::parse_array() {
  return nested([&]() -> Rule {
    advance();
    std::vector<Node> elements;
    std::size_t height = 0;
    while (current_token().kind != K::CloseBracket) {
      Parsed element = JV_TRY(parse_expr());
      height = std::max(height, element.height);
      elements.push_back(std::move(element.node));
      if (current_token().kind == K::Comma) {
        advance();
      } else if (current_token().kind != K::CloseBracket) {
        return std::unexpected(invalid_syntax_err("Expected comma or closing bracket"));
      }
    }
    JV_CHECK(expect_token(Token::of(K::CloseBracket)));
    advance();
    return Parsed{Node(Node::Kind::Array, std::move(elements)), height + 1};
  });
}

// Methods and indices after a variable or an array literal, left to right.
Parser::Rule Parser::parse_postfix(Parsed base) {
  for (;;) {
    const K kind = current_token().kind;
    if (kind != K::Dot && kind != K::OpenBracket) return base;
    JV_CHECK(check_height(base.height + 1));
    advance();
    if (kind == K::OpenBracket) {
      Parsed index = JV_TRY(nested([&] { return parse_expr(); }));
      JV_CHECK(expect_token(Token::of(K::CloseBracket)));
      advance();
      const std::size_t height = std::max(base.height, index.height) + 1;
      base = Parsed{Node::index(std::move(base.node), std::move(index.node)), height};
      continue;
    }
    if (current_token().kind != K::Identifier) return std::unexpected(invalid_syntax_err("Expected method name"));
    const std::string method = current_token().text;
    advance();
    Arguments args = JV_TRY(nested([&] { return parse_function_args(); }));
    JV_CHECK(expect_token(Token::of(K::CloseParen)));
    advance();
    const std::size_t height = std::max(base.height, args.height) + 1;
    std::vector<Node> children;
    children.push_back(std::move(base.node));
    if (method == "std" || method == "mean") {
      if (!args.nodes.empty()) return std::unexpected(invalid_syntax_err(method + " expects no arguments"));
      base = Parsed{Node(method == "std" ? Node::Kind::Std : Node::Kind::Mean, std::move(children)), height};
    } else if (method == "append") {
      if (args.nodes.size() != 1) return std::unexpected(invalid_syntax_err("append expects one argument"));
      children.push_back(std::move(args.nodes.front()));
      base = Parsed{Node(Node::Kind::Append, std::move(children)), height};
    } else {
      return std::unexpected(invalid_syntax_err("Unknown method"));
    }
  }
}

Parser::Rule Parser::parse_function(const std::string& name) {
  const Function& function = *find_function(name);
  return nested([&]() -> Rule {
    advance();
    Arguments args = JV_TRY(parse_function_args());
    JV_CHECK(expect_token(Token::of(K::CloseParen)));
    advance();
    if (args.nodes.size() < function.min_args || args.nodes.size() > function.max_args) {
      return std::unexpected(invalid_syntax_err("Invalid number of arguments"));
    }
    if (function.kind == Node::Kind::Cvg) {
      for (const Node& arg : args.nodes) {
        if (arg.kind() != Node::Kind::String) {
          return std::unexpected(invalid_syntax_err("Invalid argument, expected string"));
        }
      }
      for (std::size_t i = 0; i < 2; ++i) {
        if (auto date = time::Date::from_str(args.nodes[i].text(), "%Y-%m-%d"); !date) {
          return std::unexpected(parsing_context(std::move(date).error(), "parsing date"));
        }
      }
      if (auto dc = time::DayCounter::try_from(args.nodes[2].text()); !dc) {
        return std::unexpected(parsing_context(std::move(dc).error(), "parsing day counter"));
      }
    }
    return Parsed{Node(function.kind, std::move(args.nodes)), args.height + 1};
  });
}

// ( arguments ), without consuming the closing parenthesis; a trailing comma is accepted.
Result<Parser::Arguments> Parser::parse_function_args() {
  JV_CHECK(expect_token(Token::of(K::OpenParen)));
  advance();
  Arguments args;
  while (current_token().kind != K::CloseParen) {
    Parsed arg = JV_TRY(parse_expr());
    args.height = std::max(args.height, arg.height);
    args.nodes.push_back(std::move(arg.node));
    if (current_token().kind == K::Comma) {
      advance();
    } else if (current_token().kind != K::CloseParen) {
      return std::unexpected(invalid_syntax_err("Expected comma or closing parenthesis"));
    }
  }
  return args;
}

Result<Node> Parser::parse_variable() {
  const Token& token = current_token();
  if (token.kind != K::Identifier) return std::unexpected(unexpected_token_err(Token::identifier("Any"), token));
  std::string name = token.text;
  JV_CHECK(expect_not_reserved(name));
  advance();
  return Node::variable(std::move(name));
}

Result<std::string> Parser::parse_string() {
  if (current_token().kind != K::String) {
    return std::unexpected(invalid_syntax_err("Invalid string, expected string literal"));
  }
  std::string text = current_token().text;
  advance();
  return text;
}

// A string literal holding a date in the form %Y-%m-%d.
Result<time::Date> Parser::parse_date() {
  const std::string text = JV_TRY(parse_string());
  auto date = time::Date::from_str(text, "%Y-%m-%d");
  if (!date) return std::unexpected(parsing_context(std::move(date).error(), "parsing date"));
  return *date;
}

// Df ( date [ , name ] )
Parser::Rule Parser::parse_df() {
  JV_CHECK(expect_token(Token::identifier("Df")));
  advance();
  JV_CHECK(expect_token(Token::of(K::OpenParen)));
  advance();
  DfData data;
  data.date = JV_TRY(parse_date());
  if (current_token().kind == K::Comma) {
    advance();
    data.name = JV_TRY(parse_string());
  }
  JV_CHECK(expect_token(Token::of(K::CloseParen)));
  advance();
  return Parsed{Node::df(std::move(data)), 0};
}

// Spot ( currency [ , currency [ , date ] ] ) or Spot ( name [ , date ] ).
Parser::Rule Parser::parse_spot() {
  JV_CHECK(expect_token(Token::identifier("Spot")));
  advance();
  JV_CHECK(expect_token(Token::of(K::OpenParen)));
  advance();
  SpotData data;
  std::string first = JV_TRY(parse_string());
  if (const auto base = currencies::currency_try_from(first)) {
    data.underlying = indices::FxPair{*base, currencies::Currency::USD};
    if (current_token().kind == K::Comma) {
      advance();
      auto quote = currencies::currency_try_from(JV_TRY(parse_string()));
      if (!quote) return std::unexpected(parsing_context(std::move(quote).error(), "parsing currency"));
      data.underlying = indices::FxPair{*base, *quote};
      if (current_token().kind == K::Comma) {
        advance();
        data.date = JV_TRY(parse_date());
      }
    }
  } else {
    data.underlying = std::move(first);
    if (current_token().kind == K::Comma) {
      advance();
      data.date = JV_TRY(parse_date());
    }
  }
  JV_CHECK(expect_token(Token::of(K::CloseParen)));
  advance();
  return Parsed{Node::spot(std::move(data)), 0};
}

// RateIndex ( name , start date , end date )
Parser::Rule Parser::parse_rate_index() {
  JV_CHECK(expect_token(Token::identifier("RateIndex")));
  advance();
  JV_CHECK(expect_token(Token::of(K::OpenParen)));
  advance();
  RateIndexData data;
  data.name = JV_TRY(parse_string());
  JV_CHECK(expect_token(Token::of(K::Comma)));
  advance();
  data.first_date = JV_TRY(parse_date());
  JV_CHECK(expect_token(Token::of(K::Comma)));
  advance();
  data.second_date = JV_TRY(parse_date());
  JV_CHECK(expect_token(Token::of(K::CloseParen)));
  advance();
  return Parsed{Node::rate_index(std::move(data)), 0};
}

}  // namespace jorvane::scripting
