// The recursive-descent parser of one script event's tokens into a Block of
// statements. Every rule returns a node or the first error; the parser does
// not resynchronise. Nesting is bounded (`max_depth`), so no text can
// exhaust the stack of the parser or of a later walk over its tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scripting/nodes/node.hpp"
#include "scripting/parsing/token.hpp"
#include "utils/errors.hpp"

namespace jorvane::scripting {

namespace detail {
struct FunctionSignature;
}

class Parser {
 public:
  // Parentheses, signs, operators, calls, methods, indices, arrays,
  // payments, if and for each add one level around what they hold.
  static constexpr std::size_t max_depth = 1000;

  // `end` is where the text ends, the position of the end of input in messages.
  explicit Parser(std::vector<Token> tokens, SourcePosition end = {}) : tokens_(std::move(tokens)), end_(end) {}

  // The statements of the whole token list, as a Block; or the first error.
  [[nodiscard]] utils::Result<Node> parse();

  // The token at the cursor; Eof past the last one.
  [[nodiscard]] const Token& current_token() const;
  // Moves past one token and the newlines after it.
  void advance();
  // Moves past the current token when it is `expected`; else the error naming both.
  [[nodiscard]] utils::Result<void> expect_and_advance(const Token& expected);
  [[nodiscard]] utils::Result<void> expect_not_reserved(std::string_view name) const;
  // "Error at line {}, column {}: {message}", at the current token or at `at`.
  [[nodiscard]] utils::JVError invalid_syntax_err(std::string_view message) const;
  [[nodiscard]] utils::JVError invalid_syntax_err(std::string_view message, SourcePosition at) const;
  // "Error at line {}, column {}: Expected token {}, found {}".
  [[nodiscard]] utils::JVError unexpected_token_err(const Token& expected, const Token& found) const;
  // The error under the context "{what} at line {}, column {}".
  [[nodiscard]] utils::JVError parsing_context(utils::JVError error, std::string_view what, SourcePosition at) const;

  // Where the current token starts; the end of the text past the last token.
  [[nodiscard]] SourcePosition position() const;

 private:
  // A parsed node and the levels it spans (0 for a leaf).
  struct Parsed {
    Node node;
    std::size_t height = 0;
  };
  using Rule = utils::Result<Parsed>;
  struct Arguments {
    std::vector<Node> nodes;
    std::size_t height = 0;  // the highest argument's
  };

  // Statements.
  Rule parse_expression();  // one statement, despite its name
  Rule parse_pays_statement();
  Rule parse_identifier_statement();
  Rule parse_expression_statement();
  Rule parse_assign(Node target);
  Rule parse_compound_assign(Node target);
  Rule parse_credited_payment();
  Rule parse_pays();
  Rule finish_pays(std::vector<Node> amounts, std::size_t height, SourcePosition pays);
  Rule parse_if();
  Rule parse_for();
  utils::Result<void> parse_body(std::vector<Node>& statements, std::size_t& height, std::string_view end_message);

  // Expressions. The binary levels, loosest first (and/or; one comparison;
  // + -; * /; **), are read by one loop over an operator stack, and signs by
  // a loop too, so that a level of nesting costs few and small stack frames.
  Rule parse_expr();
  Rule parse_conditions();
  Rule parse_binary(bool end_check_logic);
  Rule parse_chain(Parsed first, bool end_check_logic);
  Rule parse_var_const_func();
  Rule parse_signed();
  Rule parse_primary();
  Rule parse_literal();
  Rule parse_identifier();
  Rule parse_parenthesised();
  Rule parse_array();
  Rule parse_postfix(Parsed base);
  Rule parse_index(Parsed base);
  Rule parse_method(Parsed base);
  Rule finish_method(const std::string& method, Parsed base, Arguments args, SourcePosition at);
  Rule parse_function(const detail::FunctionSignature& function);
  Rule finish_function(const detail::FunctionSignature& function, Arguments args, SourcePosition at);
  Rule fail_unknown_function() const;
  utils::Result<Arguments> parse_function_args();
  utils::Result<Node> parse_variable();
  utils::Result<std::string> parse_string();
  utils::Result<time::Date> parse_date();
  Rule parse_df();
  Rule parse_spot();
  Rule parse_rate_index();

  [[nodiscard]] bool at(TokenKind kind) const { return current_token().kind == kind; }
  // One level deeper, or false at `max_depth`.
  [[nodiscard]] bool enter();
  [[nodiscard]] utils::JVError too_deep() const;
  template <class T>
  utils::Result<T> fail(std::string_view message) const;
  template <class T>
  utils::Result<T> fail(std::string_view message, SourcePosition at) const;
  template <class T>
  utils::Result<T> fail_too_deep() const;
  template <class T>
  utils::Result<T> fail_expected(TokenKind expected) const;
  Rule fail_found() const;

  std::vector<Token> tokens_;
  SourcePosition end_;
  std::size_t position_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace jorvane::scripting
