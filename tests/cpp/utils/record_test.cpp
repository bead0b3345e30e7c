/*
 * Tests the layer that turns JSON into C++ records and back. Each sample type gets a Record
 * specialization whose tables and callbacks drive the shared readers; the helpers after them run
 * one text along two routes. The text route reads JSON in written order and adds a position to its
 * messages. The value route reads a parsed, normalized tree, where keys are sorted, repeats are
 * resolved and positions are gone, so the same text may give another message or even succeed. The
 * tables put both outcomes side by side.
 */
#include "utils/record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

// Small records of the shapes real records take: a struct with a required, an
// optional and a defaulted field; a struct that ignores unknown keys and has a
// required field after a defaulted one; a unit enum; a tagged enum with unit,
// newtype, struct and tuple variants; a struct without fields.
namespace {
namespace JORVANE_THIS_FILE {

// The count defaults to 7 and not 0, so a reader that left a missing field zeroed would be
// noticed.
struct Sample {
  std::string name;
  std::optional<double> weight;
  std::uint64_t count = 7;
  friend bool operator==(const Sample&, const Sample&) = default;
};

enum class Colour { Red, Green, Blue };

// Whether a field is required is decided by the table in the Record specialization, not by the
// initializers here: n starts at 0 and yet must be present in the input.
struct Config {
  std::vector<Sample> samples;
  std::vector<std::int32_t> tags;
  std::uint32_t n = 0;
  Colour colour = Colour::Red;
  friend bool operator==(const Config&, const Config&) = default;
};

struct Rect {
  double w = 0;
  double h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Holds no data. As an alternative of Shape, its type alone says which variant was read.
struct Point {
  friend bool operator==(const Point&, const Point&) = default;
};

using Shape = std::variant<Point, double, Rect, std::array<std::uint32_t, 2>>;

struct Empty {};

}  // namespace JORVANE_THIS_FILE
}  // namespace

namespace jorvane::utils::record {

template <>
struct Record<JORVANE_THIS_FILE::Sample> {
  // The position in this table is the number the read callback receives, so the order here and the
  // cases of its switch must change together. A false marks a field that may be left out; name has
  // none and is required.
  static constexpr std::array<Field, 3> fields{{{"name"}, {"weight", false}, {"count", false}}};
  // These texts appear in error messages: the first when the input is neither an object nor an
  // array, the last when an array is too short. The false between them makes an unknown key an
  // error.
  static constexpr StructSpec spec{"struct Sample", fields, false, "struct Sample with 3 elements"};

  // The callback runs for the fields that are present and stores each in its member. A field that
  // is absent keeps its initial value, no weight and a count of 7, while a missing name is
  // reported by read_struct. An error inside a field's reader passes out through the callback and
  // then through this method.
  static ReadResult<JORVANE_THIS_FILE::Sample> read(const Input& in) {
    JORVANE_THIS_FILE::Sample s;
    JV_CHECK(read_struct(in, spec, [&](std::size_t field, const Input& v) -> ReadResult<void> {
      switch (field) {
        case 0: s.name = JV_TRY(Record<std::string>::read(v)); break;
        case 1: s.weight = JV_TRY(Record<std::optional<double>>::read(v)); break;
        default: s.count = JV_TRY(Record<std::uint64_t>::read(v)); break;
      }
      return {};
    }));
    return s;
  }
  // Writes the three members in declaration order, including an empty weight, which becomes null,
  // and a count that equals its default.
  static json::Value write(const JORVANE_THIS_FILE::Sample& s) {
    json::Value out;
    out.insert("name", Record<std::string>::write(s.name));
    out.insert("weight", Record<std::optional<double>>::write(s.weight));
    out.insert("count", Record<std::uint64_t>::write(s.count));
    return out;
  }
};

template <>
struct Record<JORVANE_THIS_FILE::Colour> {
  // The order must match the enumerators. Reading casts the index of the matched name to Colour,
  // and writing uses the enumerator as an index, so reordering only one of the two would exchange
  // colours without an error.
  static constexpr std::array<std::string_view, 3> names{"Red", "Green", "Blue"};
  static ReadResult<JORVANE_THIS_FILE::Colour> read(const Input& in) { return static_cast<JORVANE_THIS_FILE::Colour>(JV_TRY(read_unit_variant(in, names))); }
  static json::Value write(JORVANE_THIS_FILE::Colour c) { return json::Value(names[static_cast<std::size_t>(c)]); }
};

template <>
struct Record<JORVANE_THIS_FILE::Config> {
  // The required n comes after tags, which has a default. In the array form a value for tags must
  // therefore be written to reach n, and an array that stops earlier is refused with the index of
  // n, as in "invalid length 2".
  static constexpr std::array<Field, 4> fields{{{"samples"}, {"tags", false}, {"n"}, {"colour", false}}};
  // Unknown keys are skipped; the length text is derived.
  static constexpr StructSpec spec{"struct Config", fields, true};

