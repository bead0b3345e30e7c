// The record layer: one way of reading every record type from JSON text, from
// a JSON value tree and (in the Python module) from Python objects, and of
// writing it back as a JSON value tree.
//
// A record type T specialises Record<T> with `read(const Input&)` and
// `write(const T&)`. Readers see their input only through `Input`, whose
// sources differ in their texts (the Python source speaks of Python types) and
// in what they allow (only JSON text repeats keys and reports positions; only
// JSON sources read a record from an array of its field values).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/errors.hpp"
#include "utils/function_ref.hpp"
#include "utils/json.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::utils::record {

struct ReadError {
  std::string message;  // complete, with the position where the source has one
  // Set by a value's reader whose message shows the value but not where it
  // stood: the record reading it puts the field's name before the message.
  bool wants_field = false;
};

enum class InputKind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object, Other };

using ElementVisitor = FunctionRef<ReadResult<void>(std::size_t index, const Input& element)>;
using EntryVisitor = FunctionRef<ReadResult<void>(std::string_view key, const Input& value)>;
using VariantVisitor = FunctionRef<ReadResult<void>(std::string_view name, const Input* content)>;

// One value being read.
class Input {
 public:
  virtual ~Input() = default;

  virtual InputKind kind() const = 0;
  bool is_null() const { return kind() == InputKind::Null; }

  // An error raised while reading this value; JSON text appends " at line {} column {}".
  virtual ReadError error(std::string message) const = 0;
  // "invalid type: {found}, expected {expected}" in the source's words.
  virtual ReadError invalid_type(std::string_view expected) const = 0;
  // "invalid value: {found}, expected {expected}".
  virtual ReadError invalid_value(std::string_view expected) const = 0;

  virtual ReadResult<std::string> string(std::string_view expected) const = 0;
  virtual ReadResult<bool> boolean(std::string_view expected) const = 0;
  // A flag given by the truth value of any value where the source has one
  // (Python objects: None, 0 and "" are false); JSON sources take a boolean.
  virtual ReadResult<bool> truth(std::string_view expected) const { return boolean(expected); }
  virtual ReadResult<double> f64(std::string_view expected) const = 0;  // integers are taken as doubles
  virtual ReadResult<std::int64_t> i64(std::string_view expected) const = 0;
  virtual ReadResult<std::uint64_t> u64(std::string_view expected) const = 0;

  // Each element of a sequence in order; the first failure ends the walk.
  virtual ReadResult<void> elements(std::string_view expected, ElementVisitor visit) const = 0;
  // Each entry of a map in input order, repeated keys included where the source
  // has them; errors raised on `value` carry its position. The key's own errors
  // (unknown or duplicate field) are raised through `key_error`.
  virtual ReadResult<void> entries(std::string_view expected, EntryVisitor visit) const = 0;
  // An error located at the key most recently visited (JSON text: after the key).
  virtual ReadError key_error(std::string message) const = 0;
  // An error located at the end of this value (missing fields).
  virtual ReadError end_error(std::string message) const = 0;

  // An externally tagged variant: a bare name (content null) or a map of one
  // entry, whose key is the name and whose value the content. Other values and
  // maps of another size fail in the source's words; the visitor checks the
  // name and reports an unknown one through `key_error` (map) or `error`.
  virtual ReadResult<void> variant(VariantVisitor visit) const = 0;
  // An array read as a record holds more values than the record's `fields`.
  virtual ReadError surplus_error(std::size_t fields) const = 0;

  // Whether the source reads a record from an array of its field values.
  virtual bool arrays_as_records() const = 0;
  // Whether the source can repeat a key (JSON text only).
  virtual bool repeats_keys() const = 0;
  // Whether the source is JSON text read straight into the record: only there
  // is a struct variant's body also read from an array, and named in type errors.
  virtual bool text_source() const = 0;
  // Whether a unit variant in map form may hold any value (Python objects),
  // rather than null only.
  virtual bool ignores_unit_content() const { return false; }
};

// The field list of a record, in declaration order.
struct Field {
  std::string_view name;
  bool required = true;
};

