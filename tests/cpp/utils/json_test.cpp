/*
 * Exercises the JSON reader, the writer, the normalizer and the Value tree that they share. Most
 * tests are tables that feed text through the two helpers below and compare the resulting kind,
 * value or full error message, position included. Others write a tree and parse it again, which
 * ties the reader and the writer together: what one emits the other must accept unchanged. The
 * random tests use fixed seeds, so a failing input comes up again on the next run.
 */
#include "utils/json.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "utils/errors.hpp"

namespace {
namespace JORVANE_THIS_FILE {

namespace json = jorvane::utils::json;
using json::Value;
using Kind = json::Value::Kind;

// For text that must parse. A failure is recorded with the reader's message, and a null value is
// returned so that the calling test carries on with its other cases.
Value parsed(std::string_view text) {
  auto r = json::parse(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().message);
  return r ? *r : Value();
}

// For text that must fail. Accepted text gives "parsed", which matches no expected message, so a
// wrong acceptance shows up as an ordinary mismatch.
std::string parse_error(std::string_view text) {
  auto r = json::parse(text);
  if (r) return "parsed";
  return r.error().message;
}

// Whole numbers from 0 to the unsigned 64-bit maximum become UInt, and negative ones down to the
// signed minimum become Int. One step beyond either limit turns into Float, as does any number
// with a fraction or an exponent: 1e2 is the float 100.0 although its value is whole.
TEST(JsonParse, NumbersTakeTheNarrowestExactKind) {
  constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
  constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* text;
    Kind kind;
    double as_double;
  };
  const Case cases[] = {
      {"0", Kind::UInt, 0.0},
      {"7", Kind::UInt, 7.0},
      {"-1", Kind::Int, -1.0},
      {"18446744073709551615", Kind::UInt, static_cast<double>(u64_max)},
      {"18446744073709551616", Kind::Float, 18446744073709551616.0},
      {"-9223372036854775808", Kind::Int, static_cast<double>(i64_min)},
      {"-9223372036854775809", Kind::Float, -9223372036854775809.0},
      {"100000000000000000000000", Kind::Float, 1e23},
      {"1.5", Kind::Float, 1.5},
      {"1e2", Kind::Float, 100.0},
      {"1E-2", Kind::Float, 0.01},
      {"0.1", Kind::Float, 0.1},
      {"2.2250738585072011e-308", Kind::Float, 2.2250738585072011e-308},
      {"5e-324", Kind::Float, 5e-324},
      {"1.7976931348623157e308", Kind::Float, 1.7976931348623157e308},
      {"1e-400", Kind::Float, 0.0},
      {"0e99999999999999999999", Kind::Float, 0.0},
      {"123456789.123456789e-5", Kind::Float, 123456789.123456789e-5},
  };
  for (const auto& c : cases) {
    const Value v = parsed(c.text);
    EXPECT_EQ(v.kind(), c.kind) << c.text;
    // Compared without a tolerance, so a decimal that is rounded to a neighbouring double fails.
    EXPECT_EQ(v.as_number(), c.as_double) << c.text;
  }
  EXPECT_EQ(parsed("18446744073709551615").as_uint(), u64_max);
  EXPECT_EQ(parsed("-9223372036854775808").as_int(), i64_min);
  // 2^53 + 1 is no double: an integer must not pass through floating point.
  EXPECT_EQ(parsed("9007199254740993").as_uint(), 9007199254740993u);
  // The sign of zero survives only as a float.
  const Value neg_zero = parsed("-0");
  EXPECT_EQ(neg_zero.kind(), Kind::Float);
  EXPECT_TRUE(std::signbit(neg_zero.as_float()));
  // A magnitude too small for a double becomes zero but keeps its minus sign. Overflow is treated
  // differently: 1e400 is an error in the next test.
  EXPECT_TRUE(std::signbit(parsed("-1e-400").as_float()));
}

// Lines count from 1. Text that ends too early is reported at the last character read, so "[1,2"
// gives column 4 and empty text gives column 0; an unexpected character is reported at its own
// column, so "[1 2]" also gives column 4, where the 2 stands.
TEST(JsonParse, SyntaxErrorsWithPositions) {
  struct Case {
    std::string text;
    const char* message;
  };
  // The deepest nesting that the reader accepts. The cases below add one more bracket to reach the
  // limit, or leave the lists open to get the end-of-text error instead.
  const std::string deep(128, '[');
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[,1]", "expected value at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul1", "expected ident at line 1 column 4"},
      {"True", "expected value at line 1 column 1"},
      {"@", "expected value at line 1 column 1"},
      {"'a'", "expected value at line 1 column 1"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "invalid number at line 1 column 2"},
      {"1e+", "invalid number at line 1 column 3"},
      {".5", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.8e308]", "number out of range at line 1 column 9"},
      {R"("a\x")", "invalid escape at line 1 column 4"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\uD800")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\uDC00")", "invalid unicode code point at line 1 column 7"},
      {R"("\uD800)", "EOF while parsing a string at line 1 column 7"},
      {R"("\u00)", "EOF while parsing a string at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {std::string("\"a\0\"", 4), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
      {"[\n1,\n\n  x]", "expected value at line 4 column 3"},
      // Columns count code points, not bytes.
      {"[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\", x]", "expected value at line 1 column 9"},
      {deep + "]", "EOF while parsing a list at line 1 column 129"},
      {deep, "EOF while parsing a list at line 1 column 128"},
      {deep + "[", "recursion limit exceeded at line 1 column 129"},
      {std::string(100000, '['), "recursion limit exceeded at line 1 column 129"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.message) << c.text;
  }
  // 128 levels are read; the 129th is refused above.
  EXPECT_EQ(parse_error(deep + std::string(128, ']')), "parsed");
  // The position is also available as numbers, which must agree with the message: on the second
  // line the key fills columns 3 to 5, so the 1 found in place of the colon is at column 7.
  const auto r = json::parse("{\n  \"a\" 1}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().position.line, 2u);
  EXPECT_EQ(r.error().position.column, 7u);
}

// Inside a string a malformed sequence is reported at the column where it begins. After a valid
// two-byte character the bad byte is at column 3, because that character counts as one column.
// Outside a string such a byte gets the ordinary syntax error for its place.
TEST(JsonParse, InvalidUtf8IsRefused) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},              // overlong '/'
      {"\"\xE0\x80\xAF\"", "invalid unicode code point at line 1 column 2"},          // overlong
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},          // encoded surrogate
      {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 2"},              // truncated
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},      // above U+10FFFF
      {"\"\xF8\x88\x80\x80\x80\"", "invalid unicode code point at line 1 column 2"},  // five bytes
      {"\"\xC3\xA9\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"{\"\xC3\"", "invalid unicode code point at line 1 column 3"},
      {"\xFF", "expected value at line 1 column 1"},
      {"1\xFF", "trailing characters at line 1 column 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.message) << c.text;
  }
  // The largest code points of each length are accepted.
  EXPECT_EQ(parsed("\"\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"").as_string(), "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF");
}

TEST(JsonParse, EscapesAndSurrogatePairs) {
  EXPECT_EQ(parsed(R"("\"\\\/\b\f\n\r\t")").as_string(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(parsed(R"("\u0041\u00e9\u20AC")").as_string(), "A\xC3\xA9\xE2\x82\xAC");
  // The two halves join into one code point: 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600, written as
  // four UTF-8 bytes. The pair on the next line gives U+10FFFF, the highest there is.
  EXPECT_EQ(parsed(R"("\ud83d\ude00")").as_string(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(parsed(R"("\uDBFF\uDFFF")").as_string(), "\xF4\x8F\xBF\xBF");
  // The expected string needs its explicit length, because building it from the bare literal would
  // stop at the NUL.
  EXPECT_EQ(parsed(R"("a\u0000b")").as_string(), std::string("a\0b", 3));
  EXPECT_EQ(parsed("\"\xC3\xA9\"").as_string(), "\xC3\xA9");
}

// The parser keeps a repeated key as a separate member, in written order, and leaves the choice to
// lookup. Start and end positions are both inclusive, and the end of a container is its closing
// bracket.
TEST(JsonParse, KeepsRepeatsAndPositions) {
  const Value v = parsed("{\n  \"a\": [1, true],\n  \"a\": \"x\",\n  \"\xC3\xA9\": null\n}");
  const auto& members = v.as_object();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "a");
  EXPECT_EQ(members[1].key, "a");
  // With two members named "a", lookup returns the later one, the string and not the array.
  EXPECT_EQ(*v.find("a"), Value("x"));
  EXPECT_EQ(v.find("b"), nullptr);
  EXPECT_EQ(v.start.line, 1u);
  EXPECT_EQ(v.start.column, 1u);
  EXPECT_EQ(v.end.line, 5u);
  EXPECT_EQ(v.end.column, 1u);
  EXPECT_EQ(members[0].key_start.line, 2u);
  EXPECT_EQ(members[0].key_start.column, 3u);
  EXPECT_EQ(members[0].key_end.column, 5u);
  const Value& arr = members[0].value;
  // On the second line the key takes columns 3 to 5, the colon 6 and a space 7, so the list opens
  // at 8; true covers 12 to 15 and the closing bracket is at 16.
  EXPECT_EQ(arr.start.column, 8u);
  EXPECT_EQ(arr.end.column, 16u);
  EXPECT_EQ(arr.as_array()[1].start.column, 12u);
  EXPECT_EQ(arr.as_array()[1].end.column, 15u);
  EXPECT_EQ(members[1].value.start.column, 8u);
  EXPECT_EQ(members[1].value.end.column, 10u);
  EXPECT_EQ(members[2].key_end.line, 4u);
  // The key is one character of two bytes between its quotes, so it ends at column 5 and not 6.
  EXPECT_EQ(members[2].key_end.column, 5u);
  EXPECT_EQ(members[2].value.end.column, 11u);
}

TEST(JsonNormalized, LastRepeatWinsKeysSortedPositionsCleared) {
  const Value v = parsed(R"({"b":1,"a":2,"c":{"z":1,"y":[{"k":1,"k":2}]},"a":3})");
  // Repeats are resolved at each depth: the outer "a" keeps 3 and the inner "k" keeps 2. The list
  // under "y" keeps its order, as sorting applies to object keys.
  const Value n = json::normalized(v);
  EXPECT_EQ(json::write(n), R"({"a":3,"b":1,"c":{"y":[{"k":2}],"z":1}})");
  EXPECT_FALSE(n.start.known());
  EXPECT_FALSE(n.as_object()[0].key_end.known());
  // After sorting, index 2 is "c" and its first member is "y", so this looks at an element three
  // containers down to see that clearing positions reaches nested values.
  EXPECT_FALSE(n.as_object()[2].value.as_object()[0].value.as_array()[0].start.known());
  // Keys order by bytes, which is code-point order.
  EXPECT_EQ(json::write(json::normalized(parsed("{\"\xC3\xA9\":1,\"z\":2,\"Z\":3}"))), "{\"Z\":3,\"z\":2,\"\xC3\xA9\":1}");
}

TEST(JsonWrite, CompactWithShortestFloats) {
  json::Value v;
  v.insert("i", -5);
  v.insert("u", std::uint64_t{18446744073709551615u});
  v.insert("f", 1.0);
  v.insert("g", 0.1);
  v.insert("h", 1e-5);
  v.insert("j", 1e16);
  v.insert("z", -0.0);
  v.insert("n", std::nan(""));
  v.insert("inf", -std::numeric_limits<double>::infinity());
  v.insert("s", "a\"b\\c\x01\x1f\n\xC3\xA9/");
  v.insert("a", json::Array{Value(true), Value(false), Value(), Value(json::Object{}), Value(json::Array{})});
  EXPECT_EQ(json::write(v),
            "{\"i\":-5,\"u\":18446744073709551615,\"f\":1.0,\"g\":0.1,\"h\":1e-5,\"j\":1e16,\"z\":-0.0,"
            "\"n\":null,\"inf\":null,\"s\":\"a\\\"b\\\\c\\u0001\\u001f\\u000a\xC3\xA9/\","
            "\"a\":[true,false,null,{},[]]}");
  // Bytes that are not UTF-8 are written as U+FFFD so the text reads back.
  EXPECT_EQ(json::write(Value("a\xFF" "b\xC3")), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
  EXPECT_EQ(json::quote("say \"hi\"\t"), "\"say \\\"hi\\\"\\u0009\"");
}

TEST(JsonWrite, RoundTripsTexts) {
  const char* texts[] = {
      R"({"a":[1,-2,3.5,"x",null,true,false,{}],"b":{"c":[[]]},"a":0})",
      R"("\u0000\u001f\"\\\u00e9\ud83d\ude00")",
      R"([1e300,-1e-300,5e-324,1.7976931348623157e308,0.30000000000000004,-0.0,18446744073709551616])",
      R"([-9223372036854775808,18446744073709551615,0])",
  };
  for (const char* t : texts) {
    const Value v = parsed(t);
    const Value back = parsed(json::write(v));
    // Equality ignores positions, which differ between the two trees wherever the spacing or the
    // length of a number changed.
    EXPECT_EQ(back, v) << t;
    // The second text is compared as well because it tells -0.0 from 0.0, which a plain
    // floating-point comparison treats as equal.
    EXPECT_EQ(json::write(back), json::write(v)) << t;
  }
}

TEST(JsonWrite, FloatsReadBackBitForBit) {
  std::mt19937_64 rng(20240611);
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    // Using random bits as a double spreads the samples over the whole exponent range, tiny and
    // huge magnitudes alike, which a uniform range of values would hardly reach.
    const double d = std::bit_cast<double>(rng());
    // NaN and the infinities are written as null and cannot come back. They take up one bit
    // pattern in 2048, about 10 of the 20000 draws.
    if (!std::isfinite(d)) continue;
    const std::string text = json::write(Value(d));
    const Value back = parsed(text);
    ASSERT_EQ(back.kind(), Kind::Float) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back.as_float()), std::bit_cast<std::uint64_t>(d)) << text;
    ++checked;
  }
  // Guards against a loop that skips nearly everything and so passes without having checked much.
  EXPECT_GT(checked, 19000);
}

// Plain notation is used for zero and for magnitudes from 0.0001 up to but not including 1e16;
// outside that an exponent appears. The table sits on both edges: 0.0001 against 9.99e-5, and
// 9999999999999998.0 against 1e16. Non-finite numbers are spelled out here, whereas the JSON
// writer turns them into null.
TEST(JsonDebugNumber, ExponentOutsideTheFixedRange) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1e-5, "1e-5"},
      {2.5e-7, "2.5e-7"},
      {-2.5e-7, "-2.5e-7"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {0.0001, "0.0001"},
      {9.99e-5, "9.99e-5"},
      {1.0, "1.0"},
      {0.03, "0.03"},
      {-3.0, "-3.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::debug_number(c.value), c.text) << c.text;
  }
}

