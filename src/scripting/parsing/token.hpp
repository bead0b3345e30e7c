// The tokens of payoff-script text: 41 kinds, of which only values,
// identifiers and strings carry a payload. Each token knows where it starts
// in its text, so that messages point at the text as its author sees it.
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

// A place in a script event's text: line and column from 1, columns counted in code points.
struct SourcePosition {
  std::size_t line = 1;
  std::size_t column = 1;
};

// The kind's name, also the debug text of a token without payload ("EOF" for Eof).
[[nodiscard]] std::string_view token_kind_name(TokenKind kind);

struct Token {
  TokenKind kind = TokenKind::Eof;
  // Value: a number literal, or true or false; never both absent.
  std::optional<double> number;
  std::optional<bool> boolean;
  // Identifier and String: the UTF-8 text.
  std::string text;
  // Where the token starts; not part of its equality.
  SourcePosition at;

  [[nodiscard]] static Token of(TokenKind kind) { return Token{kind, {}, {}, {}, {}}; }
  [[nodiscard]] static Token value(double number) { return Token{TokenKind::Value, number, {}, {}, {}}; }
  [[nodiscard]] static Token value(bool b) { return Token{TokenKind::Value, {}, b, {}, {}}; }
  [[nodiscard]] static Token identifier(std::string text) {
    return Token{TokenKind::Identifier, {}, {}, std::move(text), {}};
  }
  [[nodiscard]] static Token string(std::string text) {
    return Token{TokenKind::String, {}, {}, std::move(text), {}};
  }

  // Same kind and payload; numbers compare as doubles, so a NaN is never equal.
  [[nodiscard]] bool eq(const Token& other) const;
  friend bool operator==(const Token& a, const Token& b) { return a.eq(b); }

  // CloseParen, Identifier("x"), String("a\"b"), Value(Some(3.0), None), Value(None, Some(true)).
  [[nodiscard]] std::string debug_text() const;
  void append_debug_text(std::string& out) const;
};

}  // namespace jorvane::scripting
