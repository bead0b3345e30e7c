/*
 * Pins the text and JSON forms of volatility types, smile types and strikes, and the ordering of
 * the keys that strikes become on a grid. Strikes are followed through debug text, JSON and
 * smile_key, which reduces them to an F64Key. The key tests matter to sorted containers, which
 * need an order that holds for NaN and signed zeros too.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/unit_enum_testing.hpp"
#include "utils/json.hpp"
#include "utils/record.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::volatility;
using jorvane::testing::expect_unit_enum_records;

TEST(VolatilityIndexing, VolatilityTypes) {
  expect_unit_enum_records(all_volatility_types, {"Black", "Normal"});
  EXPECT_EQ(volatility_type_from_str("Normal"), VolatilityType::Normal);
  // Matching is exact: wrong case, a trailing space, empty text and an unlisted name are all
  // refused, and the message echoes the input unchanged.
  for (const char* text : {"normal", "Black ", "", "Bachelier"}) {
    const auto r = volatility_type_from_str(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().to_string(), fmt::format("Invalid value error: Unknown volatility type: {}", text));
  }
}

TEST(VolatilityIndexing, SmileTypes) {
  expect_unit_enum_records(all_smile_types, {"Strike", "Delta", "LogMoneyness"});
}

namespace json = jorvane::utils::json;
namespace record = jorvane::utils::record;

TEST(VolatilityIndexing, StrikeDebugText) {
  // Whole numbers keep a ".0", and very small or very large magnitudes switch to exponent form, as
  // 1e-5 and 1e16 show.
  const std::vector<std::pair<Strike, std::string>> table = {
      {Strike::atm(), "Atm"},
      {Strike::absolute(0.01), "Absolute(0.01)"},
      {Strike::relative(1.0), "Relative(1.0)"},
      {Strike::absolute(1e-5), "Absolute(1e-5)"},
      {Strike::absolute(1e16), "Absolute(1e16)"},
      {Strike::relative(-0.0025), "Relative(-0.0025)"},
      {Strike::absolute(std::nan("")), "Absolute(NaN)"},
      {Strike::absolute(-INFINITY), "Absolute(-inf)"},
  };
  for (const auto& [strike, text] : table) EXPECT_EQ(strike.debug_string(), text);
  EXPECT_EQ(debug_string(std::optional<Strike>{}), "None");
  EXPECT_EQ(debug_string(std::optional<Strike>(Strike::atm())), "Some(Atm)");
}

TEST(VolatilityIndexing, StrikeRecords) {
  for (const Strike& s : {Strike::atm(), Strike::absolute(0.01), Strike::relative(-0.5)}) {
    const auto back = record::from_json_text<Strike>(record::to_json_text(s));
    ASSERT_TRUE(back) << s.debug_string();
    EXPECT_EQ(*back, s);
  }
  EXPECT_EQ(record::to_json_text(Strike::atm()), "\"Atm\"");
  EXPECT_EQ(record::to_json_text(Strike::absolute(0.01)), "{\"Absolute\":0.01}");
  // JSON has no NaN, so it is written as null. This does not round-trip: a null payload is refused
  // on reading, as the table below shows.
  EXPECT_EQ(record::to_json_text(Strike::absolute(std::nan(""))), "{\"Absolute\":null}");
  // A variant without a payload may also be given as an object whose value is null.
  EXPECT_EQ(record::from_json_text<Strike>("{\"Atm\": null}"), Strike::atm());
  // An integer payload is accepted and widened, so 2 reads as 2.0.
  EXPECT_EQ(record::from_json_value<Strike>(json::Value(json::Object{{"Relative", {}, json::Value(2)}})),
            Strike::relative(2.0));
  const auto absent = record::from_json_text<std::optional<Strike>>("null");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"\"ATM\"", "unknown variant `ATM`, expected one of `Absolute`, `Atm`, `Relative`"},
      {"\"Absolute\"", "invalid type: unit variant, expected newtype variant"},
      {"{\"Absolute\": null}", "invalid type: null, expected f64"},
      {"{\"Relative\": \"0.1\"}", "invalid type: string \"0.1\", expected f64"},
      {"1.5", "invalid type: floating point `1.5`, expected string or map"},
  };
  for (const auto& [text, message] : refused) {
    const auto r = record::from_json_value<Strike>(*json::parse(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, message) << text;
  }
}

// A negative NaN sorts below minus infinity and a positive NaN above infinity. NaN equals itself,
// and -0.0 is distinct from 0.0, unlike with plain doubles.
TEST(VolatilityIndexing, SmileKeysAreTotallyOrdered) {
  EXPECT_LT(F64Key(-0.0), F64Key(0.0));
  EXPECT_NE(F64Key(-0.0), F64Key(0.0));
  EXPECT_EQ(F64Key(std::nan("")), F64Key(std::nan("")));
  EXPECT_LT(F64Key(INFINITY), F64Key(std::nan("")));
  EXPECT_LT(F64Key(-std::nan("")), F64Key(-INFINITY));

  std::set<F64Key> keys{F64Key(3), F64Key(0.25), F64Key(-0.5), F64Key(0.0), F64Key(-1)};
  std::vector<double> order;
  for (const F64Key k : keys) order.push_back(k.value());
  EXPECT_EQ(order, (std::vector<double>{-1, -0.5, 0.0, 0.25, 3}));
  EXPECT_LT(std::pair(F64Key(1), F64Key(5)), std::pair(F64Key(2), F64Key(0)));
  EXPECT_LT(std::pair(F64Key(2), F64Key(0)), std::pair(F64Key(2), F64Key(1)));

  // Negative zero is folded into positive zero before it becomes a key. Otherwise -0.0 and ATM
  // would be two separate nodes.
  EXPECT_EQ(smile_key(Strike::absolute(-0.0)), smile_key(Strike::atm()));
  // signbit is needed because -0.0 == 0.0 holds for doubles.
  EXPECT_FALSE(std::signbit(smile_key(Strike::relative(-0.0)).value()));
  // The key drops the kind of strike, so an absolute and a relative 0.01 cannot be told apart by
  // key alone.
  EXPECT_EQ(smile_key(Strike::absolute(0.01)), smile_key(Strike::relative(0.01)));
  EXPECT_EQ(smile_key(Strike::relative(0)), F64Key(0.0));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
