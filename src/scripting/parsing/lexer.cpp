/*
 * Cuts the text of a script into tokens. The UTF-8 input is decoded once into code points, and a
 * cursor moves over them; a zero code point from peek() counts as the end of the text. tokenize
 * pulls tokens until then, each read by read_token, which handles punctuation and comments itself
 * and passes strings, numbers and words to their own readers. The first error ends the run and is
 * returned in place of the tokens.
 */
#include "scripting/parsing/lexer.hpp"

#include <charconv>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "scripting/parsing/detail/alphabetic.hpp"
#include "time/detail/numericchars.hpp"
#include "utils/numbertext.hpp"
#include "utils/utf8.hpp"

namespace jorvane::scripting {

using utils::JVError;
using utils::Result;

namespace {

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// For ASCII, setting bit 0x20 folds upper case onto lower case, so 'A' (0x41) tests as 'a' (0x61).
// Digits and the underscore are accepted here but cannot start a word.
bool is_identifier_part(char32_t c) {
  if (c < 0x80) return is_ascii_digit(c) || c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  return detail::is_alphabetic(c) || time::detail::is_numeric(c);
}

struct Keyword {
  std::string_view text;
  TokenKind kind;
};

constexpr Keyword keywords[] = {
    {"if", TokenKind::If},   {"or", TokenKind::Or},     {"on", TokenKind::On},     {"in", TokenKind::In},
    {"end", TokenKind::End}, {"and", TokenKind::And},   {"not", TokenKind::Not},   {"for", TokenKind::For},
    {"then", TokenKind::Then}, {"else", TokenKind::Else}, {"pays", TokenKind::Pays},
};

// A decimal literal of digits and points, rounded to the nearest double;
// none when it is not one number (two points).
std::optional<double> parse_decimal(const std::string& text) {
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // For 1.2.3 the conversion stops after 1.2, and this test turns the text down. An out-of-range
  // number is still matched to its end, so it passes on to the next test.
  if (end != text.data() + text.size()) return std::nullopt;
  // Past the double range: strtod rounds to infinity or to the nearest subnormal.
  if (ec == std::errc::result_out_of_range) return std::strtod(text.c_str(), nullptr);
  if (ec != std::errc{}) return std::nullopt;
  return value;
}

}  // namespace

Lexer Lexer::of_utf8(std::string_view text) {
  std::u32string code_points;
  code_points.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utils::Utf8Char ch = utils::decode_utf8(text, i);
    code_points.push_back(ch.code_point);
    i += ch.size;
  }
  return Lexer(std::move(code_points));
}

Result<std::vector<Token>> tokenize(std::string_view text) { return Lexer::of_utf8(text).tokenize(); }

Result<std::vector<Token>> Lexer::tokenize() {
  std::vector<Token> tokens;
  tokens.reserve(text_.size() / 4 + 8);
  for (;;) {
    Token token = JV_TRY(next_token());
    // The end marker is not stored, so a reader of the list has to stop at its size.
    if (token.kind == TokenKind::Eof) return tokens;
    tokens.push_back(std::move(token));
  }
}

void Lexer::next_char() {
  if (position_ >= text_.size()) return;
  if (text_[position_] == U'\n') ++line_, line_start_ = position_ + 1;
  ++position_;
}

JVError Lexer::parsing_error(std::string_view message, std::size_t position) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < position && i < text_.size(); ++i) {
    if (text_[i] == U'\n') ++line, line_start = i + 1;
  }
  return JVError::parsing(fmt::format("{} at line {}, column {}", message, line, position - line_start + 1));
}

Result<Token> Lexer::next_token() {
  Result<Token> token = read_token();
  if (token) token->at = token_start_;
  return token;
}

