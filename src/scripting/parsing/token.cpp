/*
 * Gives tokens their names, their equality and their debug text. Equality and printing both branch
 * on the kind and read just the payload fields that kind uses. The debug text starts with the name
 * from the table and, for values, identifiers and strings, adds the payload in parentheses, with
 * text escaped on the way.
 */
#include "scripting/parsing/token.hpp"

#include <array>

#include <fmt/format.h>

#include "utils/json.hpp"
#include "utils/utf8.hpp"

namespace jorvane::scripting {

namespace {

// Looked up by the enumerator's value, so the order must be that of TokenKind. A list shorter than
// token_kind_count still compiles and leaves empty names at its end.
constexpr std::array<std::string_view, token_kind_count> kind_names = {
    "Value", "Identifier", "String", "Plus", "PlusAssign", "Minus", "MinusAssign", "Multiply",
    "MultiplyAssign", "Divide", "DivideAssign", "Assign", "Equal", "NotEqual", "And", "Or", "Not", "Pays",
    "On", "In", "Superior", "Inferior", "SuperiorOrEqual", "InferiorOrEqual", "OpenParen", "CloseParen",
    "OpenCurlyParen", "CloseCurlyParen", "OpenBracket", "CloseBracket", "If", "Then", "Else", "End",
    "Comma", "Dot", "Power", "For", "Semicolon", "Newline", "EOF"};

// A double-quoted text with a backslash before quotes and backslashes and
// escape sequences for control characters.
void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const utils::Utf8Char ch = utils::decode_utf8(text, i);
    const char32_t c = ch.code_point;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else if (ch.valid) {
          out.append(text.substr(i, ch.size));
        } else {
          // The UTF-8 bytes of U+FFFD, put in place of input that did not decode, so malformed
          // bytes are not copied out.
          out += "\xEF\xBF\xBD";
        }
    }
    i += ch.size;
  }
  out.push_back('"');
}

}  // namespace

std::string_view token_kind_name(TokenKind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

bool Token::eq(const Token& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case TokenKind::Value:
      // Presence is compared first, so the numbers are dereferenced only when both exist;
      // Value(1.0) and Value(true) differ here already.
      return number.has_value() == other.number.has_value() && (!number || *number == *other.number) &&
             boolean == other.boolean;
    case TokenKind::Identifier:
    case TokenKind::String: return text == other.text;
    default: return true;
  }
}

void Token::append_debug_text(std::string& out) const {
  out += token_kind_name(kind);
  switch (kind) {
    case TokenKind::Value:
      out += '(';
      out += number ? "Some(" + utils::json::debug_number(*number) + ")" : "None";
      out += ", ";
      out += boolean ? (*boolean ? "Some(true)" : "Some(false)") : "None";
      out += ')';
      break;
    case TokenKind::Identifier:
    case TokenKind::String:
      out += '(';
      append_quoted(out, text);
      out += ')';
      break;
    default: break;
  }
}

std::string Token::debug_text() const {
  std::string out;
  append_debug_text(out);
  return out;
}

}  // namespace jorvane::scripting