// A non-negative integer is stored as UInt whatever C++ type it came from, so a value built from a
// signed 5 equals the parsed one. Kinds are compared too, which makes 5 and 5.0 differ, and
// objects are equal only with the same members in the same order, repeats included.
TEST(JsonValue, IntegersAreCanonicalAndEqualityIgnoresPositions) {
  EXPECT_EQ(Value(5).kind(), Kind::UInt);
  EXPECT_EQ(Value(std::int64_t{0}).kind(), Kind::UInt);
  EXPECT_EQ(Value(-5).kind(), Kind::Int);
  EXPECT_EQ(Value(5u).kind(), Kind::UInt);
  EXPECT_EQ(Value(5), parsed("5"));
  EXPECT_EQ(Value(-5), parsed(" -5 "));
  EXPECT_NE(Value(5), Value(5.0));
  EXPECT_NE(Value(std::nan("")), Value(std::nan("")));
  EXPECT_EQ(parsed("[1, {\"a\": 2}]"), parsed("[1,{\"a\":2}]"));
  EXPECT_NE(parsed(R"({"a":1,"b":2})"), parsed(R"({"b":2,"a":1})"));
  EXPECT_NE(parsed(R"({"a":1})"), parsed(R"({"a":1,"a":1})"));
  EXPECT_NE(Value("1"), Value(1));
}

