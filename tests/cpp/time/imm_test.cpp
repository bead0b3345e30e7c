#include "time/imm.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "time_testing.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::time::Date;
using jorvane::time::IMM;
using jorvane::time::Weekday;

using time_testing::abandon_message;
using time_testing::d;

Date third_wednesday(std::int32_t year, std::uint32_t month) {
  return Date::nth_weekday(3, Weekday::Wednesday, month, year);
}

TEST(IMM, IsImmDate) {
  EXPECT_TRUE(IMM::is_imm_date(d(2024, 3, 20)));
  EXPECT_TRUE(IMM::is_imm_date(d(2024, 4, 17)));  // any month
  EXPECT_FALSE(IMM::is_imm_date(d(2024, 3, 13)));  // a Wednesday, but the 13th
  EXPECT_FALSE(IMM::is_imm_date(d(2024, 3, 21)));  // a Thursday
  // Exactly the third Wednesdays, checked day by day over four years.
  for (Date x = d(2023, 1, 1); x < d(2027, 1, 1); x += 1) {
    EXPECT_EQ(IMM::is_imm_date(x), x == third_wednesday(x.year(), x.month())) << x.to_string();
  }
}

TEST(IMM, NextDate) {
  struct Case {
    Date date;
    bool main_cycle;
    Date expected;
  };
  const Case cases[] = {
      {d(2024, 3, 19), true, d(2024, 3, 20)},   {d(2024, 3, 20), true, d(2024, 6, 19)},
      {d(2024, 12, 25), true, d(2025, 3, 19)},  {d(2024, 4, 10), false, d(2024, 4, 17)},
      {d(2024, 4, 17), false, d(2024, 5, 15)},  {d(2024, 12, 18), false, d(2025, 1, 15)},
      {d(2024, 1, 1), true, d(2024, 3, 20)},    {d(2024, 9, 21), true, d(2024, 12, 18)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IMM::next_date(c.date, c.main_cycle), c.expected) << c.date.to_string() << " " << c.main_cycle;
  }
  // Against a day-by-day search for the first IMM date strictly after.
  for (Date x = d(2024, 1, 1); x < d(2026, 1, 1); x += 1) {
    for (bool main : {false, true}) {
      Date y = x + std::int64_t{1};
      while (!IMM::is_imm_date(y) || (main && y.month() % 3 != 0)) y += 1;
      ASSERT_EQ(IMM::next_date(x, main), y) << x.to_string() << " " << main;
    }
  }
}

TEST(IMM, DateOfCode) {
  EXPECT_EQ(IMM::date("H5", d(2024, 1, 10)), d(2025, 3, 19));
  EXPECT_EQ(IMM::date("h4", d(2024, 1, 10)), d(2024, 3, 20));
  // January 2024's IMM date lies before the reference: ten years on.
  EXPECT_EQ(IMM::date("F4", d(2024, 2, 1)), d(2034, 1, 18));
  // The reference day itself counts.
  EXPECT_EQ(IMM::date("H4", d(2024, 3, 20)), d(2024, 3, 20));
  EXPECT_EQ(IMM::date("H4", d(2024, 3, 21)), d(2034, 3, 15));
  // Characters after the second are ignored.
  EXPECT_EQ(IMM::date("Z4 futures", d(2024, 1, 10)), d(2024, 12, 18));
  // Before 1910 a 0 stands for the tenth year.
  EXPECT_EQ(IMM::date("H0", d(1900, 1, 1)), third_wednesday(1910, 3));
  EXPECT_EQ(IMM::date("H0", d(2020, 1, 1)), third_wednesday(2020, 3));
}

// A code made of an IMM date's month letter and last year digit, read with a
// reference up to ten years before the date, gives the date back.
TEST(IMM, CodesRoundTrip) {
  const std::string letters = "FGHJKMNQUVXZ";
  for (std::int32_t year : {1995, 2019, 2024, 2099}) {
    for (std::uint32_t month = 1; month <= 12; ++month) {
      const Date reference(year, month, 1);
      for (int k = 0; k < 120; ++k) {
        const std::int32_t y = year + static_cast<std::int32_t>((month - 1 + k) / 12);
        const auto m = static_cast<std::uint32_t>((month - 1 + k) % 12 + 1);
        const Date imm = third_wednesday(y, m);
        std::string code{letters[m - 1], static_cast<char>('0' + y % 10)};
        ASSERT_EQ(IMM::date(code, reference), imm) << code << " " << reference.to_string();
        code[0] = static_cast<char>(code[0] - 'A' + 'a');
        ASSERT_EQ(IMM::date(code, reference), imm) << code << " " << reference.to_string();
      }
    }
  }
}

TEST(IMM, BadInputsAreAbandoned) {
  const Date ref = d(2024, 1, 10);
  EXPECT_EQ(abandon_message([&] { (void)IMM::date("A4", ref); }), "Invalid IMM month letter");
  EXPECT_EQ(abandon_message([&] { (void)IMM::date("HX", ref); }), "Invalid IMM year number: invalid digit found in string");
  EXPECT_EQ(abandon_message([&] { (void)IMM::date("H-", ref); }), "Invalid IMM year number: invalid digit found in string");
  const std::string short_code = "Invalid IMM code: expected a month letter and a year digit";
  for (const char* code : {"", "H", "\xc3\x89" "5", "H\xc3\xa9"}) {
    EXPECT_EQ(abandon_message([&] { (void)IMM::date(code, ref); }), short_code) << code;
  }
  EXPECT_EQ(abandon_message([] { (void)IMM::date("H5", Date()); }), "No reference date provided");
  EXPECT_EQ(abandon_message([] { (void)IMM::next_date(Date(), true); }), "No reference date provided");
  // Past the last representable year: refused, not read beyond the range.
  EXPECT_NE(abandon_message([] { (void)IMM::next_date(Date::max(), true); }), "");
  EXPECT_NE(abandon_message([] { (void)IMM::date("Z9", Date(Date::max_year, 12, 1)); }), "");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
