/*
 * Pins the names, order and integer codes of the requests, so that a reordered or inserted member
 * is noticed.
 */
#include <gtest/gtest.h>

#include "core/request.hpp"
#include "testing/unit_enum_testing.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::core;
using jorvane::testing::expect_unit_enum_records;

// The codes are fixed: ZSpread is 3 and Sensitivities 5.
TEST(Request, CodesAndRecords) {
  expect_unit_enum_records(all_requests, {"Value", "YieldToMaturity", "ModifiedDuration", "ZSpread", "OAS",
                                          "Sensitivities", "Cashflows", "FairRate"});
  // Codes count from zero, so the fourth name in the list has code 3.
  EXPECT_EQ(static_cast<int>(Request::ZSpread), 3);
  EXPECT_EQ(static_cast<int>(Request::Sensitivities), 5);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
