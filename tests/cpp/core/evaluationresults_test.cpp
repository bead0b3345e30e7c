/*
 * Checks the containers that carry the outcome of an evaluation: sensitivities as two lists
 * running in step, a results record filled through chained setters, and a cashflow table kept as
 * parallel columns. Merging sensitivities is compared exactly, including the order of additions
 * and the sign of zero. The setters tested replace a part as a whole, whereas add_cashflow extends
 * the table by a row.
 */
#include "core/pricing/evaluationresults.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::core::CashflowsTable;
using jorvane::core::EvaluationResults;
using jorvane::core::SensitivityMap;
using jorvane::currencies::Currency;
using jorvane::time::Date;

// The two lists may differ in length; some of the aggregate cases depend on building such maps.
SensitivityMap map(std::vector<std::string> keys, std::vector<double> exposure) {
  return SensitivityMap{}.with_instrument_keys(keys).with_exposure(exposure);
}

TEST(SensitivityMap, AggregateMergesLabelsInOrderOfFirstAppearance) {
  struct Case {
    const char* name;
    SensitivityMap in;
    SensitivityMap out;
  };
  // Entries beyond the shorter list are dropped, so A, B, C with 1, 2 leaves A and B. The last
  // case pins the order of addition: 1e16 + 1 rounds back to 1e16 in a double, and -1e16 then
  // gives 0, while adding the 1 last would give 1.
  const Case cases[] = {
      {"repeated label", map({"A", "B", "A"}, {1, 2, 3}), map({"A", "B"}, {4, 2})},
      {"more labels than exposures", map({"A", "B", "C"}, {1, 2}), map({"A", "B"}, {1, 2})},
      {"more exposures than labels", map({"A"}, {1, 2, 3}), map({"A"}, {1})},
      {"empty", map({}, {}), map({}, {})},
      {"labels compare exactly", map({"a", "A", "A ", "a"}, {1, 2, 3, 4}), map({"a", "A", "A "}, {5, 2, 3})},
      {"sums in input order", map({"X", "Y", "X", "X"}, {1e16, 5, 1, -1e16}), map({"X", "Y"}, {0, 5})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SensitivityMap(c.in).aggregate(), c.out);
  }
  // Three curves' worth of labels, each seen twice: the merge against a plain
  // search of the labels kept so far.
  std::vector<std::string> keys;
  std::vector<double> exposure;
  for (int round = 0; round < 2; ++round) {
    // Label k receives k in the first round and k + 0.25 in the second, so k = 3 sums to 6.25.
    // Quarters of this size are exact in binary, which allows comparison by equality.
    for (int k = 0; k < 75; ++k) {
      keys.push_back("OIS_USD_SOFR_" + std::to_string(k) + "Y");
      exposure.push_back(k + 0.25 * round);
    }
  }
  SensitivityMap expected;
  // A new label is appended to both lists at once, so its position among the keys is also the
  // position of its sum.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto it = std::find(expected.instrument_keys.begin(), expected.instrument_keys.end(), keys[i]);
    if (it == expected.instrument_keys.end()) {
      expected.instrument_keys.push_back(keys[i]);
      expected.exposure.push_back(0.0 + exposure[i]);
    } else {
      expected.exposure[static_cast<std::size_t>(it - expected.instrument_keys.begin())] += exposure[i];
    }
  }
  EXPECT_EQ(map(keys, exposure).aggregate(), expected);
  // A sum starts from +0, so a lone -0 comes out as +0.
  const SensitivityMap zero = map({"Z"}, {-0.0}).aggregate();
  // Comparing values would not do here, because -0.0 == 0.0 holds; only the sign bit tells them
  // apart.
  EXPECT_FALSE(std::signbit(zero.exposure[0]));
}

TEST(SensitivityMap, SettersReplaceWholeLists) {
  const std::vector<std::string> keys{"A", "B"};
  // The second call leaves C alone, not A, B, C.
  const SensitivityMap m = SensitivityMap{}.with_instrument_keys(keys).with_instrument_keys(std::vector<std::string>{"C"});
  EXPECT_EQ(m.instrument_keys, std::vector<std::string>{"C"});
  EXPECT_EQ(keys.size(), 2u);  // the caller keeps its list
}

TEST(EvaluationResults, OpenedResultsAndReplacedParts) {
  const Date date(2025, 1, 2);
  EvaluationResults r = EvaluationResults::open("SWAP-1", date);
  EXPECT_EQ(r.identifier, "SWAP-1");
  EXPECT_EQ(r.evaluation_date, date);
  EXPECT_FALSE(r.price || r.yield_to_maturity || r.modified_duration || r.z_spread || r.oas || r.fair_rate);
  EXPECT_FALSE(r.sensitivities || r.cashflows);

  r = std::move(r).with_sensitivities(map({"A"}, {1})).with_sensitivities(map({"B"}, {2}));
  EXPECT_EQ(*r.sensitivities, map({"B"}, {2}));
  CashflowsTable one;
  one.add_cashflow(date, "Redemption", 100, std::nullopt, 0, Currency::USD, std::nullopt, std::nullopt, 0);
  // The second table replaces the first instead of adding to it. The part is then present with no
  // rows, which differs from the absent cashflows of a freshly opened result.
  r = std::move(r).with_cashflows(one).with_cashflows(CashflowsTable{});
  EXPECT_EQ(r.cashflows->size(), 0u);
}

TEST(CashflowsTable, RowsStayAligned) {
  CashflowsTable t;
  t.add_cashflow(Date(2025, 1, 2), "FixedRateCoupon", 1.5, std::nullopt, 0.5, Currency::USD, std::nullopt, std::nullopt, 0);
  t.add_cashflow(Date(2025, 7, 2), "FloatingRateCoupon", 2.5, 0.03, 0.25, Currency::EUR, 0.01, 0.05, 1);
  t.add_cashflow(Date(2026, 1, 2), "Redemption", 100, std::nullopt, 0, Currency::GBP, std::nullopt, std::nullopt, 2);
  // Each column has to grow with each row, absent values included. Otherwise the same index would
  // mean different cashflows in different columns.
  for (std::size_t n : {t.payment_date.size(), t.type.size(), t.amount.size(), t.fixing.size(), t.accrual_period.size(),
                        t.currency.size(), t.floorlet_strike.size(), t.caplet_strike.size(), t.leg_index.size()}) {
    EXPECT_EQ(n, 3u);
  }
  // Row 1 has a fixing and strikes and stands between rows without them. Had the empty values been
  // skipped, 0.03 would have landed at index 0.
  EXPECT_EQ(t.type[1], "FloatingRateCoupon");
  EXPECT_EQ(t.fixing[1], 0.03);
  EXPECT_EQ(t.currency[2], Currency::GBP);
  EXPECT_EQ(t.caplet_strike[1], 0.05);
  EXPECT_EQ(t.leg_index[2], 2u);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
