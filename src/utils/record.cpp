// The record layer's generic readers, the JSON source and the plain types.
// The generic readers speak only through `Input`, so that every source words
// its own errors; the JSON wording lives in JsonInput alone.
#include "utils/record.hpp"

#include <fmt/format.h>

#include <limits>

#include "utils/cancellation.hpp"

namespace jorvane::utils::record {

namespace {

// These overloads give index_of and list_of one way to get a name out of plain names, fields, keys
// and variants. Each returns a view of text held elsewhere, so nothing is copied.
std::string_view name_of(std::string_view name) { return name; }
std::string_view name_of(const Field& field) { return field.name; }
std::string_view name_of(const Key& key) { return key.name; }
std::string_view name_of(const Variant& variant) { return variant.name; }

// Field and variant lists are short, so a linear search beats building an index.
template <class T>
std::optional<std::size_t> index_of(std::span<const T> items, std::string_view name) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The first match wins, so the names in one list should be distinct: a later item with the
    // same name cannot be reached.
    if (name_of(items[i]) == name) return i;
  }
  return std::nullopt;
}

template <class T>
std::string list_of(std::span<const T> items) {
  // An empty list would come out as a bare "one of ", so unknown_field and find_variant word that
  // case themselves before calling here.
  if (items.size() == 1) return fmt::format("`{}`", name_of(items[0]));
  if (items.size() == 2) return fmt::format("`{}` or `{}`", name_of(items[0]), name_of(items[1]));
  std::string out = "one of ";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", name_of(items[i]));
  }
  return out;
}

template <class T>
std::string unknown_field(std::string_view key, std::span<const T> keys) {
  if (keys.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
  return fmt::format("unknown field `{}`, expected {}", key, list_of(keys));
}

// The field a key fills, through the spec's key list when it has one.
std::optional<std::size_t> field_of(const StructSpec& spec, std::string_view key) {
  // A key list replaces the fields' own names altogether: when it is set, a field's own name is
  // accepted only if it is listed there too.
  if (spec.keys.empty()) return index_of(spec.fields, key);
  const auto found = index_of(spec.keys, key);
  if (!found) return std::nullopt;
  // The result indexes spec.fields, not spec.keys. Two aliases of one field therefore give the
  // same index, which is how read_struct notices that the field is repeated.
  return spec.keys[*found].field;
}

std::string unknown_key(const StructSpec& spec, std::string_view key) {
  // This must choose between the two lists just as field_of does, so that the message names
  // exactly the keys that would have been accepted.
  return spec.keys.empty() ? unknown_field(key, spec.fields) : unknown_field(key, spec.keys);
}

// The variant named `name`, or its unknown-variant error placed where the name stands.
template <class T>
ReadResult<std::size_t> find_variant(const Input& in, std::span<const T> variants, std::string_view name,
                                     const Input* content) {
  if (auto i = index_of(variants, name)) return *i;
  std::string message = variants.empty() ? fmt::format("unknown variant `{}`, there are no variants", name)
                                         : fmt::format("unknown variant `{}`, expected {}", name, list_of(variants));
  // Non-null content means the name was a map key, so the error goes to that key. A bare name is
  // itself the value being read, and the error goes there.
  return std::unexpected(content != nullptr ? in.key_error(std::move(message)) : in.error(std::move(message)));
}

std::string_view variant_kind_text(VariantKind kind) {
  switch (kind) {
    case VariantKind::Unit: return "unit variant";
    case VariantKind::Newtype: return "newtype variant";
    case VariantKind::Tuple: return "tuple variant";
    case VariantKind::Struct: return "struct variant";
  }
  // Reached only by a value outside the enumerators; the switch has no default case.
  return "unit variant";
}

// A unit variant in map form holds null, unless the source ignores what it holds.
ReadResult<void> check_unit_content(const Input& in, const Input* content) {
  // A bare name has null content and passes. A refusal is raised on the content, so it describes
  // and locates what the variant holds rather than the map around it.
  if (content != nullptr && !in.ignores_unit_content() && !content->is_null()) {
    return std::unexpected(content->invalid_type("null"));
  }
  return {};
}

// "field `{}`: {}" for a value's error that asks for its field's name.
ReadResult<void> naming_field(ReadResult<void> read, std::string_view name) {
  if (read || !read.error().wants_field) return read;
  // The new error leaves wants_field false, so with nested records only the innermost one puts its
  // field name before the message.
  return std::unexpected(ReadError{fmt::format("field `{}`: {}", name, read.error().message)});
}

ReadResult<void> read_array_form(const Input& in, const StructSpec& spec,
                                 FunctionRef<ReadResult<void>(std::size_t, const Input&)> field) {
  const std::size_t n = spec.fields.size();
  std::size_t count = 0;
  JV_CHECK(in.elements(spec.expecting, [&](std::size_t i, const Input& element) -> ReadResult<void> {
    // Stops at the first surplus element, so `field` is never called with an index outside the
    // spec and the name lookup below stays in range.
    if (i >= n) return std::unexpected(in.surplus_error(n));
    count = i + 1;
    return naming_field(field(i, element), spec.fields[i].name);
  }));
  // Left-out trailing values take their defaults; a left-out required one fails.
  for (std::size_t i = count; i < n; ++i) {
    // The reported length is the index of the first missing required field, not the number of
    // elements met. With a required, b optional and c required, an array of one element skips b at
    // 1 and fails at 2: "invalid length 2".
    if (!spec.fields[i].required) continue;
    if (!spec.length_expecting.empty()) {
      return std::unexpected(in.end_error(fmt::format("invalid length {}, expected {}", i, spec.length_expecting)));
    }
    return std::unexpected(in.end_error(
        fmt::format("invalid length {}, expected {} with {} element{}", i, spec.expecting, n, n == 1 ? "" : "s")));
  }
  return {};
}

}  // namespace

