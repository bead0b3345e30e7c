/*
 * Checks a declarative mapping between JSON and the members of a plain struct. Field tables built
 * at compile time go through two helpers, one reading straight from text and one from an already
 * parsed tree. Both reduce the result to the string "read" or the error message, so a table row
 * needs only an input and its expected outcome. The field order in the tables, the initializers of
 * Leg and the expected strings depend on one another and have to change together.
 */
#include "utils/recordfields.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {
namespace JORVANE_THIS_FILE {

namespace json = jorvane::utils::json;
namespace record = jorvane::utils::record;
using record::field;
using record::optional_field;
using record::RecordFields;

// Two members of one type and an optional one between them, so that a field
// landing in the wrong member or a shifted position shows.

struct Leg {
  double low = 0;
  std::optional<std::string> label;
  double high = 0;
  // The nonzero default tells a field that was left out (7) from one that was read as zero.
  std::int32_t count = 7;
  friend bool operator==(const Leg&, const Leg&) = default;
};

// Declaration order is also array order: [1,"x",2,3] fills low, label, high and count. With count
// optional and last, an array may stop after three elements.
constexpr auto leg_fields = RecordFields{"struct Leg", field("low", &Leg::low), optional_field("label", &Leg::label),
                                         field("high", &Leg::high), optional_field("count", &Leg::count)};
// Skipping unknown keys moves the failure of a misspelled required key: "hgih" is passed over, and
// high is then reported missing at the closing brace, column 18 instead of 15.
constexpr auto lenient_leg_fields = leg_fields.ignoring_unknown();
// The variant-body form takes objects only. An array that leg_fields would accept by position is
// refused here as a sequence, and the expected type is worded "struct variant".
constexpr auto leg_body_fields =
    RecordFields{"struct variant Shape::Leg", field("low", &Leg::low), optional_field("label", &Leg::label),
                 field("high", &Leg::high), optional_field("count", &Leg::count)}
        .variant_body();

// Returns "read" or the error message. A failed read leaves through JV_TRY before the copy, so
// *out changes only on success; a null out means the caller wants the outcome alone.
template <class Fields>
std::string read_text(const Fields& fields, std::string_view text, Leg* out = nullptr) {
  std::string outcome = "read";
  auto r = record::read_json_text(text, [&](const record::Input& in) -> record::ReadResult<void> {
    const Leg leg = JV_TRY(fields.read(in));
    if (out != nullptr) *out = leg;
    return {};
  });
  return r ? outcome : r.error().message;
}

template <class Fields>
std::string read_value(const Fields& fields, std::string_view text) {
  // The parse result is dereferenced at once, so text must be valid JSON. A parsed tree carries no
  // source positions, which is why messages from this path have no line and column.
  auto r = record::read_json_value(json::normalized(*json::parse(text)),
                                   [&](const record::Input& in) -> record::ReadResult<void> {
                                     JV_CHECK(fields.read(in));
                                     return {};
                                   });
  return r ? std::string("read") : r.error().message;
}

TEST(RecordFields, EachKeyAndPositionFillsItsOwnMember) {
  const struct {
    const char* text;
    Leg expected;
  } cases[] = {
      {R"({"low":1,"high":2})", {1, std::nullopt, 2, 7}},
      {R"({"count":3,"high":2,"label":"x","low":1})", {1, "x", 2, 3}},
      {R"({"high":-2,"low":5,"label":null})", {5, std::nullopt, -2, 7}},
      {R"([1,"x",2,3])", {1, "x", 2, 3}},
      {R"([1,null,2])", {1, std::nullopt, 2, 7}},
  };
  for (const auto& c : cases) {
    // Starts from values that no case expects, so a read that never delivered its result cannot
    // pass as a match.
    Leg got{-1, "unset", -1, -1};
    EXPECT_EQ(read_text(leg_fields, c.text, &got), "read") << c.text;
    EXPECT_EQ(got, c.expected) << c.text;
  }
  // A starting value holds what optional fields left out keep.
  const auto tree = json::parse(R"({"low":1,"high":2})");
  auto r = record::read_json_value(*tree, [&](const record::Input& in) -> record::ReadResult<void> {
    // Low and high are overwritten with 1 and 2, while label and count, absent from the input,
    // stay "kept" and 9 rather than falling back to the defaults of Leg.
    EXPECT_EQ(JV_TRY(leg_fields.read(in, Leg{0, "kept", 0, 9})), (Leg{1, "kept", 2, 9}));
    return {};
  });
  // Needed beside the comparison above: a failed read would leave the lambda before comparing
  // anything.
  EXPECT_TRUE(r);
}

TEST(RecordFields, MessagesNameTheDeclaredFields) {
  // Each text has three outcomes: leg_fields from text, lenient_leg_fields from text, and
  // leg_body_fields from a parsed tree. Columns count from 1 and point at the last character
  // consumed, so the second "low" in the duplicate case ends at column 23. The tree path reads
  // that same input without error, since the repeated key no longer reaches the reader as a
  // duplicate.
  const struct {
    const char* text;
    const char* strict;
    const char* lenient;
    const char* body_from_value;
  } cases[] = {
      {R"({"low":1})", "missing field `high` at line 1 column 9", "missing field `high` at line 1 column 9",
       "missing field `high`"},
      {R"({"low":1,"high":2,"low":3})", "duplicate field `low` at line 1 column 23",
       "duplicate field `low` at line 1 column 23", "read"},
      {R"({"low":1,"hgih":2})",
       "unknown field `hgih`, expected one of `low`, `label`, `high`, `count` at line 1 column 15",
       "missing field `high` at line 1 column 18",
       "unknown field `hgih`, expected one of `low`, `label`, `high`, `count`"},
      {R"({"low":1,"high":"2"})", "invalid type: string \"2\", expected f64 at line 1 column 19",
       "invalid type: string \"2\", expected f64 at line 1 column 19", "invalid type: string \"2\", expected f64"},
      {R"([1,"x"])", "invalid length 2, expected struct Leg with 4 elements at line 1 column 7",
       "invalid length 2, expected struct Leg with 4 elements at line 1 column 7",
       "invalid type: sequence, expected struct variant"},
      {R"([1,null,2,3,4])", "trailing characters at line 1 column 13", "trailing characters at line 1 column 13",
       "invalid type: sequence, expected struct variant"},
      {"true", "invalid type: boolean `true`, expected struct Leg at line 1 column 4",
       "invalid type: boolean `true`, expected struct Leg at line 1 column 4",
       "invalid type: boolean `true`, expected struct variant"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_text(leg_fields, c.text), c.strict) << c.text;
    EXPECT_EQ(read_text(lenient_leg_fields, c.text), c.lenient) << c.text;
    EXPECT_EQ(read_value(leg_body_fields, c.text), c.body_from_value) << c.text;
  }
}

TEST(RecordFields, WritesEveryFieldInDeclaredOrderAndReadsItBack) {
  // The smallest int32 is spelled as a subtraction because 2147483648 does not fit a 32-bit int.
  // The count of 0 shows that a written zero replaces the default 7 when read back.
  const Leg cases[] = {{1.5, "a\"b", -2, 0}, {0, std::nullopt, 1e300, -2147483647 - 1}};
  // Whole doubles keep a ".0" while integers do not, and an empty optional is written as null
  // instead of being dropped.
  const char* texts[] = {R"({"low":1.5,"label":"a\"b","high":-2.0,"count":0})",
                         R"({"low":0.0,"label":null,"high":1e300,"count":-2147483648})"};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string text = json::write(leg_fields.write(cases[i]));
    EXPECT_EQ(text, texts[i]);
    Leg back{};
    EXPECT_EQ(read_text(leg_fields, text, &back), "read");
    EXPECT_EQ(back, cases[i]) << text;
  }
}