// A key of a record's map form and the field it fills: a field's own key or
// one of its aliases.
struct Key {
  std::string_view name;
  std::size_t field = 0;
};

struct StructSpec {
  std::string_view expecting{};         // "struct RateDefinition"
  std::span<const Field> fields{};
  bool ignore_unknown = false;          // skip unknown keys instead of refusing them
  std::string_view length_expecting{};  // "struct RateDefinition with 3 elements"; derived when empty
  // The body of a struct variant (`expecting` as "struct variant
  // ModelConfiguration::HullWhite"): sources other than JSON text take only a
  // map there and expect "struct variant" in their type errors.
  bool variant_body = false;
  // Every accepted key, in the order unknown-field errors list them; the
  // fields' own keys when empty. A field met under two of its keys is
  // repeated, and messages name a field by its own key.
  std::span<const Key> keys{};
};

// Reads a record: `field` is called with each field's index and value as its
// key is met (or with each array element, where the source allows the array
// form); unknown, repeated and, after the last key, missing required fields
// fail with the converter's messages.
[[nodiscard]] ReadResult<void> read_struct(const Input& in, const StructSpec& spec,
                                           FunctionRef<ReadResult<void>(std::size_t field, const Input& value)> field);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
[[nodiscard]] std::string expected_list(std::span<const std::string_view> names);

// A variant without data, by name (also the one-key object form holding null).
[[nodiscard]] ReadResult<std::size_t> read_unit_variant(const Input& in, std::span<const std::string_view> names);

// What a variant carries, for "invalid type: unit variant, expected {kind}".
enum class VariantKind : std::uint8_t { Unit, Newtype, Tuple, Struct };

struct Variant {
  std::string_view name;
  VariantKind kind = VariantKind::Unit;
};

// A variant that may carry data: a bare name or the one-key object holding
// null for a unit variant, a one-key object whose value is the content for the
// others. `variant` is called with the variant's index and its content (null
// for a unit variant); a bare name of a variant with data fails.
[[nodiscard]] ReadResult<void> read_tagged(const Input& in, std::span<const Variant> variants,
                                           FunctionRef<ReadResult<void>(std::size_t variant, const Input* content)> variant);

// The same by names alone: the caller judges the content, which is null for a
// bare name and the map entry's value otherwise.
[[nodiscard]] ReadResult<void> read_tagged(const Input& in, std::span<const std::string_view> names,
                                           FunctionRef<ReadResult<void>(std::size_t variant, const Input* content)> variant);

// A JVError met while reading `in`, reported with its display text.
[[nodiscard]] ReadError from_jv(const Input& in, const JVError& error);

// The cancellation poll (utils/cancellation.hpp) of a loop over many values,
// so that a long list is not read to its end once a stop is asked for.
[[nodiscard]] ReadResult<void> poll_stop(const Input& in);

// Sources.

// A JSON value as a record source. Text mode reads a tree parsed from text:
// repeated keys are seen in input order and errors carry positions. Value mode
// reads a tree as a configuration file presents it: each key once with its
// last value, in sorted order, and no positions.
class JsonInput final : public Input {
 public:
  enum class Mode : std::uint8_t { Text, Value };

  JsonInput(const json::Value& value, Mode mode) : value_(value), mode_(mode) {}

  InputKind kind() const override;
  ReadError error(std::string message) const override;
  ReadError invalid_type(std::string_view expected) const override;
  ReadError invalid_value(std::string_view expected) const override;
  ReadResult<std::string> string(std::string_view expected) const override;
  ReadResult<bool> boolean(std::string_view expected) const override;
  ReadResult<double> f64(std::string_view expected) const override;
  ReadResult<std::int64_t> i64(std::string_view expected) const override;
  ReadResult<std::uint64_t> u64(std::string_view expected) const override;
  ReadResult<void> elements(std::string_view expected, ElementVisitor visit) const override;
  ReadResult<void> entries(std::string_view expected, EntryVisitor visit) const override;
  ReadError key_error(std::string message) const override;
  ReadError end_error(std::string message) const override;
  ReadResult<void> variant(VariantVisitor visit) const override;
  ReadError surplus_error(std::size_t fields) const override;
  bool arrays_as_records() const override { return true; }
  bool repeats_keys() const override { return mode_ == Mode::Text; }
  bool text_source() const override { return mode_ == Mode::Text; }

