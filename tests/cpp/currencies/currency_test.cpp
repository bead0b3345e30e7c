/*
 * Compares the currency enum with a hand-written table and checks its text forms. The table drives
 * the attribute and round-trip tests, and its row order must match the enum's member order. Two
 * ways of reading text are kept apart: currency_try_from trims white space before it looks up the
 * code, while the record reader takes the exact code only. The remaining tests cover members that
 * share attributes and sorting by code.
 */
#include "currencies/currency.hpp"

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "utils/record.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::currencies::Currency;
using jorvane::currencies::currency_try_from;
namespace record = jorvane::utils::record;

// Holds the expected values of one member. A new currency needs a row at the same position as its
// enum member.
struct Row {
  Currency currency;
  const char* code;
  const char* name;
  const char* symbol;
  // The number of decimals in an amount, such as 0 for JPY and 4 for CLF.
  unsigned precision;
  // Held as a number, so leading zeros are lost: the ISO code 036 of AUD is written 36. Typing 036
  // would be an octal literal, which is 30.
  unsigned numeric_code;
};

// The ISO 4217 attributes, in member order.
const Row rows[] = {
    {Currency::USD, "USD", "US Dollar", "$", 2, 840},
    {Currency::EUR, "EUR", "Euro", "\xE2\x82\xAC", 2, 978},
    {Currency::JPY, "JPY", "Japanese Yen", "\xC2\xA5", 0, 392},
    {Currency::ZAR, "ZAR", "South African Rand", "R", 2, 710},
    {Currency::CLP, "CLP", "Chilean Peso", "$", 0, 152},
    {Currency::CLF, "CLF", "Chilean Unidad de Fomento", "UF", 4, 990},
    {Currency::CHF, "CHF", "Swiss Franc", "Fr", 2, 756},
    {Currency::BRL, "BRL", "Brazilian Real", "R$", 2, 986},
    {Currency::COP, "COP", "Colombian Peso", "$", 2, 170},
    {Currency::MXN, "MXN", "Mexican Peso", "Mex$", 2, 484},
    {Currency::AUD, "AUD", "Australian Dollar", "A$", 2, 36},
    {Currency::CAD, "CAD", "Canadian Dollar", "Can$", 2, 124},
    {Currency::CNY, "CNY", "Chinese Yuan", "\xC2\xA5", 2, 156},
    {Currency::GBP, "GBP", "British Pound", "\xC2\xA3", 2, 826},
    {Currency::NZD, "NZD", "New Zealand Dollar", "NZ$", 2, 554},
    {Currency::NOK, "NOK", "Norwegian Krone", "kr", 2, 578},
    {Currency::SEK, "SEK", "Swedish Krona", "kr", 2, 752},
    {Currency::PEN, "PEN", "Peruvian Sol", "S/.", 2, 604},
    {Currency::CNH, "CNH", "Chinese Yuan (offshore)", "\xC2\xA5", 2, 156},
    {Currency::INR, "INR", "Indian Rupee", "\xE2\x82\xB9", 2, 356},
    {Currency::TWD, "TWD", "New Taiwan Dollar", "NT$", 2, 901},
    {Currency::HKD, "HKD", "Hong Kong Dollar", "HK$", 2, 344},
    {Currency::KRW, "KRW", "South Korean Won", "\xE2\x82\xA9", 0, 410},
    {Currency::DKK, "DKK", "Danish Krone", "kr", 2, 208},
    {Currency::IDR, "IDR", "Indonesian Rupiah", "Rp", 2, 360},
};

TEST(Currency, AttributesOfEveryMember) {
  // Asserted first, because the loop uses one index for both arrays and would read past the
  // shorter one.
  ASSERT_EQ(std::size(rows), jorvane::currencies::all_currencies.size());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.code);
    // The member's integer value must equal its row index, which ties the enum order to the table.
    EXPECT_EQ(static_cast<std::size_t>(r.currency), i);
    EXPECT_EQ(jorvane::currencies::all_currencies[i], r.currency);
    EXPECT_EQ(as_str(r.currency), r.code);
    EXPECT_EQ(as_str(r.currency).size(), 3u);
    EXPECT_EQ(name(r.currency), r.name);
    EXPECT_EQ(symbol(r.currency), r.symbol);
    EXPECT_EQ(precision(r.currency), r.precision);
    EXPECT_EQ(numeric_code(r.currency), r.numeric_code);
    EXPECT_EQ(fmt::format("{}", r.currency), r.code);
  }
}

TEST(Currency, TextAndRecordFormsRoundTrip) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(currency_try_from(r.code).value(), r.currency);
    EXPECT_EQ(record::to_json_text(r.currency), fmt::format("\"{}\"", r.code));
    EXPECT_EQ(record::from_json_text<Currency>(record::to_json_text(r.currency)).value(), r.currency);
    // Goes through the record value directly, without the JSON text of the line above.
    EXPECT_EQ(record::from_json_value<Currency>(record::write(r.currency)).value(), r.currency);
  }
}