  static ReadResult<JORVANE_THIS_FILE::Config> read(const Input& in) {
    JORVANE_THIS_FILE::Config c;
    JV_CHECK(read_struct(in, spec, [&](std::size_t field, const Input& v) -> ReadResult<void> {
      switch (field) {
        // The vector reader goes on to Sample's own specialization for each element, so elements
        // may be objects or arrays, independently of the form of the outer record.
        case 0: c.samples = JV_TRY(Record<std::vector<JORVANE_THIS_FILE::Sample>>::read(v)); break;
        case 1: c.tags = JV_TRY(Record<std::vector<std::int32_t>>::read(v)); break;
        case 2: c.n = JV_TRY(Record<std::uint32_t>::read(v)); break;
        default: c.colour = JV_TRY(Record<JORVANE_THIS_FILE::Colour>::read(v)); break;
      }
      return {};
    }));
    return c;
  }
  static json::Value write(const JORVANE_THIS_FILE::Config& c) {
    json::Value out;
    out.insert("samples", Record<std::vector<JORVANE_THIS_FILE::Sample>>::write(c.samples));
    out.insert("tags", Record<std::vector<std::int32_t>>::write(c.tags));
    out.insert("n", Record<std::uint32_t>::write(c.n));
    out.insert("colour", Record<JORVANE_THIS_FILE::Colour>::write(c.colour));
    return out;
  }
};

template <>
struct Record<JORVANE_THIS_FILE::Shape> {
  // The table index selects the branch in read below. The kind states what may follow the name:
  // null or nothing for Unit, one value for Newtype, named fields for Struct and a list for Tuple.
  static constexpr std::array<Variant, 4> variants{{{"Point", VariantKind::Unit},
                                                    {"Circle", VariantKind::Newtype},
                                                    {"Rect", VariantKind::Struct},
                                                    {"Pair", VariantKind::Tuple}}};
  static constexpr std::array<Field, 2> rect_fields{{{"w"}, {"h"}}};
  static constexpr StructSpec rect_spec{"struct variant Shape::Rect", rect_fields, false,
                                        "struct variant Shape::Rect with 2 elements", true};

