/*
 * Exercises a curve configuration from its JSON record through resolution against a quote store to
 * the set of curves its instruments depend on. Reading fills only the record; `resolve` then looks
 * up the listed quotes, builds instruments and orders them by pillar date, and the pillar,
 * reference date and dependency queries draw on that state. The helpers build the dates, stores,
 * configurations and discount policies that the tables need. Failure cases pin down both the error
 * text and what a configuration still holds afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "quotes/quotestore.hpp"
#include "rates/bootstrapping/curveconfiguration.hpp"
#include "utils/json.hpp"
#include "utils/record.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane;
using indices::MarketIndex;
using quotes::Level;
using quotes::QuoteStore;
using rates::bootstrapping::BootstrapDiscountPolicy;
using rates::bootstrapping::CurveConfiguration;
using time::Date;
using ::testing::HasSubstr;
using Kind = MarketIndex::Kind;

namespace record = utils::record;

// The parse result is dereferenced without a check, so the text must be a valid year-month-day
// date.
Date d(const char* text) { return *Date::from_str(text, "%Y-%m-%d"); }

// A store of mid and bid levels; every identifier must parse.
QuoteStore store_of(Date reference, const std::vector<std::pair<std::string, double>>& quotes) {
  // The store's reference date is the one a configuration reports after resolving against it, and
  // pillar dates are counted from it.
  QuoteStore store(reference);
  for (const auto& [identifier, mid] : quotes) {
    auto details = quotes::QuoteDetails::parse(identifier, '_');
    // A misspelt identifier throws here with its own name in the message, so the test stops at the
    // setup instead of failing later with a confusing lookup error.
    if (!details) throw std::logic_error(identifier + ": " + details.error().to_string());
    // The bid is set one basis point under the mid, so a test can tell from the value which level
    // was read; a mid of 0.052 gives a bid of 0.0519. The third level stays empty.
    store.add_quote(quotes::Quote{std::move(*details), {mid, mid - 0.0001, std::nullopt}});
  }
  return store;
}

CurveConfiguration config_of(MarketIndex index, std::vector<std::string> quotes) {
  CurveConfiguration c(std::move(index));
  c.quotes = std::move(quotes);
  return c;
}

// Folds success and failure into one string, so a test can compare either outcome with a single
// assertion. The configuration is taken by non-const reference because `resolve` stores its
// results in it, and callers go on to inspect them.
std::string resolve_error(CurveConfiguration& c, const QuoteStore& store, Level level = Level::Mid) {
  const auto resolved = c.resolve(store, level, std::nullopt);
  return resolved ? "resolved" : resolved.error().to_string();
}

// The aggregate takes the index before the currency, the reverse of this helper's parameters, and
// its first member is left empty.
BootstrapDiscountPolicy policy_of(currencies::Currency collateral, MarketIndex csa) {
  BootstrapDiscountPolicy policy{{}, std::move(csa), collateral};
  return policy;
}

TEST(CurveConfiguration, ReadsItsRecordWithDefaults) {
  struct Case {
    std::string text;
    MarketIndex index;
    time::DayCounter day_counter;
    math::Interpolator interpolator;
    bool extrapolation;
    std::vector<std::string> quotes;
  };
  // Covers objects with keys in any order and lists that may stop early. `["SOFR"]` gives only the
  // index, so the other four fields take the same defaults as in the object form.
  const std::vector<Case> table = {
      {R"({"market_index": "SOFR"})", Kind::SOFR, time::DayCounter::Actual360, math::Interpolator::LogLinear, true, {}},
      {R"(["SOFR"])", Kind::SOFR, time::DayCounter::Actual360, math::Interpolator::LogLinear, true, {}},
      {R"({"market_index": "SOFR", "day_counter": "Actual365"})", Kind::SOFR, time::DayCounter::Actual365,
       math::Interpolator::LogLinear, true, {}},
      {R"({"quotes": ["OIS_EUR_ESTR_1Y", "OIS_EUR_ESTR_2Y"], "enable_extrapolation": false,
           "interpolator": "CubicSpline", "day_counter": "ActualActual", "market_index": "ESTR"})",
       Kind::ESTR, time::DayCounter::ActualActual, math::Interpolator::CubicSpline, false,
       {"OIS_EUR_ESTR_1Y", "OIS_EUR_ESTR_2Y"}},
      {R"(["EURIBOR6m", "Thirty360", "Linear", false, ["Swap_EUR_EURIBOR6m_5Y"]])", Kind::EURIBOR6m,
       time::DayCounter::Thirty360, math::Interpolator::Linear, false, {"Swap_EUR_EURIBOR6m_5Y"}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.text);
    const auto read = record::from_json_text<CurveConfiguration>(c.text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->market_index, c.index);
    EXPECT_EQ(read->day_counter, c.day_counter);
    EXPECT_EQ(read->interpolator, c.interpolator);
    EXPECT_EQ(read->enable_extrapolation, c.extrapolation);
    EXPECT_EQ(read->quotes, c.quotes);
    // Reading a record never resolves it, so both the instruments and the reference date must
    // still be unset, even when quotes are listed.
    EXPECT_FALSE(read->instruments());
    EXPECT_FALSE(read->reference_date());
  }
}

TEST(CurveConfiguration, RefusesMalformedRecords) {
  struct Case {
    std::string text;
    std::vector<std::string> fragments;
  };
  // Unlike the credit curve record, this one rejects unknown keys, and the error lists the
  // accepted names. An empty list fails because the index has no default. The row with six values
  // has no fragments, so the loop checks only that it is refused; its message is checked through
  // the parsed tree below.
  const std::vector<Case> table = {
      {R"({"market_index": "SOFR", "colour": "blue"})",
       {"unknown field `colour`", "market_index", "day_counter", "interpolator", "enable_extrapolation", "quotes"}},
      {R"({"day_counter": "Actual360"})", {"missing field `market_index`"}},
      {R"({"market_index": "SOFR", "market_index": "ESTR"})", {"duplicate field `market_index`"}},
      {R"([])", {"struct CurveConfiguration with 5 elements"}},
      {R"(["SOFR", "Actual360", "LogLinear", true, [], 1])", {}},
      {R"(42)", {"expected struct CurveConfiguration"}},
      {R"({"market_index": "SOFR", "interpolator": "Quadratic"})", {"Quadratic"}},
      {R"({"market_index": "SOFR", "enable_extrapolation": "yes"})", {"invalid type"}},
      {R"({"market_index": "SOFR", "quotes": "OIS_USD_SOFR_1Y"})", {"invalid type"}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.text);
    const auto read = record::from_json_text<CurveConfiguration>(c.text);
    ASSERT_FALSE(read);
    for (const std::string& fragment : c.fragments) EXPECT_THAT(read.error().message, HasSubstr(fragment));
  }
  // Parsing to a tree first succeeds, since six elements are valid JSON; it is the conversion to
  // the record that refuses the sixth.
  const auto tree = utils::json::parse(R"(["SOFR", "Actual360", "LogLinear", true, [], 1])");
  ASSERT_TRUE(tree);
  const auto six = record::from_json_value<CurveConfiguration>(*tree);
  ASSERT_FALSE(six);
  EXPECT_THAT(six.error().message, HasSubstr("fewer elements in array"));
}

TEST(CurveConfiguration, ResolvesInPillarOrderAndWritesOnlyTheRecord) {
  const QuoteStore store = store_of(d("2024-01-31"), {{"FixedRateDeposit_USD_SOFR_2Y", 0.041},
                                                      {"FixedRateDeposit_USD_SOFR_6M", 0.052},
                                                      {"FixedRateDeposit_USD_SOFR_1Y", 0.048},
                                                      {"FixedRateDeposit_USD_SOFR_12M", 0.0481}});
  // The list order is deliberately not the pillar order, and 12M and 1Y fall on the same date, so
  // both the sorting and the handling of ties are visible.
  CurveConfiguration c = config_of(Kind::SOFR, {"FixedRateDeposit_USD_SOFR_2Y", "FixedRateDeposit_USD_SOFR_6M",
                                                "FixedRateDeposit_USD_SOFR_12M", "FixedRateDeposit_USD_SOFR_1Y"});
  EXPECT_TRUE(c.pillar_dates().empty());
  EXPECT_TRUE(c.pillar_labels().empty());
  // Before resolution the pillar queries return empty lists, while the reference date returns an
  // error that names the curve.
  EXPECT_EQ(c.reference_date().error().to_string(), "Value not set error: Curve SOFR configuration not resolved");

  ASSERT_EQ(resolve_error(c, store, Level::Bid), "resolved");
  EXPECT_EQ(c.reference_date(), d("2024-01-31"));
  // 12M and 1Y share a pillar and keep their list order.
  EXPECT_EQ(c.pillar_labels(), (std::vector<std::string>{"FixedRateDeposit_USD_SOFR_6M", "FixedRateDeposit_USD_SOFR_12M",
                                                         "FixedRateDeposit_USD_SOFR_1Y", "FixedRateDeposit_USD_SOFR_2Y"}));
  // Counted from 2024-01-31, six months gives 2024-07-31, and both 12M and 1Y give 2025-01-31. The
  // last pillar, 2026-01-31, is a Saturday and is expected to stay there.
  EXPECT_EQ(c.pillar_dates(), (std::vector<Date>{d("2024-07-31"), d("2025-01-31"), d("2025-01-31"), d("2026-01-31")}));
  // The front instrument is the 6M deposit although it was second in the list, and it carries the
  // bid because that level was asked for.
  const auto& first = c.instruments()->front();
  EXPECT_EQ(first.level, Level::Bid);
  EXPECT_DOUBLE_EQ(first.value, 0.052 - 0.0001);
  EXPECT_EQ(first.quote.identifier(), "FixedRateDeposit_USD_SOFR_6M");

  // A copy keeps the resolved state; the record form never shows it.
  const CurveConfiguration copy = c;
  EXPECT_EQ(copy.pillar_labels(), c.pillar_labels());
  // The quotes come out in the order they were listed, 2Y first, which shows that sorting the
  // instruments leaves the `quotes` field alone.
  EXPECT_EQ(record::to_json_text(copy),
            R"({"market_index":"SOFR","day_counter":"Actual360","interpolator":"LogLinear","enable_extrapolation":true,)"
            R"("quotes":["FixedRateDeposit_USD_SOFR_2Y","FixedRateDeposit_USD_SOFR_6M","FixedRateDeposit_USD_SOFR_12M",)"
            R"("FixedRateDeposit_USD_SOFR_1Y"]})");
}

TEST(CurveConfiguration, ResolveFailuresKeepTheEarlierInstruments) {
  // Identifiers are split on underscores, so the run of 22 adds empty fields ahead of the custom
  // date. A one-year swap from July 2024 ends in 2025, which puts a pillar of 2026-01-01 past its
  // end.
  const std::string custom_after_end = "OIS_USD_SOFR_1Y_" + std::string(22, '_') + "CustomDate(2026-01-01)";
  const QuoteStore store = store_of(d("2024-07-02"), {{"OIS_USD_SOFR_1Y", 0.05},
                                                      {"OIS_USD_SOFR_2Y", 0.045},
                                                      {"Swap_EUR_SOFR_5Y", 0.03},
                                                      {custom_after_end, 0.05}});
  // This store adds a 3Y quote that has no mid, then copies in the quotes of the first store, so
  // one store can trigger every failure in the table.
  QuoteStore no_mid(d("2024-07-02"));
  no_mid.add_quote(quotes::Quote{*quotes::QuoteDetails::parse("OIS_USD_SOFR_3Y", '_'), {std::nullopt, 0.04, 0.041}});
  for (const auto& [id, q] : store.quotes()) no_mid.add_quote(q);

  struct Case {
    std::vector<std::string> quotes;
    std::string message;
  };
  // The rows fail at different stages: lookup, reading the level, building the instrument, finding
  // its pillar date, and the check for repeats. In the first row 5Y, 7Y and 10Y are all absent,
  // and the error names 5Y, the earliest in the list.
  const std::vector<Case> table = {
      {{"OIS_USD_SOFR_1Y", "OIS_USD_SOFR_2Y", "OIS_USD_SOFR_5Y", "OIS_USD_SOFR_7Y", "OIS_USD_SOFR_10Y"},
       "Not found error: Quote OIS_USD_SOFR_5Y not found in quotes."},
      {{"OIS_USD_SOFR_1Y", "OIS_USD_SOFR_3Y"},
       "reading Mid quote 'OIS_USD_SOFR_3Y' for curve SOFR: Not found error: No mid quote available"},
      {{"Swap_EUR_SOFR_5Y"},
       "building calibration instrument 'Swap_EUR_SOFR_5Y' for curve SOFR: Invalid value error: Swap currency does "
       "not match its index"},
      {{custom_after_end},
       "resolving pillar date for quote '" + custom_after_end +
           "' on curve SOFR: Invalid value error: Custom OIS pillar must lie between effective and last relevant dates"},
      {{"OIS_USD_SOFR_1Y", "OIS_USD_SOFR_2Y", "OIS_USD_SOFR_1Y"},
       "Invalid value error: Quote OIS_USD_SOFR_1Y is listed twice for curve SOFR"},
  };
  // Its reference date differs from that of the failing store, so the checks after a failure can
  // tell which of the two resolutions left each piece of state.
  const QuoteStore earlier = store_of(d("2024-01-15"), {{"OIS_USD_SOFR_1Y", 0.05}});
  for (const Case& c : table) {
    SCOPED_TRACE(c.message);
    CurveConfiguration config = config_of(Kind::SOFR, {"OIS_USD_SOFR_1Y"});
    ASSERT_EQ(resolve_error(config, earlier), "resolved");
    const std::vector<Date> before = config.pillar_dates();
    config.quotes = c.quotes;
    EXPECT_EQ(resolve_error(config, no_mid), c.message);
    EXPECT_EQ(config.pillar_dates(), before);
    // A failed resolve keeps the old instruments but still takes the new store's reference date.
    // After a failure the pillars therefore come from the 2024-01-15 resolution while the
    // reference date reads 2024-07-02.
    EXPECT_EQ(config.reference_date(), d("2024-07-02"));
  }
}

TEST(CurveConfiguration, ListsTheCurvesItsInstrumentsRead) {
  // The first currency is that of the cash flows and the second that of the collateral, as the
  // table shows: EUR swaps under the USD policy need `eur_on_usd`.
  const MarketIndex eur_on_usd = MarketIndex::collateral(currencies::Currency::EUR, currencies::Currency::USD);
  const MarketIndex usd_on_eur = MarketIndex::collateral(currencies::Currency::USD, currencies::Currency::EUR);
  const BootstrapDiscountPolicy eur = policy_of(currencies::Currency::EUR, Kind::ESTR);
  const BootstrapDiscountPolicy usd = policy_of(currencies::Currency::USD, Kind::SOFR);
  struct Case {
    MarketIndex curve;
    std::vector<std::string> quotes;
    const BootstrapDiscountPolicy* policy;
    std::unordered_set<MarketIndex> expected;
  };
  // Each expected set includes the curve being built. The EURIBOR3m swaps add ESTR for discounting
  // under the EUR policy but `eur_on_usd` under the USD one. The basis swap also adds the index of
  // its other leg, EURIBOR3m. The deposits, future, bond and options add nothing beyond the curve
  // itself.
  const std::vector<Case> table = {
      {Kind::SOFR, {"FixedRateDeposit_USD_SOFR_3M", "FixedRateDeposit_USD_SOFR_6M"}, &usd, {Kind::SOFR}},
      {Kind::EURIBOR3m, {"Swap_EUR_EURIBOR3m_5Y", "Swap_EUR_EURIBOR3m_10Y"}, &eur, {Kind::EURIBOR3m, Kind::ESTR}},
      {Kind::EURIBOR3m, {"Swap_EUR_EURIBOR3m_5Y", "Swap_EUR_EURIBOR3m_10Y"}, &usd, {Kind::EURIBOR3m, eur_on_usd}},
      {Kind::SOFR, {"OIS_USD_SOFR_1Y"}, &usd, {Kind::SOFR}},
      {Kind::SOFR, {"OIS_USD_SOFR_1Y"}, &eur, {Kind::SOFR, usd_on_eur}},
      {Kind::EURIBOR6m, {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_5Y"}, &eur, {Kind::EURIBOR6m, Kind::ESTR, Kind::EURIBOR3m}},
      {Kind::SOFR, {"Future_USD_SOFR_H5", "FixedRateBond_USD_SOFR_5Y_0.04"}, &usd, {Kind::SOFR}},
      {eur_on_usd, {"FxForward_EURUSD_3M_AnchorForwardPoints"}, &usd, {eur_on_usd, Kind::SOFR}},
      {eur_on_usd, {"FixFloatCrossCurrencySwap_USD_ESTR_EUR_5Y"}, &usd, {eur_on_usd, Kind::SOFR, Kind::ESTR}},
      {eur_on_usd, {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_3Y"}, &usd, {eur_on_usd, Kind::SOFR, Kind::ESTR}},
      {Kind::TermSOFR3m, {"Swaption_USD_SOFR_1Y_5Y_ATM_Normal", "CapFloor_USD_TermSOFR3m_2Y_ATM_Normal"}, &usd,
       {Kind::TermSOFR3m}},
  };
  const QuoteStore store = store_of(
      d("2024-01-15"),
      {{"FixedRateDeposit_USD_SOFR_3M", 0.05}, {"FixedRateDeposit_USD_SOFR_6M", 0.05}, {"Swap_EUR_EURIBOR3m_5Y", 0.03},
       {"Swap_EUR_EURIBOR3m_10Y", 0.03}, {"OIS_USD_SOFR_1Y", 0.05}, {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_5Y", 0.001},
       {"Future_USD_SOFR_H5", 95.5}, {"FixedRateBond_USD_SOFR_5Y_0.04", 0.042},
       {"FxForward_EURUSD_3M_AnchorForwardPoints", 0.004}, {"FixFloatCrossCurrencySwap_USD_ESTR_EUR_5Y", 0.04},
       {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_3Y", 0.001}, {"Swaption_USD_SOFR_1Y_5Y_ATM_Normal", 0.01},
       {"CapFloor_USD_TermSOFR3m_2Y_ATM_Normal", 0.01}});
  for (const Case& c : table) {
    // The trace takes the first quote, so a row in this table needs at least one; the empty list
    // is tested separately below.
    SCOPED_TRACE(c.quotes.front());
    CurveConfiguration config = config_of(c.curve, c.quotes);
    ASSERT_EQ(resolve_error(config, store), "resolved");
    const auto dependencies = config.dependencies(*c.policy);
    ASSERT_TRUE(dependencies) << dependencies.error().to_string();
    EXPECT_EQ(*dependencies, c.expected);
  }

  // Asking for dependencies before resolving is an error, distinct from the one for a resolved
  // curve that has no instruments.
  CurveConfiguration unresolved = config_of(Kind::SOFR, {"OIS_USD_SOFR_1Y"});
  EXPECT_EQ(unresolved.dependencies(usd).error().to_string(),
            "Value not set error: Calibration instruments of curve SOFR not constructed.");
  // An empty quote list resolves without error and yields empty pillars; the lack of instruments
  // is reported only when dependencies are requested.
  CurveConfiguration empty = config_of(Kind::SOFR, {});
  ASSERT_EQ(resolve_error(empty, store), "resolved");
  EXPECT_TRUE(empty.pillar_dates().empty());
  EXPECT_TRUE(empty.pillar_labels().empty());
  EXPECT_EQ(empty.dependencies(usd).error().to_string(),
            "Not found error: Curve for index SOFR has no calibration instruments.");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
