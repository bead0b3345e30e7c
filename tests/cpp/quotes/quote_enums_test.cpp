/*
 * Hands the enumerator lists all_levels and all_scenario_types, with the names expected for them
 * as literals, to a shared helper that checks unit enums.
 */
#include <gtest/gtest.h>

#include "quotes/quote.hpp"
#include "quotes/scenario.hpp"
#include "testing/unit_enum_testing.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::quotes;
using jorvane::testing::expect_unit_enum_records;

TEST(QuoteEnums, LevelsInQuoteOrder) { expect_unit_enum_records(all_levels, {"Mid", "Bid", "Ask"}); }

TEST(QuoteEnums, ScenarioTypes) { expect_unit_enum_records(all_scenario_types, {"Absolute", "Relative"}); }

}  // namespace JORVANE_THIS_FILE
}  // namespace