std::string expected_list(std::span<const std::string_view> names) { return list_of(names); }

ReadResult<void> read_struct(const Input& in, const StructSpec& spec,
                             FunctionRef<ReadResult<void>(std::size_t field, const Input& value)> field) {
  // True for a struct variant's body from a source other than JSON text. An array then skips the
  // array form and fails the object check below, with "struct variant" as the expectation.
  const bool plain_body = spec.variant_body && !in.text_source();
  const std::string_view expecting = plain_body ? std::string_view("struct variant") : spec.expecting;
  if (in.kind() == InputKind::Array && in.arrays_as_records() && !plain_body) {
    return read_array_form(in, spec, field);
  }
  if (in.kind() != InputKind::Object) return std::unexpected(in.invalid_type(expecting));

  std::vector<bool> seen(spec.fields.size(), false);
  JV_CHECK(in.entries(expecting, [&](std::string_view key, const Input& value) -> ReadResult<void> {
    const auto found = field_of(spec, key);
    if (!found) {
      // Skipped keys leave no mark in `seen`, so an unknown key may also be repeated without an
      // error.
      if (spec.ignore_unknown) return {};
      return std::unexpected(in.key_error(unknown_key(spec, key)));
    }
    const std::size_t i = *found;
    // Checked before the value is read, so the second value never reaches `field`. Even a source
    // that gives each key once can get here, through two aliases of one field. The message uses
    // the field's own name, whichever key was met.
    if (seen[i]) return std::unexpected(in.key_error(fmt::format("duplicate field `{}`", spec.fields[i].name)));
    seen[i] = true;
    return naming_field(field(i, value), spec.fields[i].name);
  }));
  // Runs once all entries have been visited and reports the first missing field in declaration
  // order. For an absent optional field `field` is not called, so the caller must have its default
  // in place beforehand.
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (spec.fields[i].required && !seen[i]) {
      return std::unexpected(in.end_error(fmt::format("missing field `{}`", spec.fields[i].name)));
    }
  }
  return {};
}

ReadResult<std::size_t> read_unit_variant(const Input& in, std::span<const std::string_view> names) {
  std::size_t found = 0;
  JV_CHECK(in.variant([&](std::string_view name, const Input* content) -> ReadResult<void> {
    // The index leaves the visitor through `found`, which is returned only when the whole variant
    // read succeeds; a failure after the visit discards it.
    found = JV_TRY(find_variant(in, names, name, content));
    return check_unit_content(in, content);
  }));
  return found;
}