TEST(Currency, ParsingTrimsUnicodeWhiteSpace) {
  // Covers ASCII blanks, including vertical tab and form feed, and multi-byte ones. The last text
  // has a line separator in front and a next-line character behind.
  const char* texts[] = {" USD", "USD\n", "\tUSD\t", "\r\n USD \x0B\x0C",
                         "\xC2\xA0USD\xE3\x80\x80",  // no-break space before, ideographic space after
                         "\xE2\x80\xA8USD\xC2\x85"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(currency_try_from(text).value(), Currency::USD);
  }
}

TEST(Currency, ParsingFailsWithTheTrimmedText) {
  // Both members are std::string, not char pointers, so the case with an embedded zero byte keeps
  // its full length of three.
  struct Case {
    std::string text;
    std::string shown;
  };
  // Trimming is the only change made to the text: " usd " loses its blanks but is not put into
  // upper case, and a blank inside, as in "U SD", stays.
  const Case cases[] = {
      {" usd ", "usd"}, {"Usd", "Usd"}, {"USDX", "USDX"}, {"US", "US"}, {"", ""}, {"   ", ""},
      {"U SD", "U SD"}, {"XXX", "XXX"},
      // a zero-width space is not white space, an overlong blank is not a blank
      {"\xE2\x80\x8BUSD", "\xE2\x80\x8BUSD"}, {"\xC0\xA0USD", "\xC0\xA0USD"},
      {std::string("US\0", 3), std::string("US\0", 3)},
      // malformed bytes at either end stop the trim and stay in the text
      {"USD\xE3\x80", "USD\xE3\x80"}, {"USD\x80\x80\x80\x80 ", "USD\x80\x80\x80\x80"}, {" \xA0USD", "\xA0USD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = currency_try_from(c.text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), jorvane::utils::ErrorKind::InvalidValue);
    // The message shows the text after trimming, so input made up of blanks leaves nothing after
    // the colon.
    EXPECT_EQ(result.error().message(), "Invalid currency: " + c.shown);
    EXPECT_EQ(result.error().to_string(), "Invalid value error: Invalid currency: " + c.shown);
  }
}

// CNH and CNY have the same symbol and numeric code, so neither attribute can identify a member;
// the code text can.
TEST(Currency, SharedSymbolsAndNumericCodesStayDistinctMembers) {
  EXPECT_NE(Currency::CNH, Currency::CNY);
  EXPECT_EQ(numeric_code(Currency::CNH), numeric_code(Currency::CNY));
  EXPECT_EQ(symbol(Currency::CNH), symbol(Currency::CNY));
  EXPECT_EQ(symbol(Currency::EUR), "\u20AC");
  // The size counts UTF-8 bytes, not characters: the euro sign takes three.
  EXPECT_EQ(symbol(Currency::EUR).size(), 3u);
  EXPECT_EQ(std::hash<Currency>{}(Currency::CNH), std::hash<Currency>{}(Currency::CNH));
}

TEST(Currency, SortsByCodeText) {
  std::vector<Currency> few{Currency::USD, Currency::EUR, Currency::CHF, Currency::AUD};
  // Sorts in place by the letters of the code. USD is the first enum member and still ends up last
  // here.
  jorvane::currencies::sort_by_code(few);
  EXPECT_EQ(few, (std::vector{Currency::AUD, Currency::CHF, Currency::EUR, Currency::USD}));

  // Sorts a copy, so the shared table keeps its member order.
  std::vector<Currency> all(jorvane::currencies::all_currencies.begin(), jorvane::currencies::all_currencies.end());
  jorvane::currencies::sort_by_code(all);
  std::string joined;
  // Puts a blank after each code, the last one included, which is why the expected text ends in a
  // blank.
  for (Currency c : all) joined += fmt::format("{} ", c);
  EXPECT_EQ(joined,
            "AUD BRL CAD CHF CLF CLP CNH CNY COP DKK EUR GBP HKD IDR INR JPY KRW MXN NOK NZD PEN SEK TWD USD ZAR ");
}

TEST(Currency, RecordReadIsExact) {
  EXPECT_EQ(record::from_json_text<Currency>("\"EUR\"").value(), Currency::EUR);
  // Unlike currency_try_from, the record reader does not trim, so " EUR" and "EUR " fail. JSON of
  // another type fails too, even an array that holds a valid code.
  for (const char* text : {"\"eur\"", "\" EUR\"", "\"EUR \"", "\"\"", "3", "null", "[\"EUR\"]"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(record::from_json_text<Currency>(text).has_value());
  }
  // The converter's unknown-member error lists the codes in table order.
  const auto bad = record::from_json_text<Currency>("\"eur\"");
  ASSERT_FALSE(bad.has_value());
  // Looks for the start of the list here and its end below, which fixes the order without spelling
  // out all the codes.
  EXPECT_NE(bad.error().message.find("unknown variant `eur`, expected one of `USD`, `EUR`, `JPY`"),
            std::string::npos)
      << bad.error().message;
  EXPECT_NE(bad.error().message.find("`DKK`, `IDR`"), std::string::npos) << bad.error().message;
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
