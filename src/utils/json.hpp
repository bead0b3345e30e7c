// A small JSON reader and writer. The reader keeps what record readers need
// to report exactly: every key in input order (repeats included) and the
// line and column of every value.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace jorvane::utils::json {

// A position in JSON text: 1-based line, 1-based column counted in code points.
// A position "after" a character is that character's own column, so the
// start of a line before anything is read is column 0.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool known() const { return line != 0; }
};

class Value;
struct Member;

using Null = std::monostate;
using Array = std::vector<Value>;
using Object = std::vector<Member>;  // input order; repeats kept

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  // Integers are held as the reader gives them: Int only when negative, so a
  // tree built in code equals the same tree read back from its text.
  Value(int v) : Value(static_cast<std::int64_t>(v)) {}
  Value(long long v) : Value(static_cast<std::int64_t>(v)) {}
  Value(std::int64_t v) {
    if (v < 0) data_ = v;
    else data_ = static_cast<std::uint64_t>(v);
  }
  Value(unsigned v) : data_(static_cast<std::uint64_t>(v)) {}
  Value(unsigned long long v) : data_(static_cast<std::uint64_t>(v)) {}
  Value(std::uint64_t v) : data_(v) {}
  Value(double v) : data_(v) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_number() const { return kind() == Kind::Int || kind() == Kind::UInt || kind() == Kind::Float; }

  bool as_bool() const { return std::get<bool>(data_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(data_); }
  double as_float() const { return std::get<double>(data_); }
  double as_number() const;  // any number as a double
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Appends a member to an object value (which a null value becomes).
  Value& insert(std::string key, Value value);
  // The last member named key of an object, or null.
  const Value* find(std::string_view key) const;

  // Where the value starts and ends in the text it was read from.
  Position start;
  Position end;

  // Deep equality of kind and content; positions are ignored, numbers compare by kind and value.
  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> data_;
};

struct Member {
  std::string key;
  Position key_end;  // just after the key's closing quote
  Value value;
  Position key_start{};  // the key's opening quote
};

struct ParseError {
  std::string message;  // with " at line {} column {}" appended
  Position position;
};

// Reads one JSON value; white space may surround it, anything else after it
// fails ("trailing characters"). Integers without fraction or exponent are
// Int when negative, else UInt, and Float only when they do not fit 64 bits.
[[nodiscard]] std::expected<Value, ParseError> parse(std::string_view text);

// The tree as a configuration file presents it to records: objects keep the
// last value of a repeated key and are ordered by key; positions are cleared.
[[nodiscard]] Value normalized(const Value& value);
// The members of an object as `normalized` keeps them: each key once with its
// last value, sorted by key (bytes, so code points).
[[nodiscard]] std::vector<const Member*> sorted_members(const Object& object);

// Compact JSON text; non-finite numbers are written as null, floats in the
// shortest form that reads back exactly, always with a fraction or exponent.
[[nodiscard]] std::string write(const Value& value);

// The shortest decimal text that reads back to the same double, with at least
// one digit after the point, in exponent form below 1e-4 (zero excepted) and
// from 1e16 up; NaN, inf, -inf; negative zero keeps its sign (1.0, 0.03, 1e-5).
[[nodiscard]] std::string debug_number(double value);

// A quoted, escaped JSON string literal.
[[nodiscard]] std::string quote(std::string_view text);

}  // namespace jorvane::utils::json
