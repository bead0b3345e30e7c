/*
 * Checked access to the variant behind a script value, and the count of values a copy would
 * create.
 */
#include "scripting/visitors/value.hpp"

#include "utils/errors.hpp"

namespace jorvane::scripting {

namespace {

// Compares the index first, so a mismatch abandons instead of throwing from std::get.
template <std::size_t I, class Data>
auto& alternative(Data& data) {
  if (data.index() != I) utils::abandon("Script value is of another kind");
  return std::get<I>(data);
}

}  // namespace

bool Value::as_bool() const { return alternative<0>(data_); }
const ad::Dual& Value::as_number() const { return alternative<1>(data_); }
const std::string& Value::as_string() const { return alternative<2>(data_); }
const Value::Array& Value::as_array() const { return alternative<3>(data_); }
Value::Array& Value::as_array() { return alternative<3>(data_); }

// Recursive: the array [1, [2, 3]] weighs 5, an empty array 1.
std::size_t Value::weight() const {
  std::size_t total = 1;
  if (const auto* items = std::get_if<Array>(&data_)) {
    for (const Value& item : *items) total += item.weight();
  }
  return total;
}

}  // namespace jorvane::scripting