Result<Token> Lexer::read_token() {
  for (;;) {
    while (peek() != U'\n' && peek() != U'\0' && is_white_space(peek())) next_char();
    // Set again on each round, after blanks and any comment, so a token's place is its own first
    // character. Newlines are not skipped above because they are tokens themselves.
    token_start_ = position();
    const char32_t c = peek();
    if (c == U'\0') return Token::of(TokenKind::Eof);
    const std::size_t start = position_;
    next_char();
    const auto pair = [&](char32_t second, TokenKind two, TokenKind one) {
      if (peek() != second) return Token::of(one);
      next_char();
      return Token::of(two);
    };
    switch (c) {
      case U'\n': return Token::of(TokenKind::Newline);
      case U'/':
        // A second slash starts a comment and joins the # case. The skip stops before the newline,
        // so a commented line still yields its Newline token.
        if (peek() != U'/') return pair(U'=', TokenKind::DivideAssign, TokenKind::Divide);
        [[fallthrough]];
      case U'#':
        while (peek() != U'\n' && peek() != U'\0') next_char();
        continue;
      case U'*':
        if (peek() == U'*') {
          next_char();
          return Token::of(TokenKind::Power);
        }
        return pair(U'=', TokenKind::MultiplyAssign, TokenKind::Multiply);
      case U'+': return pair(U'=', TokenKind::PlusAssign, TokenKind::Plus);
      case U'-': return pair(U'=', TokenKind::MinusAssign, TokenKind::Minus);
      case U'=': return pair(U'=', TokenKind::Equal, TokenKind::Assign);
      case U'<': return pair(U'=', TokenKind::InferiorOrEqual, TokenKind::Inferior);
      case U'>': return pair(U'=', TokenKind::SuperiorOrEqual, TokenKind::Superior);
      case U'!':
        if (peek() == U'=') {
          next_char();
          return Token::of(TokenKind::NotEqual);
        }
        return std::unexpected(parsing_error("Invalid character: !", start));
      case U'(': return Token::of(TokenKind::OpenParen);
      case U')': return Token::of(TokenKind::CloseParen);
      case U'{': return Token::of(TokenKind::OpenCurlyParen);
      case U'}': return Token::of(TokenKind::CloseCurlyParen);
      case U'[': return Token::of(TokenKind::OpenBracket);
      case U']': return Token::of(TokenKind::CloseBracket);
      case U',': return Token::of(TokenKind::Comma);
      case U'.': return Token::of(TokenKind::Dot);
      case U';': return Token::of(TokenKind::Semicolon);
      case U'"': return read_string();
      default: break;
    }
    // Steps back so that the readers below see the first character again. Newline has already
    // returned above, so the line count kept by next_char stays right.
    position_ = start;
    if (is_ascii_digit(c)) return read_number();
    // The first alphabetic code point beyond ASCII is 170, so smaller ones skip the table lookup.
    // A word must start with a letter: _x fails at the underscore.
    if (c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : (c >= 170 && detail::is_alphabetic(c))) {
      return read_word();
    }
    std::string message = "Invalid character: ";
    utils::append_utf8(message, c);
    return std::unexpected(parsing_error(message, start));
  }
}

// After the opening quote: everything up to the closing quote, unchanged.
Result<Token> Lexer::read_string() {
  // The quote is already consumed, hence the step back by one. There are no escapes: a backslash
  // is kept as text and the next quote ends the string, which may span lines.
  const std::size_t open = position_ - 1;
  std::string text;
  for (;;) {
    const char32_t c = peek();
    if (c == U'\0') return std::unexpected(parsing_error("Unterminated string literal", open));
    next_char();
    if (c == U'"') return Token::string(std::move(text));
    utils::append_utf8(text, c);
  }
}

Result<Token> Lexer::read_number() {
  const std::size_t start = position_;
  std::string text;
  while (is_ascii_digit(peek()) || peek() == U'.') {
    text.push_back(static_cast<char>(peek()));
    next_char();
  }
  const auto value = parse_decimal(text);
  if (!value) {
    return std::unexpected(
        parsing_error(fmt::format("Invalid numeric literal '{}': invalid float literal", text), start));
  }
  // 1e-4 would read as 1, e, -, 4: two operands in a row, which no rule
  // takes, reported far from the literal.
  const bool sign = peek(1) == U'+' || peek(1) == U'-';
  // The digit is looked for after the sign if there is one: at offset 2 in 2e-5, at offset 1 in
  // 2e5. Without a digit, as in 2em, the number ends here and em is read as a word.
  if ((peek() == U'e' || peek() == U'E') && is_ascii_digit(peek(sign ? 2 : 1))) {
    std::string literal = text;
    // The e and any sign are copied unconditionally, then the digits. This only peeks, as the
    // literal is needed just for the message.
    for (std::size_t i = 0; i < (sign ? 2 : 1) || is_ascii_digit(peek(i)); ++i) {
      literal.push_back(static_cast<char>(peek(i)));
    }
    return std::unexpected(parsing_error(
        fmt::format("Invalid numeric literal '{}': a number is digits with an optional decimal point, without an "
                    "exponent (write {})",
                    literal, utils::fixed_text(std::strtod(literal.c_str(), nullptr))),
        start));
  }
  return Token::value(*value);
}

Token Lexer::read_word() {
  std::string text;
  utils::append_utf8(text, peek());
  next_char();
  while (peek() != U'\0' && is_identifier_part(peek())) {
    utils::append_utf8(text, peek());
    next_char();
  }
  // Compared only once the whole word is read, and case-sensitively, so iffy and If are
  // identifiers. true and false stand apart because their tokens carry a value.
  for (const Keyword& k : keywords) {
    if (text == k.text) return Token::of(k.kind);
  }
  if (text == "true") return Token::value(true);
  if (text == "false") return Token::value(false);
  return Token::identifier(std::move(text));
}

}  // namespace jorvane::scripting
