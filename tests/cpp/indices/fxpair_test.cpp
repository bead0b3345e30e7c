/*
 * Checks a currency pair through text parsing, checked construction from two currencies, printing,
 * comparison, hashing and its JSON record form. Text goes in through from_str and currencies
 * through make, and both refuse a pair of equal currencies, while braced construction and the
 * record reader let one through. Errors from the first two are compared in full, whereas those of
 * the record reader are searched for a telling fragment.
 */
#include "indices/fxpair.hpp"

#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "utils/record.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::currencies::Currency;
using jorvane::indices::FxPair;
namespace record = jorvane::utils::record;

TEST(FxPair, ParsesTheSixLetterForm) {
  // Surrounding blanks, tabs and line feeds are dropped before the length is judged, so the last
  // input, ten characters long, still counts as six.
  for (const char* text : {"EURUSD", "  EURUSD", "EURUSD\n", " \tEURUSD \n"}) {
    SCOPED_TRACE(text);
    const FxPair pair = FxPair::from_str(text).value();
    EXPECT_EQ(pair.base, Currency::EUR);
    EXPECT_EQ(pair.quote, Currency::USD);
    EXPECT_EQ(pair.to_string(), "EURUSD");
    EXPECT_EQ(fmt::format("{}", pair), "EURUSD");
  }
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(FxPair::from_str("GBPJPY").value(), (FxPair{Currency::GBP, Currency::JPY}));
}

TEST(FxPair, ParseFailures) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The expected messages fix the order of the checks: trimmed length first, then the base half,
  // then the quote half, then equality. "XXXYYY" therefore names XXX, not YYY. Length is counted
  // in bytes: the euro sign takes three, so "EU", the sign and "S" make six and pass the length
  // check, yet the message shows the sign whole.
  const Case cases[] = {
      {"eurusd", "Invalid currency: eur"},
      {"EURxyz", "Invalid currency: xyz"},
      {"XXXYYY", "Invalid currency: XXX"},
      {"EU USD", "Invalid currency: EU"},
      {"EUR US", "Invalid currency: US"},
      {"EUREUR", "FxPair: base and quote must differ, got EUR/EUR"},
      {"EURUSDX", "FxPair: expected 6-character ISO pair, got \"EURUSDX\""},
      {"EUR/USD", "FxPair: expected 6-character ISO pair, got \"EUR/USD\""},
      {"EUR USD", "FxPair: expected 6-character ISO pair, got \"EUR USD\""},
      {" EURUS ", "FxPair: expected 6-character ISO pair, got \"EURUS\""},
      {"", "FxPair: expected 6-character ISO pair, got \"\""},
      // the cut between the halves falls inside the euro sign
      {"EU\xE2\x82\xAC" "S", "Invalid currency: EU\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = FxPair::from_str(c.text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), jorvane::utils::ErrorKind::InvalidValue);
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST(FxPair, MakeRefusesEqualCurrencies) {
  EXPECT_EQ(FxPair::make(Currency::EUR, Currency::USD).value(), (FxPair{Currency::EUR, Currency::USD}));
  const auto same = FxPair::make(Currency::USD, Currency::USD);
  ASSERT_FALSE(same.has_value());
  // to_string() puts the error kind in front of the text that message() gives alone.
  EXPECT_EQ(same.error().to_string(), "Invalid value error: FxPair: base and quote must differ, got USD/USD");
}

TEST(FxPair, EqualityIsOrderedAndHashAgrees) {
  const FxPair eurusd{Currency::EUR, Currency::USD};
  const FxPair usdeur{Currency::USD, Currency::EUR};
  EXPECT_NE(eurusd, usdeur);
  EXPECT_EQ(eurusd, (FxPair{Currency::EUR, Currency::USD}));
  // Equal pairs must hash alike for unordered containers to find them. Nothing is asked of the
  // hash of the reversed pair, since unequal values may collide.
  EXPECT_EQ(std::hash<FxPair>{}(eurusd), std::hash<FxPair>{}(FxPair{Currency::EUR, Currency::USD}));
  EXPECT_EQ(eurusd.debug_string(), "FxPair { base: EUR, quote: USD }");
}

TEST(FxPair, RecordForms) {
  const FxPair eurusd{Currency::EUR, Currency::USD};
  EXPECT_EQ(record::to_json_text(eurusd), R"({"base":"EUR","quote":"USD"})");
  EXPECT_EQ(record::from_json_text<FxPair>(record::to_json_text(eurusd)).value(), eurusd);
  EXPECT_EQ(record::from_json_value<FxPair>(record::write(eurusd)).value(), eurusd);

  // Fields may come in either order and an unknown one such as "note" is skipped. A two-element
  // array is read by position, base first.
  EXPECT_EQ(record::from_json_text<FxPair>(R"({"quote":"USD","base":"EUR","note":1})").value(), eurusd);
  EXPECT_EQ(record::from_json_text<FxPair>(R"(["GBP","JPY"])").value(), (FxPair{Currency::GBP, Currency::JPY}));
  // The reader does not refuse equal currencies.
  EXPECT_EQ(record::from_json_text<FxPair>(R"({"base":"USD","quote":"USD"})").value(),
            (FxPair{Currency::USD, Currency::USD}));

  struct Bad {
    const char* text;
    const char* fragment;
  };
  const Bad bad[] = {
      {R"({"base":"EUR"})", "missing field `quote`"},
      {R"({"quote":"EUR"})", "missing field `base`"},
      {R"({"base":"EUR","base":"GBP","quote":"USD"})", "duplicate field `base`"},
      {R"(["GBP"])", "struct FxPair with 2 elements"},
      {R"(["GBP","JPY","USD"])", ""},
      {R"("EURUSD")", "struct FxPair"},
      {R"({"base":"eur","quote":"USD"})", "unknown variant `eur`"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    const auto result = record::from_json_text<FxPair>(b.text);
    ASSERT_FALSE(result.has_value());
    // A fragment search leaves the rest of the message free to change, and the full message is
    // printed when the search fails.
    EXPECT_NE(result.error().message.find(b.fragment), std::string::npos) << result.error().message;
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
