/*
 * Pins how a Period is parsed, added, printed, compared and ordered. Parsing reads number and unit
 * pairs and sums them, so the limits of addition (units that cannot be mixed, lengths beyond 32
 * bits) come back as parse errors too. Days and weeks convert into each other, as do months and
 * years, but the two groups do not mix. The display text must parse back to the same period, while
 * the debug text appears inside the addition errors.
 */
#include "time/period.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace jorvane::time {
// Found by GoogleTest through argument-dependent lookup, so it has to live in the namespace of
// Period; failed comparisons then print length and units.
void PrintTo(const Period& p, std::ostream* os) { *os << p.debug_string(); }
}  // namespace jorvane::time

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::time::Period;
using jorvane::time::TimeUnit;
using jorvane::utils::ErrorKind;

using enum TimeUnit;

// The display text of a failed parse.
std::string parse_error(std::string_view text) {
  // A text that parses gives "parsed ..." instead of an error text, so the caller's comparison
  // fails with a readable value and error() is not called on a success.
  const auto p = Period::from_str(text);
  if (p) return "parsed " + p->to_string();
  EXPECT_EQ(p.error().kind(), ErrorKind::PeriodOperation);
  return p.error().to_string();
}

// Covers accepted text, including what is quietly tolerated: empty text is zero days, and digits
// with no unit after them are dropped, so "12" gives 0 days and "1Y6" gives 1 year.
TEST(Period, ParsesCompactText) {
  struct Case {
    const char* text;
    Period expected;
  };
  // Parts are summed into the smaller unit whatever their order: "1Y6M" is 12 + 6 = 18 months and
  // "1W1W1D" is 7 + 7 + 1 = 15 days. A leading minus applies after the sum, so "-1Y6M" is -18
  // months and not -12 + 6 = -6.
  const Case cases[] = {
      {"6M", {6, Months}},     {"10Y", {10, Years}},   {"0D", {0, Days}},     {"", {0, Days}},
      {"12", {0, Days}},       {"1Y6M", {18, Months}}, {"6M1Y", {18, Months}}, {"2W3D", {17, Days}},
      {"3D2W", {17, Days}},    {"1Y1Y", {2, Years}},   {"0Y6M", {6, Months}}, {"1Y6", {1, Years}},
      {"007W", {7, Weeks}},    {"0Y0D", {0, Days}},    {"1W1W1D", {15, Days}},
      {"2147483647D", {2147483647, Days}},
      // One leading minus negates the whole period.
      {"-3M", {-3, Months}},   {"-1Y6M", {-18, Months}}, {"-0D", {0, Days}}, {"-2W3D", {-17, Days}},
  };
  for (const auto& c : cases) {
    const auto got = Period::from_str(c.text);
    // Fatal because the next lines dereference the result.
    ASSERT_TRUE(got) << c.text << ": " << got.error().to_string();
    EXPECT_EQ(*got, c.expected) << c.text;
    // parse_impl has to agree with from_str on each accepted text.
    EXPECT_EQ(Period::parse_impl(c.text), *got);
  }
}