ReadResult<void> read_tagged(const Input& in, std::span<const Variant> variants,
                             FunctionRef<ReadResult<void>(std::size_t variant, const Input* content)> variant) {
  return in.variant([&](std::string_view name, const Input* content) -> ReadResult<void> {
    const std::size_t i = JV_TRY(find_variant(in, variants, name, content));
    const VariantKind kind = variants[i].kind;
    if (kind == VariantKind::Unit) {
      JV_CHECK(check_unit_content(in, content));
      // The content is dropped even when the map form held null, so the callback sees a unit
      // variant in one shape however it was written.
      return variant(i, nullptr);
    }
    // Refusing a bare name here lets the callback dereference the content of every variant that is
    // not a unit.
    if (content == nullptr) {
      return std::unexpected(in.error(fmt::format("invalid type: unit variant, expected {}", variant_kind_text(kind))));
    }
    return variant(i, content);
  });
}

ReadResult<void> read_tagged(const Input& in, std::span<const std::string_view> names,
                             FunctionRef<ReadResult<void>(std::size_t variant, const Input* content)> variant) {
  return in.variant([&](std::string_view name, const Input* content) -> ReadResult<void> {
    // With no kinds to go by, neither the null check on unit content nor the refusal of bare names
    // applies; the callback must handle null content for any name.
    return variant(JV_TRY(find_variant(in, names, name, content)), content);
  });
}

ReadError from_jv(const Input& in, const JVError& error) { return in.error(error.to_string()); }

ReadResult<void> poll_stop(const Input& in) {
  // A stop travels as an ordinary read error, so it ends the enclosing walks the same way a bad
  // value does.
  if (auto polled = poll_cancellation(); !polled) return std::unexpected(from_jv(in, polled.error()));
  return {};
}

// ---- JsonInput -------------------------------------------------------------

namespace {

// The value found, as type errors describe it.
std::string describe(const json::Value& v) {
  // Scalars are shown with their value, arrays and objects by kind alone, so a large container
  // does not swell the message.
  switch (v.kind()) {
    case json::Value::Kind::Null: return "null";
    case json::Value::Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case json::Value::Kind::Int: return fmt::format("integer `{}`", v.as_int());
    case json::Value::Kind::UInt: return fmt::format("integer `{}`", v.as_uint());
    case json::Value::Kind::Float: return fmt::format("floating point `{}`", json::debug_number(v.as_float()));
    case json::Value::Kind::String: return "string " + json::quote(v.as_string());
    case json::Value::Kind::Array: return "sequence";
    case json::Value::Kind::Object: return "map";
  }
  return "null";
}

constexpr std::string_view kSingleKey = "invalid value: map, expected map with a single key";

}  // namespace

InputKind JsonInput::kind() const {
  switch (value_.kind()) {
    case json::Value::Kind::Null: return InputKind::Null;
    case json::Value::Kind::Bool: return InputKind::Bool;
    case json::Value::Kind::Int: return InputKind::Int;
    case json::Value::Kind::UInt: return InputKind::UInt;
    case json::Value::Kind::Float: return InputKind::Float;
    case json::Value::Kind::String: return InputKind::String;
    case json::Value::Kind::Array: return InputKind::Array;
    case json::Value::Kind::Object: return InputKind::Object;
  }
  return InputKind::Other;
}

ReadError JsonInput::at(std::string message, json::Position position) const {
  if (mode_ == Mode::Text && position.known()) {
    message += fmt::format(" at line {} column {}", position.line, position.column);
  }
  return ReadError{std::move(message)};
}

ReadError JsonInput::error(std::string message) const { return at(std::move(message), value_.end); }

ReadError JsonInput::invalid_type(std::string_view expected) const {
  return error(fmt::format("invalid type: {}, expected {}", describe(value_), expected));
}

ReadError JsonInput::invalid_value(std::string_view expected) const {
  return error(fmt::format("invalid value: {}, expected {}", describe(value_), expected));
}

ReadResult<std::string> JsonInput::string(std::string_view expected) const {
  if (value_.kind() != json::Value::Kind::String) return std::unexpected(invalid_type(expected));
  return value_.as_string();
}

