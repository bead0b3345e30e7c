/*
 * Builds the syntax tree of a payoff script by recursive descent: Node::try_from runs the lexer to
 * the end of the text, and parse() then gathers statements into one Block node until the tokens
 * run out. A rule starts at the current token, moves the cursor past what it reads, and hands back
 * a node with its height, or the first error, which ends the parse. Binary operators are resolved
 * on two stacks instead of one recursive rule per level. The rules share the cursor and depth_,
 * the count of levels open around the current token; depth and height are held against max_depth.
 */
#include "scripting/parsing/parser.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "currencies/currency.hpp"
#include "scripting/parsing/lexer.hpp"
#include "time/daycounter.hpp"

namespace jorvane::scripting {

using utils::JVError;
using utils::Result;
using K = TokenKind;

namespace {

// Names refused for variables. Each name in the functions table, and Df, Spot and RateIndex, must
// stand here too: otherwise a script could assign such a variable while parse_identifier still
// read the name as a call. The array size has to grow with the list, or the extra word does not
// compile.
constexpr std::array<std::string_view, 19> reserved_words = {
    "if", "else", "and", "or", "true", "false", "Spot", "RateIndex", "Df", "pays",
    "exp", "ln", "pow", "min", "max", "cvg", "iff", "in", "range"};

// Needs static storage, because current_token returns a reference to it once the cursor is past
// the last token.
const Token eof_token = Token::of(K::Eof);

}  // namespace

namespace detail {

// Member functions of Parser take this type in their signatures, so it lives in a named namespace
// and not in the unnamed one.
struct FunctionSignature {
  std::string_view name;
  Node::Kind kind;
  // Both bounds are inclusive; equal bounds mean a fixed count and select the shorter error text
  // in finish_function.
  std::size_t min_args;
  std::size_t max_args;
};

}  // namespace detail

namespace {

using Function = detail::FunctionSignature;

// A row here makes parse_identifier recognise the name and finish_function check its argument
// count. pow builds the same Power node as the ** operator.
constexpr Function functions[] = {
    {"ln", Node::Kind::Ln, 1, 1},    {"exp", Node::Kind::Exp, 1, 1},  {"pow", Node::Kind::Power, 2, 2},
    {"min", Node::Kind::Min, 2, 100}, {"max", Node::Kind::Max, 2, 100}, {"cvg", Node::Kind::Cvg, 3, 3},
    {"iff", Node::Kind::Iff, 4, 4},  {"range", Node::Kind::Range, 2, 2},
};

// The pointer refers to the static table, so it stays valid; null means the name is not in it.
const Function* find_function(std::string_view name) {
  for (const Function& f : functions) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// An empty result means the token is no compound assignment. parse_identifier_statement tests for
// that before parse_compound_assign dereferences the result.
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

// Listed from loosest to tightest: parse_chain compares these values with >=, so reordering them
// changes how scripts group.
enum class Level : std::uint8_t { Logic, Comparison, Additive, Multiplicative, Power };

struct BinaryOperator {
  Node::Kind kind;
  Level level;
};

std::optional<BinaryOperator> binary_operator(K kind) {
  using N = Node::Kind;
  // The six comparisons share one level, so none of them binds tighter than another.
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

// The children are pushed one by one because an initializer list would copy both subtrees instead
// of moving them.
Node binary(Node::Kind kind, Node left, Node right) {
  std::vector<Node> children;
  children.reserve(2);
  children.push_back(std::move(left));
  children.push_back(std::move(right));
  return Node(kind, std::move(children));
}

}  // namespace

// ---- Depth and failures. The failures are built out of line, so that their
// temporaries stay out of the frames that the nesting stacks up.

bool Parser::enter() {
  // A refusal leaves depth_ unchanged. After a success the caller must bring depth_ back down once
  // its construct is closed; error returns skip that, since an error ends the whole parse.
  if (depth_ >= max_depth) return false;
  ++depth_;
  return true;
}

JVError Parser::too_deep() const {
  return invalid_syntax_err(fmt::format("Script nested deeper than {} levels", max_depth));
}

// T is the value type of the calling rule's result (Parsed, Arguments or void), so a rule can
// return the failure directly.
template <class T>
[[gnu::noinline]] Result<T> Parser::fail(std::string_view message) const {
  return std::unexpected(invalid_syntax_err(message));
}

// For errors found after the cursor has moved on: the caller saves the position earlier and passes
// it in.
template <class T>
[[gnu::noinline]] Result<T> Parser::fail(std::string_view message, SourcePosition at) const {
  return std::unexpected(invalid_syntax_err(message, at));
}

template <class T>
[[gnu::noinline]] Result<T> Parser::fail_too_deep() const {
  return std::unexpected(too_deep());
}

template <class T>
[[gnu::noinline]] Result<T> Parser::fail_expected(TokenKind expected) const {
  return std::unexpected(unexpected_token_err(Token::of(expected), current_token()));
}

// ---- Cursor and errors

const Token& Parser::current_token() const {
  // Reading past the end is allowed and yields Eof, so rules can test the current token without a
  // bounds check.
  return position_ < tokens_.size() ? tokens_[position_] : eof_token;
}

// Past the last token, errors point at end_, which Node::try_from sets to the end of the text.
SourcePosition Parser::position() const { return position_ < tokens_.size() ? tokens_[position_].at : end_; }

void Parser::advance() {
  // The newlines after the consumed token go in the same step, so after an advance the current
  // token is never a Newline. That is why the rules can ignore line breaks: 1 + at the end of one
  // line and 2 on the next read as one sum.
  ++position_;
  while (position_ < tokens_.size() && tokens_[position_].kind == K::Newline) ++position_;
}

// On a mismatch the cursor stays put, so the error names the place of the offending token.
Result<void> Parser::expect_and_advance(const Token& expected) {
  if (!current_token().eq(expected)) return std::unexpected(unexpected_token_err(expected, current_token()));
  advance();
  return {};
}

// The error takes the cursor's position, so this must be called before advancing past the name.
Result<void> Parser::expect_not_reserved(std::string_view name) const {
  if (std::ranges::find(reserved_words, name) != reserved_words.end()) {
    return std::unexpected(invalid_syntax_err("Reserved keyword"));
  }
  return {};
}

JVError Parser::invalid_syntax_err(std::string_view message) const { return invalid_syntax_err(message, position()); }

JVError Parser::invalid_syntax_err(std::string_view message, SourcePosition at) const {
  return JVError::parsing(fmt::format("Error at line {}, column {}: {}", at.line, at.column, message));
}

JVError Parser::unexpected_token_err(const Token& expected, const Token& found) const {
  // The position comes from the cursor and not from the found token, so callers pass the current
  // token as found.
  const SourcePosition at = position();
  return JVError::parsing(fmt::format("Error at line {}, column {}: Expected token {}, found {}", at.line, at.column,
                                      expected.debug_text(), found.debug_text()));
}

// The currency, date and day counter readers see only a piece of text, so the place in the script
// is added here.
JVError Parser::parsing_context(JVError error, std::string_view what, SourcePosition at) const {
  return std::move(error).context(fmt::format("{} at line {}, column {}", what, at.line, at.column));
}

// ---- Statements

Result<Node> Parser::parse() {
  std::vector<Node> statements;
  for (;;) {
    const Token& token = current_token();
    // A text that is empty or holds only newlines ends here at once, as a Block without children.
    if (token.kind == K::Eof) return Node(Node::Kind::Block, std::move(statements));
    // Only newlines before the first statement reach this test, as advance() drops the later ones.
    // Without it parse_expression would reject them as the start of an expression.
    if (token.kind == K::Newline) {
      advance();
      continue;
    }
    // The height is dropped: the limit was already applied while the statement was being built.
    statements.push_back(JV_TRY(parse_expression()).node);
  }
}

// parse_body calls this for each statement too, which is how if and for nest inside each other.
Parser::Rule Parser::parse_expression() {
  switch (current_token().kind) {
    case K::Pays: return parse_pays_statement();
    case K::If: return parse_if();
    case K::For: return parse_for();
    case K::Identifier: return parse_identifier_statement();
    default: return parse_expression_statement();
  }
}

[[gnu::noinline]] Parser::Rule Parser::parse_pays_statement() {
  Rule payment = parse_pays();
  // The semicolon may be missing, for instance at the end of the text. A line break alone does not
  // end an amount list: pays 10 followed on the next line by pays 20 gives the first payment two
  // amounts, which finish_pays rejects.
  if (payment && at(K::Semicolon)) advance();
  return payment;
}

// The very next token decides, a newline included.
[[gnu::noinline]] Parser::Rule Parser::parse_identifier_statement() {
  // Looks at the raw token list, without skipping newlines. With x on one line and = 1; on the
  // next, the next token is a Newline, so x is read as an expression statement and fails for want
  // of its semicolon.
  const K next = position_ + 1 < tokens_.size() ? tokens_[position_ + 1].kind : K::Eof;
  if (compound_operation(next)) return parse_compound_assign(JV_TRY(parse_variable()));
  // parse_variable refuses reserved names, so Spot = 1; fails here with the reserved keyword
  // error.
  if (next == K::Assign) return parse_assign(JV_TRY(parse_variable()));
  if (next == K::Pays) return parse_credited_payment();
  return parse_expression_statement();
}

[[gnu::noinline]] Parser::Rule Parser::parse_expression_statement() {
  Rule expression = parse_expr();
  if (!expression) return expression;
  if (!at(K::Semicolon)) return fail_expected<Parsed>(K::Semicolon);
  advance();
  return expression;
}

Parser::Rule Parser::parse_assign(Node target) {
  JV_CHECK(expect_and_advance(Token::of(K::Assign)));
  Parsed value = JV_TRY(parse_expr());
  JV_CHECK(expect_and_advance(Token::of(K::Semicolon)));
  // The height handed up is that of the value alone; the Assign node and its target add nothing to
  // it.
  return Parsed{binary(Node::Kind::Assign, std::move(target), std::move(value.node)), value.height};
}

// x pays e is stored as x = x + (pays e).
Parser::Rule Parser::parse_credited_payment() {
  Node target = JV_TRY(parse_variable());
  Parsed payment = JV_TRY(parse_pays());
  if (at(K::Semicolon)) advance();
  // The target is copied here and moved on the next line; the copy must come first, since the
  // variable stands on both sides. x pays 5 becomes Assign(x, Add(x, Pays(5))).
  Node sum = binary(Node::Kind::Add, target, std::move(payment.node));
  return Parsed{binary(Node::Kind::Assign, std::move(target), std::move(sum)), payment.height};
}

// x op= e is stored as x = x op e.
Parser::Rule Parser::parse_compound_assign(Node target) {
  // The dereference relies on the caller having seen a compound operator right after the name. The
  // kind has to be read before advance() leaves that token.
  const Node::Kind operation = *compound_operation(current_token().kind);
  advance();
  Parsed value = JV_TRY(parse_expr());
  JV_CHECK(expect_and_advance(Token::of(K::Semicolon)));
  // The right side is already one finished subtree, so x *= a + b means x * (a + b).
  Node combined = binary(operation, target, std::move(value.node));
  return Parsed{binary(Node::Kind::Assign, std::move(target), std::move(combined)), value.height};
}

Parser::Rule Parser::parse_pays() {
  if (!at(K::Pays)) return fail_expected<Parsed>(K::Pays);
  if (!enter()) return fail_too_deep<Parsed>();
  // Saved before advancing, so that a wrong number of amounts is reported at the pays keyword.
  const SourcePosition pays = position();
  advance();
  std::vector<Node> amounts;
  std::size_t height = 0;
  // Reads on after the first amount so that finish_pays can give the count it found. A closing
  // parenthesis stops the loop because a payment may stand inside an expression; on and in open
  // the clauses that follow. Each pass consumes a token or fails, so the loop ends.
  for (K k = current_token().kind; k != K::Eof && k != K::Semicolon && k != K::CloseParen && k != K::On &&
                                   k != K::In;
       k = current_token().kind) {
    Rule amount = parse_expr();
    if (!amount) return amount;
    height = std::max(height, amount->height);
    amounts.push_back(std::move(amount->node));
  }
  --depth_;
  return finish_pays(std::move(amounts), height, pays);
}

[[gnu::noinline]] Parser::Rule Parser::finish_pays(std::vector<Node> amounts, std::size_t height,
                                                   SourcePosition pays) {
  // The evaluator takes one amount per payment: none or several would pay
  // whatever the number stack happens to hold.
  if (amounts.size() != 1) {
    return fail<Parsed>(fmt::format("Payment needs exactly one amount expression, found {}", amounts.size()), pays);
  }
  PaysData data;
  // The date clause must come before the currency clause; in the other order, on is left for the
  // caller. A clause that is absent leaves its field at the default.
  if (at(K::On)) {
    advance();
    data.date = JV_TRY(parse_date());
  }
  if (at(K::In)) {
    advance();
    // Saved first because parse_string moves the cursor past the code, and a bad currency should
    // be reported where it is written.
    const SourcePosition code_at = position();
    const std::string code = JV_TRY(parse_string());
    auto currency = currencies::currency_try_from(code);
    if (!currency) return std::unexpected(parsing_context(std::move(currency).error(), "parsing currency", code_at));
    data.currency = *currency;
  }
  return Parsed{Node::pays(std::move(amounts), data), height + 1};
}

// Statements up to the closing brace, which is consumed, appended to a list.
Result<void> Parser::parse_body(std::vector<Node>& statements, std::size_t& height, std::string_view end_message) {
  while (!at(K::CloseCurlyParen)) {
    if (at(K::Eof)) return fail<void>(end_message);
    Rule statement = parse_expression();
    if (!statement) return std::unexpected(std::move(statement).error());
    // Only raises the caller's height, so parse_if can pass one variable through the condition and
    // both bodies and end with the tallest.
    height = std::max(height, statement->height);
    statements.push_back(std::move(statement->node));
  }
  advance();
  return {};
}

Parser::Rule Parser::parse_if() {
  if (!enter()) return fail_too_deep<Parsed>();
  advance();
  Rule condition = parse_conditions();
  if (!condition) return condition;
  if (!at(K::OpenCurlyParen)) return fail_expected<Parsed>(K::OpenCurlyParen);
  advance();
  std::vector<Node> children;
  std::size_t height = condition->height;
  children.push_back(std::move(condition->node));
  if (auto body = parse_body(children, height, "Unexpected end of input in if body"); !body) {
    return std::unexpected(std::move(body).error());
  }
  IfData data;
  if (at(K::Else)) {
    advance();
    // else must be followed by a brace, so a further condition is written as an if inside the else
    // body.
    if (!at(K::OpenCurlyParen)) return fail_expected<Parsed>(K::OpenCurlyParen);
    advance();
    // One list holds the condition and both bodies, and this index splits it. if a { s; t; } else
    // { u; } gives the children a, s, t, u and first_else 3. An empty else body gives an index
    // equal to the number of children.
    data.first_else = children.size();
    if (auto body = parse_body(children, height, "Unexpected end of input in else body"); !body) {
      return std::unexpected(std::move(body).error());
    }
  }
  --depth_;
  return Parsed{Node::if_node(std::move(children), std::move(data)), height + 1};
}

Parser::Rule Parser::parse_for() {
  if (!enter()) return fail_too_deep<Parsed>();
  advance();
  if (!at(K::Identifier)) return fail<Parsed>("Expected variable name");
  // The name is copied and checked while the cursor is still on it, so that a reserved keyword
  // error points at the name.
  std::string name = current_token().text;
  JV_CHECK(expect_not_reserved(name));
  advance();
  if (!at(K::In)) return fail<Parsed>("Expected 'in' after variable");
  advance();
  Rule iterable = parse_expr();
  if (!iterable) return iterable;
  if (!at(K::OpenCurlyParen)) return fail_expected<Parsed>(K::OpenCurlyParen);
  advance();
  std::size_t height = iterable->height;
  std::vector<Node> body;
  if (auto r = parse_body(body, height, "Unexpected end of input in for body"); !r) {
    return std::unexpected(std::move(r).error());
  }
  --depth_;
  return Parsed{Node::for_node(ForData{{}, std::move(name)}, std::move(iterable->node), std::move(body)), height + 1};
}

// ---- Expressions

Parser::Rule Parser::parse_expr() { return parse_binary(true); }

// The `if` condition: the same chain, without the end-of-text check after and/or.
Parser::Rule Parser::parse_conditions() { return parse_binary(false); }

Parser::Rule Parser::parse_binary(bool end_check_logic) {
  Rule first = parse_var_const_func();
  // An operand with no operator behind it returns here, sparing the nesting the larger frame and
  // the two vectors of parse_chain.
  if (!first || !binary_operator(current_token().kind)) return first;
  return parse_chain(std::move(*first), end_check_logic);
}

// All binary levels associate to the left; and/or share the loosest level,
// so a or b and c is (a or b) and c. Comparisons do not chain: in a < b < c
// the second < is left for the caller. Each right operand is read one level
// below every operator waiting on the stack, as the nodes will hold it.
[[gnu::noinline]] Parser::Rule Parser::parse_chain(Parsed first, bool end_check_logic) {
  const std::size_t base = depth_;
  // Whenever the loop looks at the next token there is one more operand than operators. In 1 + 2 *
  // 3 - 4, the * binds tighter than the waiting + and is stacked above it; the - then reduces 2 *
  // 3, next 1 + (2 * 3), and waits for 4. The result is (1 + (2 * 3)) - 4.
  std::vector<Parsed> operands;
  std::vector<BinaryOperator> operators;
  const auto reduce = [&] {
    // The right operand was pushed last, so it comes off first; the left one is then overwritten
    // in place by the combined node.
    Parsed right = std::move(operands.back());
    operands.pop_back();
    Parsed& left = operands.back();
    const std::size_t height = std::max(left.height, right.height) + 1;
    left = Parsed{binary(operators.back().kind, std::move(left.node), std::move(right.node)), height};
    operators.pop_back();
  };
  operands.push_back(std::move(first));
  bool compared = false;  // the current and/or operand holds its comparison
  for (;;) {
    const auto op = binary_operator(current_token().kind);
    // a < b and c < d is accepted, because the and clears the flag before the second comparison is
    // met.
    if (!op || (op->level == Level::Comparison && compared)) break;
    while (!operators.empty() && operators.back().level >= op->level) reduce();
    if (op->level == Level::Logic) compared = false;
    if (op->level == Level::Comparison) compared = true;
    depth_ = base + operators.size();
    // The left operand is about to sink one level under a new node. This bounds flat chains, which
    // never recurse: in 1 + 1 + 1 the second + meets a left side of height 1, and each further +
    // meets one that is taller by one.
    if (depth_ + operands.back().height + 1 > max_depth) return fail_too_deep<Parsed>();
    advance();
    // Only the wording depends on this test. Where it is skipped, the missing operand fails in
    // parse_var_const_func, which reports that it found the end of the text.
    if (at(K::Eof) && op->level != Level::Comparison && (op->level != Level::Logic || end_check_logic)) {
      return fail<Parsed>("Unexpected end of expression");
    }
    operators.push_back(*op);
    depth_ = base + operators.size();
    Rule operand = parse_var_const_func();
    if (!operand) return operand;
    operands.push_back(std::move(*operand));
  }
  while (!operators.empty()) reduce();
  depth_ = base;
  return std::move(operands.back());
}

// Signs belong to a single operand, below the binary operators, so -x ** 2 is (-x) ** 2.
Parser::Rule Parser::parse_var_const_func() {
  const K kind = current_token().kind;
  if (kind == K::Plus || kind == K::Minus) return parse_signed();
  return parse_primary();
}

// Leading signs, read in a loop: each minus is one level; a minus directly
// before a number literal makes a negative constant, so -2 ** 2 is 4.
[[gnu::noinline]] Parser::Rule Parser::parse_signed() {
  const std::size_t base = depth_;
  std::size_t negations = 0;
  std::optional<double> negated_literal;
  for (;;) {
    while (at(K::Plus)) advance();
    if (!at(K::Minus)) break;
    // Each minus raises depth_ because its node will stand above the operand read later; the reset
    // to base at the end gives all these levels back at once.
    if (!enter()) return fail_too_deep<Parsed>();
    advance();
    const Token& next = current_token();
    // Booleans are Value tokens too and must be kept out: -true becomes a Negate node over True.
    if (next.kind == K::Value && next.number && !next.boolean) {
      negated_literal = -*next.number;
      advance();
      break;
    }
    ++negations;
  }
  // parse_primary also reads methods and indices, so -x.mean() negates the mean. For --3 the first
  // minus is counted and the second is folded into the constant, giving Negate(-3).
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
  switch (current_token().kind) {
    case K::OpenParen: return parse_parenthesised();
    case K::OpenBracket: return parse_array();
    case K::Value:
    case K::String: return parse_literal();
    case K::Identifier: return parse_identifier();
    case K::Pays: return parse_pays();
    default: return fail_found();
  }
}

[[gnu::noinline]] Parser::Rule Parser::fail_found() const {
  return fail<Parsed>(fmt::format("Expected expression, found {}", current_token().debug_text()));
}

[[gnu::noinline]] Parser::Rule Parser::parse_literal() {
  const Token& token = current_token();
  // parse_string advances by itself, so only the boolean and number path below needs its own
  // advance().
  if (token.kind == K::String) return Parsed{Node::string(JV_TRY(parse_string())), 0};
  Node node = token.boolean ? Node(*token.boolean ? Node::Kind::True : Node::Kind::False)
                            : Node::constant(token.number.value_or(0.0));
  advance();
  return Parsed{std::move(node), 0};
}

[[gnu::noinline]] Parser::Rule Parser::parse_identifier() {
  const std::string& name = current_token().text;
  // These names must be matched before parse_variable sees them, as it would refuse them as
  // reserved. Only the variable path goes on to parse_postfix: after a function, Df, Spot or
  // RateIndex, a following [ or . is left for the caller.
  if (const Function* function = find_function(name)) return parse_function(*function);
  if (name == "Df") return parse_df();
  if (name == "Spot") return parse_spot();
  if (name == "RateIndex") return parse_rate_index();
  // A variable is never called: a name before ( is a function the language lacks.
  if (position_ + 1 < tokens_.size() && tokens_[position_ + 1].kind == K::OpenParen) return fail_unknown_function();
  Result<Node> variable = parse_variable();
  if (!variable) return std::unexpected(std::move(variable).error());
  return parse_postfix(Parsed{std::move(*variable), 0});
}

[[gnu::noinline]] Parser::Rule Parser::fail_unknown_function() const {
  std::string names;
  // Each name is followed by a comma and a space, so the text continues straight into the three
  // names spelled out below.
  for (const Function& f : functions) fmt::format_to(std::back_inserter(names), "{}, ", f.name);
  return fail<Parsed>(fmt::format("Unknown function '{}' (the functions are {}Df, Spot and RateIndex)",
                                  current_token().text, names));
}

// The inner expression itself, one level deeper; no node of its own, no postfix.
Parser::Rule Parser::parse_parenthesised() {
  if (!enter()) return fail_too_deep<Parsed>();
  advance();
  Rule inner = parse_expr();
  if (!inner) return inner;
  --depth_;
  if (!at(K::CloseParen)) return fail_expected<Parsed>(K::CloseParen);
  advance();
  ++inner->height;
  return inner;
}

// [ e1, e2, ... ] with an optional trailing comma, then the postfix rule.
Parser::Rule Parser::parse_array() {
  if (!enter()) return fail_too_deep<Parsed>();
  advance();
  std::vector<Node> elements;
  std::size_t height = 0;
  // [] gives an Array node without children and height 1, and [1, 2,] gives two elements. [,]
  // fails, because parse_expr finds no expression before the comma.
  while (!at(K::CloseBracket)) {
    Rule element = parse_expr();
    if (!element) return element;
    height = std::max(height, element->height);
    elements.push_back(std::move(element->node));
    if (at(K::Comma)) {
      advance();
    } else if (!at(K::CloseBracket)) {
      return fail<Parsed>("Expected comma or closing bracket");
    }
  }
  --depth_;
  advance();
  return parse_postfix(Parsed{Node(Node::Kind::Array, std::move(elements)), height + 1});
}

// Methods and indices after a variable or an array literal, left to right.
Parser::Rule Parser::parse_postfix(Parsed base) {
  for (;;) {
    const K kind = current_token().kind;
    // Line breaks are already skipped here, so a [ or . at the start of the next line still
    // applies to the value before it.
    if (kind != K::Dot && kind != K::OpenBracket) return base;
    // Each step wraps the base in one more node, as x[0][1] becomes Index(Index(x, 0), 1). The
    // loop does not recurse for that, so the height has to be checked here.
    if (depth_ + base.height + 1 > max_depth) return fail_too_deep<Parsed>();
    Rule next = kind == K::Dot ? parse_method(std::move(base)) : parse_index(std::move(base));
    if (!next) return next;
    base = std::move(*next);
  }
}

[[gnu::noinline]] Parser::Rule Parser::parse_index(Parsed base) {
  // A plain increment is enough in place of enter(): parse_postfix has just checked that at least
  // one more level fits. parse_method relies on the same check.
  ++depth_;
  advance();
  Rule index = parse_expr();
  if (!index) return index;
  --depth_;
  if (!at(K::CloseBracket)) return fail_expected<Parsed>(K::CloseBracket);
  advance();
  const std::size_t height = std::max(base.height, index->height) + 1;
  return Parsed{Node::index(std::move(base.node), std::move(index->node)), height};
}

[[gnu::noinline]] Parser::Rule Parser::parse_method(Parsed base) {
  advance();
  if (!at(K::Identifier)) return fail<Parsed>("Expected method name");
  // Kept for finish_method, which finds a wrong name or argument count only after the closing
  // parenthesis. An error inside the arguments is therefore reported before an unknown method
  // name.
  const SourcePosition name_at = position();
  std::string method = current_token().text;
  advance();
  ++depth_;
  Result<Arguments> args = parse_function_args();
  if (!args) return std::unexpected(std::move(args).error());
  --depth_;
  if (!at(K::CloseParen)) return fail_expected<Parsed>(K::CloseParen);
  advance();
  return finish_method(method, std::move(base), std::move(*args), name_at);
}

[[gnu::noinline]] Parser::Rule Parser::finish_method(const std::string& method, Parsed base, Arguments args,
                                                     SourcePosition at) {
  const std::size_t height = std::max(base.height, args.height) + 1;
  std::vector<Node> children;
  // The value the method is called on becomes the first child, so x.append(3) is Append over x and
  // then 3.
  children.push_back(std::move(base.node));
  if (method == "std" || method == "mean") {
    if (!args.nodes.empty()) return fail<Parsed>(method + " expects no arguments", at);
    return Parsed{Node(method == "std" ? Node::Kind::Std : Node::Kind::Mean, std::move(children)), height};
  }
  if (method == "append") {
    if (args.nodes.size() != 1) return fail<Parsed>("append expects one argument", at);
    children.push_back(std::move(args.nodes.front()));
    return Parsed{Node(Node::Kind::Append, std::move(children)), height};
  }
  return fail<Parsed>(fmt::format("Unknown method '{}' (the methods are std, mean and append)", method), at);
}

Parser::Rule Parser::parse_function(const Function& function) {
  if (!enter()) return fail_too_deep<Parsed>();
  const SourcePosition name_at = position();
  advance();
  Result<Arguments> args = parse_function_args();
  if (!args) return std::unexpected(std::move(args).error());
  // Given back before the closing parenthesis is consumed, so finish_function runs at the depth of
  // the call itself.
  --depth_;
  if (!at(K::CloseParen)) return fail_expected<Parsed>(K::CloseParen);
  advance();
  return finish_function(function, std::move(*args), name_at);
}

// Failures point at the function's name: its arguments are nodes by now.
[[gnu::noinline]] Parser::Rule Parser::finish_function(const Function& function, Arguments args,
                                                       SourcePosition at) {
  // Has to come before the Cvg checks, which index the arguments from 0 to 2 and rely on exactly
  // three being there.
  if (args.nodes.size() < function.min_args || args.nodes.size() > function.max_args) {
    return fail<Parsed>(function.min_args == function.max_args
                            ? fmt::format("Invalid number of arguments: {} takes {}, found {}", function.name,
                                          function.min_args, args.nodes.size())
                            : fmt::format("Invalid number of arguments: {} takes {} to {}, found {}", function.name,
                                          function.min_args, function.max_args, args.nodes.size()),
                        at);
  }
  if (function.kind == Node::Kind::Cvg) {
    // All three arguments must be string literals, since the checks below read their text; an
    // expression is refused even if it would yield a string.
    for (const Node& arg : args.nodes) {
      if (arg.kind() != Node::Kind::String) return fail<Parsed>("Invalid argument, expected string", at);
    }
    // The first two arguments are dates and the third is a day counter. They are read here only to
    // reject bad text while parsing: the results are dropped and the node keeps the strings.
    for (std::size_t i = 0; i < 2; ++i) {
      if (auto date = time::Date::from_str(args.nodes[i].text(), "%Y-%m-%d"); !date) {
        return std::unexpected(parsing_context(std::move(date).error(), "parsing date", at));
      }
    }
    if (auto dc = time::DayCounter::try_from(args.nodes[2].text()); !dc) {
      return std::unexpected(parsing_context(std::move(dc).error(), "parsing day counter", at));
    }
  }
  return Parsed{Node(function.kind, std::move(args.nodes)), args.height + 1};
}

// ( arguments ), without consuming the closing parenthesis; a trailing comma is accepted.
Result<Parser::Arguments> Parser::parse_function_args() {
  if (!at(K::OpenParen)) return fail_expected<Arguments>(K::OpenParen);
  advance();
  Arguments args;
  // () gives no arguments and height 0, which std and mean need. (,) fails, as a comma cannot
  // start an expression.
  while (!at(K::CloseParen)) {
    Rule arg = parse_expr();
    if (!arg) return std::unexpected(std::move(arg).error());
    args.height = std::max(args.height, arg->height);
    args.nodes.push_back(std::move(arg->node));
    if (at(K::Comma)) {
      advance();
    } else if (!at(K::CloseParen)) {
      return fail<Arguments>("Expected comma or closing parenthesis");
    }
  }
  return args;
}

Result<Node> Parser::parse_variable() {
  const Token& token = current_token();
  // The Any identifier only fills the expected part of the message; no token is compared with it.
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
  // Copied out before the cursor moves on; callers that may still reject the text save the
  // position beforehand.
  std::string text = current_token().text;
  advance();
  return text;
}

// A string literal holding a date in the form %Y-%m-%d.
Result<time::Date> Parser::parse_date() {
  const SourcePosition text_at = position();
  const std::string text = JV_TRY(parse_string());
  auto date = time::Date::from_str(text, "%Y-%m-%d");
  if (!date) return std::unexpected(parsing_context(std::move(date).error(), "parsing date", text_at));
  return *date;
}

// Df ( date [ , name ] )
Parser::Rule Parser::parse_df() {
  JV_CHECK(expect_and_advance(Token::identifier("Df")));
  JV_CHECK(expect_and_advance(Token::of(K::OpenParen)));
  // The arguments are string literals and not expressions, so nothing nests: no level is entered
  // and the node is a leaf of height 0. The same holds for Spot and RateIndex.
  DfData data;
  data.date = JV_TRY(parse_date());
  // A comma must be followed by the name; unlike in parse_function_args, a trailing comma is an
  // error.
  if (current_token().kind == K::Comma) {
    advance();
    data.name = JV_TRY(parse_string());
  }
  JV_CHECK(expect_and_advance(Token::of(K::CloseParen)));
  return Parsed{Node::df(std::move(data)), 0};
}

// Spot ( currency [ , currency [ , date ] ] ) or Spot ( name [ , date ] ).
Parser::Rule Parser::parse_spot() {
  JV_CHECK(expect_and_advance(Token::identifier("Spot")));
  JV_CHECK(expect_and_advance(Token::of(K::OpenParen)));
  SpotData data;
  std::string first = JV_TRY(parse_string());
  // The first string selects the form. A text that is no known currency is not an error here: it
  // becomes the name of the underlying.
  if (const auto base = currencies::currency_try_from(first)) {
    // With a single currency the quote is US dollars, so Spot("EUR") means the same pair as
    // Spot("EUR", "USD").
    data.underlying = indices::FxPair{*base, currencies::Currency::USD};
    if (current_token().kind == K::Comma) {
      advance();
      const SourcePosition quote_at = position();
      // After a currency the second string is always read as the quote, so a date needs the quote
      // written out: Spot("EUR", "USD", "2025-06-01").
      auto quote = currencies::currency_try_from(JV_TRY(parse_string()));
      if (!quote) return std::unexpected(parsing_context(std::move(quote).error(), "parsing currency", quote_at));
      data.underlying = indices::FxPair{*base, *quote};
      if (current_token().kind == K::Comma) {
        advance();
        data.date = JV_TRY(parse_date());
      }
    }
  } else {
    data.underlying = std::move(first);
    // After a name the second string can only be a date, and no third argument is accepted.
    if (current_token().kind == K::Comma) {
      advance();
      data.date = JV_TRY(parse_date());
    }
  }
  JV_CHECK(expect_and_advance(Token::of(K::CloseParen)));
  return Parsed{Node::spot(std::move(data)), 0};
}

// RateIndex ( name , start date , end date )
Parser::Rule Parser::parse_rate_index() {
  JV_CHECK(expect_and_advance(Token::identifier("RateIndex")));
  JV_CHECK(expect_and_advance(Token::of(K::OpenParen)));
  RateIndexData data;
  data.name = JV_TRY(parse_string());
  // Both commas are required, so neither date can be left out.
  JV_CHECK(expect_and_advance(Token::of(K::Comma)));
  data.first_date = JV_TRY(parse_date());
  JV_CHECK(expect_and_advance(Token::of(K::Comma)));
  data.second_date = JV_TRY(parse_date());
  JV_CHECK(expect_and_advance(Token::of(K::CloseParen)));
  return Parsed{Node::rate_index(std::move(data)), 0};
}

// Defined beside the parser, so that the nodes stand below the parsing that
// makes them.
utils::Result<Node> Node::try_from(std::string_view text) {
  Lexer lexer = Lexer::of_utf8(text);
  // The whole text is tokenized first, so an unreadable character anywhere is reported before any
  // syntax error.
  std::vector<Token> tokens = JV_TRY(lexer.tokenize());
  // The lexer's position is the end of the text only once tokenize() has succeeded; the parser
  // uses it to place errors about missing input.
  return Parser(std::move(tokens), lexer.position()).parse();
}

}  // namespace jorvane::scripting
