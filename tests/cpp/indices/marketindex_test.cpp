/*
 * Covers an index that is either a plain name, such as SOFR, or a variant carrying data: a
 * currency pair, two collateral currencies or a text. samples() builds one value per variant in
 * enumerator order, and several tests walk that list to compare display text, debug text, JSON,
 * parsing and hashing. Two readers are set against each other: from_str wraps text it does not
 * recognise in Other, while the record reader takes just the shapes it knows and reports an error
 * for the rest.
 */
#include "indices/marketindex.hpp"

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "utils/errors.hpp"
#include "utils/record.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::currencies::Currency;
using jorvane::indices::FxPair;
using jorvane::indices::MarketIndex;
using Kind = MarketIndex::Kind;
namespace record = jorvane::utils::record;

// The order must follow the Kind enumerators, because the tests cast a position in this array
// straight to a Kind. SOFR is 0, ICP is 21 and VIX, the last plain name, is 22.
const char* const unit_names[] = {
    "SOFR",  "SOFRCompounded", "TermSOFR1m", "TermSOFR3m", "TermSOFR6m", "TermSOFR12m", "ESTR",   "EURIBOR1m",
    "EURIBOR3m", "EURIBOR6m", "EURIBOR12m", "SONIA", "TONAR", "TIBOR3m", "TIBOR6m", "SARON", "CORRA", "AONIA",
    "NZONIA", "NOWA", "SWESTR", "ICP", "VIX"};

// One index of every variant, with its display and debug texts.
struct Sample {
  MarketIndex index;
  std::string display;
  std::string debug;
  // Exact JSON text: a quoted name for a variant without data, and an object whose one key is the
  // variant name for a variant with data.
  std::string record;
};

// The 23 plain names fill positions 0 to 22, then Equity, FxPair, Collateral, Credit and Other
// take 23 to 27. A new variant needs an entry at its enumerator's position, or the size and
// position checks in the next test fail.
std::vector<Sample> samples() {
  std::vector<Sample> out;
  for (std::size_t i = 0; i < std::size(unit_names); ++i) {
    out.push_back({MarketIndex(static_cast<Kind>(i)), unit_names[i], unit_names[i],
                   fmt::format("\"{}\"", unit_names[i])});
  }
  out.push_back({MarketIndex::equity("ABC"), "EQ:ABC", "Equity(\"ABC\")", R"({"Equity":"ABC"})"});
  out.push_back({MarketIndex::fx({Currency::EUR, Currency::USD}), "FX:EURUSD",
                 "FxPair(FxPair { base: EUR, quote: USD })", R"({"FxPair":{"base":"EUR","quote":"USD"}})"});
  out.push_back({MarketIndex::collateral(Currency::EUR, Currency::USD), "COLL:EUR/USD", "Collateral(EUR, USD)",
                 R"({"Collateral":["EUR","USD"]})"});
  out.push_back({MarketIndex::credit("ACME Corp"), "CREDIT:ACME Corp", "Credit(\"ACME Corp\")",
                 R"({"Credit":"ACME Corp"})"});
  out.push_back({MarketIndex::other("my \"curve\"\\\n"), "my \"curve\"\\\n", R"(Other("my \"curve\"\\\n"))",
                 R"({"Other":"my \"curve\"\\\u000a"})"});
  return out;
}

TEST(MarketIndex, DisplayDebugAndRecordOfEveryVariant) {
  const auto all = samples();
  // Stops the test when a variant has no sample, since the loop would otherwise pass without
  // having covered it.
  ASSERT_EQ(all.size(), MarketIndex::kind_count);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Sample& s = all[i];
    SCOPED_TRACE(s.display);
    EXPECT_EQ(static_cast<std::size_t>(s.index.kind()), i);
    EXPECT_EQ(s.index.to_string(), s.display);
    EXPECT_EQ(fmt::format("{}", s.index), s.display);
    EXPECT_EQ(s.index.debug_string(), s.debug);
    // Positions 0 to 21 are the rate indices. VIX at 22 has a plain name but is not one, and
    // neither are the variants with data that follow.
    EXPECT_EQ(s.index.is_rate_index(), i < 22);
    EXPECT_EQ(record::to_json_text(s.index), s.record);
    EXPECT_EQ(record::from_json_text<MarketIndex>(s.record).value(), s.index);
    // The second round trip goes through the in-memory value made by write, without JSON text in
    // between.
    EXPECT_EQ(record::from_json_value<MarketIndex>(record::write(s.index)).value(), s.index);
  }
}