ReadResult<bool> JsonInput::boolean(std::string_view expected) const {
  if (value_.kind() != json::Value::Kind::Bool) return std::unexpected(invalid_type(expected));
  return value_.as_bool();
}

ReadResult<double> JsonInput::f64(std::string_view expected) const {
  // Integers pass too, and a large one may be rounded: 9007199254740993 has no exact double.
  if (!value_.is_number()) return std::unexpected(invalid_type(expected));
  return value_.as_number();
}

ReadResult<std::int64_t> JsonInput::i64(std::string_view expected) const {
  switch (value_.kind()) {
    case json::Value::Kind::Int: return value_.as_int();
    case json::Value::Kind::UInt:
      // Non-negative integers are held as UInt, so they need the upper bound checked before the
      // cast: 9223372036854775807 passes and 9223372036854775808 is an invalid value.
      if (value_.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(invalid_value(expected));
      }
      return static_cast<std::int64_t>(value_.as_uint());
    // Floats end here even when whole: 3.0 is an invalid type, not the integer 3. So is an integer
    // too large for 64 bits, which the parser holds as a float.
    default: return std::unexpected(invalid_type(expected));
  }
}

ReadResult<std::uint64_t> JsonInput::u64(std::string_view expected) const {
  switch (value_.kind()) {
    case json::Value::Kind::UInt: return value_.as_uint();
    // Int holds only negative numbers, so the type is acceptable but the value is not, and the
    // error says so.
    case json::Value::Kind::Int: return std::unexpected(invalid_value(expected));
    default: return std::unexpected(invalid_type(expected));
  }
}

ReadResult<void> JsonInput::elements(std::string_view expected, ElementVisitor visit) const {
  if (value_.kind() != json::Value::Kind::Array) return std::unexpected(invalid_type(expected));
  const auto& items = value_.as_array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The element's Input lives for one visit only; a visitor must not keep a reference to it.
    const JsonInput element(items[i], mode_);
    JV_CHECK(visit(i, element));
  }
  return {};
}

ReadResult<void> JsonInput::visit_entry(const json::Member& member, EntryVisitor visit) const {
  // Set before the visit, so that a key_error raised inside it points at this key. A nested record
  // is read through its own JsonInput and does not disturb the pointer.
  last_key_ = &member;
  const JsonInput value(member.value, mode_);
  return visit(member.key, value);
}

ReadResult<void> JsonInput::entries(std::string_view expected, EntryVisitor visit) const {
  if (value_.kind() != json::Value::Kind::Object) return std::unexpected(invalid_type(expected));
  if (mode_ == Mode::Text) {
    for (const auto& member : value_.as_object()) JV_CHECK(visit_entry(member, visit));
  } else {
    // Visiting in sorted order also decides which error comes first: when two entries are bad, the
    // one with the smaller key is reported, whatever the input order.
    for (const json::Member* member : json::sorted_members(value_.as_object())) JV_CHECK(visit_entry(*member, visit));
  }
  return {};
}

ReadError JsonInput::key_error(std::string message) const {
  // Before any key has been visited there is none to point at, so the end of the value stands in.
  return at(std::move(message), last_key_ != nullptr ? last_key_->key_end : value_.end);
}

ReadError JsonInput::end_error(std::string message) const { return at(std::move(message), value_.end); }

ReadResult<void> JsonInput::variant(VariantVisitor visit) const {
  switch (value_.kind()) {
    case json::Value::Kind::String: return visit(value_.as_string(), nullptr);
    case json::Value::Kind::Object: break;
    default: return std::unexpected(invalid_type("string or map"));
  }
  // Does the work of visit_entry, but hands the content over as a pointer, since a null pointer
  // means a bare name to the visitor.
  const auto entry = [&](const json::Member& member) -> ReadResult<void> {
    last_key_ = &member;
    const JsonInput content(member.value, mode_);
    return visit(member.key, &content);
  };
  const auto& members = value_.as_object();
  // Repeats are collapsed before the count, so {"A":1,"A":2} is one entry holding 2. In Text mode
  // the same input visits the first A and then fails at the second.
  if (mode_ == Mode::Value) {
    const auto unique = json::sorted_members(members);
    if (unique.size() != 1) return std::unexpected(error(std::string(kSingleKey)));
    return entry(*unique.front());
  }
  // Read as a stream would: the first entry, then a second key is out of place.
  if (members.empty()) return std::unexpected(error(std::string(kSingleKey)));
  JV_CHECK(entry(members.front()));
  if (members.size() > 1) return std::unexpected(at("expected value", members[1].key_start));
  return {};
}