  static ReadResult<JORVANE_THIS_FILE::Shape> read(const Input& in) {
    // Empty until the callback fills it. The dereference at the end of read relies on each branch
    // that succeeds having stored a value, so a branch added for a new variant must do so too.
    std::optional<JORVANE_THIS_FILE::Shape> out;
    // The content is a pointer because a variant may be given by its name alone. The Point branch
    // does not touch it, while the others dereference it unchecked and depend on read_tagged
    // refusing a bare name for them, as the "Circle" case further down expects.
    JV_CHECK(read_tagged(in, variants, [&](std::size_t variant, const Input* content) -> ReadResult<void> {
      switch (variant) {
        case 0: out.emplace(JORVANE_THIS_FILE::Point{}); break;
        case 1: out.emplace(JV_TRY(Record<double>::read(*content))); break;
        case 2: {
          JORVANE_THIS_FILE::Rect r;
          // The body has its own field table, so index 0 is w and index 1 is h here, regardless of
          // the variant index outside.
          JV_CHECK(read_struct(*content, rect_spec, [&](std::size_t f, const Input& v) -> ReadResult<void> {
            (f == 0 ? r.w : r.h) = JV_TRY(Record<double>::read(v));
            return {};
          }));
          out.emplace(r);
          break;
        }
        default: {
          // The elements are read before they are counted, so a wrong element is reported ahead of
          // a wrong length. Three valid numbers would give "invalid length 3, expected tuple
          // variant Shape::Pair".
          const auto both = JV_TRY(Record<std::vector<std::uint32_t>>::read(*content));
          if (both.size() != 2) {
            return std::unexpected(content->error(fmt::format("invalid length {}, expected tuple variant Shape::Pair", both.size())));
          }
          out.emplace(std::array<std::uint32_t, 2>{both[0], both[1]});
          break;
        }
      }
      return {};
    }));
    return std::move(*out);
  }
};

template <>
struct Record<JORVANE_THIS_FILE::Empty> {
  static ReadResult<JORVANE_THIS_FILE::Empty> read(const Input& in) {
    // With an empty field table the callback has nothing to store, so it only reports success.
    // Unknown keys are still refused, since the spec does not ask for them to be ignored.
    JV_CHECK(read_struct(in, StructSpec{"struct Empty", {}},
                         [](std::size_t, const Input&) -> ReadResult<void> { return {}; }));
    return JORVANE_THIS_FILE::Empty{};
  }
};

}  // namespace jorvane::utils::record

namespace {
namespace JORVANE_THIS_FILE {

namespace json = jorvane::utils::json;
namespace record = jorvane::utils::record;
using jorvane::utils::JVError;
using record::Input;
using record::ReadResult;

// The reader's message, from JSON text.
template <class T>
std::string text_error(std::string_view text) {
  auto r = record::from_json_text<T>(text);
  return r ? std::string("read") : r.error().message;
}

// The reader's message, from the tree a configuration file gives.
template <class T>
std::string value_error(std::string_view text) {
  // Normalizing first sorts the keys, keeps the last of each repeated key and clears the
  // positions, which is why these messages carry none. Text that fails to parse gets a "syntax: "
  // prefix, so it cannot be mistaken for an error from the record reader.
  auto tree = json::parse(text);
  if (!tree) return "syntax: " + tree.error().message;
  auto r = record::from_json_value<T>(json::normalized(*tree));
  return r ? std::string("read") : r.error().message;
}

// For input that must be accepted. On failure it records the message and returns a default T so
// that the test continues, which means T must be default constructible.
template <class T>
T text_read(std::string_view text) {
  auto r = record::from_json_text<T>(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().message);
  return r ? *r : T{};
}

template <class T>
T value_read(std::string_view text) {
  // The text has to be valid JSON, because the parse result is used without a check; only the
  // record reader's failure is reported.
  auto r = record::from_json_value<T>(json::normalized(*json::parse(text)));
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().message);
  return r ? *r : T{};
}

// One input with the outcome expected on each route, where "read" stands for success.
struct MessageCase {
  const char* text;
  const char* from_text;   // with the position
  const char* from_value;  // from the normalized tree
};


// One name stands alone, two are joined by "or", and three or more are listed after "one of".
TEST(RecordExpectedList, OneTwoOrMany) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(record::expected_list(V{"a"}), "`a`");
  EXPECT_EQ(record::expected_list(V{"a", "b"}), "`a` or `b`");
  EXPECT_EQ(record::expected_list(V{"a", "b", "c"}), "one of `a`, `b`, `c`");
  EXPECT_EQ(record::expected_list(V{"x", "y", "z", "w"}), "one of `x`, `y`, `z`, `w`");
}

TEST(RecordStruct, ReadsFieldsDefaultsAndNull) {
  EXPECT_EQ(text_read<Sample>(R"({"name":"a"})"), (Sample{"a", std::nullopt, 7}));
  EXPECT_EQ(text_read<Sample>(R"({"count":3,"weight":null,"name":"b"})"), (Sample{"b", std::nullopt, 3}));
  // A whole number is accepted for a floating-point field, so 2 becomes 2.0. The spaces around the
  // object are allowed as well.
  EXPECT_EQ(text_read<Sample>(R"( {"weight":2,"name":"c"} )"), (Sample{"c", 2.0, 7}));
  EXPECT_EQ(value_read<Sample>(R"({"name":"a","weight":-0.5,"count":0})"), (Sample{"a", -0.5, 0}));
  // A configuration file's tree keeps the last of a repeated key.
  EXPECT_EQ(value_read<Sample>(R"({"name":"a","name":"b"})"), (Sample{"b", std::nullopt, 7}));
  // Array form: trailing values with defaults may be left out.
  EXPECT_EQ(text_read<Sample>(R"(["a"])"), (Sample{"a", std::nullopt, 7}));
  // In the array form values go to fields by position, so 1.5 is the weight and the count falls
  // back to 7.
  EXPECT_EQ(text_read<Sample>(R"(["a",1.5])"), (Sample{"a", 1.5, 7}));
  EXPECT_EQ(value_read<Sample>(R"(["a",null,9])"), (Sample{"a", std::nullopt, 9}));
}

// Positions follow a few rules. A missing field is reported at the closing brace, an unknown or
// repeated key at the end of that key, and a value of the wrong type at its last character: in
// {"name":["x"]} the list opens at column 9 but the error names column 13, its closing bracket. A
// surplus array element is reported where it starts.
TEST(RecordStruct, MessagesFromTextAndFromTrees) {
  const MessageCase cases[] = {
      {R"({"weight":1})", "missing field `name` at line 1 column 12", "missing field `name`"},
      {"{\n  \"weight\": 1\n}", "missing field `name` at line 3 column 1", "missing field `name`"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18", "read"},
      {R"({"name":"a","nmae":1})", "unknown field `nmae`, expected one of `name`, `weight`, `count` at line 1 column 18",
       "unknown field `nmae`, expected one of `name`, `weight`, `count`"},
      // Text is read in written order, a tree in sorted key order.
      {R"({"nmae":1,"count":"x"})", "unknown field `nmae`, expected one of `name`, `weight`, `count` at line 1 column 7",
       "invalid type: string \"x\", expected u64"},
      {R"({"weight":"x","name":5})", "invalid type: string \"x\", expected f64 at line 1 column 13",
       "invalid type: integer `5`, expected a string"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9",
       "invalid type: integer `5`, expected a string"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12",
       "invalid type: null, expected a string"},
      {R"({"name":["x"]})", "invalid type: sequence, expected a string at line 1 column 13",
       "invalid type: sequence, expected a string"},
      {R"({"name":{}})", "invalid type: map, expected a string at line 1 column 10", "invalid type: map, expected a string"},
      {R"({"name":"a","weight":true})", "invalid type: boolean `true`, expected f64 at line 1 column 25",
       "invalid type: boolean `true`, expected f64"},
      {R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 22",
       "invalid value: integer `-1`, expected u64"},
      {R"({"name":"a","count":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 23",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"name":"a","count":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 40",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"count":"a\"b\u00e9"})", "invalid type: string \"a\\\"b\xC3\xA9\", expected u64 at line 1 column 21",
       "invalid type: string \"a\\\"b\xC3\xA9\", expected u64"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3",
       "invalid type: string \"x\", expected struct Sample"},
      {"true", "invalid type: boolean `true`, expected struct Sample at line 1 column 4",
       "invalid type: boolean `true`, expected struct Sample"},
      {"[1]", "invalid type: integer `1`, expected a string at line 1 column 2",
       "invalid type: integer `1`, expected a string"},
      {"[]", "invalid length 0, expected struct Sample with 3 elements at line 1 column 2",
       "invalid length 0, expected struct Sample with 3 elements"},
      {R"(["a",null,3,4])", "trailing characters at line 1 column 13",
       "invalid length 4, expected fewer elements in array"},
      // Surplus values are refused only after the fields were read.
      {R"([1,null,3,4])", "invalid type: integer `1`, expected a string at line 1 column 2",
       "invalid type: integer `1`, expected a string"},
  };
  // Both routes run on each text, so a rule that changes in just one of them shows up against the
  // other column.
  for (const auto& c : cases) {
    EXPECT_EQ(text_error<Sample>(c.text), c.from_text) << c.text;
    EXPECT_EQ(value_error<Sample>(c.text), c.from_value) << c.text;
  }
}

