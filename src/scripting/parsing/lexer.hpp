// The lexer of payoff-script text: Unicode code points in, tokens out, each
// with the line and column it starts at. Newlines are kept as tokens; white
// space and comments are dropped; the first unreadable character ends the
// run with a parsing error that names its line and column.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scripting/parsing/token.hpp"
#include "utils/errors.hpp"

namespace jorvane::scripting {

class Lexer {
 public:
  explicit Lexer(std::u32string text) : text_(std::move(text)) {}
  // Over UTF-8 text; a malformed byte reads as U+FFFD, which no rule accepts.
  [[nodiscard]] static Lexer of_utf8(std::string_view text);

  // The tokens before the end of the text (the Eof token is not stored), or the first error.
  [[nodiscard]] utils::Result<std::vector<Token>> tokenize();
  [[nodiscard]] utils::Result<Token> next_token();
  void next_char();
  // Where the next token starts: after tokenize, the end of the text.
  [[nodiscard]] SourcePosition position() const { return {line_, position_ - line_start_ + 1}; }

  // Parsing error "{message} at line {}, column {}" for a code-point position.
  [[nodiscard]] utils::JVError parsing_error(std::string_view message, std::size_t position) const;

 private:
  // The code point at the position plus an offset; 0 past the end, which
  // reads as the end of the text wherever it is met.
  [[nodiscard]] char32_t peek(std::size_t offset = 0) const {
    return position_ + offset < text_.size() ? text_[position_ + offset] : U'\0';
  }
  [[nodiscard]] utils::Result<Token> read_token();
  [[nodiscard]] utils::Result<Token> read_string();
  [[nodiscard]] utils::Result<Token> read_number();
  [[nodiscard]] Token read_word();

  std::u32string text_;
  std::size_t position_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;  // the position of the line's first code point
  SourcePosition token_start_;
};

// Tokenizes UTF-8 text, as Lexer::of_utf8 reads it.
[[nodiscard]] utils::Result<std::vector<Token>> tokenize(std::string_view text);

}  // namespace jorvane::scripting
