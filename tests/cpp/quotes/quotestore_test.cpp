/*
 * Checks the quote store from its input to its copies. JSON text or a value tree becomes
 * QuoteStoreRecords, QuoteStore::try_from parses the identifiers and checks levels and dates, and
 * the resulting store answers by identifier and level. Failures are pinned at both stages:
 * malformed records by part of the message, refused quotes mostly by the whole of it. The last two
 * tests cover copies, which share their quotes until one store changes, first on one thread and
 * then on several.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quotes/quotestore.hpp"
#include "utils/json.hpp"
#include "utils/record.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane;
using namespace jorvane::quotes;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace json = utils::json;
namespace record = utils::record;

// The whole road from JSON text: the record, then the store.
utils::Result<QuoteStore> load_text(const std::string& text) {
  // The two stages fail with different error types, so a record error is rewrapped below as a
  // JVError and callers handle just one. The records are moved into the store because nothing
  // reads them afterwards.
  auto records = record::from_json_text<QuoteStoreRecords>(text);
  if (!records) return std::unexpected(utils::JVError::deserialization(records.error().message));
  return QuoteStore::try_from(std::move(*records));
}

// Returns "loaded" on success, a word that none of the expected messages contains, so text that
// loads by mistake fails the comparison.
std::string load_error(const std::string& text) {
  const auto store = load_text(text);
  return store ? "loaded" : store.error().message();
}

// Bid and ask default to empty, so rec("OIS_USD_SOFR_1Y", 1) is a quote with a mid alone. The
// levels go mid, bid, ask, the same order as in positional JSON records.
QuoteRecord rec(std::string identifier, std::optional<double> mid, std::optional<double> bid = {},
                std::optional<double> ask = {}) {
  return {std::move(identifier), mid, bid, ask};
}

TEST(QuoteStore, LoadsFromJsonTextAndAnswersByLevel) {
  // The text mixes the accepted forms: unknown keys such as source and comment are ignored, a null
  // level counts as absent, and a record may be an array in field order, where null holds the
  // place of the missing bid.
  const auto store = load_text(R"({"reference_date": "2026-12-15", "source": "desk", "quotes": [
      {"identifier": "OIS_USD_SOFR_1Y", "mid": 0.0431, "bid": 0.0429, "ask": 0.0433},
      {"identifier": "Swap_EUR_EURIBOR6m_10Y_Annual_Semiannual", "mid": 0.0265, "comment": "close"},
      {"identifier": "FxForward_EURUSD_3M_AnchorForwardPoints", "bid": 12.5, "mid": null},
      ["Swaption_USD_SOFR_1Y_5Y_ATM_Normal", 0.0098, null, 0.0101]]})");
  ASSERT_TRUE(store) << store.error().to_string();
  EXPECT_EQ(store->reference_date(), time::Date(2026, 12, 15));
  EXPECT_EQ(store->size(), 4u);

  struct Case {
    std::string identifier;
    Level level;
    std::optional<double> value;  // none: the level's not-found message
  };
  const std::vector<Case> table = {
      {"OIS_USD_SOFR_1Y", Level::Mid, 0.0431},
      {"OIS_USD_SOFR_1Y", Level::Bid, 0.0429},
      {"OIS_USD_SOFR_1Y", Level::Ask, 0.0433},
      {"Swap_EUR_EURIBOR6m_10Y_Annual_Semiannual", Level::Mid, 0.0265},
      {"Swap_EUR_EURIBOR6m_10Y_Annual_Semiannual", Level::Bid, std::nullopt},
      {"FxForward_EURUSD_3M_AnchorForwardPoints", Level::Mid, std::nullopt},
      {"FxForward_EURUSD_3M_AnchorForwardPoints", Level::Bid, 12.5},
      {"Swaption_USD_SOFR_1Y_5Y_ATM_Normal", Level::Bid, std::nullopt},
      {"Swaption_USD_SOFR_1Y_5Y_ATM_Normal", Level::Ask, 0.0101},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.identifier + " " + std::string(name(c.level)));
    // A pointer into the store, null when the identifier is not found, so it is asserted before
    // use.
    const Quote* q = store->quote(c.identifier);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->details.identifier, c.identifier);
    const auto v = q->levels.value(c.level);
    if (c.value) {
      // The result is compared without being dereferenced, so an unexpected error makes the
      // comparison fail instead of being read as a number.
      EXPECT_EQ(v, *c.value);
    } else {
      ASSERT_FALSE(v);
      // The message has the level in lower case, unlike the enumerator names, so the word is
      // chosen here and not taken from name().
      EXPECT_EQ(v.error().to_string(), fmt::format("Not found error: No {} quote available",
                                                   c.level == Level::Mid ? "mid" : c.level == Level::Bid ? "bid" : "ask"));
    }
  }
  // The parsed details travel with the quote.
  EXPECT_EQ(store->quote("Swaption_USD_SOFR_1Y_5Y_ATM_Normal")->details.volatility_type,
            volatility::VolatilityType::Normal);
  // Look-ups are exact, case included.
  EXPECT_EQ(store->quote("ois_USD_SOFR_1Y"), nullptr);
  // Differs from a stored identifier just in the case of its last letter.
  EXPECT_FALSE(store->select("OIS_USD_SOFR_1y"));
}

// The value tree gives the quotes before the date, so the order of keys must not matter. The
// positional text applies the array form to the outer record as well. An empty list of quotes is a
// valid store that still keeps its date, whereas a missing list is an error.
TEST(QuoteStore, LoadsFromValueTreesAndPositionalRecords) {
  json::Value quote;
  quote.insert("identifier", "FixedRateDeposit_USD_SOFR_3M");
  quote.insert("mid", 0.0435);
  json::Value tree;
  tree.insert("quotes", json::Array{quote});
  tree.insert("reference_date", "2026-12-15");
  const auto records = record::from_json_value<QuoteStoreRecords>(tree);
  ASSERT_TRUE(records) << records.error().message;
  const auto store = QuoteStore::try_from(*records);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->select("FixedRateDeposit_USD_SOFR_3M")->levels, (QuoteLevels{0.0435, {}, {}}));

  const auto positional = load_text(R"(["2026-12-15", [["OIS_EUR_ESTR_2Y", 0.021, 0.02, 0.022]]])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->quote("OIS_EUR_ESTR_2Y")->levels, (QuoteLevels{0.021, 0.02, 0.022}));

  const auto empty = load_text(R"({"reference_date": "2030-01-31", "quotes": []})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_EQ(empty->reference_date(), time::Date(2030, 1, 31));
}

TEST(QuoteStore, RecordFailures) {
  // A named record may leave out levels, but a positional one needs all its elements, so two out
  // of four are refused. In the bad date row, column 31 is the closing quote of the value: 19
  // characters come before it and the quoted date takes 12.
  const std::vector<std::pair<std::string, std::string>> table = {
      {R"({"quotes": []})", "missing field `reference_date`"},
      {R"({})", "missing field `reference_date`"},
      {R"({"reference_date": "2026-12-15"})", "missing field `quotes`"},
      {R"({"reference_date": "2026-12-15", "quotes": [{"mid": 1.0}]})", "missing field `identifier`"},
      {R"({"reference_date": "2026-12-15", "quotes": [{"identifier": "OIS_USD_SOFR_1Y", "mid": 1, "mid": 2}]})",
       "duplicate field `mid`"},
      // A value the parser refuses is named by its field, its text and the form expected.
      {R"({"reference_date": "2026-13-01", "quotes": []})",
       "field `reference_date`: Date parsing error: input is out of range: '2026-13-01', expected a date string in "
       "the format %Y-%m-%d at line 1 column 31"},
      {R"(["15/12/2026", []])", "field `reference_date`: Date parsing error: input contains invalid characters"},
      {R"({"reference_date": "2026-12-15", "quotes": [["OIS_USD_SOFR_1Y", 0.01]]})",
       "invalid length 2, expected struct QuoteRecord with 4 elements"},
      {R"(["2026-12-15"])", "invalid length 1, expected struct QuoteStoreRecords with 2 elements"},
      {R"({"reference_date": "2026-12-15", "quotes": [7]})", "expected struct QuoteRecord"},
      {R"(7)", "expected struct QuoteStoreRecords"},
      {R"({"reference_date": "2026-12-15", "quotes": [{"identifier": "OIS_USD_SOFR_1Y", "mid": "1%"}]})",
       "invalid type: string \"1%\", expected f64"},
  };
  // Matches part of the message, since the reader may add more, such as the line and column.
  for (const auto& [text, message] : table) EXPECT_THAT(load_error(text), HasSubstr(message)) << text;
}

TEST(QuoteStore, TheFirstBadQuoteFailsTheWholeStore) {
  // The first row has two bad quotes and expects the error of the earlier one. The third shows
  // that a quote is parsed and has its levels checked before the next one is looked at: the NaN
  // bid is reported, not the short identifier behind it.
  const std::vector<std::pair<std::vector<QuoteRecord>, std::string>> table = {
      {{rec("OIS_USD_SOFR_1Y", 0.04), rec("OIS_USD", 0.04), rec("Swap", 1)},
       "Invalid value error: Identifier has fewer than 3 parts: OIS_USD"},
      {{rec("OIS_USD_SOFR_1Y", 0.04), rec("Future_USD_SOFR_H25", 95.5)},
       "Invalid value error: Invalid futures contract code 'H25' in Future_USD_SOFR_H25: expected a month letter and "
       "a year digit"},
      {{rec("OIS_USD_SOFR_2Y", 0.04, std::nan("")), rec("OIS_USD", 1)},
       "Invalid value error: Quote OIS_USD_SOFR_2Y has a non-finite bid level: NaN"},
      {{rec("Swap_USD_SOFR_5Y", 0.04, 0.039, -INFINITY)},
       "Invalid value error: Quote Swap_USD_SOFR_5Y has a non-finite ask level: -inf"},
      {{rec("OIS_USD_SOFR_1Y", INFINITY)}, "Invalid value error: Quote OIS_USD_SOFR_1Y has a non-finite mid level: inf"},
  };
  for (const auto& [quotes, message] : table) {
    const auto store = QuoteStore::try_from({time::Date(2026, 12, 15), quotes});
    ASSERT_FALSE(store) << message;
    EXPECT_EQ(store.error().to_string(), message);
  }
}

// Periods counted from the reference date must stay where the calendars can adjust dates.
TEST(QuoteStore, RefusesQuotesThatReachPastTheCalendars) {
  struct Case {
    time::Date reference;
    std::string identifier;
    bool loads;
  };
  // The periods of a swaption add up: from 2150, 30Y and 30Y reach 2210, past 2199, though 30Y
  // alone would not, while 20Y and 20Y stop at 2190. One year back from 1901 falls below the
  // range, and a reference date of 1850 is outside it from the start. In the last row, 19
  // separators put the 100000 in optional field 19.
  const std::vector<Case> table = {
      {time::Date(2026, 12, 15), "Swap_USD_SOFR_50Y", true},
      {time::Date(2026, 12, 15), "Swap_USD_SOFR_200Y", false},
      {time::Date(2150, 1, 2), "Swaption_USD_SOFR_30Y_30Y_ATM_Normal", false},
      {time::Date(2150, 1, 2), "Swaption_USD_SOFR_20Y_20Y_ATM_Normal", true},
      {time::Date(2195, 1, 2), "Future_USD_SOFR_H5", false},
      {time::Date(2150, 1, 2), "Future_USD_SOFR_H5", true},
      {time::Date(1901, 3, 1), "Swap_USD_SOFR_-1Y", false},
      {time::Date(1850, 3, 1), "FixedRateDeposit_USD_SOFR_3M", false},
      {time::Date(2026, 12, 15), "OIS_USD_SOFR_1Y" + std::string(19, '_') + "100000", false},  // lookback
  };
  for (const Case& c : table) {
    const auto store = QuoteStore::try_from({c.reference, {rec(c.identifier, 0.01)}});
    EXPECT_EQ(store.has_value(), c.loads) << c.identifier;
    if (!store) {
      // Just the start is compared, so the wording after the common part is left open.
      EXPECT_THAT(store.error().to_string(),
                  StartsWith("Invalid value error: Quote " + c.identifier + " reaches past the calendars' date range"));
    }
  }
}

// Two records with the same identifier leave one quote, and the later one wins, both on loading
// and through add_quote.
TEST(QuoteStore, AddingReplacesAndSelectCopies) {
  auto store = QuoteStore::try_from({time::Date(2026, 12, 15), {rec("OIS_USD_SOFR_1Y", 1), rec("OIS_USD_SOFR_1Y", 2)}});
  ASSERT_TRUE(store);
  EXPECT_EQ(store->size(), 1u);
  EXPECT_EQ(store->quote("OIS_USD_SOFR_1Y")->levels.mid, 2.0);

  // Reads through the QuoteSelector interface, whose select() must give the same quotes as the
  // store's own.
  const QuoteSelector& selector = *store;
  std::optional<Quote> copy = selector.select("OIS_USD_SOFR_1Y");
  ASSERT_TRUE(copy);
  copy->levels.mid = 3.0;
  // Changing the selected copy does not write to the store; the new mid gets there by adding the
  // quote again.
  store->add_quote(*copy);
  EXPECT_EQ(store->select("OIS_USD_SOFR_1Y")->levels.mid, 3.0);
  EXPECT_EQ(selector.reference_date(), time::Date(2026, 12, 15));

  QuoteStore built(time::Date(2026, 12, 15));
  built.add_quote(Quote{*QuoteDetails::parse("Cds_Acme_USD_5Y", '_'), {0.01, {}, {}}});
  EXPECT_EQ(built.size(), 1u);
  EXPECT_EQ(built.quote("Cds_Acme_USD_5Y")->details.instrument, QuoteInstrument::Cds);
}

// Copies share their quotes until one changes: a change, on the copy or on the
// original, reaches that store alone, and a store changed while it was shared
// keeps what it held.
TEST(QuoteStore, CopiesAreIndependentStores) {
  // Dereferences the parse result unchecked, so it must be given identifiers that parse.
  const auto quote = [](const char* identifier, double mid) {
    return Quote{*QuoteDetails::parse(identifier, '_'), {mid, {}, {}}};
  };
  QuoteStore original(time::Date(2026, 12, 15));
  original.add_quote(quote("OIS_USD_SOFR_1Y", 0.04));
  // Kept across the changes to the copy below, to show that the original's quote neither moves nor
  // changes.
  const Quote* held = original.quote("OIS_USD_SOFR_1Y");

  QuoteStore copy = original;
  copy.add_quote(quote("OIS_USD_SOFR_1Y", 0.05));
  copy.add_quote(quote("OIS_USD_SOFR_2Y", 0.045));
  EXPECT_EQ(original.size(), 1u);
  EXPECT_EQ(original.quote("OIS_USD_SOFR_1Y"), held);
  EXPECT_EQ(held->levels.mid, 0.04);
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy.quote("OIS_USD_SOFR_1Y")->levels.mid, 0.05);

  QuoteStore second = original;
  // The moved-to store still shares its quotes with the original, so the next change has to leave
  // it at one quote.
  QuoteStore moved = std::move(second);
  original.add_quote(quote("OIS_USD_SOFR_5Y", 0.041));
  EXPECT_EQ(original.size(), 2u);
  EXPECT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved.quote("OIS_USD_SOFR_5Y"), nullptr);
  EXPECT_EQ(copy.quote("OIS_USD_SOFR_5Y"), nullptr);

  copy = original;
  EXPECT_EQ(copy.size(), 2u);
  // The copy had two quotes before the assignment too, so the size alone would not show that 2Y
  // was replaced by 5Y.
  EXPECT_EQ(copy.quote("OIS_USD_SOFR_2Y"), nullptr);
}

// Threads that copy one store and change their copies, while others read the
// original and drop copies of it, each see their own quotes alone.
TEST(QuoteStore, CopiesChangedOnSeveralThreads) {
  QuoteStore original(time::Date(2026, 12, 15));
  original.add_quote(Quote{*QuoteDetails::parse("OIS_USD_SOFR_1Y", '_'), {0.04, {}, {}}});
  constexpr int threads = 4;
  // Sized before the threads start and not resized, with one element per thread, so the threads
  // can write their results without a lock.
  std::vector<double> seen(threads, 0.0);
  std::vector<std::size_t> sizes(threads, 0);
  {
    // The inner block ends the life of the pool, and a jthread joins when destroyed, so the
    // results are complete before they are read below.
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) {
      // The index is captured by value because the loop changes it while threads run.
      pool.emplace_back([&, t] {
        for (int round = 0; round < 200; ++round) {
          QuoteStore copy = original;
          // Even threads change their copies and odd ones just read and drop theirs. Adding t
          // gives each writer its own mid, 0.05 for thread 0 and 2.05 for thread 2, so a value
          // leaking between stores would show.
          if (t % 2 == 0) {
            copy.add_quote(Quote{*QuoteDetails::parse("OIS_USD_SOFR_1Y", '_'), {0.05 + t, {}, {}}});
            copy.add_quote(Quote{*QuoteDetails::parse("OIS_USD_SOFR_2Y", '_'), {0.045, {}, {}}});
          }
          // Overwritten in each round, so the checks below see the last one.
          seen[t] = *copy.quote("OIS_USD_SOFR_1Y")->levels.mid;
          sizes[t] = copy.size();
        }
      });
    }
  }
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(seen[t], t % 2 == 0 ? 0.05 + t : 0.04) << t;
    EXPECT_EQ(sizes[t], t % 2 == 0 ? 2u : 1u) << t;
  }
  EXPECT_EQ(original.size(), 1u);
  EXPECT_EQ(original.quote("OIS_USD_SOFR_1Y")->levels.mid, 0.04);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
