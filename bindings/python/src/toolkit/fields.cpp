#include "fields.hpp"

#include "utils/numbertext.hpp"

namespace jorvane::py::detail {

std::string float_literal(double value) {
  std::string text = utils::fixed_text(value);
  // Python writes a whole float with its point.
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

}  // namespace jorvane::py::detail