TEST(JsonValue, InsertAndFind) {
  Value v;
  // Inserting into a default value makes it an object. A second insert under the same key appends
  // a member and replaces nothing, so the size becomes 2 and lookup returns the later value.
  v.insert("a", 1);
  v.insert("a", 2);
  EXPECT_EQ(v.as_object().size(), 2u);
  EXPECT_EQ(*v.find("a"), Value(2));
  EXPECT_EQ(Value(3).find("a"), nullptr);
  Value number(1.5);
  // Lookup on a number merely finds nothing, but inserting into one, or asking a string for its
  // number, is misuse and throws.
  EXPECT_THROW(number.insert("a", 1), jorvane::utils::Abandoned);
  EXPECT_THROW((void)Value("x").as_number(), jorvane::utils::Abandoned);
}

TEST(JsonParse, HostileBytesNeverCrash) {
  // Random bytes and mutations of a valid text: the reader must fail cleanly
  // with a position or succeed, and what it accepts must write and read back.
  std::mt19937_64 rng(7);
  const std::string seed = R"({"a":[1,-2.5e3,"x\u00e9\ud83d\ude00",null,true],"b":{"c":[[{}]]}})";
  // Mostly characters that mean something to the JSON grammar, so that edits often reach deep into
  // the parser, plus three bytes that break UTF-8 when they stand alone.
  const std::string alphabet = "{}[]\",:.-+eE0123456789tfnul\\ \n\x80\xC3\xFF";
  for (int i = 0; i < 20000; ++i) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the length. That is a valid place to insert, but not to erase or
      // overwrite, hence the bounds tests in those two branches.
      const std::size_t at = rng() % (text.size() + 1);
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = c; break;
      }
    }
    const auto r = json::parse(text);
    if (r) {
      // Whatever was accepted must be written as text that parses again to an equal tree.
      ASSERT_EQ(*json::parse(json::write(*r)), *r) << text;
    } else {
      ASSERT_TRUE(r.error().position.known()) << text;
      ASSERT_NE(r.error().message.find(" at line "), std::string::npos);
    }
  }
  // Unstructured bytes, from 0 to 63 of them. The outcome is ignored; the parser only has to
  // return.
  for (int i = 0; i < 2000; ++i) {
    std::string text(rng() % 64, '\0');
    for (auto& c : text) c = static_cast<char>(rng());
    (void)json::parse(text);
  }
}

