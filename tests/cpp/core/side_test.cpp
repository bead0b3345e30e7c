#include <gtest/gtest.h>

#include "core/trade.hpp"
#include "testing/unit_enum_testing.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::core;
using jorvane::testing::expect_unit_enum_records;

// The library stores PayShort first; the sign is how valuations apply a side.
TEST(Side, RecordsAndSigns) {
  expect_unit_enum_records(all_sides, {"PayShort", "LongReceive"});
  EXPECT_EQ(sign(Side::LongReceive), 1.0);
  EXPECT_EQ(sign(Side::PayShort), -1.0);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