ReadError JsonInput::surplus_error(std::size_t fields) const {
  // as_array throws when the value is not an array, so this is to be called only from a walk over
  // elements, as read_array_form does.
  const auto& items = value_.as_array();
  // `fields` is also the index of the first surplus element, which is where the error is placed.
  // Value mode gives the full length instead: three values for two fields read "invalid length 3".
  if (mode_ == Mode::Text && fields < items.size()) return at("trailing characters", items[fields].start);
  return error(fmt::format("invalid length {}, expected fewer elements in array", items.size()));
}

ReadResult<void> read_json_text(std::string_view text, FunctionRef<ReadResult<void>(const Input&)> reader) {
  auto parsed = json::parse(text);
  // The parser's message already ends with its position, so it is passed on as it is; going
  // through `at` would add a second one.
  if (!parsed) return std::unexpected(ReadError{std::move(parsed.error().message)});
  const JsonInput in(*parsed, JsonInput::Mode::Text);
  // The whole text is parsed before the reader starts, so a syntax error anywhere comes ahead of
  // any record error. The tree dies on return, so the reader must copy what it keeps.
  return reader(in);
}

ReadResult<void> read_json_value(const json::Value& value, FunctionRef<ReadResult<void>(const Input&)> reader) {
  // The tree is borrowed and not normalized up front; entries and variant sort and drop repeats
  // object by object as they are read.
  const JsonInput in(value, JsonInput::Mode::Value);
  return reader(in);
}

// ---- plain types -----------------------------------------------------------

ReadResult<bool> Record<bool>::read(const Input& in) { return in.boolean("a boolean"); }
json::Value Record<bool>::write(bool v) { return json::Value(v); }

ReadResult<double> Record<double>::read(const Input& in) { return in.f64("f64"); }
json::Value Record<double>::write(double v) { return json::Value(v); }

ReadResult<std::int32_t> Record<std::int32_t>::read(const Input& in) {
  const std::int64_t v = JV_TRY(in.i64("i32"));
  // The range is checked in 64 bits, before the cast could change the value: 2147483647 passes and
  // 2147483648 is refused. Numbers beyond 64 bits have already failed in i64 with the same "i32"
  // expectation.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(in.invalid_value("i32"));
  }
  return static_cast<std::int32_t>(v);
}
// The Value constructor stores a non-negative number as UInt, so 5 is written in the same kind the
// parser gives it.
json::Value Record<std::int32_t>::write(std::int32_t v) { return json::Value(static_cast<std::int64_t>(v)); }

ReadResult<std::int64_t> Record<std::int64_t>::read(const Input& in) { return in.i64("i64"); }
json::Value Record<std::int64_t>::write(std::int64_t v) { return json::Value(v); }

ReadResult<std::uint32_t> Record<std::uint32_t>::read(const Input& in) {
  const std::uint64_t v = JV_TRY(in.u64("u32"));
  // Only the upper bound is left to check, as u64 has already refused negative numbers.
  if (v > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(in.invalid_value("u32"));
  return static_cast<std::uint32_t>(v);
}
json::Value Record<std::uint32_t>::write(std::uint32_t v) { return json::Value(static_cast<std::uint64_t>(v)); }

ReadResult<std::uint64_t> Record<std::uint64_t>::read(const Input& in) { return in.u64("u64"); }
json::Value Record<std::uint64_t>::write(std::uint64_t v) { return json::Value(v); }

ReadResult<std::string> Record<std::string>::read(const Input& in) { return in.string("a string"); }
json::Value Record<std::string>::write(const std::string& v) { return json::Value(v); }

}  // namespace jorvane::utils::record