TEST(Period, RefusesBadText) {
  struct Case {
    std::string text;
    const char* message;
  };
  // The error tells where reading stopped. A character that is no digit where a number should
  // start gives an empty length, as in " 6M" or "6MM"; one that follows digits is reported as the
  // unit, as in "6 M". 2147483648 is one more than a 32-bit length can hold. "1Y0D" is refused
  // although it adds nothing, since years and days do not mix.
  const Case cases[] = {
      {"6m", "Period operation error: Invalid time unit (m)"},
      {" 6M", "Period operation error: Invalid period length ()"},
      {"6 M", "Period operation error: Invalid time unit ( )"},
      {"M", "Period operation error: Invalid period length ()"},
      {"6MM", "Period operation error: Invalid period length ()"},
      {"6X", "Period operation error: Invalid time unit (X)"},
      {"12345678901M", "Period operation error: Invalid period length (12345678901)"},
      {"2147483648D", "Period operation error: Invalid period length (2147483648)"},
      {"1M2W", "Period operation error: impossible addition between Period { length: 1, units: Months } and "
               "Period { length: 2, units: Weeks }"},
      {"1Y2D", "Period operation error: impossible addition between Period { length: 1, units: Years } and "
               "Period { length: 2, units: Days }"},
      {"1Y0D", "Period operation error: impossible addition between Period { length: 1, units: Years } and "
               "Period { length: 0, units: Days }"},
      // Only one sign, only a minus, only at the start.
      {"--3M", "Period operation error: Invalid period length ()"},
      {"+3M", "Period operation error: Invalid period length ()"},
      {"1Y-6M", "Period operation error: Invalid period length ()"},
      {" -3M", "Period operation error: Invalid period length ()"},
      // Unicode digits other than ASCII join the number and are refused there.
      {"\u0663M", "Period operation error: Invalid period length (\u0663)"},
      {"1\u00b2M", "Period operation error: Invalid period length (1\u00b2)"},
      {"6\u00e9", "Period operation error: Invalid time unit (\u00e9)"},
      // A malformed byte is a character of its own.
      {"6\xff", "Period operation error: Invalid time unit (\xff)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
  // Both strings need an explicit length, because construction from a plain literal would stop at
  // the embedded zero byte. The expected text is 43 characters up to and including the bracket,
  // then the zero byte and the closing bracket: 45.
  EXPECT_EQ(parse_error(std::string("6\0M", 3)), std::string("Period operation error: Invalid time unit (\0)", 45));
}

// Overflow can come from the sum or from converting to the smaller unit beforehand. The message
// shows the operands as they were given, not as converted.
TEST(Period, SumsThatDoNotFitFail) {
  EXPECT_EQ(parse_error("2147483647D1D"),
            "Period operation error: overflow in addition between Period { length: 2147483647, units: Days } and "
            "Period { length: 1, units: Days }");
  // Adding zero months still converts the years: 178956971 * 12 = 2147483652, which is 5 above the
  // 32-bit maximum.
  EXPECT_EQ(parse_error("178956971Y0M"),
            "Period operation error: overflow in addition between Period { length: 178956971, units: Years } and "
            "Period { length: 0, units: Months }");
  // 306783379 * 7 = 2147483653 overflows in the weeks to days conversion. Only the first 47
  // characters are compared, enough to tell this error from the others.
  EXPECT_EQ(parse_error("306783379W0D").substr(0, 47), "Period operation error: overflow in addition be");
  EXPECT_TRUE(Period::from_str("178956970Y7M"));  // 2147483647 months
  // The exact edge: 178956970 * 12 = 2147483640, plus 7 reaches the maximum of 2147483647, and
  // plus 8 is refused on the next line.
  EXPECT_EQ(Period::from_str("178956970Y7M")->length, 2147483647);
  EXPECT_FALSE(Period::from_str("178956970Y8M"));
  const auto low = Period{-2147483647, Days}.add(Period{-1, Days});
  ASSERT_TRUE(low);
  // The lowest length is written as a subtraction because 2147483648 does not fit an int, so
  // negating that literal would give a wider type. The sum may reach this value but not go below
  // it.
  EXPECT_EQ(low->length, -2147483647 - 1);
  EXPECT_FALSE((Period{-2147483647 - 1, Days}.add(Period{-1, Days})));
}

TEST(Period, Addition) {
  struct Case {
    Period left, right, sum;
  };
  // Mixed units give the smaller one: -1 year plus 6 months is -12 + 6 = -6 months. A zero length
  // on the left yields the right side unchanged, even across groups, as with 0 years plus 2 weeks.
  // Weeks that cancel out stay weeks.
  const Case cases[] = {
      {{1, Years}, {6, Months}, {18, Months}}, {{6, Months}, {1, Years}, {18, Months}},
      {{2, Weeks}, {3, Days}, {17, Days}},     {{3, Days}, {2, Weeks}, {17, Days}},
      {{0, Days}, {5, Years}, {5, Years}},     {{0, Years}, {2, Weeks}, {2, Weeks}},
      {{-1, Years}, {6, Months}, {-6, Months}}, {{4, Weeks}, {-4, Weeks}, {0, Weeks}},
  };
  for (const auto& c : cases) {
    const auto got = c.left.add(c.right);
    ASSERT_TRUE(got) << c.left.to_string() << " + " << c.right.to_string();
    EXPECT_EQ(*got, c.sum);
  }
  // The zero exception holds for the left side only: zero days added to a month is still a
  // forbidden mix of units.
  EXPECT_FALSE(Period({1, Months}).add({0, Days}));
  EXPECT_FALSE(Period({1, Days}).add({1, Years}));
}

TEST(Period, TextForms) {
  EXPECT_EQ(Period({6, Months}).to_string(), "6M");
  EXPECT_EQ(Period({-3, Months}).to_string(), "-3M");
  EXPECT_EQ(Period({0, Days}).to_string(), "0D");
  EXPECT_EQ(Period({2, Weeks}).to_string(), "2W");
  EXPECT_EQ(Period({10, Years}).to_string(), "10Y");
  EXPECT_EQ(Period({6, Months}).debug_string(), "Period { length: 6, units: Months }");
  EXPECT_EQ(Period({-1, Days}).debug_string(), "Period { length: -1, units: Days }");
  // The width applies to the whole display text, so "1Y" is padded on the left to four characters.
  EXPECT_EQ(fmt::format("{}|{:>4}", Period{18, Months}, Period{1, Years}), "18M|  1Y");
  // The display text reads back as the same period, negative ones included.
  for (auto units : jorvane::time::all_time_units) {
    // Zero is tried with each unit because equality compares units too: "0Y" must come back as
    // zero years, not zero days. The list stops at -2147483647, as the digits 2147483648 are
    // beyond the largest length the parser takes.
    for (int length : {0, 1, -1, 7, -12, 2147483647, -2147483647}) {
      const Period p{length, units};
      EXPECT_EQ(Period::from_str(p.to_string()), p) << p.to_string();
    }
  }
}

// Equality and order compare the stored fields, not the span of time. Length comes first and units
// break ties from days up to years, so 1 year sorts before 2 days, and 12 months differs from 1
// year. Code that needs periods sorted by duration cannot rely on this order.
TEST(Period, EqualityAndOrder) {
  EXPECT_NE(Period({12, Months}), Period({1, Years}));
  EXPECT_NE(Period({7, Days}), Period({1, Weeks}));
  EXPECT_LT(Period({1, Years}), Period({2, Days}));
  EXPECT_LT(Period({2, Days}), Period({3, Months}));
  EXPECT_LT(Period({6, Days}), Period({6, Weeks}));
  EXPECT_LT(Period({6, Weeks}), Period({6, Months}));
  EXPECT_LT(Period({6, Months}), Period({6, Years}));
  EXPECT_LT(Period({-3, Years}), Period({0, Days}));
  // As a map key the shortest length leads: the tenors iterate as 1 year, 2 days, 3 months.
  const std::map<Period, int> tenors{{{3, Months}, 0}, {{1, Years}, 1}, {{2, Days}, 2}};
  EXPECT_EQ(tenors.begin()->first, Period({1, Years}));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