// Containers are read on one shared stack of open items: siblings and
// nestings must come out whole and in order, each list holding exactly its
// items so that no tree carries unused room.
TEST(JsonParse, NestedContainersComeOutWholeAndExact) {
  const Value v = parsed(R"([1, [2, [3, 4], {"a": [5], "b": {}}], {"c": [6, [7]], "d": 8}, [], 9])");
  Value inner_object;
  inner_object.insert("a", json::Array{5});
  inner_object.insert("b", json::Object{});
  Value last_object;
  last_object.insert("c", json::Array{6, json::Array{7}});
  last_object.insert("d", 8);
  const Value expected = json::Array{1, json::Array{2, json::Array{3, 4}, inner_object}, last_object, json::Array{}, 9};
  EXPECT_EQ(v, expected);
  EXPECT_EQ(json::write(v), R"([1,[2,[3,4],{"a":[5],"b":{}}],{"c":[6,[7]],"d":8},[],9])");

  // Builds 1025 pairs of the form [i,{"k":i}]. That is one more than 1024, so a list that grew by
  // doubling would be left with room for 2048 and fail the capacity check below.
  std::string wide = "[";
  for (int i = 0; i < 1025; ++i) wide += (i ? ",[" : "[") + std::to_string(i) + ",{\"k\":" + std::to_string(i) + "}]";
  wide += "]";
  const Value w = parsed(wide);
  const json::Array& items = w.as_array();
  ASSERT_EQ(items.size(), 1025u);
  EXPECT_EQ(items.capacity(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const json::Array& pair = items[i].as_array();
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair.capacity(), 2u);
    EXPECT_EQ(pair[0].as_uint(), i);
    EXPECT_EQ(pair[1].find("k")->as_uint(), i);
    EXPECT_EQ(pair[1].as_object().capacity(), 1u);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