// A record can be complete and the text still be refused: in the first case the object ends at
// column 12, and the x after it is reported at column 14.
TEST(RecordStruct, SyntaxErrorsAndTrailingTextFromText) {
  EXPECT_EQ(text_error<Sample>(R"({"name":"a"} x)"), "trailing characters at line 1 column 14");
  EXPECT_EQ(text_error<Sample>(R"({"name":"a\q"})"), "invalid escape at line 1 column 12");
  EXPECT_EQ(text_error<Sample>("{"), "EOF while parsing an object at line 1 column 1");
  // Of the 200 brackets only the first 129 matter. The nesting limit applies to records just as it
  // does to plain parsing.
  EXPECT_EQ(text_error<Sample>(std::string(200, '[')), "recursion limit exceeded at line 1 column 129");
  // Nothing after a syntax error is read, not even a repeated key before it.
  EXPECT_EQ(text_error<Sample>(R"({"name":"a","name":"b",})"), "trailing comma at line 1 column 24");
}

TEST(RecordStruct, NoFieldsAndIgnoredKeys) {
  EXPECT_EQ(text_error<Empty>("{}"), "read");
  EXPECT_EQ(text_error<Empty>(R"({"x":1})"), "unknown field `x`, there are no fields at line 1 column 4");
  // Ignored keys are skipped without reading their values.
  EXPECT_EQ(text_read<Config>(R"({"zzz":{"deep":"not a sample"},"samples":[],"n":4,"nn":5})"),
            (Config{{}, {}, 4, Colour::Red}));
  // Names are compared with regard to case, so "N" is an unknown key here, skipped like the
  // others, and not a second n.
  EXPECT_EQ(value_read<Config>(R"({"samples":[],"n":4,"N":[[]]})"), (Config{{}, {}, 4, Colour::Red}));
  // Ignored keys may repeat; the record's own may not.
  EXPECT_EQ(text_error<Config>(R"({"x":1,"x":2,"samples":[],"n":1})"), "read");
  EXPECT_EQ(text_error<Config>(R"({"n":1,"samples":[],"n":2})"), "duplicate field `n` at line 1 column 23");
}