 private:
  ReadError at(std::string message, json::Position position) const;
  ReadResult<void> visit_entry(const json::Member& member, EntryVisitor visit) const;

  const json::Value& value_;
  Mode mode_;
  mutable const json::Member* last_key_ = nullptr;  // for key_error
};

template <class T>
[[nodiscard]] ReadResult<T> read(const Input& in) {
  return Record<T>::read(in);
}
template <class T>
[[nodiscard]] json::Value write(const T& value) {
  return Record<T>::write(value);
}

// Reads T from JSON text: syntax errors and reader errors carry positions.
[[nodiscard]] ReadResult<void> read_json_text(std::string_view text,
                                              FunctionRef<ReadResult<void>(const Input&)> reader);
// Reads T from a JSON value tree as a configuration file presents it (no positions).
[[nodiscard]] ReadResult<void> read_json_value(const json::Value& value,
                                               FunctionRef<ReadResult<void>(const Input&)> reader);

template <class T>
[[nodiscard]] ReadResult<T> from_json_text(std::string_view text) {
  std::optional<T> out;
  JV_CHECK(read_json_text(text, [&](const Input& in) -> ReadResult<void> {
    out.emplace(JV_TRY(Record<T>::read(in)));
    return {};
  }));
  return std::move(*out);
}

template <class T>
[[nodiscard]] ReadResult<T> from_json_value(const json::Value& value) {
  std::optional<T> out;
  JV_CHECK(read_json_value(value, [&](const Input& in) -> ReadResult<void> {
    out.emplace(JV_TRY(Record<T>::read(in)));
    return {};
  }));
  return std::move(*out);
}

template <class T>
[[nodiscard]] std::string to_json_text(const T& value) {
  return json::write(Record<T>::write(value));
}

// Plain types, with the converter's expectation texts.
template <> struct Record<bool> { static ReadResult<bool> read(const Input&); static json::Value write(bool); };
template <> struct Record<double> { static ReadResult<double> read(const Input&); static json::Value write(double); };
template <> struct Record<std::int32_t> { static ReadResult<std::int32_t> read(const Input&); static json::Value write(std::int32_t); };
template <> struct Record<std::int64_t> { static ReadResult<std::int64_t> read(const Input&); static json::Value write(std::int64_t); };
template <> struct Record<std::uint32_t> { static ReadResult<std::uint32_t> read(const Input&); static json::Value write(std::uint32_t); };
template <> struct Record<std::uint64_t> { static ReadResult<std::uint64_t> read(const Input&); static json::Value write(std::uint64_t); };
template <> struct Record<std::string> { static ReadResult<std::string> read(const Input&); static json::Value write(const std::string&); };

template <class T>
struct Record<std::optional<T>> {
  static ReadResult<std::optional<T>> read(const Input& in) {
    if (in.is_null()) return std::optional<T>{};
    return std::optional<T>(JV_TRY(Record<T>::read(in)));
  }
  static json::Value write(const std::optional<T>& v) { return v ? Record<T>::write(*v) : json::Value(); }
};

template <class T>
struct Record<std::vector<T>> {
  static ReadResult<std::vector<T>> read(const Input& in) {
    std::vector<T> out;
    JV_CHECK(in.elements("a sequence", [&](std::size_t, const Input& e) -> ReadResult<void> {
      JV_CHECK(poll_stop(e));
      out.push_back(JV_TRY(Record<T>::read(e)));
      return {};
    }));
    return out;
  }
  static json::Value write(const std::vector<T>& v) {
    json::Array a;
    a.reserve(v.size());
    for (const auto& e : v) a.push_back(Record<T>::write(e));
    return json::Value(std::move(a));
  }
};

}  // namespace jorvane::utils::record
