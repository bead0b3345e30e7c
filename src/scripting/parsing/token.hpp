// The tokens of payoff-script text: 41 kinds, of which only values,
// identifiers and strings carry a payload. Tokens carry no position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace jorvane::scripting {

enum class TokenKind : std::uint8_t {
  Value, Identifier, String, Plus, PlusAssign, Minus, MinusAssign, Multiply, MultiplyAssign, Divide,
  DivideAssign, Assign, Equal, NotEqual, And, Or, Not, Pays, On, In,
  Superior, Inferior, SuperiorOrEqual, InferiorOrEqual, OpenParen, CloseParen, OpenCurlyParen,
  CloseCurlyParen, OpenBracket, CloseBracket, If, Then, Else, End, Comma, Dot, Power, For, Semicolon,
  Newline, Eof,
};

inline constexpr std::size_t token_kind_count = 41;

// The kind's name, also the debug text of a token without payload ("EOF" for Eof).
[[nodiscard]] std::string_view token_kind_name(TokenKind kind);

struct Token {
  TokenKind kind = TokenKind::Eof;
  // Value: a number literal, or true or false; never both absent.
  std::optional<double> number;
  std::optional<bool> boolean;
  // Identifier and String: the UTF-8 text.
  std::string text;

  [[nodiscard]] static Token of(TokenKind kind) { return Token{kind, {}, {}, {}}; }
  [[nodiscard]] static Token value(double number) { return Token{TokenKind::Value, number, {}, {}}; }
  [[nodiscard]] static Token value(bool b) { return Token{TokenKind::Value, {}, b, {}}; }
  [[nodiscard]] static Token identifier(std::string text) {
    return Token{TokenKind::Identifier, {}, {}, std::move(text)};
  }
  [[nodiscard]] static Token string(std::string text) { return Token{TokenKind::String, {}, {}, std::move(text)}; }

  // Same kind and payload; numbers compare as doubles, so a NaN is never equal.
  [[nodiscard]] bool eq(const Token& other) const;
  friend bool operator==(const Token& a, const Token& b) { return a.eq(b); }

  // CloseParen, Identifier("x"), String("a\"b"), Value(Some(3.0), None), Value(None, Some(true)).
  [[nodiscard]] std::string debug_text() const;
  void append_debug_text(std::string& out) const;
  // The debug text's length in bytes, without building it for names and texts.
  [[nodiscard]] std::size_t debug_text_size() const;
};

}  // namespace jorvane::scripting
