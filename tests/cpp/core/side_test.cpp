#include <gtest/gtest.h>

#include "core/trade.hpp"
#include "unit_enum_testing.hpp"

using namespace jorvane::core;
using jorvane::testing::expect_unit_enum_records;

// The library stores PayShort first; the sign is how valuations apply a side.
TEST(Side, RecordsAndSigns) {
  expect_unit_enum_records(all_sides, {"PayShort", "LongReceive"});
  EXPECT_EQ(sign(Side::LongReceive), 1.0);
  EXPECT_EQ(sign(Side::PayShort), -1.0);
}