TEST(RecordStruct, NestedRecordsAndArrayLengths) {
  // The first sample is an object and the second an array, mixed in one list. The expected value
  // shows the omitted count of the first as 7.
  const char* text = R"({"samples":[{"name":"a"},["b",0.5,2]],"tags":[-1,2147483647],"n":3,"colour":"Blue"})";
  const Config expected{{{"a", std::nullopt, 7}, {"b", 0.5, 2}}, {-1, 2147483647}, 3, Colour::Blue};
  EXPECT_EQ(text_read<Config>(text), expected);
  EXPECT_EQ(value_read<Config>(text), expected);
  // The numeric cases go one past the largest value of their type: 2147483648 for i32 and
  // 4294967296 for u32. An error deep inside is reported where the inner value stands, as with the
  // integer 1 at column 34 given as a sample's name.
  const MessageCase cases[] = {
      // A required value after a defaulted one: its index, the defaulted one filled in.
      {"[[]]", "invalid length 2, expected struct Config with 4 elements at line 1 column 4",
       "invalid length 2, expected struct Config with 4 elements"},
      {"[[],[1]]", "invalid length 2, expected struct Config with 4 elements at line 1 column 8",
       "invalid length 2, expected struct Config with 4 elements"},
      {R"([[],[],1,"Red","x"])", "trailing characters at line 1 column 16",
       "invalid length 5, expected fewer elements in array"},
      {R"({"samples":[{"name":"a"},{"name":1}],"n":1})", "invalid type: integer `1`, expected a string at line 1 column 34",
       "invalid type: integer `1`, expected a string"},
      {R"({"samples":{},"n":1})", "invalid type: map, expected a sequence at line 1 column 13",
       "invalid type: map, expected a sequence"},
      {R"({"samples":[],"tags":[2147483648],"n":1})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 32",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"samples":[],"n":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 28",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"samples":[],"n":1,"colour":"red"})",
       "unknown variant `red`, expected one of `Red`, `Green`, `Blue` at line 1 column 34",
       "unknown variant `red`, expected one of `Red`, `Green`, `Blue`"},
      {R"({"samples":[]})", "missing field `n` at line 1 column 14", "missing field `n`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error<Config>(c.text), c.from_text) << c.text;
    EXPECT_EQ(value_error<Config>(c.text), c.from_value) << c.text;
  }
}

// A variant without data may be written as a bare string or as an object with that name as its
// only key and null as its value. Names must match in case, and any content other than null is a
// type error.
TEST(RecordVariant, UnitVariants) {
  EXPECT_EQ(text_read<Colour>(R"("Green")"), Colour::Green);
  EXPECT_EQ(text_read<Colour>(R"({"Blue":null})"), Colour::Blue);
  EXPECT_EQ(value_read<Colour>(R"({"Blue":null})"), Colour::Blue);
  const MessageCase cases[] = {
      {R"("green")", "unknown variant `green`, expected one of `Red`, `Green`, `Blue` at line 1 column 7",
       "unknown variant `green`, expected one of `Red`, `Green`, `Blue`"},
      {R"({"Reed":null})", "unknown variant `Reed`, expected one of `Red`, `Green`, `Blue` at line 1 column 7",
       "unknown variant `Reed`, expected one of `Red`, `Green`, `Blue`"},
      {R"({"Blue":1})", "invalid type: integer `1`, expected null at line 1 column 9",
       "invalid type: integer `1`, expected null"},
      {"5", "invalid type: integer `5`, expected string or map at line 1 column 1",
       "invalid type: integer `5`, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map at line 1 column 2",
       "invalid type: sequence, expected string or map"},
      {"{}", "invalid value: map, expected map with a single key at line 1 column 2",
       "invalid value: map, expected map with a single key"},
      // From text a second key is out of place where it starts; a tree counts its keys first.
      {R"({"Red":null,"Blue":null})", "expected value at line 1 column 13",
       "invalid value: map, expected map with a single key"},
      {R"({"Nope":null,"Blue":null})", "unknown variant `Nope`, expected one of `Red`, `Green`, `Blue` at line 1 column 7",
       "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error<Colour>(c.text), c.from_text) << c.text;
    EXPECT_EQ(value_error<Colour>(c.text), c.from_value) << c.text;
  }
  // A repeated key in a tree counts once.
  EXPECT_EQ(value_read<Colour>(R"({"Red":null,"Red":null})"), Colour::Red);
}

// Covers the four kinds of variant along both routes. A bare name is enough for Point alone; for
// the others the message names the kind of variant that was expected. The routes differ most for
// Rect: from text its body may also be an array, and messages call it "struct variant
// Shape::Rect", while a tree accepts only an object and says just "struct variant".
TEST(RecordVariant, TaggedVariants) {
  EXPECT_EQ(text_read<Shape>(R"("Point")"), Shape(Point{}));
  EXPECT_EQ(text_read<Shape>(R"({"Point":null})"), Shape(Point{}));
  EXPECT_EQ(text_read<Shape>(R"({"Circle":2})"), Shape(2.0));
  // The body is matched by name, so h may come first and the result is still w = 1 and h = 2. The
  // array form on the next line goes by position.
  EXPECT_EQ(value_read<Shape>(R"({"Rect":{"h":2,"w":1}})"), Shape(Rect{1, 2}));
  EXPECT_EQ(text_read<Shape>(R"({"Rect":[1,2]})"), Shape(Rect{1, 2}));
  EXPECT_EQ(value_read<Shape>(R"({"Pair":[3,4]})"), Shape(std::array<std::uint32_t, 2>{3, 4}));
  const MessageCase cases[] = {
      {R"("Circle")", "invalid type: unit variant, expected newtype variant at line 1 column 8",
       "invalid type: unit variant, expected newtype variant"},
      {R"("Rect")", "invalid type: unit variant, expected struct variant at line 1 column 6",
       "invalid type: unit variant, expected struct variant"},
      {R"("Pair")", "invalid type: unit variant, expected tuple variant at line 1 column 6",
       "invalid type: unit variant, expected tuple variant"},
      {R"("Square")", "unknown variant `Square`, expected one of `Point`, `Circle`, `Rect`, `Pair` at line 1 column 8",
       "unknown variant `Square`, expected one of `Point`, `Circle`, `Rect`, `Pair`"},
      {R"({"Point":{}})", "invalid type: map, expected null at line 1 column 11", "invalid type: map, expected null"},
      {R"({"Circle":null})", "invalid type: null, expected f64 at line 1 column 14", "invalid type: null, expected f64"},
      // A struct variant's body is an array only in text, and named only there.
      {R"({"Rect":[1,2]})", "read", "invalid type: sequence, expected struct variant"},
      {R"({"Rect":"x"})", "invalid type: string \"x\", expected struct variant Shape::Rect at line 1 column 11",
       "invalid type: string \"x\", expected struct variant"},
      {R"({"Rect":[1]})", "invalid length 1, expected struct variant Shape::Rect with 2 elements at line 1 column 11",
       "invalid type: sequence, expected struct variant"},
      {R"({"Rect":{"w":1}})", "missing field `h` at line 1 column 15", "missing field `h`"},
      {R"({"Rect":{"w":1,"d":2}})", "unknown field `d`, expected `w` or `h` at line 1 column 18",
       "unknown field `d`, expected `w` or `h`"},
      {R"({"Circle":2.5,"Rect":{}})", "expected value at line 1 column 15",
       "invalid value: map, expected map with a single key"},
      {"null", "invalid type: null, expected string or map at line 1 column 4",
       "invalid type: null, expected string or map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error<Shape>(c.text), c.from_text) << c.text;
    EXPECT_EQ(value_error<Shape>(c.text), c.from_value) << c.text;
  }
}


// The value read from JSON text, or the reader's message.
template <class T>
std::string shown(std::string_view text) {
  auto r = record::from_json_text<T>(text);
  if (!r) return r.error().message;
  // A double is printed in the spelling that error messages use, so that 5 read as a double shows
  // as 5.0 and the sign of -0.0 stays visible.
  if constexpr (std::is_same_v<T, double>) return json::debug_number(*r);
  else return fmt::format("{}", *r);
}


TEST(RecordPlain, NumbersAtTheEdgesOfTheirTypes) {
  struct Case {
    const char* text;
    // A function pointer lets one table mix target types, as each instance of shown has the same
    // signature.
    std::string (*read)(std::string_view);
    const char* result;
  };
  // Each integer type is tried at its limits and one step beyond. The two kinds of refusal differ:
  // 9223372036854775808 is too large for i64 but was still parsed as an unsigned integer, so it is
  // an "invalid value"; -9223372036854775809 fits no integer kind and was parsed as a float, so it
  // is an "invalid type".
  const Case cases[] = {
      {"2147483647", &shown<std::int32_t>, "2147483647"},
      {"-2147483648", &shown<std::int32_t>, "-2147483648"},
      {"2147483648", &shown<std::int32_t>, "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
      {"-2147483649", &shown<std::int32_t>, "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
      {"18446744073709551615", &shown<std::int32_t>,
       "invalid value: integer `18446744073709551615`, expected i32 at line 1 column 20"},
      {"1.0", &shown<std::int32_t>, "invalid type: floating point `1.0`, expected i32 at line 1 column 3"},
      {"9223372036854775807", &shown<std::int64_t>, "9223372036854775807"},
      {"-9223372036854775808", &shown<std::int64_t>, "-9223372036854775808"},
      {"9223372036854775808", &shown<std::int64_t>,
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"-9223372036854775809", &shown<std::int64_t>,
       "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 20"},
      {"4294967295", &shown<std::uint32_t>, "4294967295"},
      {"4294967296", &shown<std::uint32_t>, "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"-1", &shown<std::uint32_t>, "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"18446744073709551615", &shown<std::uint64_t>, "18446744073709551615"},
      {"-1", &shown<std::uint64_t>, "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"\"5\"", &shown<std::uint64_t>, "invalid type: string \"5\", expected u64 at line 1 column 3"},
      {"5", &shown<double>, "5.0"},
      {"-9223372036854775808", &shown<double>, "-9.223372036854776e18"},
      {"1.7976931348623157e308", &shown<double>, "1.7976931348623157e308"},
      {"-0.0", &shown<double>, "-0.0"},
      {"null", &shown<double>, "invalid type: null, expected f64 at line 1 column 4"},
      {"true", &shown<bool>, "true"},
      {"1", &shown<bool>, "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {"\"\\u00e9\"", &shown<std::string>, "\xC3\xA9"},
      {"1", &shown<std::string>, "invalid type: integer `1`, expected a string at line 1 column 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.read(c.text), c.result) << c.text;
  }
  // Null means an empty optional here, whereas the table above shows a plain double refusing it.
  EXPECT_EQ(text_read<std::optional<std::int64_t>>("null"), std::nullopt);
  EXPECT_EQ(text_read<std::optional<std::int64_t>>("-3"), -3);
  EXPECT_EQ(text_read<std::vector<bool>>("[true,false]"), (std::vector<bool>{true, false}));
  EXPECT_EQ(text_error<std::vector<bool>>("{}"), "invalid type: map, expected a sequence at line 1 column 2");
  EXPECT_EQ(text_error<std::vector<bool>>("[true,\n 0]"), "invalid type: integer `0`, expected a boolean at line 2 column 2");
}

TEST(RecordWrite, EveryFieldInOrderAndBack) {
  // Uses the largest unsigned values and a name with a quote and a newline, so both integer width
  // and string escaping are put to the test.
  const Config c{{{"a", std::nullopt, 7}, {"b\"\n", 0.1, 18446744073709551615u}}, {-1, 0, 5}, 4294967295u, Colour::Green};
  const std::string text = record::to_json_text(c);
  EXPECT_EQ(text,
            R"({"samples":[{"name":"a","weight":null,"count":7},{"name":"b\"\u000a","weight":0.1,)"
            R"("count":18446744073709551615}],"tags":[-1,0,5],"n":4294967295,"colour":"Green"})");
  EXPECT_EQ(text_read<Config>(text), c);
  // Goes back through the tree without making text, which shows that write and the value route
  // agree by themselves.
  EXPECT_EQ(record::from_json_value<Config>(record::write(c)).value(), c);
  // A non-finite number is written as null, which does not read back.
  const Sample nan{"x", std::nan(""), 1};
  EXPECT_EQ(record::to_json_text(nan), R"({"name":"x","weight":null,"count":1})");
  const Sample inf{"x", std::numeric_limits<double>::infinity(), 1};
  // Reading succeeds only because weight is optional: null is taken as no weight, so the infinity
  // is lost without an error. A required double would have refused the null.
  const auto back = record::from_json_text<Sample>(record::to_json_text(inf));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->weight, std::nullopt);
}

TEST(RecordJsonInput, LibraryErrorsTakeTheValuesPosition) {
  // Imitates a record whose text has the right JSON type but is rejected by the library. The
  // string is read first, so a value of another type would fail there; then from_jv turns the
  // library's error into a reader error tied to this input.
  const auto reader = [](const Input& in) -> ReadResult<void> {
    (void)JV_TRY(record::read<std::string>(in));
    return std::unexpected(record::from_jv(in, JVError::invalid_value("bad date")));
  };
  const auto r = record::read_json_text("\n  \"2024-13-01\"", reader);
  ASSERT_FALSE(r);
  // The string starts at column 3 of the second line and is 12 characters long with its quotes, so
  // its last character, the one reported, is at column 14.
  EXPECT_EQ(r.error().message, "Invalid value error: bad date at line 2 column 14");
  // A value built in code has no position, so the same reader gives the message without a suffix.
  const auto v = record::read_json_value(json::Value("2024-13-01"), reader);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "Invalid value error: bad date");
  // Context errors print their whole chain.
  const auto ctx = record::read_json_text("1", [](const Input& in) -> ReadResult<void> {
    return std::unexpected(record::from_jv(in, JVError::not_found("x").context("looking up")));
  });
  EXPECT_EQ(ctx.error().message, "looking up: Not found error: x at line 1 column 1");
}

TEST(RecordJsonInput, ValueModeReadsUnnormalizedTreesAsNormalized) {
  // A tree straight from the parser, repeats and positions included, reads in
  // value mode exactly as its normalized form does.
  const char* texts[] = {
      R"({"n":1,"samples":[{"name":"a","name":"b"}],"n":2})",
      R"({"samples":[{"count":"x","nmae":1}],"n":1})",
      R"({"samples":[],"n":1,"colour":{"Blue":null,"Blue":null}})",
  };
  for (const char* t : texts) {
    const auto tree = json::parse(t).value();
    const auto raw = record::from_json_value<Config>(tree);
    const auto norm = record::from_json_value<Config>(json::normalized(tree));
    // Checked before anything is dereferenced: once both sides agree on success or failure, the
    // branch below can safely look at values on the one hand or errors on the other.
    ASSERT_EQ(raw.has_value(), norm.has_value()) << t;
    if (raw) {
      EXPECT_EQ(*raw, *norm) << t;
    } else {
      EXPECT_EQ(raw.error().message, norm.error().message) << t;
    }
  }
  // The loop only compares the two trees with each other and would pass if both were wrong in the
  // same way, so these lines pin the real outcome: the later n, 2, and the later name, "b".
  EXPECT_EQ(record::from_json_value<Config>(json::parse(texts[0]).value())->n, 2u);
  EXPECT_EQ(record::from_json_value<Config>(json::parse(texts[0]).value())->samples[0].name, "b");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
