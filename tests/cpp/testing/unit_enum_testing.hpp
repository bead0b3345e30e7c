// Checks shared by the enumerations whose record form is the member name.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json.hpp"
#include "utils/record.hpp"

namespace jorvane::testing {

// Every member has the expected name, is written as it and read back from the
// name and from the one-key null form; other spellings and types are refused
// with the record layer's messages.
template <class E, std::size_t N>
void expect_unit_enum_records(const std::array<E, N>& members, const std::array<std::string_view, N>& names) {
  namespace json = utils::json;
  namespace record = utils::record;
  std::string expected;
  for (std::size_t i = 0; i < N; ++i) {
    const E m = members[i];
    EXPECT_EQ(static_cast<std::size_t>(m), i);
    EXPECT_EQ(name(m), names[i]);
    EXPECT_EQ(record::write(m), json::Value(names[i]));
    EXPECT_EQ(record::from_json_text<E>(record::to_json_text(m)), m) << names[i];
    EXPECT_EQ(record::from_json_text<E>(fmt::format("{{\"{}\": null}}", names[i])), m) << names[i];
  }
  std::vector<std::string_view> list(names.begin(), names.end());
  const std::string lower = [&] {
    std::string s(names[0]);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }();
  const auto refused = record::from_json_value<E>(json::Value(lower));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            fmt::format("unknown variant `{}`, expected {}", lower, record::expected_list(list)));
  const auto number = record::from_json_value<E>(json::Value(0));
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().message, "invalid type: integer `0`, expected string or map");
  const auto with_data = record::from_json_text<E>(fmt::format("{{\"{}\": 1}}", names[0]));
  ASSERT_FALSE(with_data);
  EXPECT_TRUE(with_data.error().message.starts_with("invalid type: integer `1`, expected null")) << with_data.error().message;
}

}  // namespace jorvane::testing
