#include <fmt/format.h>
#include <gtest/gtest.h>

#include "unit_enum_testing.hpp"
#include "volatility/volatilityindexing.hpp"

using namespace jorvane::volatility;
using jorvane::testing::expect_unit_enum_records;

TEST(VolatilityIndexing, VolatilityTypes) {
  expect_unit_enum_records(all_volatility_types, {"Black", "Normal"});
  EXPECT_EQ(volatility_type_from_str("Normal"), VolatilityType::Normal);
  for (const char* text : {"normal", "Black ", "", "Bachelier"}) {
    const auto r = volatility_type_from_str(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().to_string(), fmt::format("Invalid value error: Unknown volatility type: {}", text));
  }
}

TEST(VolatilityIndexing, SmileTypes) {
  expect_unit_enum_records(all_smile_types, {"Strike", "Delta", "LogMoneyness"});
}
