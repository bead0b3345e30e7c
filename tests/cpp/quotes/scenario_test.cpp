/*
 * Checks how a shock picks quotes by the segments of their identifiers and shifts the levels it
 * finds. A fixed market of nine quotes feeds the matching and shifting tests: matching is tried on
 * the identifiers alone, then shocks are applied to a store whose levels are snapshotted before
 * and after, so untouched quotes are compared along with shifted ones. Shocks are also chained on
 * one store, where their order decides the result, and a scenario is read from JSON.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "quotes/quotestore.hpp"
#include "quotes/scenario.hpp"
#include "utils/json.hpp"
#include "utils/record.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane;
using namespace jorvane::quotes;

// Every quote with mid and bid; the caplet has a mid only.
QuoteStore market() {
  // Eight identifiers carry the segment USD and one carries EUR; the counts expected further down
  // come from that, so a quote added here changes them. No quote has an ask, which keeps an absent
  // level in the data throughout.
  std::vector<QuoteRecord> quotes = {
      {"OIS_USD_SOFR_1Y", 0.04, 0.039, {}},
      {"OIS_USD_SOFR_5Y", 0.035, 0.034, {}},
      {"Swap_USD_SOFR_5Y", 0.036, 0.035, {}},
      {"OIS_EUR_ESTR_1Y", 0.02, 0.019, {}},
      {"Swaption_USD_SOFR_1Y_5Y_ATM_Normal", 0.01, 0.009, {}},
      {"Swaption_USD_SOFR_5Y_1Y_ATM_Normal", 0.011, 0.010, {}},
      {"BasisSwap_USD_SOFR_TermSOFR3m_5Y", 0.001, 0.0009, {}},
      {"BasisSwap_USD_TermSOFR3m_SOFR_5Y", -0.001, -0.0011, {}},
      {"CapletFloorlet_USD_TermSOFR3m_3M_1Y_ATM_Straddle_Normal", 0.012, {}, {}},
  };
  return *QuoteStore::try_from({time::Date(2026, 12, 15), quotes});
}

// Copies the levels out, so a snapshot keeps the old numbers when the store is shocked afterwards,
// and two snapshots can be compared with a single equality.
std::map<std::string, QuoteLevels> levels_of(const QuoteStore& store) {
  std::map<std::string, QuoteLevels> out;
  for (const auto& [id, q] : store.quotes()) out[id] = q.levels;
  return out;
}

TEST(Scenario, SelectsTheQuotesItTargets) {
  struct Case {
    std::string target;
    std::vector<std::string> selected;
  };
  // Segments are compared whole and with their case, so US and usd find nothing in USD. A target
  // shorter than the identifier matches in any order: 1Y_SOFR finds the same three quotes as
  // SOFR_1Y, while the caplet stays out because its segment TermSOFR3m is not SOFR.
  const std::vector<Case> table = {
      {"OIS_USD_SOFR_1Y", {"OIS_USD_SOFR_1Y"}},
      {"USD", {"OIS_USD_SOFR_1Y", "OIS_USD_SOFR_5Y", "Swap_USD_SOFR_5Y", "Swaption_USD_SOFR_1Y_5Y_ATM_Normal",
               "Swaption_USD_SOFR_5Y_1Y_ATM_Normal", "BasisSwap_USD_SOFR_TermSOFR3m_5Y",
               "BasisSwap_USD_TermSOFR3m_SOFR_5Y", "CapletFloorlet_USD_TermSOFR3m_3M_1Y_ATM_Straddle_Normal"}},
      {"SOFR_1Y", {"OIS_USD_SOFR_1Y", "Swaption_USD_SOFR_1Y_5Y_ATM_Normal", "Swaption_USD_SOFR_5Y_1Y_ATM_Normal"}},
      {"1Y_SOFR", {"OIS_USD_SOFR_1Y", "Swaption_USD_SOFR_1Y_5Y_ATM_Normal", "Swaption_USD_SOFR_5Y_1Y_ATM_Normal"}},
      {"OIS_1Y", {"OIS_USD_SOFR_1Y", "OIS_EUR_ESTR_1Y"}},
      {"US", {}},
      {"usd", {}},
      {"", {}},
      // A target as long as an identifier selects it segment by segment only:
      // not the swaption with expiry and tenor swapped, nor the reversed basis swap.
      {"Swaption_USD_SOFR_1Y_5Y_ATM_Normal", {"Swaption_USD_SOFR_1Y_5Y_ATM_Normal"}},
      {"BasisSwap_USD_SOFR_TermSOFR3m_5Y", {"BasisSwap_USD_SOFR_TermSOFR3m_5Y"}},
      {"OIS_USD_1Y_SOFR", {}},
      // A shorter full identifier also selects longer identifiers holding its segments.
      {"Swap_USD_SOFR", {"Swap_USD_SOFR_5Y"}},
  };
  const QuoteStore store = market();
  for (const Case& c : table) {
    const Scenario s{c.target, 0.0001, ScenarioType::Absolute};
    std::vector<std::string> selected;
    for (const auto& [id, q] : store.quotes()) {
      if (s.matches(id)) selected.push_back(id);
    }
    // Both sides are sorted, so the check does not depend on the order in which the store lists
    // its quotes.
    std::ranges::sort(selected);
    std::vector<std::string> expected = c.selected;
    std::ranges::sort(expected);
    EXPECT_EQ(selected, expected) << c.target;
  }
  // An empty target selects identifiers with an empty segment.
  EXPECT_TRUE((Scenario{"", 0, ScenarioType::Absolute}).matches("OIS_USD__1Y"));
  EXPECT_TRUE((Scenario{"", 0, ScenarioType::Absolute}).matches(""));
}

TEST(Scenario, ShiftsExactlyTheSelectedLevels) {
  struct Case {
    Scenario scenario;
    std::size_t count;
  };
  // The count is of quotes, not of levels: the swaption counts once though its mid and bid both
  // move, 0.01 to 0.011 and 0.009 to 0.0099. A relative shock of -1 multiplies by zero, so the
  // ESTR quote falls to 0 and still counts as shifted.
  const std::vector<Case> table = {
      {{"USD", 0.0001, ScenarioType::Absolute}, 8},
      {{"Swaption_USD_SOFR_1Y_5Y_ATM_Normal", 0.1, ScenarioType::Relative}, 1},
      {{"ESTR", -1.0, ScenarioType::Relative}, 1},
      {{"Straddle", 0.002, ScenarioType::Absolute}, 1},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.scenario.target);
    QuoteStore store = market();
    const auto before = levels_of(store);
    const auto applied = c.scenario.apply(store);
    ASSERT_TRUE(applied);
    EXPECT_EQ(*applied, c.count);
    const auto after = levels_of(store);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [id, old] : before) {
      const QuoteLevels& now = after.at(id);
      // An absent level has to stay absent, as the caplet's bid does under the USD shock. The
      // results are compared exactly, so the arithmetic here must keep its form: x * (shock + 1)
      // and x + x * shock can round differently.
      const auto expect = [&](const std::optional<double>& x) -> std::optional<double> {
        if (!x || !c.scenario.matches(id)) return x;
        return c.scenario.scenario_type == ScenarioType::Absolute ? *x + c.scenario.shock
                                                                 : *x * (c.scenario.shock + 1.0);
      };
      EXPECT_EQ(now, (QuoteLevels{expect(old.mid), expect(old.bid), expect(old.ask)})) << id;
      EXPECT_EQ(store.quote(id)->details.identifier, id);
    }
  }
}

TEST(Scenario, ScenariosCompoundAndAFailureChangesNothing) {
  QuoteStore store = market();
  // The shocks build on each other: 0.04 becomes 0.05, then 0.055, then 0.0605. With the absolute
  // shock last the mid would end at 0.0584 instead.
  ASSERT_TRUE((Scenario{"OIS_USD_SOFR_1Y", 0.01, ScenarioType::Absolute}).apply(store));
  ASSERT_TRUE((Scenario{"OIS_USD_SOFR_1Y", 0.1, ScenarioType::Relative}).apply(store));
  ASSERT_TRUE((Scenario{"OIS_USD_SOFR_1Y", 0.1, ScenarioType::Relative}).apply(store));
  EXPECT_DOUBLE_EQ(*store.quote("OIS_USD_SOFR_1Y")->levels.mid, (0.04 + 0.01) * 1.1 * 1.1);
  EXPECT_FALSE(store.quote("OIS_USD_SOFR_1Y")->levels.ask);

  // Taken after the shocks above, so the comparison shows that a miss keeps the current levels. A
  // target that finds nothing is an error, not a count of zero.
  const auto before = levels_of(store);
  const auto missed = (Scenario{"GBP", 0.01, ScenarioType::Absolute}).apply(store);
  ASSERT_FALSE(missed);
  EXPECT_EQ(missed.error().to_string(), "Not found error: Scenario target 'GBP' matched no quotes in the store");
  EXPECT_EQ(levels_of(store), before);
}

TEST(Scenario, Record) {
  namespace record = utils::record;
  // The key note belongs to no field and is skipped without an error.
  const auto s = record::from_json_text<Scenario>(
      R"({"target": "SOFR_5Y", "shock": 0.0001, "scenario_type": "Relative", "note": "parallel"})");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->target, "SOFR_5Y");
  EXPECT_EQ(s->shock, 0.0001);
  EXPECT_EQ(s->scenario_type, ScenarioType::Relative);

  // The first record lacks both target and shock and is reported for target, so the order of the
  // checks is pinned too. Variant names are matched with their case.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"scenario_type": "Absolute"})", "missing field `target`"},
      {R"({"target": "USD", "scenario_type": "Absolute"})", "missing field `shock`"},
      {R"({"target": "USD", "shock": 1})", "missing field `scenario_type`"},
      {R"({"target": "USD", "shock": 1, "scenario_type": "absolute"})",
       "unknown variant `absolute`, expected `Absolute` or `Relative`"},
  };
  for (const auto& [text, message] : refused) {
    const auto r = record::from_json_value<Scenario>(*utils::json::parse(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, message);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
