/*
 * Formats text for Python-style output: indenting blocks line by line and spelling doubles as
 * float literals.
 */
#include "fields.hpp"

#include "utils/numbertext.hpp"

namespace jorvane::py {

// Empty lines get no spaces; a last line without a newline gains one, so "a\n\nb" with 2 gives "
// a\n\n  b\n".
std::string indent_lines(std::string_view text, std::size_t spaces) {
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty()) out.append(spaces, ' ');
    out += line;
    out += '\n';
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return out;
}

namespace detail {

// Text of only digits and minus signs gains ".0": "3" becomes "3.0", "0.5" stays.
std::string float_literal(double value) {
  std::string text = utils::fixed_text(value);
  // Python writes a whole float with its point.
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

}  // namespace detail
}  // namespace jorvane::py
