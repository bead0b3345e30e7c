/*
 * Checks how a credit curve's configuration converts between JSON text and its record type. A full
 * record is read and written back, shorter forms are read to see which defaults fill in, and
 * broken forms are matched against the converter's error text. The later tests are driven by
 * tables, and a scoped trace names the row that fails.
 */
#include "rates/bootstrapping/creditcurveconfiguration.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/record.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::currencies::Currency;
using jorvane::indices::MarketIndex;
using jorvane::math::Interpolator;
using jorvane::rates::bootstrapping::CreditCurveConfiguration;
using jorvane::time::DayCounter;
using jorvane::time::Frequency;
using jorvane::utils::record::from_json_text;
using jorvane::utils::record::to_json_text;

// The round trip compares output with this text exactly, so it must stay compact and in the
// writer's key order. Its day counter, premium frequency, extrapolation flag and quotes differ
// from the defaults, so a key that was ignored would show up.
constexpr const char* kFull =
    R"({"market_index":{"Credit":"Acme"},"currency":"EUR","discount_index":"ESTR","recovery":0.25,)"
    R"("day_counter":"Actual365","premium_frequency":"Semiannual","interpolator":"LogLinear",)"
    R"("enable_extrapolation":false,"quotes":["Cds_Acme_EUR_1Y","Cds_Acme_EUR_5Y"]})";

TEST(CreditCurveConfiguration, ReadsEveryKeyAndWritesThemBackInOrder) {
  const auto c = from_json_text<CreditCurveConfiguration>(kFull);
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->market_index, MarketIndex::credit("Acme"));
  EXPECT_EQ(c->currency, Currency::EUR);
  EXPECT_EQ(c->discount_index, MarketIndex(MarketIndex::Kind::ESTR));
  EXPECT_EQ(c->recovery, 0.25);
  EXPECT_EQ(c->day_counter, DayCounter::Actual365);
  EXPECT_EQ(c->premium_frequency, Frequency::Semiannual);
  EXPECT_EQ(c->interpolator, Interpolator::LogLinear);
  EXPECT_FALSE(c->enable_extrapolation);
  EXPECT_EQ(c->quotes, (std::vector<std::string>{"Cds_Acme_EUR_1Y", "Cds_Acme_EUR_5Y"}));
  EXPECT_EQ(to_json_text(*c), kFull);
}

struct FormCase {
  const char* name;
  const char* text;
};

// Every form that leaves the optional values out reads the defaults.
TEST(CreditCurveConfiguration, LeftOutOptionalValuesTakeTheirDefaults) {
  // Three spellings of one record, so a single expected output serves them all. The second
  // shuffles the keys and adds `seniority`, which the reader skips; the third stops after the four
  // values that have no default.
  const FormCase cases[] = {
      {"object", R"({"market_index":{"Credit":"Acme"},"currency":"USD","discount_index":"SOFR","recovery":0.4})"},
      {"object with unknown keys",
       R"({"recovery":0.4,"seniority":"senior","market_index":{"Credit":"Acme"},"currency":"USD",)"
       R"("discount_index":"SOFR"})"},
      {"list of the required values", R"([{"Credit":"Acme"},"USD","SOFR",0.4])"},
  };
  for (const auto& fc : cases) {
    SCOPED_TRACE(fc.name);
    const auto c = from_json_text<CreditCurveConfiguration>(fc.text);
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(to_json_text(*c),
              R"({"market_index":{"Credit":"Acme"},"currency":"USD","discount_index":"SOFR","recovery":0.4,)"
              R"("day_counter":"Actual360","premium_frequency":"Quarterly","interpolator":"LogLinear",)"
              R"("enable_extrapolation":true,"quotes":[]})");
  }
  // A list is read by position, so these nine values must follow the key order shown in the output
  // above.
  const auto listed = from_json_text<CreditCurveConfiguration>(
      R"([{"Credit":"Acme"},"USD","SOFR",0.4,"Thirty360","Monthly","LogLinear",false,["Cds_Acme_USD_2Y"]])");
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->day_counter, DayCounter::Thirty360);
  EXPECT_EQ(listed->premium_frequency, Frequency::Monthly);
  EXPECT_FALSE(listed->enable_extrapolation);
  EXPECT_EQ(listed->quotes, std::vector<std::string>{"Cds_Acme_USD_2Y"});
}

struct BadCase {
  const char* name;
  const char* text;
  const char* message_start;
};

TEST(CreditCurveConfiguration, IncompleteOrOverlongRecordsFailWithTheConverterMessages) {
  // When several keys are absent, the error names the first in key order: with `market_index` and
  // `currency` both missing, it reports `market_index`. Three list values fall one short of the
  // required four. In the ten-value list, column 81 is the extra `1` after the comma at column 80.
  const BadCase cases[] = {
      {"nothing", "{}", "missing field `market_index`"},
      {"first missing in key order", R"({"recovery":0.4,"discount_index":"SOFR"})", "missing field `market_index`"},
      {"no currency", R"({"market_index":{"Credit":"Acme"},"discount_index":"SOFR","recovery":0.4})",
       "missing field `currency`"},
      {"no discount index", R"({"market_index":{"Credit":"Acme"},"currency":"USD","recovery":0.4})",
       "missing field `discount_index`"},
      {"no recovery", R"({"market_index":{"Credit":"Acme"},"currency":"USD","discount_index":"SOFR"})",
       "missing field `recovery`"},
      {"three values", R"([{"Credit":"Acme"},"USD","SOFR"])",
       "invalid length 3, expected struct CreditCurveConfiguration with 9 elements"},
      {"ten values", R"([{"Credit":"Acme"},"USD","SOFR",0.4,"Actual360","Quarterly","LogLinear",true,[],1])",
       "trailing characters at line 1 column 81"},
      {"recovery as text", R"([{"Credit":"Acme"},"USD","SOFR","0.4"])", "invalid type: string \"0.4\""},
  };
  for (const auto& bc : cases) {
    SCOPED_TRACE(bc.name);
    const auto c = from_json_text<CreditCurveConfiguration>(bc.text);
    ASSERT_FALSE(c);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the rest of the message is free to vary.
    EXPECT_EQ(c.error().message.rfind(bc.message_start, 0), 0U) << c.error().message;
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