TEST(MarketIndex, NamesParseExactly) {
  for (std::size_t i = 0; i < std::size(unit_names); ++i) {
    SCOPED_TRACE(unit_names[i]);
    const MarketIndex parsed = MarketIndex::from_str(unit_names[i]);
    EXPECT_EQ(parsed.kind(), static_cast<Kind>(i));
    EXPECT_EQ(parsed.to_string(), unit_names[i]);
  }
  // The spelling with the euro sign is an alias on input only: it gives the same index, which then
  // prints as ESTR.
  EXPECT_EQ(MarketIndex::from_str("\u20ACSTR"), MarketIndex(Kind::ESTR));
  EXPECT_EQ(MarketIndex::from_str("\u20ACSTR").to_string(), "ESTR");
  // No case folding, no trimming, no tenor-less or capital-M forms, no data-variant names.
  for (const char* text : {"sofr", " SOFR", "SOFR ", "EURIBOR12M", "TermSOFR12M", "EURIBOR", "Equity", "FxPair",
                           "Collateral", "Credit", "Other", "", "\u20ACstr", "EQ:ABC", "COLL:USD/EUR",
                           "CREDIT:ACME"}) {
    SCOPED_TRACE(text);
    const MarketIndex parsed = MarketIndex::from_str(text);
    // Unrecognised text is kept exactly as given, blanks included, so " SOFR" becomes an Other
    // that still starts with its blank. The display forms EQ:, COLL: and CREDIT: are in the list
    // because from_str does not read them.
    EXPECT_EQ(parsed, MarketIndex::other(text));
    EXPECT_EQ(parsed.to_string(), text);
  }
}

TEST(MarketIndex, FreeTextForms) {
  struct Case {
    const char* text;
    MarketIndex expected;
  };
  // Each form has a prefix, and a failure behind it turns the whole original text into an Other,
  // not just the remainder. Blanks inside the form are trimmed. The credit text ends at the final
  // parenthesis, so "Credit(a(b)/c)" yields "a(b)/c", and without a closing one the form is not
  // recognised. Collateral accepts USD/USD, while the FX form refuses EUREUR just as the pair
  // parser does.
  const Case cases[] = {
      {"FX:EURUSD", MarketIndex::fx({Currency::EUR, Currency::USD})},
      {"FX: EURUSD \n", MarketIndex::fx({Currency::EUR, Currency::USD})},
      {"FX:EUREUR", MarketIndex::other("FX:EUREUR")},
      {"FX:eurusd", MarketIndex::other("FX:eurusd")},
      {"FX:EURUS", MarketIndex::other("FX:EURUS")},
      {"FX:", MarketIndex::other("FX:")},
      {"fx:EURUSD", MarketIndex::other("fx:EURUSD")},
      {"Credit()", MarketIndex::credit("")},
      {"Credit(  ACME Corp \t)", MarketIndex::credit("ACME Corp")},
      {"Credit(a(b)/c)", MarketIndex::credit("a(b)/c")},
      {"Credit(ACME", MarketIndex::other("Credit(ACME")},
      {"Credit(", MarketIndex::other("Credit(")},
      {"Collateral(USD/EUR)", MarketIndex::collateral(Currency::USD, Currency::EUR)},
      {"Collateral( USD / EUR )", MarketIndex::collateral(Currency::USD, Currency::EUR)},
      {"Collateral(USD/USD)", MarketIndex::collateral(Currency::USD, Currency::USD)},
      {"Collateral(USD)", MarketIndex::other("Collateral(USD)")},
      {"Collateral(usd/eur)", MarketIndex::other("Collateral(usd/eur)")},
      {"Collateral(USD/EUR/GBP)", MarketIndex::other("Collateral(USD/EUR/GBP)")},
      {"Collateral()", MarketIndex::other("Collateral()")},
      {"Collateral(/)", MarketIndex::other("Collateral(/)")},
      {"Collateral(USD/EUR", MarketIndex::other("Collateral(USD/EUR")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MarketIndex::from_str(c.text), c.expected) << MarketIndex::from_str(c.text).debug_string();
  }
  EXPECT_EQ(MarketIndex::from_str("FX:EURUSD").to_string(), "FX:EURUSD");
  EXPECT_EQ(MarketIndex::from_str("").to_string(), "");
}