// An alias is a second key of its field: listed where it was placed,
// repeated when met beside the key, named by the key in every message, and
// never written.
constexpr auto aliased_leg_fields =
    RecordFields{"struct Leg", field("low", &Leg::low).alias("min", record::AliasListed::BeforeKey),
                 optional_field("label", &Leg::label), field("high", &Leg::high).alias("max"),
                 optional_field("count", &Leg::count)};

// An alias adds a key but no array position, so the third element of [1,null,2] still lands in
// high. Listing order shows in the unknown-field message: min was placed before low, while max
// follows high by default.
TEST(RecordFields, AliasesAreSecondKeysOfTheirFields) {
  const struct {
    const char* text;
    const char* outcome;
  } cases[] = {
      {R"({"min":1,"max":2})", "read"},
      {R"({"low":1,"max":2,"label":"x"})", "read"},
      {R"({"min":1,"low":3,"high":2})", "duplicate field `low` at line 1 column 14"},
      {R"({"low":1,"high":2,"max":3})", "duplicate field `high` at line 1 column 23"},
      {R"({"min":1})", "missing field `high` at line 1 column 9"},
      {R"({"low":1,"top":2})",
       "unknown field `top`, expected one of `min`, `low`, `label`, `high`, `max`, `count` at line 1 column 14"},
      {R"([1,null,2])", "read"},
  };
  for (const auto& c : cases) {
    Leg got{};
    EXPECT_EQ(read_text(aliased_leg_fields, c.text, &got), c.outcome) << c.text;
    // Rows that fail leave got untouched, so low is compared only after a success. Each such row
    // supplies 1, whether through "min", "low" or the first position.
    if (std::string_view(c.outcome) == "read") {
      EXPECT_EQ(got.low, 1) << c.text;
    }
  }
  EXPECT_EQ(json::write(aliased_leg_fields.write(Leg{1, std::nullopt, 2, 3})),
            R"({"low":1.0,"label":null,"high":2.0,"count":3})");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
