// The run-time value of a script variable: a truth value, a number, a text,
// an array of values of any kinds, or unset (never assigned). Copies are deep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ad/dual.hpp"

namespace jorvane::scripting {

class Value {
 public:
  using Array = std::vector<Value>;
  enum class Kind : std::uint8_t { Bool, Number, String, Array, Unset };

  Value() : data_(std::in_place_index<4>) {}
  [[nodiscard]] static Value boolean(bool b) { return Value(Data(std::in_place_index<0>, b)); }
  [[nodiscard]] static Value number(ad::Dual x) { return Value(Data(std::in_place_index<1>, std::move(x))); }
  [[nodiscard]] static Value string(std::string text) { return Value(Data(std::in_place_index<2>, std::move(text))); }
  [[nodiscard]] static Value array(Array items) { return Value(Data(std::in_place_index<3>, std::move(items))); }

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(data_.index()); }
  [[nodiscard]] bool is_number() const { return kind() == Kind::Number; }
  [[nodiscard]] bool is_unset() const { return kind() == Kind::Unset; }

  // Each abandons on a value of another kind.
  [[nodiscard]] bool as_bool() const;
  [[nodiscard]] const ad::Dual& as_number() const;
  [[nodiscard]] const std::string& as_string() const;
  [[nodiscard]] const Array& as_array() const;
  [[nodiscard]] Array& as_array();

  // The values a copy creates: one, plus for an array every value inside it.
  [[nodiscard]] std::size_t weight() const;

 private:
  using Data = std::variant<bool, ad::Dual, std::string, Array, std::monostate>;
  explicit Value(Data data) : data_(std::move(data)) {}
  Data data_;
};

}  // namespace jorvane::scripting