TEST(MarketIndex, DisplayParsesBackOnlyForNamesAndPairs) {
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.display);
    const MarketIndex back = MarketIndex::from_str(s.index.to_string());
    // Relies on the enumerator order: up to FxPair come the plain names, Equity and FxPair itself,
    // so taking out Equity leaves the kinds whose display text is also an input form. Equity,
    // Collateral and Credit print in forms that from_str does not read, and so come back as an
    // Other holding that text.
    const bool inverse = s.index.kind() <= Kind::FxPair && s.index.kind() != Kind::Equity;
    if (inverse || s.index.kind() == Kind::Other) {
      EXPECT_EQ(back, s.index);
    } else {
      EXPECT_EQ(back, MarketIndex::other(s.display));
    }
  }
  // An Other holding a rate-index name displays as that name, which parses to the rate index.
  EXPECT_EQ(MarketIndex::from_str(MarketIndex::other("SOFR").to_string()), MarketIndex(Kind::SOFR));
}

TEST(MarketIndex, EqualityAndHashing) {
  const MarketIndex usd_eur = MarketIndex::collateral(Currency::USD, Currency::EUR);
  const MarketIndex eur_usd = MarketIndex::collateral(Currency::EUR, Currency::USD);
  EXPECT_NE(usd_eur, eur_usd);
  // The variant takes part in the comparison, so the same text under two variants makes two
  // different indices.
  EXPECT_NE(MarketIndex::other("X"), MarketIndex::credit("X"));
  EXPECT_NE(MarketIndex::other("X"), MarketIndex::equity("X"));
  EXPECT_NE(MarketIndex::other("X"), MarketIndex::other("x"));
  EXPECT_NE(MarketIndex::fx({Currency::EUR, Currency::USD}), MarketIndex::collateral(Currency::EUR, Currency::USD));
  EXPECT_NE(MarketIndex(Kind::SOFR), MarketIndex(Kind::SOFRCompounded));
  EXPECT_EQ(MarketIndex::other("X"), MarketIndex::other("X"));
  EXPECT_EQ(MarketIndex::other("X").hash(), MarketIndex::other("X").hash());

  std::unordered_set<MarketIndex> keys;
  for (const Sample& s : samples()) keys.insert(s.index);
  for (const Sample& s : samples()) keys.insert(MarketIndex(s.index));
  keys.insert(usd_eur);
  keys.insert(MarketIndex::other("SOFR"));
  keys.insert(MarketIndex::credit("my \"curve\"\\\n"));
  // The first pass adds one key per variant and the second, made of equal copies, adds none. The
  // three later keys are new: the collateral sample holds EUR/USD and not USD/EUR, Other("SOFR")
  // differs from the SOFR kind, and the curve text was stored under Other, not Credit. With 28
  // variants that makes 31.
  EXPECT_EQ(keys.size(), MarketIndex::kind_count + 3);
  EXPECT_TRUE(keys.contains(MarketIndex::from_str("Collateral(EUR/USD)")));
  EXPECT_FALSE(keys.contains(MarketIndex::other("Y")));
}

