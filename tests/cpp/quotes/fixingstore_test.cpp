/*
 * Checks a store of past index values through two routes: fixings added one by one, and a store
 * read from JSON text. Lookups go by index first and date second, and a failure comes back as an
 * error value whose wording is compared, so rewording a message in the store breaks these tests.
 * Both routes must agree on replacing repeated dates and on date order.
 */
#include "quotes/fixingstore.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/record.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::indices::MarketIndex;
using jorvane::quotes::FixingStore;
using jorvane::time::Date;
using Kind = MarketIndex::Kind;

TEST(FixingStore, AnswersExactDatesOnly) {
  FixingStore store;
  const Date d(2024, 3, 4);
  EXPECT_EQ(store.fixing(Kind::SOFR, d).error().to_string(), "Not found error: Index SOFR not found in fixings data.");
  EXPECT_EQ(store.fixings(MarketIndex::equity("ABC")).error().message(), "Index EQ:ABC not found in fixings data.");
  store.add_fixing(Kind::SOFR, d, 0.053);
  // The second value for the same date replaces the first, so the lookup below gives 0.0531 and
  // the series later counts two dates, not three.
  store.add_fixing(Kind::SOFR, d, 0.0531);
  store.add_fixing(Kind::SOFR, Date(2024, 3, 1), 0.052);
  EXPECT_EQ(*store.fixing(Kind::SOFR, d), 0.0531);
  // These are 5 March and 3 March. The latter lies between the stored 1 March and 4 March, so a
  // store that carried the last value forward or interpolated would fail here.
  for (const Date& missing : {d + 1, d + -1}) {
    EXPECT_EQ(store.fixing(Kind::SOFR, missing).error().to_string(),
              "Not found error: Fixings of index SOFR for date " + missing.to_string() + " not found in fixings data.");
  }
  // The missing index is reported before any date.
  EXPECT_EQ(store.fixing(Kind::ESTR, d).error().message(), "Index ESTR not found in fixings data.");
  // Equity indices with other names are other keys.
  store.add_fixing(MarketIndex::equity("ABC"), d, 101.0);
  EXPECT_FALSE(store.fixing(MarketIndex::equity("XYZ"), d));
  // 1 March was added last yet comes first, because the series is ordered by date and not by
  // insertion.
  const auto& series = store.fixings(Kind::SOFR)->get();
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series.begin()->first, Date(2024, 3, 1));
}

TEST(FixingStore, ReadsItsRecord) {
  using jorvane::utils::record::from_json_text;
  // An unknown key such as comment is skipped, and the dates may arrive in any order.
  const auto store = from_json_text<FixingStore>(R"({
      "comment": "ignored",
      "values": {"SOFR": {"2024-03-04": 0.0531, "2024-03-01": 0.052},
                 "EURIBOR3m": {"2024-03-01": 0.039},
                 "SONIA": {}}})");
  ASSERT_TRUE(store) << store.error().message;
  // SONIA counts although its series is empty. A lookup there therefore fails on the date, not on
  // the index.
  EXPECT_EQ(store->values().size(), 3u);
  EXPECT_EQ(*store->fixing(Kind::EURIBOR3m, Date(2024, 3, 1)), 0.039);
  EXPECT_EQ(store->fixings(Kind::SOFR)->get().begin()->first, Date(2024, 3, 1));
  EXPECT_TRUE(store->fixings(Kind::SONIA)->get().empty());
  EXPECT_EQ(store->fixing(Kind::SONIA, Date(2024, 3, 1)).error().message(),
            "Fixings of index SONIA for date 2024-03-01 not found in fixings data.");

  // In list form the sole element stands for values. A date repeated inside a series keeps the
  // later number, 0.06, whereas a repeated values field is refused below.
  const auto positional = from_json_text<FixingStore>(R"([{"SOFR": {"2024-03-01": 0.05, "2024-03-01": 0.06}}])");
  ASSERT_TRUE(positional) << positional.error().message;
  EXPECT_EQ(*positional->fixing(Kind::SOFR, Date(2024, 3, 1)), 0.06);

  struct Bad {
    const char* text;
    const char* contains;
  };
  for (const Bad& b : std::vector<Bad>{{R"({})", "missing field `values`"},
                                       {R"([])", "invalid length 0"},
                                       {R"({"values": {}, "values": {}})", "duplicate field `values`"},
                                       {R"({"values": {"NOTANINDEX": {}}})", "unknown variant `NOTANINDEX`"},
                                       {R"({"values": {"Equity": {}}})", "unknown variant `Equity`"},
                                       // A bad date key is named with its index.
                                       {R"({"values": {"SOFR": {"2024-13-01": 0.05}}})",
                                        "Date parsing error: input is out of range: '2024-13-01' given as a fixing "
                                        "date of SOFR"},
                                       {R"({"values": {"SOFR": {}, "EURIBOR3m": {"1 March": 0.05}}})",
                                        "'1 March' given as a fixing date of EURIBOR3m"},
                                       {R"({"values": {"SOFR": {"2024-03-01": "x"}}})", "invalid type"}}) {
    const auto r = from_json_text<FixingStore>(b.text);
    ASSERT_FALSE(r) << b.text;
    // Only a fragment is matched, so text around it may vary.
    EXPECT_NE(r.error().message.find(b.contains), std::string::npos) << r.error().message;
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
