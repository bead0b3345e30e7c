// The one idiom of the builders (MakeSchedule, MakeLeg and the product
// builders).
//
// Every input is a `std::optional` member `name_`, absent until its setter
// `with_name` is called. A setter replaces the input and returns the builder:
// a reference on a named builder, the builder itself on a temporary, so both
//   MakeX b; b.with_a(1); if (c) b.with_b(2);
//   auto x = MakeX().with_a(1).with_b(2).build();
// work. `build() &&` consumes the builder: it takes the required inputs in a
// fixed order through `required` (or `check_set`), which fails with ValueNotSet whose message
// is the input's label, then gives every absent optional input its default
// (`value_or`). Builders test presence only, unless a check is stated.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "utils/errors.hpp"

namespace jorvane::utils {

// ValueNotSet with the input's label when it is absent, for inputs read in place later.
template <class T>
[[nodiscard]] Result<void> check_set(const std::optional<T>& input, std::string_view label) {
  if (!input) return std::unexpected(JVError::value_not_set(std::string(label)));
  return {};
}

// The input's value, or ValueNotSet with its label.
template <class T>
[[nodiscard]] Result<T> required(const std::optional<T>& input, std::string_view label) {
  JV_CHECK(check_set(input, label));
  return *input;
}
template <class T>
[[nodiscard]] Result<T> required(std::optional<T>&& input, std::string_view label) {
  JV_CHECK(check_set(input, label));
  return std::move(*input);
}

// Stores a setter's value: emplaced into an optional input, assigned to any other.
template <class T, class V>
void set_input(std::optional<T>& input, V&& value) {
  input.emplace(std::forward<V>(value));
}
template <class T, class V>
void set_input(T& input, V&& value) {
  input = std::forward<V>(value);
}

}  // namespace jorvane::utils

// The setter of the input `name_`, which stores the value as given. In a
// mixin of inputs, `Builder` is the builder deriving from it. The value is
// emplaced, not assigned: assigning into an absent optional keeps a
// move-assignment path over its unmade storage, which the compiler cannot
// always rule out and reports as a read of uninitialized memory.
#define JV_BUILDER_INPUT(Builder, name, type)                \
  Builder& with_##name(type value) & {                       \
    ::jorvane::utils::set_input(name##_, std::move(value)); \
    return static_cast<Builder&>(*this);                     \
  }                                                          \
  JV_BUILDER_ON_TEMPORARY(Builder, name, type)

// The temporary's twin of a hand-written setter `Builder& with_name(type) &`.
#define JV_BUILDER_ON_TEMPORARY(Builder, name, type) \
  [[nodiscard]] Builder with_##name(type value) && { return std::move(with_##name(std::move(value))); }
