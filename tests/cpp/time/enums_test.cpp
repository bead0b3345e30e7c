/*
 * Pins the stored numbers, names and parsing of the time enums, so that a renumbered, renamed or
 * reordered member fails a test. The all_* lists drive the loops: their order is checked against
 * the stored values, and then the same lists feed each name through its parser to see that the
 * same member comes back. Literal numbers and texts stand beside these loops, because a round trip
 * alone would still pass if a name and its parser changed together.
 */
#include "time/enums.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::time;
using jorvane::utils::ErrorKind;

// The frequency values have gaps, so each is compared with a table; the other enums are contiguous
// and are compared with their index in the list.
TEST(Enums, StoredValues) {
  struct Case {
    Frequency f;
    int value;
    const char* name;
  };
  // Rows must stand in the order of all_frequencies, because the loop below pairs the two by
  // index.
  const Case frequencies[] = {
      {Frequency::NoFrequency, -1, "NoFrequency"},    {Frequency::Once, 0, "Once"},
      {Frequency::Annual, 1, "Annual"},               {Frequency::Semiannual, 2, "Semiannual"},
      {Frequency::EveryFourthMonth, 3, "EveryFourthMonth"}, {Frequency::Quarterly, 4, "Quarterly"},
      {Frequency::Bimonthly, 6, "Bimonthly"},         {Frequency::Monthly, 12, "Monthly"},
      {Frequency::EveryFourthWeek, 13, "EveryFourthWeek"}, {Frequency::Biweekly, 26, "Biweekly"},
      {Frequency::Weekly, 52, "Weekly"},              {Frequency::Daily, 365, "Daily"},
      {Frequency::OtherFrequency, 999, "OtherFrequency"},
  };
  // Fatal on purpose: the loop runs to all_frequencies.size() and indexes the local table, so a
  // length mismatch must stop the test before it reads past the end.
  ASSERT_EQ(std::size(frequencies), all_frequencies.size());
  for (std::size_t i = 0; i < all_frequencies.size(); ++i) {
    EXPECT_EQ(all_frequencies[i], frequencies[i].f);
    EXPECT_EQ(static_cast<int>(frequencies[i].f), frequencies[i].value);
    EXPECT_EQ(name(frequencies[i].f), frequencies[i].name);
  }
  // Checked at compile time. Frequency takes two bytes because 999 does not fit in one; the other
  // enums stay at one byte.
  static_assert(sizeof(Frequency) == 2 && sizeof(TimeUnit) == 1 && sizeof(Weekday) == 1);
  static_assert(sizeof(BusinessDayConvention) == 1 && sizeof(DateGenerationRule) == 1);
  for (std::size_t i = 0; i < all_time_units.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(all_time_units[i]), i);
  // Weekdays count from 1, so the member at index 0 must hold 1; the other index loops here expect
  // numbering from 0.
  for (std::size_t i = 0; i < all_weekdays.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(all_weekdays[i]), i + 1);
  for (std::size_t i = 0; i < all_business_day_conventions.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(all_business_day_conventions[i]), i);
  }
  for (std::size_t i = 0; i < all_date_generation_rules.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(all_date_generation_rules[i]), i);
  }
}

TEST(Enums, Names) {
  EXPECT_EQ(name(TimeUnit::Months), "Months");
  EXPECT_EQ(unit_letter(TimeUnit::Days), 'D');
  EXPECT_EQ(unit_letter(TimeUnit::Weeks), 'W');
  EXPECT_EQ(unit_letter(TimeUnit::Months), 'M');
  EXPECT_EQ(unit_letter(TimeUnit::Years), 'Y');
  EXPECT_EQ(name(Weekday::Sunday), "Sunday");
  EXPECT_EQ(name(Weekday::Saturday), "Saturday");
  EXPECT_EQ(name(BusinessDayConvention::HalfMonthModifiedFollowing), "HalfMonthModifiedFollowing");
  EXPECT_EQ(name(DateGenerationRule::TwentiethIMM), "TwentiethIMM");
  EXPECT_EQ(name(DateGenerationRule::CDS2015), "CDS2015");
}

TEST(Enums, EveryNameParsesBackToItsMember) {
  // Comparing the parse result directly with the member fails both when the parse is refused and
  // when it yields another member.
  for (auto f : all_frequencies) EXPECT_EQ(frequency_from_str(name(f)), f);
  for (auto c : all_business_day_conventions) EXPECT_EQ(business_day_convention_try_from(name(c)), c);
  for (auto r : all_date_generation_rules) EXPECT_EQ(date_generation_rule_try_from(name(r)), r);
  EXPECT_EQ(static_cast<int>(*frequency_from_str("Quarterly")), 4);
  EXPECT_EQ(static_cast<int>(*frequency_from_str("NoFrequency")), -1);
  EXPECT_EQ(static_cast<int>(*frequency_from_str("OtherFrequency")), 999);
  // "CDS" is a prefix of "CDS2015", so these two lines show that the whole text is matched: one
  // gives 8, the other 9.
  EXPECT_EQ(static_cast<int>(*date_generation_rule_try_from("CDS")), 8);
  EXPECT_EQ(static_cast<int>(*date_generation_rule_try_from("CDS2015")), 9);
}

// Parsing neither folds case nor trims blanks, and the refused text is repeated unchanged at the
// end of the message, so a leading blank shows up as two spaces after the colon.
TEST(Enums, NamesMatchExactly) {
  struct Case {
    std::string message;
    std::string expected;
  };
  // Runs while the table below is being initialised: it checks that the parse failed with
  // InvalidValue and hands back only the text. Being generic, it takes the result types of all
  // three parsers.
  const auto msg = [](const auto& r) {
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::InvalidValue);
    return r.error().to_string();
  };
  const Case cases[] = {
      {msg(frequency_from_str("quarterly")), "Invalid value error: Invalid frequency: quarterly"},
      {msg(frequency_from_str(" Quarterly")), "Invalid value error: Invalid frequency:  Quarterly"},
      {msg(frequency_from_str("Quarterly ")), "Invalid value error: Invalid frequency: Quarterly "},
      {msg(frequency_from_str("")), "Invalid value error: Invalid frequency: "},
      {msg(business_day_convention_try_from("Modified Following")),
       "Invalid value error: Invalid business day convention: Modified Following"},
      {msg(date_generation_rule_try_from("cds")), "Invalid value error: Invalid date generation rule: cds"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
