#include "utils/numbertext.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace jorvane::utils {

std::string fixed_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Fixed notation without a precision is the shortest that reads back; the
  // longest fixed form of a double is well below the buffer.
  std::array<char, 400> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed).ptr;
  return std::string(buffer.data(), end);
}

}  // namespace jorvane::utils