TEST(MarketIndex, AccessorsOfTheDataVariants) {
  EXPECT_EQ(MarketIndex::fx({Currency::EUR, Currency::USD}).fx_pair(), (FxPair{Currency::EUR, Currency::USD}));
  // Asking for data that another variant holds gives an empty optional, not an error, so callers
  // must test it before use.
  EXPECT_FALSE(MarketIndex(Kind::SOFR).fx_pair().has_value());
  EXPECT_EQ(MarketIndex::collateral(Currency::EUR, Currency::USD).collateral_currencies(),
            std::pair(Currency::EUR, Currency::USD));
  EXPECT_FALSE(MarketIndex::fx({Currency::EUR, Currency::USD}).collateral_currencies().has_value());
  EXPECT_EQ(MarketIndex::equity("ABC").text(), "ABC");
  EXPECT_EQ(MarketIndex(Kind::VIX).text(), "");
}

TEST(MarketIndex, ADataKindWithoutItsDataIsAProgrammingError) {
  // The constructor taking a Kind suits just the plain names. It cannot return an error result, so
  // a kind that needs data is refused by throwing.
  EXPECT_THROW(MarketIndex{Kind::Equity}, jorvane::utils::Abandoned);
  EXPECT_THROW(MarketIndex{Kind::Other}, jorvane::utils::Abandoned);
}

TEST(MarketIndex, DebugTextEscapesControlCharacters) {
  // The explicit length of 6 is needed because the text contains a zero character, at which a
  // plain literal would end. Control characters without a short escape are written as hexadecimal
  // code points, while the printable euro sign below stays as it is.
  EXPECT_EQ(MarketIndex::other(std::string("a\0b\x1b\t\r", 6)).debug_string(), R"(Other("a\0b\u{1b}\t\r"))");
  EXPECT_EQ(MarketIndex::equity("\u20AC").debug_string(), "Equity(\"\u20AC\")");
}

TEST(MarketIndex, RecordReaderAcceptsItsShapesOnly) {
  // A unit variant may also come as a one-key object holding null.
  EXPECT_EQ(record::from_json_text<MarketIndex>(R"({"SOFR":null})").value(), MarketIndex(Kind::SOFR));
  // Equal currencies pass here for both Collateral and FxPair, although from_str would turn
  // "FX:USDUSD" into an Other.
  EXPECT_EQ(record::from_json_text<MarketIndex>(R"({"Collateral":["USD","USD"]})").value(),
            MarketIndex::collateral(Currency::USD, Currency::USD));
  EXPECT_EQ(record::from_json_text<MarketIndex>(R"({"FxPair":["USD","USD"]})").value(),
            MarketIndex::fx({Currency::USD, Currency::USD}));
  EXPECT_EQ(record::from_json_text<MarketIndex>(R"({"Other":""})").value(), MarketIndex::other(""));

  struct Bad {
    const char* text;
    const char* fragment;
  };
  // Nothing falls back to Other here: a wrong case, a leading blank, the euro-sign alias and the
  // display form are all errors. A bare "Equity" is refused too, because a variant with data must
  // come as an object holding that data.
  const Bad bad[] = {
      {R"("sofr")", "unknown variant `sofr`, expected one of `SOFR`, `SOFRCompounded`"},
      {R"("FX:EURUSD")", "unknown variant `FX:EURUSD`"},
      {R"("\u20acSTR")", "unknown variant"},
      {R"(" SOFR")", "unknown variant"},
      {R"("Equity")", "unit variant"},
      {R"("Collateral")", "unit variant"},
      {R"({"SOFR":1})", ""},
      {R"({"Equity":5})", "expected a string"},
      {R"({"Collateral":["USD"]})", "invalid length 1, expected tuple variant MarketIndex::Collateral"},
      {R"({"Collateral":["USD","EUR","GBP"]})", "tuple variant MarketIndex::Collateral"},
      {R"({"Collateral":"USD/EUR"})", ""},
      {R"({"Collateral":["usd","EUR"]})", "unknown variant `usd`"},
      {R"({"FxPair":{"base":"EUR"}})", "missing field `quote`"},
      {R"({"FxPair":"EURUSD"})", "struct FxPair"},
      {R"({"SOFR":null,"ESTR":null})", ""},
      {R"({})", ""},
      {"5", "string or map"},
      {"null", ""},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    const auto result = record::from_json_text<MarketIndex>(b.text);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find(b.fragment), std::string::npos) << result.error().message;
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
